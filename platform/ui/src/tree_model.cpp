/*
 * Keeps the tree as a map from item number to node, with the display order held in each node's
 * child list and in roots_. Root items have parent 0, and unknown items yield 0, false or an empty
 * value rather than an error. Item numbers come from a counter that DeleteAllItems leaves running,
 * so an item number kept from before does not name a new item. Presses go to the handler if there
 * is one, which calls DefaultLButtonDown for the normal behaviour. Changes raise revision_.
 */
#include "zv/ui/tree_model.h"

#include <algorithm>

namespace zv::ui {

const TreeModel::Node* TreeModel::Find(TreeItem item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second;
}

TreeModel::Node* TreeModel::Find(TreeItem item) {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second;
}

// An unknown item gets the root list, so callers check that the item exists first. The parent
// lookup needs no check: InsertItem accepts only existing parents, and items are removed only all
// together.
const std::vector<TreeItem>& TreeModel::SiblingsOf(TreeItem item) const {
    const Node* node = Find(item);
    if (!node || node->parent == 0) return roots_;
    return Find(node->parent)->children;
}

TreeItem TreeModel::InsertItem(const std::string& text, TreeItem parent, TreeItem after) {
    std::vector<TreeItem>* list = &roots_;
    TreeItem parentItem = 0;
    if (parent != TVI_ROOT && parent != 0) {
        Node* p = Find(parent);
        if (!p) return 0;
        list = &p->children;
        parentItem = parent;
    }
    TreeItem item = next_++;
    Node node;
    node.text = text;
    node.parent = parentItem;
    // Adding to a std::map does not move its other nodes, so list still points at the parent's
    // children.
    nodes_.emplace(item, std::move(node));
    // TVI_LAST, or an item that is not among these siblings, matches nothing and the new item goes
    // last. With siblings 1, 2, 3 and after 1, new item 4 gives 1, 4, 2, 3.
    auto pos = std::find(list->begin(), list->end(), after);
    list->insert(pos == list->end() ? list->end() : pos + 1, item);
    ++revision_;
    return item;
}

void TreeModel::DeleteAllItems() {
    nodes_.clear();
    roots_.clear();
    selected_ = 0;
    ++revision_;
}

TreeItem TreeModel::GetRootItem() const { return roots_.empty() ? 0 : roots_.front(); }

TreeItem TreeModel::GetChildItem(TreeItem item) const {
    const Node* node = Find(item);
    return node && !node->children.empty() ? node->children.front() : 0;
}

TreeItem TreeModel::GetNextSiblingItem(TreeItem item) const {
    if (!Find(item)) return 0;
    const auto& list = SiblingsOf(item);
    auto it = std::find(list.begin(), list.end(), item);
    return it + 1 < list.end() ? *(it + 1) : 0;
}

TreeItem TreeModel::GetPrevSiblingItem(TreeItem item) const {
    if (!Find(item)) return 0;
    const auto& list = SiblingsOf(item);
    auto it = std::find(list.begin(), list.end(), item);
    return it > list.begin() ? *(it - 1) : 0;
}

TreeItem TreeModel::GetParentItem(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->parent : 0;
}

bool TreeModel::ItemHasChildren(TreeItem item) const { return GetChildItem(item) != 0; }

std::vector<TreeItem> TreeModel::Children(TreeItem item) const {
    if (item == TVI_ROOT) return roots_;
    const Node* node = Find(item);
    return node ? node->children : std::vector<TreeItem>{};
}

std::string TreeModel::GetItemText(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->text : std::string();
}

uint32_t TreeModel::GetItemState(TreeItem item, uint32_t mask) const {
    const Node* node = Find(item);
    uint32_t state = node ? node->state : 0;
    // The selection is held in selected_ and its bit is merged in on reading, so SelectItem has no
    // node states to update.
    if (item && item == selected_) state |= TVIS_SELECTED;
    return state & mask;
}

bool TreeModel::SetItemState(TreeItem item, uint32_t state, uint32_t mask) {
    Node* node = Find(item);
    if (!node) return false;
    // Bits outside the mask survive: state 0x1020 set to 0x2000 under mask 0xF000 becomes 0x2020.
    node->state = (node->state & ~mask) | (state & mask);
    ++revision_;
    return true;
}

intptr_t TreeModel::GetItemData(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->data : 0;
}

bool TreeModel::SetItemData(TreeItem item, intptr_t data) {
    Node* node = Find(item);
    if (!node) return false;
    node->data = data;
    ++revision_;
    return true;
}

// Items without children can be expanded as well. A code other than the three leaves the expansion
// as it was, yet still raises the revision.
bool TreeModel::Expand(TreeItem item, int code) {
    Node* node = Find(item);
    if (!node) return false;
    bool expanded = (node->state & TVIS_EXPANDED) != 0;
    if (code == TVE_EXPAND) expanded = true;
    if (code == TVE_COLLAPSE) expanded = false;
    if (code == TVE_TOGGLE) expanded = !expanded;
    node->state = expanded ? node->state | TVIS_EXPANDED : node->state & ~TVIS_EXPANDED;
    ++revision_;
    return true;
}

bool TreeModel::SelectItem(TreeItem item) {
    // Item 0 is accepted and clears the selection.
    if (item && !Find(item)) return false;
    selected_ = item;
    ++revision_;
    return true;
}

void TreeModel::PressLeftButton(TreeItem hit, uint32_t hitFlags) {
    if (handler_)
        handler_->OnLButtonDown(hit, hitFlags);
    else
        DefaultLButtonDown(hit, hitFlags);
}

bool TreeModel::PressKey(int key) { return handler_ && handler_->OnKeyDown(key); }

void TreeModel::DefaultLButtonDown(TreeItem hit, uint32_t hitFlags) {
    // A press that hits no item keeps the selection and sends no click notification.
    if (!Find(hit)) return;
    if (hitFlags & TVHT_ONITEMBUTTON) {
        Expand(hit, TVE_TOGGLE);
    } else {
        SelectItem(hit);
    }
    // Sent after the expansion or selection, so the handler sees the new state; a nonzero answer
    // stops the check box below from toggling.
    intptr_t handled = handler_ ? handler_->OnNMClick() : 0;
    if (handled == 0 && checkBoxes_ && (hitFlags & TVHT_ONITEMSTATEICON)) {
        int index = StateImage(hit);
        // 3 - index swaps the two images: 1 becomes 2 (0x2000) and 2 becomes 1 (0x1000). Items
        // with another image, or none, are left alone.
        if (index == 1 || index == 2) SetItemState(hit, static_cast<uint32_t>(3 - index) << 12, TVIS_STATEIMAGEMASK);
    }
}

}  // namespace zv::ui
