// Records of a run that the run did not write, put where the installer keeps its records and into the install
// folder, where anyone who may write the folder can put one: the next start of the installer leaves every file of
// the user as it was, byte for byte, ends within a second and names each entry it refused, or the record it could
// not read, in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/codepage.h"
#include "zv/win/plain_path.h"
#include "zv/win/shortcut.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;

// A record line: kind, fields, the length of the path and the path.
std::string Line(char kind, const std::string& fields, const std::string& path) {
    return std::string(1, kind) + ' ' + fields + std::to_string(path.size()) + ' ' + path + '\n';
}

std::string Header() { return Line('D', "", "D:\\P\\") + Line('P', "", kDefaultProductKey); }

std::string Created(const std::string& path) { return Line('C', "", path); }

// A path where a run was about to make something, under a name of its own as an earlier installer counted them.
std::string Making(const std::string& path) {
    return Created(path) + Line('M', zv::win::IdentityText({zv::win::EntryKind::Writing}) + ' ', path);
}

std::string Kept(int number, const std::string& copy, const std::string& path) {
    const std::string identity = zv::win::IdentityText(zv::win::IdentityOf(copy));
    return Line('B', std::to_string(number) + ' ' + identity + ' ', path);
}

std::string Desktop(const std::string& name) { return zv::win::DesktopFolder() + "\\" + name; }
std::string Programs(const std::string& name) { return zv::win::ProgramsFolder() + "\\" + name; }
std::string Copy(int number) { return RunJournal::CopiesPath("D:\\P\\") + "\\" + std::to_string(number); }

// What stands where the record goes: bytes, or a pipe or a link made by `place`.
struct Planted {
    const char* name;
    std::function<std::string()> record;                 // the record's bytes, made once the user's files stand
    std::function<void(const std::string& path)> place;  // puts something else in the record's place
    std::function<std::vector<std::string>()> refused;   // the log's error lines
};

void Write(const std::string& path, const std::string& bytes) { TempRoot::Write(path, bytes); }

std::vector<std::string> NotRemoved(std::vector<std::string> paths) {
    for (auto& path : paths) path = std::string(kTextRollbackNotRemoved) + path;
    return paths;
}

std::vector<std::string> Unreadable() { return {std::string(kTextFileUnreadable) + RunJournal::RecordPath("D:\\P\\")}; }

const Planted kPlanted[] = {
    {"TheUsersDesktopFileAndFolder",
     [] { return Header() + Created(Desktop("thesis.docx")) + Created(Desktop("Projects")); }, nullptr,
     [] {
         return NotRemoved({Desktop("thesis.docx"), Desktop("Projects")});
     }},
    {"AnotherProgramsStartMenuFolder", [] { return Header() + Created(Programs("Other")); }, nullptr,
     [] { return NotRemoved({Programs("Other")}); }},
    // The user's own empty file and link under such names: the record tells nothing of what stands there now. An empty
    // file of the installer's own user might be the run's, so the user's is another user's, which needs root; without
    // it the user's file there holds bytes.
    {"TheUsersEmptyFileAndLinkAtAnEarlierRunsNames",
     [] {
         const std::string file = TempRoot::Linux(Desktop("installjournal.new.2"));
         std::ofstream{file} << (geteuid() == 0 ? "" : "the user's");
         if (geteuid() == 0) {
             EXPECT_EQ(chown(file.c_str(), kAnotherUser, kAnotherUser), 0);
         }
         const std::string link = TempRoot::Linux(Programs("installjournal.new.3"));
         fs::remove(link);
         fs::create_symlink("the user's link", link);
         return Header() + Making(Desktop("installjournal.new.2")) + Making(Programs("installjournal.new.3"));
     },
     nullptr,
     [] {
         return NotRemoved({Desktop("installjournal.new.2"), Programs("installjournal.new.3")});
     }},
    {"TheUsersFilesInTheInstallFolder",
     [] { return Header() + Created("D:\\P\\") + Created("D:\\P\\keep.txt") + Created("D:\\P\\mine"); }, nullptr,
     [] {
         return NotRemoved({"D:\\P", "D:\\P\\keep.txt", "D:\\P\\mine"});
     }},
    {"ALinkOutOfTheInstallFolder",
     [] { return Header() + Created("D:\\P\\lnk\\docs") + Created("D:\\P\\lnk\\secret.txt"); }, nullptr,
     [] {
         return NotRemoved({"D:\\P\\lnk\\docs", "D:\\P\\lnk\\secret.txt"});
     }},
    {"PlantedCopiesForReplacedEntries",
     [] {
         return Header() + Kept(1, Copy(1), "D:\\P\\keep.txt") + Kept(2, Copy(2), Desktop("notes.txt")) +
                Kept(3, Copy(3), Desktop("Photos"));
     },
     nullptr,
     [] {
         std::vector<std::string> lines;
         for (const auto& path : {std::string("D:\\P\\keep.txt"), Desktop("notes.txt"), Desktop("Photos")})
             lines.push_back(std::string(kTextRollbackNotRestored) + path);
         return lines;
     }},
    {"AZeroByteInAPath", [] { return Header() + Created(std::string("D:\\P\\\0", 6)); }, nullptr,
     [] { return NotRemoved({"D:\\P\\\\x00"}); }},
    {"PathsOutsideAndAboveTheInstallFolder",
     [] {
         return Header() + Created("D:\\") + Created("D:\\outside\\secret.txt") + Created("D:\\P\\..\\outside\\docs") +
                Kept(1, Copy(1), "C:\\Windows\\system32\\x.dll") + "C 40 D:\\P\\keep";  // cut short
     },
     nullptr,
     [] {
         auto lines = NotRemoved({"D:\\", "D:\\outside\\secret.txt", "D:\\outside\\docs"});
         lines.push_back(std::string(kTextRollbackNotRestored) + "C:\\Windows\\system32\\x.dll");
         return lines;
     }},
    {"ANamedPipe", nullptr, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, Unreadable},
    {"ALinkToDevZero", nullptr, [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
     Unreadable},
    {"TwentyMegabytes", [] { return Header() + std::string(size_t{20} << 20, 'C'); }, nullptr, Unreadable},
};

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

class PlantedRecordTest : public RunTest, public ::testing::WithParamInterface<Planted> {
protected:
    // The user's files, a folder outside the install folder with a link to it, and copies planted for "replaced"
    // entries.
    static void UsersMachine() {
        for (const auto& [path, bytes] :
             std::vector<std::pair<std::string, std::string>>{{Desktop("thesis.docx"), "my thesis"},
                                                              {Desktop("Projects\\plan.txt"), "my plan"},
                                                              {Desktop("notes.txt"), "my desktop notes"},
                                                              {Desktop("Photos\\p.jpg"), "a photo"},
                                                              {Programs("Other\\Other.lnk"), "another program's link"},
                                                              {"D:\\P\\keep.txt", "mine"},
                                                              {"D:\\P\\mine\\a.txt", "a"},
                                                              {"D:\\outside\\secret.txt", "secret"},
                                                              {"D:\\outside\\docs\\d.txt", "d"},
                                                              {"C:\\Windows\\system32\\x.dll", "a system file"},
                                                              {Copy(1), "planted"},
                                                              {Copy(2), "planted notes"},
                                                              {Copy(3), "planted photos"}})
            Write(path, bytes);
        ASSERT_EQ(symlink(TempRoot::Linux("D:\\outside").c_str(), TempRoot::Linux("D:\\P\\lnk").c_str()), 0);
    }

    // The record at a Windows-form path.
    static void Plant(const Planted& planted, const std::string& path) {
        const std::string linux = TempRoot::Linux(path);
        fs::create_directories(fs::path(linux).parent_path());
        if (planted.place) return planted.place(linux);
        std::ofstream(linux, std::ios::binary) << planted.record();
    }
    // The record where the installer keeps it, in folders that only the installer's user may write.
    static void PlantAtHome(const Planted& planted) {
        const fs::path folder = fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path();
        fs::create_directories(folder);
        for (const auto& level : {folder, folder.parent_path()}) fs::permissions(level, fs::perms::owner_all);
        Plant(planted, RunJournal::RecordPath("D:\\P\\"));
    }
};

TEST_P(PlantedRecordTest, TheNextStartLeavesTheUsersFilesAndNamesWhatItRefused) {
    using namespace std::chrono_literals;
    const Planted& planted = GetParam();
    TwoPackages(false);
    TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    UsersMachine();
    PlantAtHome(planted);
    Plant(planted, std::string("D:\\P\\") + kJournalFileName);
    const auto before = UsersFiles();
    PlanNewInstall({{"broken-1.0.zip", "client\\broken-1.0"}});

    const auto start = std::chrono::steady_clock::now();
    const auto runs = RunAsTheWizard(kModeInstall);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    EXPECT_EQ(UsersFiles(), before);
    const std::string log = LogBytes();
    for (const auto& text : planted.refused())
        EXPECT_NE(log.find(ErrorLine(text)), std::string::npos) << zv::win::Cp936ToUtf8(log);
    // No run began: a record that cannot be read stays as it stands, for nothing may be known of its run; one with
    // refused entries did not finish its rollback, and goes, so that a refused entry is named once.
    const bool unreadable = planted.refused() == Unreadable();
    const std::string record = TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"));
    EXPECT_EQ(fs::symlink_status(record).type() != fs::file_type::not_found, unreadable);
    if (unreadable && fs::is_regular_file(fs::symlink_status(record))) {
        EXPECT_EQ(TempRoot::Read(RunJournal::RecordPath("D:\\P\\")), planted.record());
    }
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_FALSE(RollbackComplete);
}

INSTANTIATE_TEST_SUITE_P(Records, PlantedRecordTest, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
