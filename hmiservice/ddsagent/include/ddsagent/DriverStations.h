// The stations of a subscription driver, per controller DDS side, and the mutexes of their steps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ddsagent/DriverMutex.h"

namespace Varnix::PF::Service {

// A driver's stations by station key (a controller's address and DDS port, "ip:port"). Each key has a DriverMutex of
// its own, which serializes the steps on the key's stations: the DDS engine may hold such a step up for as long as the
// controller's DDS side stops reading, and then holds that controller's steps only, never another controller's. A key
// has at most one current station, which new subscriptions use, and any number of retired ones: the DDS sides that
// sessions found silent or lost, which keep their subscriptions until those end and then go.
//
// The maps themselves are guarded by a lock of their own, held only while they change or are looked into; what a
// station holds is touched only under its key's DriverMutex (or, for look-ups of the engine's threads, under the
// station's own locks while the maps' lock keeps it alive). A station is never destroyed under the maps' lock.
template <class Station>
class DriverStations {
public:
    DriverMutex& MutexOf(const std::string& key) {
        std::lock_guard lock(m_mutex);
        std::unique_ptr<DriverMutex>& mutex = m_mutexes[key];
        if (!mutex) {
            mutex = std::make_unique<DriverMutex>();
        }
        return *mutex;
    }

    // The key's current station; null when it has none.
    Station* Current(const std::string& key) {
        std::lock_guard lock(m_mutex);
        const auto found = m_current.find(key);
        return found == m_current.end() ? nullptr : found->second.get();
    }

    // The first of the key's stations, the current one first, for which `take` holds; null when there is none. `take`
    // runs under the maps' lock.
    Station* Find(const std::string& key, const std::function<bool(Station&)>& take) {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_current.find(key); found != m_current.end() && take(*found->second)) {
            return found->second.get();
        }
        const auto [first, last] = m_retired.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (take(*it->second)) {
                return it->second.get();
            }
        }
        return nullptr;
    }

    void Add(const std::string& key, std::unique_ptr<Station> station) {
        std::lock_guard lock(m_mutex);
        m_current[key] = std::move(station);
    }

    // The key's current station becomes a retired one: new subscriptions make another.
    void Retire(const std::string& key) {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_current.find(key); found != m_current.end()) {
            m_retired.emplace(key, std::move(found->second));
            m_current.erase(found);
        }
    }

    // Takes the key's retired stations for which `take` holds out, for the caller to destroy; `take` runs under the
    // maps' lock.
    std::vector<std::unique_ptr<Station>> TakeRetired(const std::string& key,
                                                      const std::function<bool(Station&)>& take) {
        std::vector<std::unique_ptr<Station>> taken;
        std::lock_guard lock(m_mutex);
        for (auto it = m_retired.lower_bound(key); it != m_retired.end() && it->first == key;) {
            if (take(*it->second)) {
                taken.push_back(std::move(it->second));
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    // Takes the station out, for the caller to destroy.
    std::unique_ptr<Station> Remove(const std::string& key, const Station* station) {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_current.find(key); found != m_current.end() && found->second.get() == station) {
            std::unique_ptr<Station> taken = std::move(found->second);
            m_current.erase(found);
            return taken;
        }
        const auto [first, last] = m_retired.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second.get() == station) {
                std::unique_ptr<Station> taken = std::move(it->second);
                m_retired.erase(it);
                return taken;
            }
        }
        return nullptr;
    }

    // Whether the driver holds no station.
    bool Empty() {
        std::lock_guard lock(m_mutex);
        return m_current.empty() && m_retired.empty();
    }

    // Takes every station out, for the caller to destroy.
    std::vector<std::unique_ptr<Station>> RemoveAll() {
        std::vector<std::unique_ptr<Station>> taken;
        std::lock_guard lock(m_mutex);
        for (auto& [key, station] : m_current) {
            taken.push_back(std::move(station));
        }
        for (auto& [key, station] : m_retired) {
            taken.push_back(std::move(station));
        }
        m_current.clear();
        m_retired.clear();
        return taken;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<DriverMutex>> m_mutexes;  // kept once made: a key's steps may still wait
    std::map<std::string, std::unique_ptr<Station>> m_current;
    std::multimap<std::string, std::unique_ptr<Station>> m_retired;
};

}  // namespace Varnix::PF::Service
