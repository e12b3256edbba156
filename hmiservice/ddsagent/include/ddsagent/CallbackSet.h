#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Varnix::PF::DDSAgent {

// Callbacks by name, for an owner that changes the set under its own lock and calls the callbacks outside it:
// a call of the set's callbacks works on a snapshot, and a callback taken out of the set is retired, which waits
// for a call of it that is running and keeps later calls from reaching it. A callback must not retire itself.
template <class Callback>
class CallbackSet {
public:
    struct Entry {
        Entry(std::string entryName, Callback entryCallback)
            : name(std::move(entryName)), callback(std::move(entryCallback)) {}
        const std::string name;
        const Callback callback;
        std::mutex mutex;  // held while the callback runs
        bool live = true;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    // Reused from sample to sample, so that a snapshot costs no allocation once it has grown.
    using Snapshot = std::vector<EntryPtr>;

    bool Contains(const std::string& name) const { return m_entries.count(name) != 0; }
    bool Empty() const { return m_entries.empty(); }

    // False, storing nothing, when the name is present.
    bool Insert(const std::string& name, Callback callback) {
        return m_entries.try_emplace(name, std::make_shared<Entry>(name, std::move(callback))).second;
    }
    // The entry taken out, to be retired outside the owner's lock; null when the name is absent.
    EntryPtr Erase(const std::string& name) {
        const auto found = m_entries.find(name);
        if (found == m_entries.end()) {
            return nullptr;
        }
        EntryPtr entry = std::move(found->second);
        m_entries.erase(found);
        return entry;
    }
    // The callbacks in ascending name order.
    void CopyTo(Snapshot& snapshot) const {
        snapshot.clear();
        for (const auto& [name, entry] : m_entries) {
            snapshot.push_back(entry);
        }
    }

    static void Retire(const EntryPtr& entry) {
        if (entry) {
            std::lock_guard lock(entry->mutex);
            entry->live = false;
        }
    }

    // Calls each live callback of the snapshot that holds a target with (its name, args...); an exception of a
    // callback goes to onError with its text and the others still run. Empties the snapshot.
    template <class OnError, class... Args>
    static void CallAll(Snapshot& snapshot, OnError&& onError, Args&... args) {
        for (const EntryPtr& entry : snapshot) {
            std::lock_guard lock(entry->mutex);
            if (!entry->live || !entry->callback) {
                continue;
            }
            try {
                entry->callback(entry->name, args...);
            } catch (const std::exception& error) {
                onError(error.what());
            } catch (...) {
                onError("unknown exception");
            }
        }
        snapshot.clear();
    }

private:
    std::map<std::string, EntryPtr> m_entries;
};

}  // namespace Varnix::PF::DDSAgent
