// The way back of a run in the registry and the services: before the run writes a value, what stood there (or the
// keys the write is to make) and what the run writes; before it deletes a key, everything the key holds; before it
// creates a service, whether one stood under that name and the settings it makes it with; before it deletes a
// service, its settings, its key with all it holds and whether it ran. The run's record keeps it, durable before the
// change (RunJournal). Taking it back puts every value that holds what the run wrote back as it was (a value that was
// missing goes, and so do the keys the run's writes made, where nothing else stands in them), removes the services the
// run made while they are as it made them, and makes again what the run deleted where nothing stands in its place, so
// that the product's key, its uninstall entry, the environment and the services are as before the run, whether the run
// failed or its installer was ended. A value or service that someone else wrote, made or deleted since is theirs, and
// stays.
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
    // same. False when the value as it stands cannot be read, or `keep` fails: the value must not be written.
    bool WillWrite(zv::win::RootKey root, const std::string& key, const std::string& name, const StoredValue& data,
                   const Keep& keep);
    // Before the run deletes the key with everything below it: each key, from the top, and each value it holds. False
    // when a value cannot be read, or `keep` fails: the key must not be deleted.
    static bool WillRemoveKey(zv::win::RootKey root, const std::string& key, const Keep& keep);
    // Before the run creates the service `name` with these settings: where none stands under it, the service is the
    // run's.
    static bool WillCreateService(const std::string& name, const ServiceSettings& settings, const Keep& keep);
    // Before the run stops and deletes the service `name`: its settings and whether it runs, and its key with every
    // value and key it holds (its account, description and the settings of its program), where it stands. False when a
    // value cannot be read, or `keep` fails: the service must not be deleted.
    static bool WillRemoveService(const std::string& name, const Keep& keep);

    // Takes the entries back: the services the run made stop and go while they have the settings it made them with,
    // the values come back in the order opposite to their writes, each where it holds what the run wrote, the keys the
    // run made go, each once it holds nothing, then what the run deleted comes back where it is missing: keys, values
    // and services, a service made again whole in one write and started where it ran. What holds or stands as someone
    // else made it stays, and the log names it. False when something could not be put back: the log names it, and `why`
    // gets the log's text of the first.
    static bool TakeBack(const std::vector<RegistryEntry>& entries, std::string& why);

private:
    std::map<std::string, StoredValue> written_;  // the last write kept of each value, by root, key and name
};
