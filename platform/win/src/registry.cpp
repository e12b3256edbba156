/*
 * Keeps a Windows-style registry in text files, one per hive, under the root folder. Every
 * operation on a key takes the store's mutex, loads the whole hive into a tree of Key nodes, and
 * works on that tree; those that change something write it back through Save. No tree outlives its
 * call, so the file is the sole state between calls. What does stay in memory is the list of
 * announced setting changes and the two refusals that tests can set, one for writes and one for
 * value reads. Lookups use folded names, while the spelling given is kept for output.
 */
#include "zv/win/registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

// The name keeps its spelling, and the data is raw bytes that may contain zeros.
struct Value {
    std::string name;
    uint32_t type = kRegNone;
    std::string data;
};

// A key owns its subkeys, so erasing one map entry drops the whole branch. The map order, by
// folded name, is also the order of enumeration and of the saved file.
struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name
    std::map<std::string, Value> values;                  // by folded name
};

// Function-local so that static initialisers may use the registry.
// Keys whose writes or value reads a test refuses: every key below the folded parts (all keys where empty), of one
// hive where it names one, else of every hive.
struct Refusal {
    bool on = false;
    std::vector<std::string> key;
    std::optional<RootKey> root;

    void Set(bool refuse, std::string_view below, std::optional<RootKey> hive = std::nullopt);
    bool Covers(const std::vector<std::string>& parts, std::optional<RootKey> hive = std::nullopt) const;
    // Whether the refused keys lie below the key (its parts as given).
    bool Within(const std::vector<std::string>& parts) const;
};

struct Store {
    // Held by a registry call from load to save, so that two threads cannot overwrite each other's
    // changes. It is not recursive: a function holding it must not call another that locks it.
    std::mutex mutex;
    Refusal writes, reads;
    std::vector<std::string> changes;
};

Store& State() {
    static Store store;
    return store;
}

std::string Fold(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, hence the cast for bytes above 0x7F.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Empty parts are dropped, so "\A\\B\" gives A and B. An empty key gives no parts, which the
// lookups below take as the hive's root.
std::vector<std::string> SplitKey(std::string_view key) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string_view::npos) end = key.size();
        if (end > pos) parts.emplace_back(key.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

void Refusal::Set(bool refuse, std::string_view below, std::optional<RootKey> hive) {
    on = refuse;
    root = hive;
    key.clear();
    // Parts are folded once here, so the matching functions need to fold only the caller's side.
    for (const auto& part : SplitKey(below)) key.push_back(Fold(part));
}

// Whether the refusal covers this key (its parts as given) of the hive.
bool Refusal::Covers(const std::vector<std::string>& parts, std::optional<RootKey> hive) const {
    // A refusal tied to a hive does not match a caller that passes none, because an empty optional
    // differs from a set one.
    if (!on || parts.size() < key.size() || (root && hive != root)) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (Fold(parts[i]) != key[i]) return false;
    return true;
}

bool Refusal::Within(const std::vector<std::string>& parts) const {
    // Handles the opposite direction from Covers. With A\B\C refused, deleting A\B is not covered,
    // yet it would take the refused key along, so this returns true. Equal depth is left to
    // Covers.
    if (!on || root || key.size() <= parts.size()) return false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (Fold(parts[i]) != key[i]) return false;
    return true;
}

// Whether the test hook refuses a write of this key (its parts as given).
bool Refused(const std::vector<std::string>& parts) { return State().writes.Covers(parts); }

const char* HiveName(RootKey root) {
    switch (root) {
        case RootKey::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case RootKey::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RootKey::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RootKey::Users:
            return "HKEY_USERS";
        case RootKey::CurrentConfig:
            return "HKEY_CURRENT_CONFIG";
    }
    return "";
}

// The hive's name is part of the file name, so changing a string in HiveName would detach the data
// already saved under it.
std::string HivePath(RootKey root) { return RootFolder() + "/registry/" + HiveName(root) + ".reg"; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Field escaping for the hive file: bytes below 0x21, '%' and DEL as %XX.
std::string Escape(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Load splits lines at white space, so blanks and control characters must not appear raw:
        // "a b" becomes "a%20b". The percent sign is escaped too, which leaves a lone "%" free as
        // a marker.
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "%" : out;  // a lone "%" stands for the empty text
}

std::string Unescape(std::string_view s) {
    if (s == "%") return {};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        // A percent sign without two hex digits after it is kept as it is.
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 && (lo = HexDigit(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Walks down one part at a time and gives nullptr at the first missing one. With no parts it
// returns the root itself. The pointer is good only as long as the loaded hive lives.
Key* Find(Key& root, const std::vector<std::string>& parts) {
    Key* k = &root;
    for (const auto& p : parts) {
        auto it = k->subkeys.find(Fold(p));
        if (it == k->subkeys.end()) return nullptr;
        k = it->second.get();
    }
    return k;
}

// Makes missing parents on the way. A key that exists keeps the spelling it was first created
// with.
Key* Create(Key& root, const std::vector<std::string>& parts) {
    Key* k = &root;
    for (const auto& p : parts) {
        auto& slot = k->subkeys[Fold(p)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = p;
        }
        k = slot.get();
    }
    return k;
}

// Hive file: one line per key ("K path") and per value ("V path name type hexdata").
Key Load(RootKey root) {
    Key hive;
    std::ifstream in(HivePath(root));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag, path;
        fields >> tag >> path;
        // Runs for value lines as well, so a value's key exists even if no "K" line came before
        // it.
        Key* k = Create(hive, SplitKey(Unescape(path)));
        if (tag != "V") continue;
        std::string name, hex;
        uint32_t type = 0;
        fields >> name >> type >> hex;
        Value v{Unescape(name), type, {}};
        // A "-" marks empty data, as an empty field could not be read back with >>. Otherwise two
        // digits make a byte, and a bad pair ends the data there.
        if (hex != "-")
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
                if (hi < 0 || lo < 0) break;
                v.data += static_cast<char>(hi * 16 + lo);
            }
        k->values[Fold(v.name)] = std::move(v);
    }
    return hive;
}

void SaveKey(std::ostream& out, const Key& k, const std::string& path) {
    // The root has no name and gets no "K" line. Its values are still saved, with the path "%",
    // which loads back as the root.
    if (!path.empty()) out << "K " << Escape(path) << '\n';
    for (const auto& [folded, v] : k.values) {
        // A value Ver of type 4 with bytes 01 00 00 00 in key A\B C becomes "V A\B%20C Ver 4
        // 01000000".
        out << "V " << Escape(path) << ' ' << Escape(v.name) << ' ' << v.type << ' ';
        if (v.data.empty()) out << '-';
        for (unsigned char c : v.data) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02X", c);
            out << buf;
        }
        out << '\n';
    }
    for (const auto& [folded, sub] : k.subkeys) SaveKey(out, *sub, path.empty() ? sub->name : path + '\\' + sub->name);
}

uint32_t Save(RootKey root, const Key& hive) {
    std::string dir = RootFolder();
    // The results are ignored because the folders usually exist; if one could not be made, opening
    // the temporary file fails below.
    mkdir(dir.c_str(), 0755);
    dir += "/registry";
    mkdir(dir.c_str(), 0755);
    // Writing to a second file and renaming it means the old hive stays whole until the new one is
    // complete. The inner block closes the stream before the rename.
    std::string path = HivePath(root), tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        SaveKey(out, hive, "");
        if (!out.flush()) return kErrorAccessDenied;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace

// An existing key is a success without any write, even where writes are refused. Missing parents
// are created too.
uint32_t RegCreateKey(RootKey root, std::string_view key) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    auto parts = SplitKey(key);
    if (Find(hive, parts)) return kErrorSuccess;
    if (Refused(parts)) return kErrorAccessDenied;
    Create(hive, parts);
    return Save(root, hive);
}

bool RegKeyExists(RootKey root, std::string_view key) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    return Find(hive, SplitKey(key)) != nullptr;
}

// The key must exist already, unlike in RegWriteTogether. An existing value is replaced together
// with its type and the spelling of its name.
uint32_t RegSetValue(RootKey root, std::string_view key, std::string_view name, uint32_t type, const void* data,
                     size_t size) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    auto parts = SplitKey(key);
    Key* k = Find(hive, parts);
    if (!k) return kErrorFileNotFound;
    if (Refused(parts)) return kErrorAccessDenied;
    Value v{std::string(name), type, std::string(static_cast<const char*>(data), size)};
    k->values[Fold(name)] = std::move(v);
    return Save(root, hive);
}

// Callers can ask for the size first by passing null data, then fetch. Type and full size are
// filled in even when the buffer is too small: a 4-byte value with room for 2 sets size to 4,
// returns kErrorMoreData and leaves data untouched.
uint32_t RegQueryValue(RootKey root, std::string_view key, std::string_view name, uint32_t* type, void* data,
                       size_t* size) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    const auto parts = SplitKey(key);
    // Tested before the lookup, so a refused key gives access denied whether or not it exists.
    if (State().reads.Covers(parts, root)) return kErrorAccessDenied;
    Key* k = Find(hive, parts);
    if (!k) return kErrorFileNotFound;
    auto it = k->values.find(Fold(name));
    if (it == k->values.end()) return kErrorFileNotFound;
    const Value& v = it->second;
    if (type) *type = v.type;
    // Must be saved before *size is overwritten with the value's length. A null size counts as no
    // room, so then only an empty value can be copied.
    size_t capacity = size ? *size : 0;
    if (size) *size = v.data.size();
    if (!data) return kErrorSuccess;
    if (capacity < v.data.size()) return kErrorMoreData;
    std::memcpy(data, v.data.data(), v.data.size());
    return kErrorSuccess;
}

// A missing key or value is reported ahead of a refusal, and neither case touches the file.
uint32_t RegDeleteValue(RootKey root, std::string_view key, std::string_view name) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    auto parts = SplitKey(key);
    Key* k = Find(hive, parts);
    if (!k || !k->values.count(Fold(name))) return kErrorFileNotFound;
    if (Refused(parts)) return kErrorAccessDenied;
    k->values.erase(Fold(name));
    return Save(root, hive);
}

uint32_t RegDeleteKey(RootKey root, std::string_view key) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    auto parts = SplitKey(key);
    // The hive itself has no parent to be erased from, so it cannot be deleted.
    if (parts.empty()) return kErrorAccessDenied;
    Key* k = Find(hive, parts);
    if (!k) return kErrorFileNotFound;
    // A key with subkeys is left alone; RegDeleteTree is the way to remove those.
    if (!k->subkeys.empty() || Refused(parts)) return kErrorAccessDenied;
    std::string last = Fold(parts.back());
    parts.pop_back();
    // The parent is sure to be found, since the lookup of its child has just succeeded; for a
    // top-level key it is the root.
    Find(hive, parts)->subkeys.erase(last);
    return Save(root, hive);
}

uint32_t RegDeleteTree(RootKey root, std::string_view key) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    auto parts = SplitKey(key);
    if (parts.empty()) return kErrorAccessDenied;
    if (!Find(hive, parts)) return kErrorFileNotFound;
    // A key below it that may not be written keeps the whole tree.
    if (Refused(parts) || State().writes.Within(parts)) return kErrorAccessDenied;
    std::string last = Fold(parts.back());
    parts.pop_back();
    Find(hive, parts)->subkeys.erase(last);
    return Save(root, hive);
}

// Changes gather in the loaded copy and reach the file in a single Save. A refusal halfway returns
// before that, so the keys and values handled so far vanish with the copy.
uint32_t RegWriteTogether(RootKey root, const std::vector<std::string>& keys,
                          const std::vector<RegValueWrite>& values) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    for (const auto& key : keys) {
        const auto parts = SplitKey(key);
        if (parts.empty() || Refused(parts)) return kErrorAccessDenied;
        Create(hive, parts);
    }
    for (const auto& value : values) {
        const auto parts = SplitKey(value.key);
        if (parts.empty() || Refused(parts)) return kErrorAccessDenied;
        // Creates the value's key if needed, so it does not have to be listed in keys.
        Create(hive, parts)->values[Fold(value.name)] = Value{value.name, value.type, value.data};
    }
    return Save(root, hive);
}

// The index counts in folded-name order in a hive loaded anew per call. Deleting the key at index
// 0 therefore moves the next one to 0, and a loop that deletes must not advance.
uint32_t RegEnumKey(RootKey root, std::string_view key, uint32_t index, std::string* name) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    Key* k = Find(hive, SplitKey(key));
    if (!k) return kErrorFileNotFound;
    if (index >= k->subkeys.size()) return kErrorNoMoreItems;
    auto it = k->subkeys.begin();
    std::advance(it, index);
    *name = it->second->name;
    return kErrorSuccess;
}

// Works like RegEnumKey, over values. One with an empty name sorts first.
uint32_t RegEnumValue(RootKey root, std::string_view key, uint32_t index, std::string* name) {
    std::lock_guard lock(State().mutex);
    Key hive = Load(root);
    Key* k = Find(hive, SplitKey(key));
    if (!k) return kErrorFileNotFound;
    if (index >= k->values.size()) return kErrorNoMoreItems;
    auto it = k->values.begin();
    std::advance(it, index);
    *name = it->second.name;
    return kErrorSuccess;
}

void BroadcastSettingChange(std::string_view area) {
    std::lock_guard lock(State().mutex);
    // Nothing is sent anywhere: the area is added to a list in memory, duplicates included.
    State().changes.emplace_back(area);
}

std::vector<std::string> SettingChangesForTesting() {
    std::lock_guard lock(State().mutex);
    return State().changes;
}

void ClearSettingChangesForTesting() {
    std::lock_guard lock(State().mutex);
    State().changes.clear();
}

// There is one write refusal at a time, so a new call replaces the last. An empty key with refuse
// set blocks writes everywhere.
void RefuseRegistryWritesForTesting(bool refuse, std::string_view key) {
    std::lock_guard lock(State().mutex);
    State().writes.Set(refuse, key);
}

// Affects RegQueryValue alone; existence checks and enumeration still see the key.
void RefuseRegistryReadsForTesting(bool refuse, RootKey root, std::string_view key) {
    std::lock_guard lock(State().mutex);
    State().reads.Set(refuse, key, root);
}

}  // namespace zv::win
