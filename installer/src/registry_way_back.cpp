#include "registry_way_back.h"

#include <algorithm>

#include "quillset/install_helper.h"
#include "quillset/install_log.h"
#include "quillset/string_table.h"
#include "zv/win/error.h"
#include "zv/win/service.h"

namespace {

using zv::win::RootKey;

// Names of keys and values compare without regard to ASCII letter case, as the registry compares them.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ParentKey(const std::string& key) {
    const size_t cut = key.rfind('\\');
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// What names a value: its root, key and name, as the registry compares them.
std::string ValueId(RootKey root, const std::string& key, const std::string& name) {
    return std::to_string(static_cast<int>(root)) + '\\' + Folded(key) + '\\' + Folded(name);
}

// What the run wrote to each value, by ValueId, in the order of the writes.
std::map<std::string, std::vector<StoredValue>> RunWrites(const std::vector<RegistryEntry>& entries) {
    std::map<std::string, std::vector<StoredValue>> writes;
    for (const auto& entry : entries)
        if (entry.kind == RegistryKind::Written)
            writes[ValueId(entry.root, entry.key, entry.name)].push_back(entry.wrote);
    return writes;
}

// Something of the way back that stayed: logged, and the first one's text kept in `why`.
bool NotBack(std::string_view text, const std::string& what, std::string& why) {
    const std::string line = std::string(text) + Printable(what);
    WriteLogLine(kLogError, line);
    if (why.empty()) why = line;
    return false;
}

// Whether the service is the one a run made with these settings.
bool MadeAs(const zv::win::ServiceStatus& service, const ServiceSettings& settings) {
    return service.displayName == settings.displayName && service.imagePath == settings.imagePath &&
           service.startType == settings.startType;
}

// Everything the key holds, each key before what it holds: false when a value of it cannot be read.
bool CollectKey(RootKey root, const std::string& key, std::vector<RegistryEntry>& entries) {
    entries.push_back({RegistryKind::RemovedKey, root, key, {}, std::nullopt});
    std::string name;
    for (uint32_t index = 0; zv::win::RegEnumValue(root, key, index, &name) == zv::win::kErrorSuccess; ++index) {
        StoredValue value;
        if (ReadStoredValue(root, key, name, value) != ValueRead::Read) return false;
        entries.push_back({RegistryKind::Removed, root, key, name, std::move(value)});
    }
    for (uint32_t index = 0; zv::win::RegEnumKey(root, key, index, &name) == zv::win::kErrorSuccess; ++index)
        if (!CollectKey(root, key + '\\' + name, entries)) return false;
    return true;
}

// The services the run made go while they are as it made them.
bool RemoveMadeServices(const std::vector<RegistryEntry>& entries, std::string& why) {
    bool back = true;
    for (const auto& entry : entries) {
        if (entry.kind != RegistryKind::Service) continue;
        const auto service = zv::win::QueryService(entry.key);
        if (!service) continue;
        // A record of an earlier run names the service alone.
        if (entry.service && !MadeAs(*service, *entry.service)) {
            WriteLogLine(kLogError, std::string(kTextRollbackNotRemoved) + Printable(entry.key));
            continue;
        }
        CInstallHelper::Instance()->StopAndDeleteService(entry.key);
        if (zv::win::QueryService(entry.key)) back = NotBack(kTextRollbackNotRemoved, entry.key, why);
    }
    return back;
}

// Whether the entry is of the key of a service that the run deleted: that comes back with its service.
bool OfRemovedService(const RegistryEntry& entry, const std::vector<std::string>& serviceKeys) {
    if (entry.root != RootKey::LocalMachine) return false;
    const std::string key = Folded(entry.key);
    return std::any_of(serviceKeys.begin(), serviceKeys.end(), [&](const std::string& service) {
        return key == service ||
               (key.size() > service.size() && key.starts_with(service) && key[service.size()] == '\\');
    });
}

// A service the run deleted comes back where none stands under its name: its key whole, in one write, with every value
// and key it held (its account and description among them), as the record keeps it; a record of an earlier run keeps
// its settings alone. It runs again where it ran, and so does one that stands as it stood but was stopped (the run was
// ended between the stop and the deletion).
bool RestoreService(const RegistryEntry& removed, const std::vector<RegistryEntry>& entries, std::string& why) {
    const ServiceSettings& settings = *removed.service;
    if (const auto service = zv::win::QueryService(removed.key)) {
        // Never deleted, or made again by someone else, or the run's own that could not go.
        if (!MadeAs(*service, settings)) {
            WriteLogLine(kLogError, std::string(kTextRollbackNotRestored) + Printable(removed.key));
            return true;
        }
        if (!settings.running || service->running) return true;
        return zv::win::StartService(removed.key) == zv::win::kErrorSuccess ||
               NotBack(kTextRollbackNotRestored, removed.key, why);
    }
    const std::vector<std::string> own = {Folded(zv::win::ServiceKey(removed.key))};
    std::vector<std::string> keys;
    std::vector<zv::win::RegValueWrite> values;
    for (const auto& entry : entries) {
        if (!OfRemovedService(entry, own)) continue;
        if (entry.kind == RegistryKind::RemovedKey) keys.push_back(entry.key);
        if (entry.kind == RegistryKind::Removed && entry.was)
            values.push_back(
                {entry.key, entry.name, entry.was->type, {entry.was->data.begin(), entry.was->data.end()}});
    }
    const uint32_t made =
        keys.empty() ? zv::win::CreateService(removed.key, settings.displayName, settings.imagePath, settings.startType)
                     : zv::win::RegWriteTogether(RootKey::LocalMachine, keys, values);
    if (made != zv::win::kErrorSuccess) return NotBack(kTextRollbackNotRestored, removed.key, why);
    const auto service = zv::win::QueryService(removed.key);
    if (settings.running && !(service && service->running) &&
        zv::win::StartService(removed.key) != zv::win::kErrorSuccess)
        return NotBack(kTextRollbackNotRestored, removed.key, why);
    return true;
}

// What the run deleted comes back where it is missing, in the order it was recorded: a key before what it held.
bool RestoreRemoved(const std::vector<RegistryEntry>& entries, std::string& why) {
    std::vector<std::string> serviceKeys;
    for (const auto& entry : entries)
        if (entry.kind == RegistryKind::RemovedService) serviceKeys.push_back(Folded(zv::win::ServiceKey(entry.key)));
    bool back = true;
    for (const auto& entry : entries) {
        const std::string what = entry.key + '\\' + entry.name;
        if (OfRemovedService(entry, serviceKeys)) continue;
        if (entry.kind == RegistryKind::RemovedKey) {
            if (zv::win::RegCreateKey(entry.root, entry.key) != zv::win::kErrorSuccess)
                back = NotBack(kTextRollbackNotRestored, entry.key, why);
        } else if (entry.kind == RegistryKind::Removed && entry.was) {
            StoredValue now;
            const ValueRead read = ReadStoredValue(entry.root, entry.key, entry.name, now);
            if (read == ValueRead::Read) {
                if (now != *entry.was) WriteLogLine(kLogError, std::string(kTextRollbackNotRestored) + Printable(what));
                continue;
            }
            if (read == ValueRead::Unreadable ||
                zv::win::RegCreateKey(entry.root, entry.key) != zv::win::kErrorSuccess ||
                zv::win::RegSetValue(entry.root, entry.key, entry.name, entry.was->type, entry.was->data.data(),
                                     entry.was->data.size()) != zv::win::kErrorSuccess)
                back = NotBack(kTextRollbackNotRestored, what, why);
        } else if (entry.kind == RegistryKind::RemovedService && entry.service) {
            back = RestoreService(entry, entries, why) && back;
        }
    }
    return back;
}

}  // namespace

bool RegistryWayBack::WillWrite(RootKey root, const std::string& key, const std::string& name, const StoredValue& data,
                                const Keep& keep) {
    const std::string id = ValueId(root, key, name);
    const auto last = written_.find(id);
    if (last != written_.end() && last->second == data) return true;
    std::vector<RegistryEntry> entries;
    if (last == written_.end()) {
        // The levels that the write is to make, where the key does not stand yet, from the highest down; then the
        // value, missing in a key the write makes.
        for (std::string level = key; !level.empty() && !zv::win::RegKeyExists(root, level); level = ParentKey(level))
            entries.insert(entries.begin(), {RegistryKind::Key, root, level, {}, std::nullopt});
        // A value whose old state cannot be read has no way back: it is not written.
        StoredValue was;
        const ValueRead read = entries.empty() ? ReadStoredValue(root, key, name, was) : ValueRead::Missing;
        if (read == ValueRead::Unreadable) return false;
        entries.push_back({RegistryKind::Value, root, key, name,
                           read == ValueRead::Read ? std::optional<StoredValue>(std::move(was)) : std::nullopt});
    }
    entries.push_back({RegistryKind::Written, root, key, name, std::nullopt, data});
    if (!keep(entries)) return false;
    written_[id] = data;
    return true;
}

bool RegistryWayBack::WillRemoveKey(RootKey root, const std::string& key, const Keep& keep) {
    if (!zv::win::RegKeyExists(root, key)) return true;
    std::vector<RegistryEntry> entries;
    return CollectKey(root, key, entries) && keep(entries);
}

bool RegistryWayBack::WillCreateService(const std::string& name, const ServiceSettings& settings, const Keep& keep) {
    if (zv::win::QueryService(name)) return true;
    return keep({{RegistryKind::Service, RootKey::LocalMachine, name, {}, std::nullopt, {}, settings}});
}

bool RegistryWayBack::WillRemoveService(const std::string& name, const Keep& keep) {
    const auto service = zv::win::QueryService(name);
    if (!service) return true;
    // The service's settings, then its key with every value and key it holds.
    std::vector<RegistryEntry> entries = {
        {RegistryKind::RemovedService,
         RootKey::LocalMachine,
         name,
         {},
         std::nullopt,
         {},
         ServiceSettings{service->displayName, service->imagePath, service->startType, service->running}}};
    return CollectKey(RootKey::LocalMachine, zv::win::ServiceKey(name), entries) && keep(entries);
}

bool RegistryWayBack::TakeBack(const std::vector<RegistryEntry>& entries, std::string& why) {
    bool back = RemoveMadeServices(entries, why);
    bool environment = false;
    const auto writes = RunWrites(entries);
    for (auto value = entries.rbegin(); value != entries.rend(); ++value) {
        if (value->kind != RegistryKind::Value) continue;
        const std::string what = value->key + '\\' + value->name;
        StoredValue stood;
        const ValueRead read = ReadStoredValue(value->root, value->key, value->name, stood);
        if (read == ValueRead::Unreadable) {
            back = NotBack(kTextRollbackNotRestored, what, why);
            continue;
        }
        const auto now = read == ValueRead::Read ? std::optional<StoredValue>(std::move(stood)) : std::nullopt;
        if (now == value->was) continue;  // a write that did not happen
        // Any of the run's writes may stand: a later one may have been ended before it wrote, or failed. A value that
        // holds none of them is someone else's now.
        const auto wrote = writes.find(ValueId(value->root, value->key, value->name));
        if (wrote == writes.end() || !now ||
            std::find(wrote->second.begin(), wrote->second.end(), *now) == wrote->second.end()) {
            WriteLogLine(kLogError, std::string(kTextRollbackNotRestored) + Printable(what));
            continue;
        }
        const uint32_t result = value->was
                                    ? zv::win::RegSetValue(value->root, value->key, value->name, value->was->type,
                                                           value->was->data.data(), value->was->data.size())
                                    : zv::win::RegDeleteValue(value->root, value->key, value->name);
        if (result != zv::win::kErrorSuccess) back = NotBack(kTextRollbackNotRestored, what, why);
        environment =
            environment || (value->root == RootKey::LocalMachine && Folded(value->key) == Folded(kEnvironmentKey));
    }
    // A key the run made goes once it holds nothing, a level below it first; one that holds what is not the run's
    // stays, named in the log.
    for (auto made = entries.rbegin(); made != entries.rend(); ++made) {
        if (made->kind != RegistryKind::Key || !zv::win::RegKeyExists(made->root, made->key)) continue;
        std::string inside;
        if (zv::win::RegEnumKey(made->root, made->key, 0, &inside) == zv::win::kErrorSuccess ||
            zv::win::RegEnumValue(made->root, made->key, 0, &inside) == zv::win::kErrorSuccess) {
            WriteLogLine(kLogError, std::string(kTextRollbackNotRemoved) + Printable(made->key));
            continue;
        }
        if (zv::win::RegDeleteKey(made->root, made->key) != zv::win::kErrorSuccess)
            back = NotBack(kTextRollbackNotRemoved, made->key, why);
    }
    back = RestoreRemoved(entries, why) && back;
    // Running programs learn of the environment as it is again.
    if (environment) zv::win::BroadcastSettingChange("Environment");
    return back;
}
