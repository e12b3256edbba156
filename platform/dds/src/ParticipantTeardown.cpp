#include "ParticipantTeardown.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Varnix::dds::fast {
namespace {

class Teardowns {
public:
    ~Teardowns() {
        std::list<Teardown> running;
        {
            std::lock_guard lock(m_mutex);
            running.swap(m_teardowns);
        }
        for (Teardown& teardown : running) {
            teardown.thread.join();
        }
    }

    std::optional<int> Run(std::function<int()> work, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        JoinEnded(lock);
        // The result is shared by the thread and this caller: another caller may join the thread and drop its entry
        // before this one wakes to read it.
        const auto result = std::make_shared<std::optional<int>>();
        const auto shared = std::make_shared<std::function<int()>>(std::move(work));
        Teardown& teardown = m_teardowns.emplace_back();
        teardown.result = result;
        try {
            teardown.thread = std::thread([this, result, shared] {
                const int ended = (*shared)();
                std::lock_guard done(m_mutex);
                *result = ended;
                m_ended.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the caller waits for the engine itself.
            m_teardowns.pop_back();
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
            return std::all_of(m_teardowns.begin(), m_teardowns.end(),
                               [](const Teardown& teardown) { return teardown.result->has_value(); });
        });
        JoinEnded(lock);
        return ended;
    }

private:
    struct Teardown {
        std::thread thread;
        std::shared_ptr<std::optional<int>> result;  // set by the thread as its last step
    };

    // Joins the threads that have ended, without the lock: the last step of a thread takes it.
    void JoinEnded(std::unique_lock<std::mutex>& lock) {
        std::list<Teardown> ended;
        for (auto it = m_teardowns.begin(); it != m_teardowns.end();) {
            const auto next = std::next(it);
            if (it->result->has_value()) {
                ended.splice(ended.end(), m_teardowns, it);
            }
            it = next;
        }
        lock.unlock();
        for (Teardown& teardown : ended) {
            teardown.thread.join();
        }
        lock.lock();
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::list<Teardown> m_teardowns;
};

Teardowns& Instance() {
    static Teardowns teardowns;
    return teardowns;
}

}  // namespace

std::optional<int> TearDownWithin(std::function<int()> teardown, std::chrono::steady_clock::time_point deadline) {
    return Instance().Run(std::move(teardown), deadline);
}

bool AwaitTeardowns(std::chrono::steady_clock::time_point deadline) { return Instance().AwaitAll(deadline); }

}  // namespace Varnix::dds::fast
