#include "product_java_home.h"

#include <cctype>
#include <vector>

#include "journal_record.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "registry_value.h"
#include "run_steps.h"
#include "user_entries.h"
#include "zv/win/registry.h"

namespace {

using zv::win::RootKey;

constexpr const char* kValueName = "JavaHome";
constexpr const char* kUsersValueName = "UserJavaHome";

// Whether the product key records the JAVA_HOME as the one that stood before the product's first install: the user's
// own, which stays, even where it names the product's Java folder.
bool IsUsersJavaHome(const std::string& javaHome) {
    StoredValue users;
    return ReadStoredValue(RootKey::LocalMachine, ProductKey, kUsersValueName, users) == ValueRead::Read &&
           PathKey(TextOf(users)) == PathKey(javaHome);
}

// Whether the name is one an install picks for the packages' Java folder ("java*", else "jre*", in any case).
bool IsJavaFolderName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.rfind("java", 0) == 0 || name.rfind("jre", 0) == 0;
}

// The JAVA_HOME that an install of an earlier version set in `installDir` without recording it: the machine's, where it
// is the text that install wrote, the install folder followed by the packages' Java folder, and that folder is no
// folder of the user's, standing there before the product's first install or recorded as their JAVA_HOME of then.
// Where no Java folder stands in the install folder any more (an uninstall ended after it emptied the folder), any
// Java folder's name there is taken for the packages'.
std::optional<std::string> EarlierProductJavaHome(const std::string& installDir, const UserEntries& stood) {
    StoredValue machine;
    if (ReadStoredValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", machine) != ValueRead::Read ||
        machine.type != zv::win::kRegSz)
        return std::nullopt;
    const std::string javaHome = TextOf(machine), prefix = WithBackslash(installDir);
    std::string folder = PackagesJavaFolder(installDir);
    if (folder.empty() && javaHome.size() > prefix.size() && javaHome.compare(0, prefix.size(), prefix) == 0) {
        folder = javaHome.substr(prefix.size());
        if (!IsJavaFolderName(folder) || folder.find_first_of("\\/") != std::string::npos) return std::nullopt;
    }
    if (folder.empty() || stood.Keeps(folder) || stood.Keeps(folder + "\\") || stood.Holds(folder) ||
        javaHome != prefix + folder || IsUsersJavaHome(javaHome))
        return std::nullopt;
    return javaHome;
}

}  // namespace

std::string PackagesJavaFolder(const std::string& installDir) {
    for (const char* pattern : {"java*", "jre*"}) {
        std::vector<std::string> names;
        CInstallHelper::Instance()->FindFiles(WithBackslash(installDir) + pattern, names);
        if (!names.empty()) return names.front();
    }
    return {};
}

std::string RecordedProductJavaHome() {
    StoredValue recorded;
    return ReadStoredValue(RootKey::LocalMachine, ProductKey, kValueName, recorded) == ValueRead::Read
               ? TextOf(recorded)
               : std::string();
}

bool RecordProductJavaHome(const std::string& javaHome) {
    return run_steps::WriteValueWithWayBack(RootKey::LocalMachine, ProductKey, kValueName, javaHome.c_str(),
                                            javaHome.size() + 1, zv::win::kRegSz) == 0;
}

bool AdoptProductJavaHome(const std::string& installDir, const UserEntries& stood) {
    StoredValue recorded;
    if (ReadStoredValue(RootKey::LocalMachine, ProductKey, kValueName, recorded) != ValueRead::Missing) return true;
    const auto earlier = EarlierProductJavaHome(installDir, stood);
    return !earlier || RecordProductJavaHome(*earlier);
}

std::optional<std::string> ProductJavaHome(const std::string& installDir, const UserEntries& stood) {
    StoredValue recorded;
    switch (ReadStoredValue(RootKey::LocalMachine, ProductKey, kValueName, recorded)) {
        case ValueRead::Missing:
            return EarlierProductJavaHome(installDir, stood);
        case ValueRead::Unreadable:
            return std::nullopt;
        case ValueRead::Read:
            break;
    }
    const std::string javaHome = TextOf(recorded);
    if (!IsBelowKey(PathKey(javaHome), PathKey(WithBackslash(installDir))) || IsUsersJavaHome(javaHome))
        return std::nullopt;
    return javaHome;
}
