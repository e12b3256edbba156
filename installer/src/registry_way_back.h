// The way back of a run in the registry and the services: before the run writes a value, what stood there (or the
// keys the write is to make); before it creates a service, whether one stood under that name. The run's record keeps
// it, durable before the write (RunJournal). Taking it back puts every value back as it was (a value that was missing
// goes, and so do the keys the run's writes made, where nothing else stands in them), and removes the services the run
// made, so that the product's key and services are as before the run, whether the run failed or its installer was
// ended.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "journal_record.h"
#include "zv/win/registry.h"

class RegistryWayBack {
public:
    // Keeps what the way back needs of the registry, with `keep`, which makes it durable; false when it could not.
    using Keep = std::function<bool(const std::vector<RegistryEntry>&)>;

    // A new run: nothing of it is kept yet.
    void Clear() { kept_.clear(); }

    // Before the run writes the value `name` of `key`: the keys the write is to make, from the highest level that does
    // not stand yet, and the value as it stands (missing in a key the write makes). Only the first write of a value
    // counts, once it was kept. False when `keep` fails: the value must not be written.
    bool WillWrite(zv::win::RootKey root, const std::string& key, const std::string& name, const Keep& keep);
    // Before the run creates the service `name`: where none stands under it, the service is the run's.
    static bool WillCreateService(const std::string& name, const Keep& keep);

    // Takes the entries back: the services the run made stop and go, the values come back in the order opposite to
    // their writes, then the keys the run made go, each once it holds nothing (one that holds what is not the run's
    // stays, and the log names it). False when something could not be put back: the log names it, and
    // `why` gets the log's text of the first.
    static bool TakeBack(const std::vector<RegistryEntry>& entries, std::string& why);

private:
    std::set<std::string> kept_;  // values kept, by root, key and name
};
