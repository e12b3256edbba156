#include "product_java_home.h"

#include "journal_record.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "run_steps.h"
#include "zv/win/registry.h"

namespace {

constexpr const char* kValueName = "JavaHome";

}  // namespace

bool RecordProductJavaHome(const std::string& javaHome) {
    return run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, kValueName, javaHome.c_str(),
                                            javaHome.size() + 1, zv::win::kRegSz) == 0;
}

std::optional<std::string> ProductJavaHome(const std::string& installDir) {
    std::string javaHome;
    if (CInstallHelper::Instance()->ReadRegValue(ProductKey, kValueName, javaHome) != 0 ||
        !IsBelowKey(PathKey(javaHome), PathKey(WithBackslash(installDir))))
        return std::nullopt;
    return javaHome;
}
