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

// The value as it stands; none where it is missing or cannot be read.
std::optional<StoredValue> ReadValue(RootKey root, const std::string& key, const std::string& name) {
    StoredValue stored;
    size_t size = 0;
    uint32_t found = zv::win::RegQueryValue(root, key, name, &stored.type, nullptr, &size);
    // A value that grows between the two reads is read again.
    while (found == zv::win::kErrorSuccess || found == zv::win::kErrorMoreData) {
        stored.data.resize(size);
        found = zv::win::RegQueryValue(root, key, name, &stored.type, stored.data.data(), &size);
        if (found == zv::win::kErrorSuccess) {
            stored.data.resize(size);
            return stored;
        }
    }
    return std::nullopt;
}

// Something of the way back that stayed: logged, and the first one's text kept in `why`.
bool NotBack(std::string_view text, const std::string& what, std::string& why) {
    const std::string line = std::string(text) + Printable(what);
    WriteLogLine(kLogError, line);
    if (why.empty()) why = line;
    return false;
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
        entries.push_back(
            {RegistryKind::Value, root, key, name, entries.empty() ? ReadValue(root, key, name) : std::nullopt});
    }
    entries.push_back({RegistryKind::Written, root, key, name, std::nullopt, data});
    if (!keep(entries)) return false;
    written_[id] = data;
    return true;
}

bool RegistryWayBack::WillCreateService(const std::string& name, const Keep& keep) {
    if (zv::win::QueryService(name)) return true;
    return keep({{RegistryKind::Service, RootKey::LocalMachine, name, {}, std::nullopt}});
}

bool RegistryWayBack::TakeBack(const std::vector<RegistryEntry>& entries, std::string& why) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    bool back = true;
    for (const auto& entry : entries)
        if (entry.kind == RegistryKind::Service && zv::win::QueryService(entry.key)) {
            helper.StopAndDeleteService(entry.key);
            if (zv::win::QueryService(entry.key)) back = NotBack(kTextRollbackNotRemoved, entry.key, why);
        }
    const auto writes = RunWrites(entries);
    for (auto value = entries.rbegin(); value != entries.rend(); ++value) {
        if (value->kind != RegistryKind::Value) continue;
        const auto now = ReadValue(value->root, value->key, value->name);
        if (now == value->was) continue;  // a write that did not happen
        // Any of the run's writes may stand: a later one may have been ended before it wrote, or failed. A value that
        // holds none of them is someone else's now.
        const auto wrote = writes.find(ValueId(value->root, value->key, value->name));
        if (wrote == writes.end() || !now ||
            std::find(wrote->second.begin(), wrote->second.end(), *now) == wrote->second.end()) {
            WriteLogLine(kLogError, std::string(kTextRollbackNotRestored) + Printable(value->key + '\\' + value->name));
            continue;
        }
        const uint32_t result = value->was
                                    ? zv::win::RegSetValue(value->root, value->key, value->name, value->was->type,
                                                           value->was->data.data(), value->was->data.size())
                                    : zv::win::RegDeleteValue(value->root, value->key, value->name);
        if (result != zv::win::kErrorSuccess)
            back = NotBack(kTextRollbackNotRestored, value->key + '\\' + value->name, why);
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
    return back;
}
