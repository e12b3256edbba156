// Registry values, the recursive key deletion and the machine-wide environment.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "registry_value.h"
#include "zv/win/error.h"

using zv::win::RootKey;

namespace {

// Writes the lowest byte first whatever the byte order of the machine: 258 in four bytes becomes
// 2, 1, 0, 0.
void StoreLittleEndian(std::vector<uint8_t>& data, uint64_t value, size_t bytes) {
    data.assign(bytes, 0);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The terminating zero is part of the stored data, which is why ConvertRegValue reports
// text.size() + 1.
void StoreText(std::vector<uint8_t>& data, const std::string& text) {
    data.assign(text.begin(), text.end());
    data.push_back(0);
}

// A 32-bit signed decimal as the C library reads a long of that width: out-of-range texts saturate.
int32_t ReadSigned32(const char* text, char** end) {
    // Texts beyond 64 bits are already held at the limits of long long by strtoll, so the two
    // comparisons below catch them too.
    long long v = std::strtoll(text, end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A 32-bit unsigned decimal: texts above the range give its largest value, a minus sign negates.
uint32_t ReadUnsigned32(const char* text, char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = *p == '-';
    // The sign is skipped by hand so that the range check sees the bare number; strtoull would
    // negate it in 64 bits first.
    unsigned long long v = std::strtoull(negative ? p + 1 : text, end, 10);
    // A "-" with no number after it counts as nothing read: end goes back to the start, and the
    // caller sees text left over.
    if (*end == p + 1 && negative) *end = const_cast<char*>(text);
    if (v > UINT32_MAX) return UINT32_MAX;
    // Negation wraps around in 32 bits: "-5" gives 4294967295 - 4 = 4294967291.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

// Offset of `entry` as a whole entry of a ";"-separated list: only where it starts the list or
// follows a ";" and ends the list or is followed by one.
size_t FindWholeEntry(const std::string& list, const std::string& entry) {
    // An empty text would be found at offset 0 of any list.
    if (entry.empty()) return std::string::npos;
    // A hit inside a longer entry does not end the search. For "C:\a" in "C:\ab;C:\a" the hit at 0
    // is followed by "b", and the one at 6 is accepted.
    for (size_t at = list.find(entry); at != std::string::npos; at = list.find(entry, at + 1)) {
        bool starts = at == 0 || list[at - 1] == ';';
        bool ends = at + entry.size() == list.size() || list[at + entry.size()] == ';';
        if (starts && ends) return at;
    }
    return std::string::npos;
}

// A text value as stored, up to its terminating zero; none when the key or the value cannot be read.
std::optional<std::string> TextValue(RootKey root, const std::string& key, const std::string& name,
                                     size_t* size = nullptr) {
    StoredValue value;
    if (ReadStoredValue(root, key, name, value) != ValueRead::Read) return std::nullopt;
    // Counts the stored bytes, including a terminating zero, and may therefore differ from the
    // length of the returned text.
    if (size) *size = value.data.size();
    return TextOf(value);
}

}  // namespace

int CInstallHelper::WriteRegValue(RootKey root, const std::string& key, const std::string& name, const void* data,
                                  int size, uint32_t type) {
    if (zv::win::RegCreateKey(root, key) != zv::win::kErrorSuccess) return -1;
    // A size of -1 means that data is zero-terminated text, whose terminator is stored along with
    // it. Other sizes are taken as given.
    size_t bytes = size == -1 ? std::strlen(static_cast<const char*>(data)) + 1 : static_cast<size_t>(size);
    return zv::win::RegSetValue(root, key, name, type, data, bytes) == zv::win::kErrorSuccess ? 0 : -1;
}

int CInstallHelper::ConvertRegValue(const std::string& text, const std::string& typeName, std::vector<uint8_t>& data,
                                    int& size, int& type) {
    char* end = nullptr;
    if (typeName == "REG_DWORD") {
        int32_t v = ReadSigned32(text.c_str(), &end);
        StoreLittleEndian(data, static_cast<uint32_t>(v), 4);
        size = 4;
        type = zv::win::kRegDword;
        // Leftover characters such as the "x" in "12x" give -1, although data, size and type are
        // already set. An empty text leaves nothing over and converts to 0.
        return *end ? -1 : 0;
    }
    if (typeName == "REG_QWORD") {
        uint32_t v = ReadUnsigned32(text.c_str(), &end);
        // The number was read as 32 bits, so the upper four bytes are zero.
        StoreLittleEndian(data, v, 8);
        size = 8;
        type = zv::win::kRegQword;
        return *end ? -1 : 0;
    }
    StoreText(data, text);
    size = static_cast<int>(text.size() + 1);
    if (typeName == "REG_EXPAND_SZ")
        type = zv::win::kRegExpandSz;
    else if (typeName == "REG_MULTI_SZ")
        type = zv::win::kRegMultiSz;
    else if (typeName == "REG_SZ")
        type = zv::win::kRegSz;
    else
        return type = -1, -1;
    return 0;
}

// Leaves value unchanged when it returns -1.
int CInstallHelper::ReadRegValue(const std::string& key, const std::string& name, std::string& value) {
    const auto text = TextValue(RootKey::LocalMachine, key, name);
    if (!text) return -1;
    value = *text;
    return 0;
}

// Deletes depth first and returns 1 when the key is gone, also when it never existed. The key is
// taken by value because the separator is added to and removed from this call's own copy.
int CInstallHelper::DeleteRegTree(std::string key, RootKey root) {
    if (zv::win::RegDeleteKey(root, key) == zv::win::kErrorSuccess) return 1;
    if (!zv::win::RegKeyExists(root, key)) return 1;
    if (key.empty() || key.back() != '\\') key += '\\';
    std::string sub;
    // Index 0 is asked for each time because every deleted subkey moves the next one to the front.
    // Without the break, a subkey that cannot be deleted would be returned forever.
    while (zv::win::RegEnumKey(root, key, 0, &sub) == zv::win::kErrorSuccess)
        if (!DeleteRegTree(key + sub, root)) break;
    // Removes the separator again, so that the key itself is named in the last attempt, now that
    // its subkeys are gone.
    key.pop_back();
    return zv::win::RegDeleteKey(root, key) == zv::win::kErrorSuccess ? 1 : 0;
}

int CInstallHelper::SetSystemEnv(const std::string& name, uint32_t type, const std::string& text) {
    // A run changes the environment only once the value's way back is kept, the key's too where it is made.
    if (!RunJournal::Instance().WillWriteValue(RootKey::LocalMachine, kEnvironmentKey, name, type, text.c_str(),
                                               text.size() + 1))
        return 0;
    if (zv::win::RegCreateKey(RootKey::LocalMachine, kEnvironmentKey) != zv::win::kErrorSuccess) {
        WriteErrorLog("无法打开环境变量注册表");
        return 0;
    }
    if (zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, name, type, text.c_str(), text.size() + 1) !=
        zv::win::kErrorSuccess)
        return 0;
    // Sent only after the value is stored, since programs that react to it read the environment
    // anew.
    zv::win::BroadcastSettingChange("Environment");
    return 1;
}

int CInstallHelper::DeleteSystemEnv(const std::string& name) {
    if (!zv::win::RegKeyExists(RootKey::LocalMachine, kEnvironmentKey)) return 0;
    if (zv::win::RegDeleteValue(RootKey::LocalMachine, kEnvironmentKey, name) != zv::win::kErrorSuccess) return 0;
    zv::win::BroadcastSettingChange("Environment");
    return 1;
}

// Returns a byte count in which 0 stands for failure. An empty text stored by SetSystemEnv still
// counts 1 for its terminating zero.
uint32_t CInstallHelper::ReadSystemEnv(const std::string& name, std::string* text) {
    size_t size = 0;
    const auto value = TextValue(RootKey::LocalMachine, kEnvironmentKey, name, &size);
    if (!value) {
        WriteErrorLog("无法读取环境变量注册表");
        return 0;
    }
    if (text) *text = *value;
    return static_cast<uint32_t>(size);
}

// Position 2 puts the entry in front and 1 at the end: "C" added to "A;B" gives "C;A;B" or
// "A;B;C". A variable that cannot be read is not created, and entries already present are not
// looked for.
int CInstallHelper::AddToEnvList(const std::string& name, const std::string& entry, int position) {
    std::string current;
    if (ReadSystemEnv(name, &current) == 0) return 0;
    std::string text;
    if (position == 2)
        text = entry + ";" + current;
    else if (position == 1)
        text = current + ";" + entry;
    else
        return 0;
    return SetSystemEnv(name, zv::win::kRegExpandSz, text);
}

int CInstallHelper::RemoveFromEnvList(const std::string& name, const std::string& entry) {
    std::string current;
    if (ReadSystemEnv(name, &current) == 0) {
        WriteErrorLog("获取环境变量" + name + "失败");
        return 0;
    }
    size_t at = FindWholeEntry(current, entry);
    // An entry that is not in the list counts as removed.
    if (at == std::string::npos) return 1;
    size_t after = at + entry.size();
    // Takes the following separator along: removing "B" from "A;B;C" has at 2 and after 4, leaving
    // "A;" and "C". Only the first match is removed.
    if (after < current.size() && current[after] == ';') ++after;
    return SetSystemEnv(name, zv::win::kRegExpandSz, current.substr(0, at) + current.substr(after));
}

// Offset 0 is a valid hit, so callers must compare with -1. An unreadable variable gives -1 too.
int CInstallHelper::FindInEnvList(const std::string& name, const std::string& entry) {
    std::string current;
    if (ReadSystemEnv(name, &current) == 0) return -1;
    size_t at = FindWholeEntry(current, entry);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CInstallHelper::IsWow64() { return 1; }
