// The registry: hives kept as files below the root folder (<root>/registry/<hive>.reg).
// Key and value names compare without regard to letter case; keys list in that order.
// Results are Windows error codes (error.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win {

enum class RootKey { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Creates the key and any missing parents; an existing key is opened.
uint32_t RegCreateKey(RootKey root, std::string_view key);
bool RegKeyExists(RootKey root, std::string_view key);
// Sets a value of an existing key (kErrorFileNotFound when the key is missing).
uint32_t RegSetValue(RootKey root, std::string_view key, std::string_view name, uint32_t type, const void* data,
                     size_t size);
// Reads a value: `size` holds the capacity of `data` (which may be null) and receives the
// value's size; kErrorMoreData when the capacity is too small, kErrorFileNotFound when absent.
uint32_t RegQueryValue(RootKey root, std::string_view key, std::string_view name, uint32_t* type, void* data,
                       size_t* size);
uint32_t RegDeleteValue(RootKey root, std::string_view key, std::string_view name);
// Deletes a key without sub-keys (kErrorAccessDenied when it has some).
uint32_t RegDeleteKey(RootKey root, std::string_view key);
// Deletes the key with every key and value below it, in one write: a kill leaves all of it or none.
uint32_t RegDeleteTree(RootKey root, std::string_view key);

// A value that RegWriteTogether writes: its key, its name, type and bytes.
struct RegValueWrite {
    std::string key;
    std::string name;
    uint32_t type = kRegNone;
    std::string data;
};
// Makes the keys that are missing (with their missing parents), those of the values too, and sets the values, in one
// write: a kill leaves all of it or none. Nothing is written when a write of any of them is refused.
uint32_t RegWriteTogether(RootKey root, const std::vector<std::string>& keys, const std::vector<RegValueWrite>& values);

// Name of the index-th sub-key (kErrorNoMoreItems past the last).
uint32_t RegEnumKey(RootKey root, std::string_view key, uint32_t index, std::string* name);
// Name of the index-th value (kErrorNoMoreItems past the last).
uint32_t RegEnumValue(RootKey root, std::string_view key, uint32_t index, std::string* name);

// Tells running programs that a setting area changed ("Environment"); the layer records it.
void BroadcastSettingChange(std::string_view area);
std::vector<std::string> SettingChangesForTesting();
void ClearSettingChangesForTesting();

// Test hook: every write of the registry fails with kErrorAccessDenied while set; with a key,
// only writes of that key and the keys below it (in every hive).
void RefuseRegistryWritesForTesting(bool refuse, std::string_view key = {});
// Test hook: every read of a value of the hive fails with kErrorAccessDenied while set; with a key, only reads of
// values of that key and the keys below it.
void RefuseRegistryReadsForTesting(bool refuse, RootKey root = RootKey::LocalMachine, std::string_view key = {});

}  // namespace zv::win
