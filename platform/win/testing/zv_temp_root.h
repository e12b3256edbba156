// A fresh root folder for one test: drive letters, registry and user folders live below it,
// relative paths start in its "prog" folder. Removed with everything in it afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"

namespace zv::win::testing {

class TempRoot {
public:
    TempRoot() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zvwin-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
        std::filesystem::create_directories(root_ + "/prog");
        std::filesystem::create_directories(root_ + "/d");
        setenv("ZV_WIN_ROOT", root_.c_str(), 1);
        setenv("ZV_WIN_DESKTOP", (root_ + "/desktop").c_str(), 1);
        setenv("ZV_WIN_PROGRAMS", (root_ + "/programs").c_str(), 1);
        SetProgramFolderForTesting(root_ + "/prog");
    }
    ~TempRoot() {
        ReleaseAllFilesForTesting();
        SetFreeBytesForTesting(std::nullopt);
        RefuseRegistryWritesForTesting(false);
        RefuseRegistryReadsForTesting(false);
        ClearSettingChangesForTesting();
        SetProgramFolderForTesting("");
        SetProgramPathForTesting("");
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return root_; }
    // Linux path of a Windows-form path.
    static std::string Linux(const std::string& windowsPath) { return ToLinuxPath(windowsPath); }

    static void Write(const std::string& windowsPath, const std::string& bytes) {
        std::string p = ToLinuxPath(windowsPath);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Read(const std::string& windowsPath) {
        std::ifstream in(ToLinuxPath(windowsPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Exists(const std::string& windowsPath) { return std::filesystem::exists(ToLinuxPath(windowsPath)); }
    // A link at a Windows-form path to a Linux path; false when it cannot be made.
    static bool Link(const std::string& linuxTarget, const std::string& windowsLink) {
        return symlink(linuxTarget.c_str(), ToLinuxPath(windowsLink).c_str()) == 0;
    }

private:
    std::string root_;
};

}  // namespace zv::win::testing
