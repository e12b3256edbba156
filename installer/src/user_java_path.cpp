#include "user_java_path.h"

#include <algorithm>
#include <cstring>

#include "journal_record.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "user_entries.h"
#include "zv/win/registry.h"

namespace {

constexpr const char* kPathValueName = "UserJavaPath";
constexpr const char* kHomeValueName = "UserJavaHome";
constexpr const char* kJavaHome = "JAVA_HOME";

bool RecordUserJavaPath(CInstallHelper& helper) {
    if (helper.FindInEnvList("PATH", kJavaPathEntry) < 0) return true;
    if (run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, kPathValueName, kJavaPathEntry,
                                         std::strlen(kJavaPathEntry) + 1, zv::win::kRegSz) == 0)
        return true;
    helper.WriteErrorLog(std::string(kTextUserJavaPathNotRecorded) + ProductKey);
    return false;
}

// The user's JAVA_HOME is kept whole, its type and bytes; one that cannot be read cannot come back.
bool RecordUserJavaHome(CInstallHelper& helper) {
    StoredValue value;
    const ValueRead read = ReadStoredValue(zv::win::RootKey::LocalMachine, kEnvironmentKey, kJavaHome, value);
    if (read == ValueRead::Missing) return true;
    if (read == ValueRead::Read &&
        run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, kHomeValueName, value.data.data(),
                                         value.data.size(), value.type) == 0)
        return true;
    helper.WriteErrorLog(std::string(kTextUserJavaHomeNotRecorded) + ProductKey);
    return false;
}

// Whether what the key names in the install folder stood there before the product's first install, as the record of
// the user's entries says: an entry of theirs, or a folder that held one.
bool StoodInTheFolder(const std::string& key, const std::string& installKey, const UserEntries& stood) {
    std::string relative = key.substr(installKey.size() + 1);
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return stood.Keeps(relative) || stood.Holds(relative);
}

}  // namespace

bool RecordUsersJava() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    // The environment is the machine's: while the product is installed, in whatever folder, it may be its own. Its key
    // stands then, though without the record of its folder where that was lost or an earlier version wrote none.
    if (zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, ProductKey)) return true;
    const bool path = RecordUserJavaPath(helper);
    return RecordUserJavaHome(helper) && path;
}

bool UserJavaPathStood() {
    std::string entry;
    return CInstallHelper::Instance()->ReadRegValue(ProductKey, kPathValueName, entry) == 0 && entry == kJavaPathEntry;
}

std::optional<StoredValue> UserJavaHomeStood() {
    StoredValue value;
    if (ReadStoredValue(zv::win::RootKey::LocalMachine, ProductKey, kHomeValueName, value) != ValueRead::Read)
        return std::nullopt;
    return value;
}

void PutBackUserJavaHome(const StoredValue& users, const std::string& installDir, const UserEntries& stood) {
    // The record stands in a key others may write: only a text naming no folder of the product's own is the user's,
    // one in the install folder only where the user's own folder stood there before the first install.
    const std::string installKey = PathKey(WithBackslash(installDir)), usersKey = PathKey(TextOf(users));
    if ((users.type != zv::win::kRegSz && users.type != zv::win::kRegExpandSz) || TextOf(users).empty() ||
        (IsBelowKey(usersKey, installKey) && !StoodInTheFolder(usersKey, installKey, stood)))
        return;
    StoredValue now;
    const ValueRead read = ReadStoredValue(zv::win::RootKey::LocalMachine, kEnvironmentKey, kJavaHome, now);
    if (read == ValueRead::Unreadable || (read == ValueRead::Read && now == users)) return;
    if (read == ValueRead::Read && !IsBelowKey(PathKey(TextOf(now)), installKey)) return;
    CInstallHelper::Instance()->SetSystemEnv(kJavaHome, users.type, TextOf(users));
}
