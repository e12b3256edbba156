/*
 * Checks how the content page and the update page turn the package and patch folders into a tree
 * and, on Next, into the plan that the install works from. A test lays out its packages and any
 * registered product first, then starts the app and activates the page under test, which fills its
 * tree. Most tests then call OnWizardNext directly: -1 means the page refused, with its message in
 * dialogs_.shownBoxes, while 0 or 1 means it let the wizard go on. The plan's fields show what was
 * selected.
 */
#include <gtest/gtest.h>

#include "wizard_fixture.h"
#include "wizard_texts.h"

namespace {

// The mode and path pages are skipped, so Show sets InstallDir itself. The reference it returns
// points into app_ and dies with it.
class ContentPage : public WizardTest {
protected:
    // The content page shown (its tree filled from the packages) with the folder chosen.
    CInstallationContentDialog& Show() {
        Start();
        InstallDir = "C:\\tonelqx\\";
        app_->Sheet().SetActivePage(kPageContent);
        return app_->m_contentPage;
    }
    std::vector<ComponentEntry> Components() { return app_->m_contentPage.m_plan.m_components; }
};

TEST_F(ContentPage, ComponentPathsBuildTheTreeAndReuseItemsFoundAnywhere) {
    CInstallationContentDialog& page = Show();
    zv::ui::TreeModel& tree = page.m_tree.Tree();
    // A value holds path, tooltip and state, separated by ||. State 2 checks and locks the leaf
    // 数据库 and gives it the tooltip; its parent 服务端 ends up checked too, but with neither lock nor
    // tooltip.
    page.InsertComponentPath(0, "服务端\\数据库||数据库服务||2");
    HTREEITEM server = tree.GetRootItem();
    HTREEITEM database = tree.GetChildItem(server);
    EXPECT_EQ(tree.GetItemText(server), "服务端");
    EXPECT_EQ(tree.StateImage(server), kTreeChecked);
    EXPECT_EQ(tree.GetItemData(server), 0);
    EXPECT_EQ(page.m_tooltips.count(server), 0u);
    EXPECT_EQ(tree.GetItemText(database), "数据库");
    EXPECT_EQ(tree.GetItemData(database), kTreeItemLocked);
    EXPECT_EQ(page.m_tooltips[database], "数据库服务");
    EXPECT_FALSE(page.GetDlgItem(IDC_COMPONENT_TREE)->enabled);

    page.InsertComponentPath(tree.GetRootItem(), "服务端\\公共||a||3");
    page.InsertComponentPath(tree.GetRootItem(), "客户端\\公共||b||3");  // 公共 is found under 服务端
    page.InsertComponentPath(tree.GetRootItem(), "其他\\x||c||7");       // unknown state: nothing
    HTREEITEM client = tree.GetNextSiblingItem(server);
    EXPECT_EQ(tree.GetItemText(client), "客户端");
    EXPECT_FALSE(tree.ItemHasChildren(client));
    EXPECT_EQ(tree.GetNextSiblingItem(client), 0u);
    // CheckedPaths names leaves. 客户端 got no child, since 公共 was reused under 服务端, so it stands
    // here as a leaf itself.
    EXPECT_EQ(page.m_tree.CheckedPaths(), (std::vector<std::string>{"服务端\\数据库", "服务端\\公共", "客户端"}));
}

// A package folder with no package of the product selected leads on to no install, which would install nothing and
// end as done: Next says so and stays.
TEST_F(ContentPage, NextLeadsOnToNoInstallOfNothing) {
    struct Case {
        const char* name;
        const char* manifest;  // the one package's, or none
    };
    // EmptyFolder has to come first: the package written for NothingChecked stays on disk for any
    // later pass.
    for (const Case& c : {Case{"EmptyFolder", nullptr}, Case{"NothingChecked", "server=服务端\\A||x||1\r\n"}}) {
        zv::win::CreateDirectory(".\\package");
        if (c.manifest) AddPackage("package", "a-1.0.zip", c.manifest);
        Show();
        dialogs_.shownBoxes.clear();
        Press(zv::ui::ID_WIZNEXT);
        EXPECT_EQ(Page(), kPageContent) << c.name;
        ASSERT_EQ(dialogs_.shownBoxes.size(), 1u) << c.name;
        EXPECT_EQ(dialogs_.shownBoxes[0].text, kTextNothingToInstall) << c.name;
        app_.reset();
    }
}

TEST_F(ContentPage, NextSelectsThePackagesOfCheckedPathsWithTheirDependenciesLanguageAndBranding) {
    AddPackage("package", "a-1.0.zip", "server=服务端\\A||x||3\r\ndepends=b-\r\n");
    AddPackage("package", "b-2.0.zip", "server=隐藏||y||9\r\ndepends=c-,a-\r\n");  // cycle b, a
    AddPackage("package", "c-3.0.zip", "server=隐藏||z||9\r\n");
    // A checked leaf A must not select the value whose path only begins with it (AB).
    AddPackage("package", "d-4.0.zip", "server=服务端\\AB||w||1\r\n");
    AddPackage("package", "resource_en-5.4.0.zip", "server=隐藏||r||9\r\n");
    AddPackage("package", "resource_zh_cn-5.4.0.zip", "server=隐藏||r||9\r\n");
    AddPackage("package", "oem_brand-1.0.zip", "server=隐藏||o||9\r\n");
    CInstallationContentDialog& page = Show();
    EXPECT_EQ(page.OnWizardNext(), 0);
    // Only A is checked (state 3; AB has state 1). Package a leads to b, b to c and back to a,
    // which is already in, so the cycle ends. Dependencies carry the path of the package that
    // needed them; the zh_cn resources and the branding have none. That makes five of the seven
    // zips, without d and resource_en.
    EXPECT_EQ(Components(), (std::vector<ComponentEntry>{{"a-1.0.zip", "服务端\\A"},
                                                         {"b-2.0.zip", "服务端\\A"},
                                                         {"c-3.0.zip", "服务端\\A"},
                                                         {"resource_zh_cn-5.4.0.zip", ""},
                                                         {"oem_brand-1.0.zip", ""}}));
    EXPECT_EQ(page.m_plan.m_selectedZips.size(), 5u);
    EXPECT_EQ(page.m_plan.m_versionPairs.front(), (VersionPair{"a", "1.0"}));
    EXPECT_TRUE(page.m_plan.m_postInstallCommands.empty());  // standalone edition
}

// The installed language en differs from the one being installed, so both presses are refused, by
// which time each has put its command in the plan. The count is 1 after two presses only because
// the second does not add to what the first left.
TEST_F(ContentPage, ARefusedNextLeavesNoPostInstallCommandForTheNextOne) {
    RegisterProduct("D:\\Prod\\", "language=\"en\" bit=\"64\"");
    CInstallationContentDialog& page = Show();
    page.ClickControl(IDC_DISTRIBUTED);
    EXPECT_EQ(page.m_plan.m_bDistributed, 1);
    EXPECT_EQ(page.OnWizardNext(), -1);
    EXPECT_EQ(page.OnWizardNext(), -1);
    EXPECT_EQ(page.m_plan.m_postInstallCommands.size(), 1u);
    ASSERT_EQ(dialogs_.shownBoxes.size(), 2u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, IDS_LANGUAGE_MISMATCH);
}

TEST_F(ContentPage, AnInstalledProductOfAnotherWordSizeIsRefused) {
    struct Case {
        const char* attributes;
        const char* message;  // empty: Next goes on
    };
    // A version file without a bit attribute counts as 32-bit, hence the 32 in the message. An
    // empty language is no mismatch.
    const Case cases[] = {
        {"language=\"zh_cn\"", "正在安装版本是64位,当前已安装版本是32,需要先卸载，然后再安装"},
        {"language=\"zh_cn\" bit=\"64\"", ""},
        {"language=\"\" bit=\"64\"", ""},
    };
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\基础||基础||2\r\n");  // something to install
    for (const auto& c : cases) {
        RegisterProduct("D:\\Prod\\", c.attributes);
        dialogs_.shownBoxes.clear();
        CInstallationContentDialog& page = Show();
        EXPECT_EQ(page.OnWizardNext(), *c.message ? -1 : 0) << c.attributes;
        if (*c.message) {
            ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
            EXPECT_EQ(dialogs_.shownBoxes[0].text, c.message);
        }
    }
}

// The installed product's version file nests megabytes deep: it is refused as unreadable, so neither its language
// nor its word size is known and Next goes on.
TEST_F(ContentPage, AnInstalledVersionFileNestedTooDeepTellsNothing) {
    RegisterProduct("D:\\Prod\\", "");
    // Either attribute would make Next refuse if it were read, en by the language check and 32 by
    // the word size check, so going on proves that neither was used.
    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tonelqx language=\"en\" bit=\"32\">";
    for (int level = 0; level < 500000; ++level) deep += "<a>";
    zv::win::testing::TempRoot::Write("D:\\Prod\\tonelqx_version.xml", deep);
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\基础||基础||2\r\n");  // something to install
    CInstallationContentDialog& page = Show();
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_TRUE(dialogs_.shownBoxes.empty());
}

class UpdatePage : public WizardTest {};

TEST_F(UpdatePage, PatchVersionsCompareAsFourNumbers) {
    struct Case {
        const char *a, *b;
        bool less;
    };
    const Case cases[] = {
        {"5.4.9.0.zip", "5.4.10.0.zip", true}, {"5.4.10.0.zip", "5.4.9.0.zip", false},
        {"tools.zip", "0.0.0.1.zip", true},    {"5.4.1.zip", "5.4.1.0.zip", false},
        {"5.4.1.0.zip", "5.4.1.zip", false},   {".zip", "5.4.0.0.zip", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInstallationUpdateContentDialog::PatchVersionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(UpdatePage, WithoutAnInstalledFolderEveryPatchIsCheckedAndTheMouseChangesNothing) {
    for (const char* patch : {"Python3.zip", "python3.zip", "5.4.10.0.zip", "5.4.9.0.zip"})
        AddPackage("patch", patch, "");
    Start();
    InstallMode = kModeUpgrade;
    app_->Sheet().SetActivePage(kPageUpdate);
    CInstallationUpdateContentDialog& page = app_->m_updatePage;
    // The order is by version, not the order in which the files were added: python3 has no version
    // and comes first, then 9 before 10.
    EXPECT_EQ(page.m_tree.CheckedPaths(), (std::vector<std::string>{"python3", "5.4.9.0", "5.4.10.0"}));
    HTREEITEM first = page.m_tree.Tree().GetRootItem();
    // A press on the check box could uncheck the item and one on the label could select it; the
    // two checks below rule out both.
    page.m_tree.Tree().PressLeftButton(first, zv::ui::TVHT_ONITEMSTATEICON);
    page.m_tree.Tree().PressLeftButton(first, zv::ui::TVHT_ONITEMLABEL);
    EXPECT_EQ(page.m_tree.Tree().StateImage(first), kTreeChecked);
    EXPECT_EQ(page.m_tree.Tree().GetSelectedItem(), 0u);
    // No button is pressed here, so the handler itself moves the sheet to the progress page, and
    // it returns 1 where the content page returns 0.
    EXPECT_EQ(page.OnWizardNext(), 1);
    EXPECT_EQ(app_->Sheet().GetActiveIndex(), kPageProgress);
    EXPECT_EQ(page.m_plan.m_components.back(), (ComponentEntry{"5.4.10.0.zip", "5.4.10.0.zip"}));
    EXPECT_TRUE(page.m_plan.m_versionPairs.empty());
}

}  // namespace
