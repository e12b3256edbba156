// The tree view's items: text, state bits (the state image index in bits 12 to 15), a data value,
// children, expansion and the selection. What the mouse and the keys do goes first to the handler
// that the program's tree control class installs; without one the tree view's own behaviour runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zv::ui {

using TreeItem = uint32_t;  // 0: no item
inline constexpr TreeItem TVI_ROOT = 0xFFFF0000u;
inline constexpr TreeItem TVI_LAST = 0xFFFF0002u;

inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
inline constexpr uint32_t TVIS_STATEIMAGEMASK = 0xF000;

inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMBUTTON = 0x0010;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;

inline constexpr int TVE_COLLAPSE = 1;
inline constexpr int TVE_EXPAND = 2;
inline constexpr int TVE_TOGGLE = 3;

class TreeModel;

// The program's tree control: it sees each press and key first.
class TreeHandler {
public:
    virtual ~TreeHandler() = default;
    // A left-button press, with the item and hit flags under the mouse. The handler calls
    // TreeModel::DefaultLButtonDown when the tree view's own processing is to follow.
    virtual void OnLButtonDown(TreeItem hit, uint32_t hitFlags) = 0;
    // The click notification after the default processing; 0 lets a check box toggle itself.
    virtual intptr_t OnNMClick() { return 0; }
    // True when the key is consumed.
    virtual bool OnKeyDown(int key) { return false; }
};

class TreeModel {
public:
    TreeItem InsertItem(const std::string& text, TreeItem parent = TVI_ROOT, TreeItem after = TVI_LAST);
    void DeleteAllItems();

    TreeItem GetRootItem() const;
    TreeItem GetChildItem(TreeItem item) const;
    TreeItem GetNextSiblingItem(TreeItem item) const;
    TreeItem GetPrevSiblingItem(TreeItem item) const;
    TreeItem GetParentItem(TreeItem item) const;
    bool ItemHasChildren(TreeItem item) const;
    std::vector<TreeItem> Children(TreeItem item) const;  // TVI_ROOT for the root items

    std::string GetItemText(TreeItem item) const;
    uint32_t GetItemState(TreeItem item, uint32_t mask) const;
    bool SetItemState(TreeItem item, uint32_t state, uint32_t mask);
    int StateImage(TreeItem item) const { return static_cast<int>(GetItemState(item, TVIS_STATEIMAGEMASK) >> 12); }
    intptr_t GetItemData(TreeItem item) const;
    bool SetItemData(TreeItem item, intptr_t data);
    bool Expand(TreeItem item, int code);
    TreeItem GetSelectedItem() const { return selected_; }
    bool SelectItem(TreeItem item);

    // Check boxes: a click on a state image that nobody handled swaps unchecked and checked.
    void SetCheckBoxes(bool on) { checkBoxes_ = on; }
    void SetHandler(TreeHandler* handler) { handler_ = handler; }

    // Input, from the view or a test.
    void PressLeftButton(TreeItem hit, uint32_t hitFlags);
    bool PressKey(int key);
    // The tree view's own processing of a press: the button expands or collapses, the item is selected.
    void DefaultLButtonDown(TreeItem hit, uint32_t hitFlags);

    // Grows with every change, so that a view knows when to redraw.
    uint64_t Revision() const { return revision_; }

private:
    struct Node {
        std::string text;
        TreeItem parent = 0;
        std::vector<TreeItem> children;
        uint32_t state = 0;
        intptr_t data = 0;
    };
    const Node* Find(TreeItem item) const;
    Node* Find(TreeItem item);
    const std::vector<TreeItem>& SiblingsOf(TreeItem item) const;

    std::map<TreeItem, Node> nodes_;
    std::vector<TreeItem> roots_;
    TreeItem next_ = 1;
    TreeItem selected_ = 0;
    bool checkBoxes_ = false;
    TreeHandler* handler_ = nullptr;
    uint64_t revision_ = 0;
};

}  // namespace zv::ui
