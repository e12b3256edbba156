/*
 * Sets up a Windows machine below a temporary root, packs zips with manifests, plans and runs
 * installer workers, and reads the outcome back as maps from a name to a text, so that Differences
 * can compare files and registry alike. The order matters: packages go to disk first, a Plan
 * method reads their manifests into content_ or update_, and RunWorker hands both plans to a
 * worker through its sink. InstallMode, InstallLog and RollbackPending are shared with the
 * installer's code, so the run methods set or check them around a run.
 */
#include "run_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "quillset/run_journal.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

using zv::win::testing::TempRoot;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// not as an error.
std::string FileBytes(const char* linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system environment's PATH and the table of services, as a machine has them.
void SystemPath() {
    zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, "System\\CurrentControlSet\\Services");
    zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, kEnvironmentKey);
    const std::string path = "C:\\Windows";
    // The size counts the terminating zero: "C:\Windows" has 10 characters, so 11 bytes are
    // stored.
    zv::win::RegSetValue(zv::win::RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, path.c_str(),
                         path.size() + 1);
}

}  // namespace

RunTest::RunTest() {
    TempRoot::Write(std::string(".\\") + kInstallerName, "the installer");
    TempRoot::Write(".\\Help.chm", "help");
    zv::win::SetProgramPathForTesting(zv::win::ToWindowsPath(root_.path() + "/prog") + "\\" + kInstallerName);
    InstallerFileName = kInstallerName;
    InstallLog.Open(InstallDir + "installlog.txt", true);
    SystemPath();
}

// Adds to the tree it is given, so several folders can share one map; full Linux paths as keys
// keep them apart. A folder that does not exist adds nothing.
void RunTest::Collect(const std::string& linuxFolder, std::map<std::string, std::string>& tree, Detail detail) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(linuxFolder, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().string();
        // This is the link's own status, so a link that leads nowhere still gets an entry. A pipe
        // must be caught before the last branch below, since reading one would wait for a writer.
        const auto status = it->symlink_status();
        std::string& entry = tree[name];
        if (fs::is_symlink(status))
            entry = "<link to " + fs::read_symlink(it->path()).string() + ">";
        else if (fs::is_directory(status))
            entry = "<folder>";
        else if (fs::is_fifo(status))
            entry = "<pipe>";
        else
            entry = ((status.permissions() & fs::perms::owner_write) == fs::perms::none ? "<read-only>" : "") +
                    FileBytes(name.c_str());
        struct stat st {};
        if (detail == Detail::Bytes || lstat(name.c_str(), &st) != 0) continue;
        // The mask drops the file type and keeps the permission, set-id and sticky bits. The
        // number is decimal: mode 0644 reads as 420.
        entry += " <mode " + std::to_string(st.st_mode & 07777) + " owner " + std::to_string(st.st_uid) + ":" +
                 std::to_string(st.st_gid) + ">";
        // A folder's time changes when an entry in it is made or removed, so a folder put back to
        // its old content would still differ; regular files alone get a time.
        if (S_ISREG(st.st_mode))
            entry += " <written " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ">";
    }
}

std::map<std::string, std::string> RunTest::WholeInstallFolder() {
    std::map<std::string, std::string> tree;
    Collect(TempRoot::Linux("D:\\P"), tree, Detail::Whole);
    tree.erase(TempRoot::Linux("D:\\P\\installlog.txt"));
    return tree;
}

// Joins both trees by path. A path that stands in one tree alone faces an empty string: a file
// with the text "x" that is gone gives its path, "was x" and an empty "is".
std::string RunTest::Differences(const std::map<std::string, std::string>& expected,
                                 const std::map<std::string, std::string>& actual) {
    std::map<std::string, std::pair<std::string, std::string>> both;
    for (const auto& [path, what] : expected) both[path].first = what.substr(0, 200);
    for (const auto& [path, what] : actual) both[path].second = what.substr(0, 200);
    std::string text;
    for (const auto& [path, what] : both)
        if (what.first != what.second) text += path + ":\n  was " + what.first + "\n  is  " + what.second + "\n";
    return text;
}

std::vector<std::string> RunTest::SetAsideCopies() {
    // The Linux form is needed here: std::filesystem on Linux splits at "/" and would find no
    // parent folder in a path with backslashes.
    const std::string store = std::filesystem::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path();
    return Listing(zv::win::ToWindowsPath(store) + "\\installjournal.left");
}

std::map<std::string, std::string> RunTest::UsersFiles() {
    std::map<std::string, std::string> tree;
    for (const std::string& folder :
         {std::string("D:\\"), std::string("C:\\Windows"), zv::win::DesktopFolder(), zv::win::ProgramsFolder()})
        Collect(zv::win::ToLinuxPath(folder), tree);
    tree.erase(zv::win::ToLinuxPath("D:\\P\\installlog.txt"));
    return tree;
}

// The log is closed before its folder is emptied and opens again once the install folder is back.
// SystemPath has to follow the removal of the registry, or the keys it makes would go too.
void RunTest::ResetMachine() {
    RunJournal::Instance().Clear();
    InstallLog.Close();
    std::error_code ec;
    // Drive D is emptied rather than removed: it may be a link to another volume.
    for (const auto& entry : std::filesystem::directory_iterator(TempRoot::Linux("D:\\"), ec))
        std::filesystem::remove_all(entry.path(), ec);
    for (const std::string& folder :
         {zv::win::DesktopFolder(), zv::win::ProgramsFolder(), std::string("C:\\ProgramData")})
        std::filesystem::remove_all(TempRoot::Linux(folder), ec);
    std::filesystem::remove_all(root_.path() + "/registry", ec);
    std::filesystem::create_directories(TempRoot::Linux(InstallDir));
    SystemPath();
    InstallLog.Open(InstallDir + "installlog.txt", true);
}

void RunTest::ProductPackages() {
    // The script writes its arguments to setup-ran.txt, so a test can see that the program ran and
    // what it was given.
    BasePackage("echo \"$@\" > setup-ran.txt");
    Package(".\\package\\viewer-5.4.0.zip",
            {{"pvane/bin/pvane_service.bat", "set JAVA=%JAVA_HOME_PATH%\r\n"},
             {"bin/bad.ocx", FileBytes(ZV_CONTROL_REFUSES)}},
            "client=客户端\\查看器||查看||3\r\nservice1=PlantWeb||pvane\\bin\\web.exe\r\nocx=bin\\bad.ocx\r\n");
    // Zip entries carry no mode: the program gets its execute bit from the file it replaces.
    Executable("D:\\P\\executable\\setup.exe", "");
    TempRoot::Write("D:\\P\\data\\plant.db", "user data");
}

// Manifest fields are split by "||", and one without a value stays empty, as the folder of
// desktop1 does. Manifest paths use backslashes, zip names forward slashes: executable\app.exe is
// the entry executable/app.exe.
void RunTest::BasePackage(const std::string& setupProgram) {
    Package(".\\package\\base-5.4.0.zip",
            {{"executable/ServiceControl.exe", "service controller"},
             {"executable/app.exe", "app"},
             {"executable/setup.exe", "#!/bin/sh\n" + setupProgram + "\n"},
             {"doc/readme.txt", "readme"},
             {"config/plant.cfg", "cfg"},
             {"mysql-5.7/bin/mysql_init.bat", "set D=#DESTINATION#\r\nset M=#MYSQL_DESTINATION#\r\n"},
             {"java8/bin/java.exe", "java"}},
            "server=服务端\\基础||基础服务||2\r\n"
            "startmenu1=Plant||App||executable\\app.exe\r\n"
            "desktop1=||App||executable\\app.exe\r\n"
            "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||7||REG_DWORD\r\n"
            "reg2=HKEY_CURRENT_USER||Software\\Plant||Name||plant||REG_SZ\r\n"
            "exefile1=executable\\setup.exe||-q\r\n"
            "service1=PlantDb||executable\\db.exe||1\r\n");
}

// A component's second text repeats the first field of its manifest's "client=" or "server=" line,
// so the two change together.
void RunTest::PlanProduct() {
    PlanNewInstall({{"viewer-5.4.0.zip", "客户端\\查看器"}, {"base-5.4.0.zip", "服务端\\基础"}});
}

// Some paths meet those of UserFolder: config\plant.cfg and notes.txt exist on both sides, and
// mine\b.txt comes to lie beside the user's a.txt. The damage is done after packing and hits
// extra/one.txt, the first file in the list.
void RunTest::TwoPackages(bool damagedExtra) {
    Package(".\\package\\base-5.4.0.zip",
            {{"executable/app.exe", "app"},
             {"doc/readme.txt", "readme"},
             {"config/plant.cfg", "cfg"},
             {"notes.txt", "the package's notes"},
             {"mine/b.txt", "b"}},
            "server=服务端\\基础||基础服务||2\r\n"
            "startmenu1=Plant||App||executable\\app.exe\r\n"
            "desktop1=||App||executable\\app.exe\r\n"
            "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||7||REG_DWORD\r\n"
            "service1=PlantDb||executable\\db.exe||1\r\n");
    Package(".\\package\\extra-5.4.0.zip", {{"extra/one.txt", TextLikeBytes(20000, 1)}, {"extra/two.txt", "two"}},
            "client=客户端\\附加||附加||3\r\n");
    if (damagedExtra) DamageFirstEntry(".\\package\\extra-5.4.0.zip");
}

void RunTest::DamageFirstEntry(const std::string& path) {
    // The checksum of the first entry, in its local header and in the central directory.
    std::string bytes = Read(path);
    // The local header starts at byte 0 with its checksum at offset 14; the central record has it
    // 16 bytes after its "PK\1\2" mark. The same bit is flipped in both, so the headers still
    // agree with each other but not with the data.
    for (size_t at : {size_t{14}, bytes.find("PK\x01\x02") + 16}) bytes[at] = static_cast<char>(bytes[at] ^ 1);
    TempRoot::Write(path, bytes);
}

void RunTest::PlanTwoPackages() {
    PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}, {"extra-5.4.0.zip", "客户端\\附加"}});
}

void RunTest::UserFolder() {
    TempRoot::Write("D:\\P\\keep.txt", "mine");
    TempRoot::Write("D:\\P\\mine\\a.txt", "a");
    TempRoot::Write("D:\\P\\data\\plant.db", "user data");
    TempRoot::Write("D:\\P\\notes.txt", "my notes");
    TempRoot::Write("D:\\P\\config\\plant.cfg", "my cfg");
    // The mark comes after the write, since the file has to exist to carry it.
    zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", true);
    TempRoot::Write("D:\\P\\old\\x.dll.old", "an old backup");
    TempRoot::Write("D:\\P\\vc8\\user.dll", "a runtime");
    TempRoot::Write(std::string("D:\\P\\") + kInstallerName, "my copy of the installer");
}

// The manifest is added last, which keeps the caller's first file at the front for
// DamageFirstEntry; an empty text adds none. A failed ASSERT leaves this method, not the test that
// called it.
void RunTest::Package(const std::string& path, std::vector<ZipEntry> files, const std::string& manifest) {
    if (!manifest.empty()) files.push_back({"manifest.ini", zv::win::Utf8ToCp936("[general]\r\n" + manifest)});
    ASSERT_TRUE(MakeZip(path, files)) << path;
}

void RunTest::Executable(const std::string& path, const std::string& body) {
    TempRoot::Write(path, "#!/bin/sh\n" + body + "\n");
    // The permissions are replaced, not added to: the owner gets read, write and execute, others
    // nothing.
    std::filesystem::permissions(TempRoot::Linux(path), std::filesystem::perms::owner_all);
}

std::string RunTest::Read(const std::string& path) { return TempRoot::Read(path); }

bool RunTest::Exists(const std::string& path) { return TempRoot::Exists(path); }

std::vector<std::string> RunTest::Listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TempRoot::Linux(folder), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keys are relative, so snapshots of two folders can be compared: D:\P\config\plant.cfg is
// "config/plant.cfg". Unlike Collect, this follows a link when it looks at an entry, so a link to
// a file shows the target's bytes.
std::map<std::string, std::string> RunTest::Snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path top = TempRoot::Linux(folder), log = TempRoot::Linux(InstallDir + "installlog.txt");
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == log) continue;
        const std::string name = it->path().lexically_relative(top).string();
        if (it->is_directory()) {
            tree[name] = "<folder>";
            continue;
        }
        const bool readOnly = (it->status().permissions() & fs::perms::owner_write) == fs::perms::none;
        tree[name] = (readOnly ? "<read-only>" : "") + FileBytes(it->path().c_str());
    }
    return tree;
}

// Going in, size is the room in the buffer; coming out, the length of the value. A text stored
// with its terminating zero is returned with it.
std::string RunTest::RegBytes(zv::win::RootKey root, const std::string& key, const std::string& name) {
    char buf[512] = {};
    size_t size = sizeof buf;
    if (zv::win::RegQueryValue(root, key, name, nullptr, buf, &size) != zv::win::kErrorSuccess) return "<none>";
    return std::string(buf, size);
}

namespace {

constexpr zv::win::RootKey kHives[] = {zv::win::RootKey::LocalMachine, zv::win::RootKey::CurrentUser,
                                       zv::win::RootKey::ClassesRoot, zv::win::RootKey::Users,
                                       zv::win::RootKey::CurrentConfig};

// The key and everything below it into `state`.
void CollectKey(zv::win::RootKey root, const std::string& key, std::map<std::string, std::string>& state) {
    if (!key.empty()) state[RunTest::KeyName(root, key)] = "<key>";
    std::string name;
    for (uint32_t index = 0; zv::win::RegEnumValue(root, key, index, &name) == zv::win::kErrorSuccess; ++index) {
        uint32_t type = 0;
        // The first query has no buffer and asks for the size; the second fills a string of that
        // length.
        size_t size = 0;
        zv::win::RegQueryValue(root, key, name, &type, nullptr, &size);
        std::string bytes(size, '\0');
        zv::win::RegQueryValue(root, key, name, &type, bytes.data(), &size);
        state[RunTest::ValueName(root, key, name)] = RunTest::Stored(type, bytes);
    }
    for (uint32_t index = 0; zv::win::RegEnumKey(root, key, index, &name) == zv::win::kErrorSuccess; ++index)
        CollectKey(root, key.empty() ? name : key + "\\" + name, state);
}

}  // namespace

std::map<std::string, std::string> RunTest::RegistryAndServices() {
    std::map<std::string, std::string> state;
    for (const auto root : kHives) CollectKey(root, "", state);
    return state;
}

std::string RunTest::KeyName(zv::win::RootKey root, const std::string& key) {
    return std::to_string(static_cast<int>(root)) + "\\" + key;
}

std::string RunTest::ValueName(zv::win::RootKey root, const std::string& key, const std::string& name) {
    return KeyName(root, key) + " : " + name;
}

// The type is part of the text, so the same bytes stored as REG_SZ and as REG_EXPAND_SZ count as
// different.
std::string RunTest::Stored(uint32_t type, const std::string& bytes) {
    return "<type " + std::to_string(type) + "> " + bytes;
}

// The packages have to be on disk before the call. The manifests are emptied first, so that none
// of an earlier plan remain, and the install lists are built last, from what the steps before have
// gathered.
void RunTest::PlanNewInstall(const std::vector<ComponentEntry>& components) {
    InstallPlan& plan = content_;
    plan.m_manifests.clear();
    CInstallHelper::Instance()->LoadPackageManifests(".\\package", plan.m_manifests);
    plan.Clear();
    for (const auto& component : components) plan.AddComponent(component);
    plan.AddEditionEntries();
    plan.CollectSelectedZips();
    plan.BuildInstallLists();
}

void RunTest::PlanUpgrade(const std::vector<std::string>& patches) {
    InstallPlan& plan = update_;
    plan.m_manifests.clear();
    CInstallHelper::Instance()->LoadPatchManifests(".\\patch", plan.m_manifests);
    plan.Clear();
    plan.SelectUpgradeComponents(patches);
    plan.BuildInstallLists();
}

// Plans and mode are set before Start, because the worker runs on its own thread from then on. The
// checks are EXPECT, since ASSERT cannot stand in a function that returns a value.
std::vector<std::string> RunTest::RunWorker(int mode, RecordingSink* sink) {
    using namespace std::chrono_literals;
    RecordingSink own;
    RecordingSink& page = sink ? *sink : own;
    page.content = &content_;
    page.update = &update_;
    InstallMode = mode;
    CFileThread worker;
    worker.SetOwner(&page);
    EXPECT_TRUE(worker.Start());
    EXPECT_TRUE(page.WaitFinished(120s)) << "the worker did not finish";
    // The end is reported while the thread may still be running, so it is waited for before worker
    // and own go out of scope.
    worker.WaitForEnd();
    return page.Messages();
}

// Gives one list of messages, or two after a rollback: a new install that leaves RollbackPending
// set gives its own, then those of the uninstall run. That second run has a sink of its own, so
// the caller's sees just the first.
std::vector<std::vector<std::string>> RunTest::RunAsTheWizard(int mode, RecordingSink* sink) {
    SavedInstallMode = mode;
    if (mode == kModeUninstall) InstallLog.Close();
    std::vector<std::vector<std::string>> runs{RunWorker(mode, sink)};
    if (RollbackPending != 0) {
        InstallLog.Close();
        runs.push_back(RunWorker(kModeUninstall));
    }
    // After a rollback InstallMode still holds kModeUninstall; the first run's mode is put back.
    InstallMode = SavedInstallMode;
    return runs;
}
