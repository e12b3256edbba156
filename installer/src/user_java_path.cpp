#include "user_java_path.h"

#include <cstring>
#include <string>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "zv/win/registry.h"

namespace {

constexpr const char* kValueName = "UserJavaPath";

}  // namespace

bool RecordUserJavaPath() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    // PATH is the machine's: while the product is installed, in whatever folder, the entry may be its own.
    std::string directory;
    if (helper.ReadRegValue(ProductKey, "Directory", directory) == 0 && !directory.empty()) return true;
    if (helper.FindInEnvList("PATH", kJavaPathEntry) < 0) return true;
    if (run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, kValueName, kJavaPathEntry,
                                         std::strlen(kJavaPathEntry) + 1, zv::win::kRegSz) == 0)
        return true;
    helper.WriteErrorLog(std::string(kTextUserJavaPathNotRecorded) + ProductKey);
    return false;
}

bool UserJavaPathStood() {
    std::string entry;
    return CInstallHelper::Instance()->ReadRegValue(ProductKey, kValueName, entry) == 0 && entry == kJavaPathEntry;
}
