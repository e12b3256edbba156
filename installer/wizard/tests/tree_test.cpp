#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "muti_tree_ctrl.h"

namespace {

using zv::ui::TVHT_ONITEMLABEL;
using zv::ui::TVHT_ONITEMSTATEICON;

// A tree built from "name" / "  child" lines, every item unchecked.
struct Tree {
    CMutiTreeCtrl ctrl;
    std::vector<HTREEITEM> items;
    std::vector<std::string> names;
    explicit Tree(const std::vector<std::string>& lines) {
        std::vector<HTREEITEM> parents;
        for (const auto& line : lines) {
            size_t depth = line.empty() ? 0 : line.find_first_not_of(' ') / 2;
            parents.resize(depth);
            HTREEITEM parent = depth ? parents.back() : zv::ui::TVI_ROOT;
            HTREEITEM item = ctrl.Tree().InsertItem(line.substr(depth * 2), parent);
            ctrl.Tree().SetItemState(item, 0x1000, zv::ui::TVIS_STATEIMAGEMASK);
            parents.push_back(item);
            items.push_back(item);
            names.push_back(line.substr(depth * 2));
        }
    }
    HTREEITEM operator[](const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return items[i];
        return 0;
    }
    // "name:state" of every item in order.
    std::string States() {
        std::string out;
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? " " : "") + names[i] + ":" + std::to_string(ctrl.Tree().StateImage(items[i]));
        return out;
    }
};

TEST(MutiTreeCtrl, AStateGoesDownToEveryDescendantAndUpThroughTheAncestors) {
    Tree t({"R", "  P", "    A", "    B", "  Q"});
    t.ctrl.SetCheck(t["Q"], true);
    EXPECT_EQ(t.States(), "R:2 P:1 A:1 B:1 Q:3");
    t.ctrl.SetCheck(t["A"], true);  // A checked, B not: P and R partly checked
    EXPECT_EQ(t.States(), "R:2 P:2 A:3 B:1 Q:3");
    t.ctrl.SetCheck(t["B"], true);  // all of P's and R's children checked
    EXPECT_EQ(t.States(), "R:3 P:3 A:3 B:3 Q:3");
    t.ctrl.SetCheck(t["R"], false);
    EXPECT_EQ(t.States(), "R:1 P:1 A:1 B:1 Q:1");
    t.ctrl.SetCheck(t["A"], true);
    t.ctrl.SetCheck(t["A"], false);  // the only checked child unchecked: the rule goes on upward
    EXPECT_EQ(t.States(), "R:1 P:1 A:1 B:1 Q:1");
    // A state without a check image (an expansion bit) is set without propagation.
    t.ctrl.SetItemCheckState(t["P"], zv::ui::TVIS_EXPANDED, zv::ui::TVIS_EXPANDED, true);
    EXPECT_EQ(t.States(), "R:1 P:1 A:1 B:1 Q:1");
}

TEST(MutiTreeCtrl, MousePressesFollowTheLockAndTheClickSwitch) {
    struct Case {
        const char* what;
        bool clickEnabled;
        uint32_t flags;
        const char* pressed;
        std::string states;
        const char* selected;
    };
    // P holds L (locked) and U; all unchecked at the start but L, which is checked: P partly checked.
    const Case cases[] = {
        {"locked check box", true, TVHT_ONITEMSTATEICON, "L", "P:2 L:3 U:1", ""},
        {"locked item's text", true, TVHT_ONITEMLABEL, "L", "P:2 L:3 U:1", "L"},
        {"check box", true, TVHT_ONITEMSTATEICON, "U", "P:3 L:3 U:3", "U"},
        {"partly checked parent", true, TVHT_ONITEMSTATEICON, "P", "P:3 L:3 U:3", "P"},
        {"switch off", false, TVHT_ONITEMSTATEICON, "U", "P:2 L:3 U:1", ""},
        {"switch off, text", false, TVHT_ONITEMLABEL, "U", "P:2 L:3 U:1", ""},
    };
    for (const auto& c : cases) {
        Tree t({"P", "  L", "  U"});
        t.ctrl.Tree().SetItemData(t["L"], kTreeItemLocked);
        t.ctrl.SetCheck(t["L"], true);
        t.ctrl.m_bClickEnabled = c.clickEnabled ? 1 : 0;
        t.ctrl.Tree().PressLeftButton(t[c.pressed], c.flags);
        EXPECT_EQ(t.States(), c.states) << c.what;
        EXPECT_EQ(t.ctrl.Tree().GetSelectedItem(), t[c.selected]) << c.what;
        EXPECT_TRUE(t.ctrl.Tree().PressKey(' ')) << "keys are consumed";
    }
    // A checked item's check box unchecks it with its subtree, locked descendants included.
    Tree t({"P", "  L"});
    t.ctrl.Tree().SetItemData(t["L"], kTreeItemLocked);
    t.ctrl.SetCheck(t["P"], true);
    t.ctrl.Tree().PressLeftButton(t["P"], TVHT_ONITEMSTATEICON);
    EXPECT_EQ(t.States(), "P:1 L:1");
}

TEST(MutiTreeCtrl, FindItemByTextSearchesDepthFirstFromTheGivenItem) {
    Tree t({"A", "  X", "    Y", "B", "Y"});
    EXPECT_EQ(t.ctrl.FindItemByText(t["A"], "Y"), t.items[2]);  // the deeper one in the earlier subtree
    EXPECT_EQ(t.ctrl.FindItemByText(t["B"], "Y"), t.items[4]);  // only from B on
    EXPECT_EQ(t.ctrl.FindItemByText(t["A"], ""), 0u);
    EXPECT_EQ(t.ctrl.FindItemByText(0, "A"), 0u);
    EXPECT_EQ(t.ctrl.FindItemByText(t["A"], "y"), 0u);  // case-sensitive
}

TEST(MutiTreeCtrl, CheckedPathsNameTheLeavesThatAreNotUnchecked) {
    Tree t({"server", "  db", "  web", "client", "", "  orphan"});
    t.ctrl.SetCheck(t["db"], true);
    t.ctrl.SetCheck(t["client"], true);
    t.ctrl.SetCheck(t["orphan"], true);  // below a root without text: never collected
    EXPECT_EQ(t.ctrl.CheckedPaths(), (std::vector<std::string>{"server\\db", "client"}));
}

}  // namespace
