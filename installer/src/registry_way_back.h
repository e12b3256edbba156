// The way back of a run in the registry and the services: before the run writes a value, what stood there (or the
// keys the write is to make) and what the run writes; before it creates a service, whether one stood under that name.
// The run's record keeps it, durable before the write (RunJournal). Taking it back puts every value that holds what
// the run wrote back as it was (a value that was missing goes, and so do the keys the run's writes made, where nothing
// else stands in them), and removes the services the run made, so that the product's key and services are as before
// the run, whether the run failed or its installer was ended. A value that someone else wrote or deleted since is
// theirs, and stays.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal_record.h"
#include "zv/win/registry.h"

class RegistryWayBack {
public:
    // Keeps what the way back needs of the registry, with `keep`, which makes it durable; false when it could not.
    using Keep = std::function<bool(const std::vector<RegistryEntry>&)>;

    // A new run: nothing of it is kept yet.
    void Clear() { written_.clear(); }

    // Before the run writes `data` to the value `name` of `key`: the keys the write is to make, from the highest level
    // that does not stand yet, and the value as it stands (missing in a key the write makes), for the first write of
    // the value, once it was kept; then what the write writes, unless the run's last write of the value wrote the
    // same. False when `keep` fails: the value must not be written.
    bool WillWrite(zv::win::RootKey root, const std::string& key, const std::string& name, const StoredValue& data,
                   const Keep& keep);
    // Before the run creates the service `name`: where none stands under it, the service is the run's.
    static bool WillCreateService(const std::string& name, const Keep& keep);

    // Takes the entries back: the services the run made stop and go, the values come back in the order opposite to
    // their writes, each where it holds what the run wrote (one that holds anything else, or was deleted, is left as
    // someone else made it, and the log names it), then the keys the run made go, each once it holds nothing (one
    // that holds what is not the run's stays, and the log names it). False when something could not be put back: the
    // log names it, and `why` gets the log's text of the first.
    static bool TakeBack(const std::vector<RegistryEntry>& entries, std::string& why);

private:
    std::map<std::string, StoredValue> written_;  // the last write kept of each value, by root, key and name
};
