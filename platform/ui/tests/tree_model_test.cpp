/*
 * Checks the model behind a tree control: how items are linked, how their state bits are kept, and
 * how input runs through it. Items are handles, with 0 for none. A mouse press goes to the handler
 * first, which may pass it on to the default processing; there the result of the click
 * notification decides whether a check box toggles.
 */
#include "zv/ui/tree_model.h"

#include <gtest/gtest.h>

namespace zv::ui {
namespace {

TEST(TreeModel, ItemsKeepTheirOrderParentsAndStateBits) {
    TreeModel tree;
    TreeItem a = tree.InsertItem("a");
    TreeItem b = tree.InsertItem("b");
    TreeItem a1 = tree.InsertItem("a1", a);
    TreeItem a0 = tree.InsertItem("a0", a, TVI_ROOT);  // not a sibling: goes last
    EXPECT_EQ(tree.GetRootItem(), a);
    EXPECT_EQ(tree.GetNextSiblingItem(a), b);
    EXPECT_EQ(tree.GetPrevSiblingItem(b), a);
    EXPECT_EQ(tree.GetNextSiblingItem(b), 0u);
    EXPECT_EQ(tree.GetChildItem(a), a1);
    EXPECT_EQ(tree.GetNextSiblingItem(a1), a0);
    EXPECT_EQ(tree.GetParentItem(a1), a);
    EXPECT_EQ(tree.GetParentItem(a), 0u);
    EXPECT_FALSE(tree.ItemHasChildren(b));
    // An unknown parent is refused: the result is 0 and not a handle.
    EXPECT_EQ(tree.InsertItem("x", 999), 0u);

    // The state image number sits in the bits from 12 up, so image 3 is 0x3000. The mask limits
    // what a call changes, which is why setting the expanded bit next leaves the 3 in place.
    tree.SetItemState(a1, 3u << 12, TVIS_STATEIMAGEMASK);
    tree.SetItemState(a1, TVIS_EXPANDED, TVIS_EXPANDED);
    EXPECT_EQ(tree.StateImage(a1), 3);
    EXPECT_EQ(tree.GetItemState(a1, TVIS_EXPANDED), TVIS_EXPANDED);
    tree.SetItemData(a1, 2);
    EXPECT_EQ(tree.GetItemData(a1), 2);
    uint64_t revision = tree.Revision();
    tree.DeleteAllItems();
    // The view rebuilds its widget when the revision differs, so clearing the tree has to change
    // it.
    EXPECT_GT(tree.Revision(), revision);
    EXPECT_EQ(tree.GetRootItem(), 0u);
    EXPECT_EQ(tree.GetItemText(a1), "");
}

// `tree` must be set before the first press, since a press that is passed on goes through it.
struct ClickRecorder : TreeHandler {
    TreeModel* tree = nullptr;
    bool passOn = true;
    intptr_t notifyResult = 0;
    int presses = 0;
    void OnLButtonDown(TreeItem hit, uint32_t flags) override {
        ++presses;
        if (passOn) tree->DefaultLButtonDown(hit, flags);
    }
    intptr_t OnNMClick() override { return notifyResult; }
    bool OnKeyDown(int) override { return true; }
};

TEST(TreeModel, ThePressGoesToTheHandlerWhichDecidesOnTheDefaultProcessing) {
    struct Case {
        bool passOn;
        intptr_t notifyResult;
        uint32_t flags;
        int stateAfter;
        bool selected;
        bool expanded;
    };
    // The item starts with image 1, and a toggle makes it 2. A passed press on the box or label
    // selects, one on the button expands without selecting, and a press that is not passed on
    // changes nothing.
    const Case cases[] = {
        {true, 0, TVHT_ONITEMSTATEICON, 2, true, false},  // check box toggles itself
        {true, 1, TVHT_ONITEMSTATEICON, 1, true, false},  // the notification refused the toggle
        {false, 0, TVHT_ONITEMSTATEICON, 1, false, false}, {true, 0, TVHT_ONITEMLABEL, 1, true, false},
        {true, 0, TVHT_ONITEMBUTTON, 1, false, true},
    };
    for (const auto& c : cases) {
        TreeModel tree;
        ClickRecorder handler;
        handler.tree = &tree;
        handler.passOn = c.passOn;
        handler.notifyResult = c.notifyResult;
        tree.SetHandler(&handler);
        tree.SetCheckBoxes(true);
        TreeItem item = tree.InsertItem("p");
        // The child gives the item something to expand.
        tree.InsertItem("c", item);
        tree.SetItemState(item, 1u << 12, TVIS_STATEIMAGEMASK);
        tree.PressLeftButton(item, c.flags);
        EXPECT_EQ(handler.presses, 1);
        EXPECT_EQ(tree.StateImage(item), c.stateAfter) << c.flags;
        EXPECT_EQ(tree.GetSelectedItem() == item, c.selected) << c.flags;
        EXPECT_EQ(tree.GetItemState(item, TVIS_EXPANDED) != 0, c.expanded) << c.flags;
        // The handler's own answer to the key comes back to the caller.
        EXPECT_TRUE(tree.PressKey(' '));
    }
}

}  // namespace
}  // namespace zv::ui
