// The way back of an upgrade run in the registry and the services: before the run writes a value, what stood there;
// before it creates a service, whether one stood under that name. The rollback of the run puts every value back as it
// was (a value that was missing goes, and so do the keys the run's writes made), and removes the services the run made,
// so that the installed product's key and services are as before the run. Kept in memory from the run to its rollback:
// an installer ended meanwhile leaves the values and services as the run left them (its next start takes back the
// run's files only).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zv/win/registry.h"

class RegistryWayBack {
public:
    // The one of the program.
    static RegistryWayBack& Instance();

    // An upgrade run begins: its way back is kept from here on.
    void Begin();
    // Whether the way back of a run is kept (from Begin to TakeBack or Clear).
    bool Holds() const { return holding_; }
    // The run succeeded: nothing is to be taken back.
    void Clear();

    // Before the run writes the value `name` of `key`; only the first write of a value counts.
    void WillWrite(zv::win::RootKey root, const std::string& key, const std::string& name);
    // Before the run creates the service `name`.
    void WillCreateService(const std::string& name);

    // Takes the run back: the services it made stop and go, the values come back in the order opposite to their
    // writes, then the keys it made go. False when something could not be put back. Nothing is kept afterwards.
    bool TakeBack();

    // A value's type and bytes.
    struct Stored {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        bool operator==(const Stored&) const = default;
    };

private:
    struct Value {
        zv::win::RootKey root;
        std::string key, name;
        std::optional<Stored> was;  // none: the value was missing
    };

    bool holding_ = false;
    std::vector<Value> values_;
    std::vector<std::pair<zv::win::RootKey, std::string>> madeKeys_;  // the highest level of each key a write made
    std::vector<std::string> madeServices_;
    std::set<std::string> seen_;  // values kept, by root, key and name
};
