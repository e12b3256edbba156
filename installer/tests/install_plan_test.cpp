/*
 * Checks how an install plan turns the chosen packages into the lists that an install works from.
 * The first test writes small zips with a manifest each, loads the manifests into the plan, adds
 * components, and calls CollectSelectedZips before BuildInstallLists, so that only selected zips
 * give their entries to the lists. The other tests need no package on disk: they work from zip
 * names alone, or put a manifest straight into the plan. Every check compares whole lists, so
 * order and repeated entries count as much as content.
 */
#include <gtest/gtest.h>

#include "installer_fixture.h"
#include "quillset/install_plan.h"
#include "zip_writer.h"
#include "zv/win/codepage.h"

namespace {

using zv::win::testing::TempRoot;

class InstallPlanTest : public InstallerTest {
protected:
    // A package in ".\package" whose manifest holds the given "key=value" lines.
    static void Package(const std::string& zip, const std::string& lines) {
        // The manifest is stored in code page 936 while the expected names are UTF-8, so loading
        // has to convert them. A failed ASSERT here returns from this helper only; the test that
        // called it goes on.
        ASSERT_TRUE(MakeZip(".\\package\\" + zip,
                            {{"bin/tool.exe", "x"}, {"manifest.ini", zv::win::Utf8ToCp936("[general]\r\n" + lines)}}));
    }
    InstallPlan plan_;
};

TEST_F(InstallPlanTest, SelectedPackagesFillTheListsFromTheirManifests) {
    // Both selected packages carry these lines, which shows the lists that merge equal entries
    // apart from those that keep one for each package.
    const std::string shared =
        "startmenu1=Plant||Viewer||bin\\v.exe\r\nreg1=HKEY_CURRENT_USER||Software\\A||x||1||REG_DWORD\r\n"
        "exefile1=bin\\setup.exe||-q\r\nservice1=Db||bin\\db.exe\r\nifnotexistnotcopy=a.cfg,,b.cfg\r\n"
        "ocx=bin\\a.ocx\r\n";
    Package("b-1.0.zip", shared + "startmenu2=Apps||Zeta||bin\\z.exe\r\ndesktop1=||工具||bin\\t.exe\r\n");
    // exefile2 repeats the value of exefile1, so this package names its program twice. It has
    // startmenu1 and startmenu3 but no startmenu2: a gap in the numbers does not end the reading,
    // as Alpha still reaches the menu entries. Alpha also fills all six fields of a shortcut.
    Package("a-1.0.zip",
            shared + "exefile2=bin\\setup.exe||-q\r\nstartmenu3=Apps||Alpha||bin\\a.exe||-x||i.ico||extra\r\n");
    Package("c-1.0.zip", "ocx=bin\\c.ocx\r\n");  // not selected
    helper().LoadPackageManifests(".\\package", plan_.m_manifests);

    plan_.AddComponent({"b-1.0.zip", "服务端\\数据库"});
    plan_.AddComponent({"a-1.0.zip", "客户端"});
    plan_.AddComponent({"b-1.0.zip", "客户端"});  // the first path of a zip stays
    plan_.CollectSelectedZips();
    plan_.BuildInstallLists();

    EXPECT_EQ(plan_.m_components,
              (std::vector<ComponentEntry>{{"b-1.0.zip", "服务端\\数据库"}, {"a-1.0.zip", "客户端"}}));
    // The selected zips keep the order of selection, b before a, while the programs below come out
    // with a before b.
    EXPECT_EQ(plan_.m_selectedZips, (TextList{"b-1.0.zip", "a-1.0.zip"}));
    EXPECT_EQ(plan_.m_versionPairs, (VersionList{{"b", "1.0"}, {"a", "1.0"}}));
    // Sets are walked in their order, not in package order; equal entries of two packages are one.
    EXPECT_EQ(plan_.m_startMenuEntries, (ShortcutEntrySet{{"Apps", "Alpha", "bin\\a.exe", "-x", "i.ico", "extra"},
                                                          {"Apps", "Zeta", "bin\\z.exe", "", ""},
                                                          {"Plant", "Viewer", "bin\\v.exe", "", ""}}));
    EXPECT_EQ(plan_.m_desktopEntries, (ShortcutEntrySet{{"", "工具", "bin\\t.exe", "", ""}}));
    EXPECT_EQ(plan_.m_regEntries, (std::set<TextList>{{"HKEY_CURRENT_USER", "Software\\A", "x", "1", "REG_DWORD"}}));
    // One program per package (the same value twice in a package is one), services and controls as often as named.
    EXPECT_EQ(plan_.m_exeFiles, (std::vector<ExeFileEntry>{{"a-1.0.zip", {"bin\\setup.exe", "-q"}},
                                                           {"b-1.0.zip", {"bin\\setup.exe", "-q"}}}));
    // The manifest gives two of the four values; the third then reads as 0 and the fourth as
    // empty.
    EXPECT_EQ(plan_.m_services,
              (std::vector<TextList>{{"Db", "bin\\db.exe", "0", ""}, {"Db", "bin\\db.exe", "0", ""}}));
    EXPECT_EQ(plan_.m_ocxFiles, (TextList{"bin\\a.ocx", "bin\\a.ocx"}));
    // Two commas separate the names in this one value, and both packages' equal names become one.
    EXPECT_EQ(plan_.m_ifNotExistNotCopy, (std::set<std::string>{"a.cfg", "b.cfg"}));

    // Next empties the plan but keeps the manifests and the post-install commands.
    plan_.m_bDistributed = 1;
    plan_.AddEditionEntries();
    plan_.Clear();
    plan_.AddEditionEntries();
    EXPECT_TRUE(plan_.m_components.empty() && plan_.m_selectedZips.empty() && plan_.m_versionPairs.empty() &&
                plan_.m_startMenuEntries.empty() && plan_.m_desktopEntries.empty() && plan_.m_regEntries.empty() &&
                plan_.m_exeFiles.empty() && plan_.m_services.empty() && plan_.m_ocxFiles.empty() &&
                plan_.m_ifNotExistNotCopy.empty());
    // All the loaded manifests are still there, that of the unselected c-1.0.zip among them.
    EXPECT_EQ(plan_.m_manifests.size(), 3u);
    const CommandEntry command{"mysql_opt_init",
                               {"#MYSQL_DESTINATION#\\bin\\mysql_opt_init.bat", ">>mysql-scada.log 2>&1"}};
    // Two equal commands prove two things: Clear kept the first, and AddEditionEntries appends
    // without looking for one that is already there.
    EXPECT_EQ(plan_.m_postInstallCommands, (std::vector<CommandEntry>{command, command}));
    plan_.m_bDistributed = 0;
    plan_.AddEditionEntries();
    // The standalone edition adds no command, so the count stays at 2, but the call still writes
    // its log line: three calls, three lines.
    EXPECT_EQ(plan_.m_postInstallCommands.size(), 2u);
    EXPECT_EQ(LogBytes(), FormatLogLine(kLogInfo, "Installing distributed version") +
                              FormatLogLine(kLogInfo, "Installing distributed version") +
                              FormatLogLine(kLogInfo, "Installing standalone version"));
}

// A name with one dash is split there and loses a closing .zip: db-1.zip gives db and 1, while
// db-zip keeps zip as its version. With two dashes, as in tonel-base-5.4.0.zip, the part before
// the first dash is the name and the version is empty. Without a dash the whole text is the name,
// .zip included. Of a path only the first part that is not empty counts, so \sub\x-2.0.zip selects
// sub.
TEST_F(InstallPlanTest, ComponentNamesAndVersionsComeFromTheZipNames) {
    struct Case {
        std::string component;
        std::string zip;
        VersionPair version;
    } cases[] = {
        {"base-5.4.0.zip", "base-5.4.0.zip", {"base", "5.4.0"}},
        {"tonel-base-5.4.0.zip", "tonel-base-5.4.0.zip", {"tonel", ""}},
        {"db-1.zip", "db-1.zip", {"db", "1"}},
        {"db-zip", "db-zip", {"db", "zip"}},
        {"tools.zip", "tools.zip", {"tools.zip", ""}},
        {"\\sub\\x-2.0.zip", "sub", {"sub", ""}},
    };
    for (const auto& c : cases) {
        // A new plan for each case, as zips selected earlier would otherwise stay in the lists
        // compared below.
        InstallPlan plan;
        plan.AddComponent({c.component, ""});
        plan.AddComponent({"\\\\", ""});  // no name at all adds nothing
        plan.CollectSelectedZips();
        EXPECT_EQ(plan.m_selectedZips, TextList{c.zip}) << c.component;
        EXPECT_EQ(plan.m_versionPairs, VersionList{c.version}) << c.component;
    }
}

TEST_F(InstallPlanTest, CheckedPatchesBecomeComponentsNamedByTheirZip) {
    plan_.SelectUpgradeComponents({"5.4.0.1", "5.4.1.0", "5.4.0.1"});
    EXPECT_EQ(plan_.m_selectedZips, (TextList{"5.4.0.1.zip", "5.4.1.0.zip"}));
    EXPECT_EQ(plan_.m_components,
              (std::vector<ComponentEntry>{
                  {"5.4.0.1.zip", "5.4.0.1.zip"}, {"5.4.1.0.zip", "5.4.1.0.zip"}, {"5.4.0.1.zip", "5.4.0.1.zip"}}));
    // This selection fills the zips without CollectSelectedZips and derives no versions from their
    // names.
    EXPECT_TRUE(plan_.m_versionPairs.empty());

    // A package holding fewer values than a manifest has is read as empty beyond them.
    plan_.m_manifests["5.4.0.1.zip"] = {"", "", "", "bin\\x.ocx"};
    // The fourth value is the one read as the controls to register. 5.4.1.0.zip is selected too
    // but has no manifest here, and adds nothing.
    plan_.BuildInstallLists();
    EXPECT_EQ(plan_.m_ocxFiles, TextList{"bin\\x.ocx"});
}

}  // namespace
