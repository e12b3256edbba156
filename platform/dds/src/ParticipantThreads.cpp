#include "ParticipantThreads.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Varnix::dds::fast {
namespace {

class OwnThreads {
public:
    ~OwnThreads() {
        std::list<Work> running;
        {
            std::lock_guard lock(m_mutex);
            running.swap(m_works);
        }
        for (Work& each : running) {
            each.thread.join();
        }
    }

    std::optional<int> Run(std::function<int()> work, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        JoinEnded(lock);
        // The result is shared by the thread and this caller: another caller may join the thread and drop its entry
        // before this one wakes to read it.
        const auto result = std::make_shared<std::optional<int>>();
        const auto shared = std::make_shared<std::function<int()>>(std::move(work));
        Work& started = m_works.emplace_back();
        started.result = result;
        try {
            started.thread = std::thread([this, result, shared] {
                const int ended = (*shared)();
                std::lock_guard done(m_mutex);
                *result = ended;
                m_ended.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the caller waits for the engine itself.
            m_works.pop_back();
            lock.unlock();
            return (*shared)();
        }
        if (!m_ended.wait_until(lock, deadline, [&] { return result->has_value(); })) {
            return std::nullopt;
        }
        JoinEnded(lock);  // this one among them, unless another caller joined it first
        return *result;
    }

    bool AwaitAll(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        const bool ended = m_ended.wait_until(lock, deadline, [&] {
            return std::all_of(m_works.begin(), m_works.end(),
                               [](const Work& each) { return each.result->has_value(); });
        });
        JoinEnded(lock);
        return ended;
    }

private:
    struct Work {
        std::thread thread;
        std::shared_ptr<std::optional<int>> result;  // set by the thread as its last step
    };

    // Joins the threads that have ended, without the lock: the last step of a thread takes it.
    void JoinEnded(std::unique_lock<std::mutex>& lock) {
        std::list<Work> ended;
        for (auto it = m_works.begin(); it != m_works.end();) {
            const auto next = std::next(it);
            if (it->result->has_value()) {
                ended.splice(ended.end(), m_works, it);
            }
            it = next;
        }
        lock.unlock();
        for (Work& each : ended) {
            each.thread.join();
        }
        lock.lock();
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::list<Work> m_works;
};

OwnThreads& Instance() {
    static OwnThreads works;
    return works;
}

}  // namespace

std::optional<int> RunWithin(std::function<int()> work, std::chrono::steady_clock::time_point deadline) {
    return Instance().Run(std::move(work), deadline);
}

bool AwaitRunning(std::chrono::steady_clock::time_point deadline) { return Instance().AwaitAll(deadline); }

}  // namespace Varnix::dds::fast
