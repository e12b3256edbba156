/*
 * Keeps a tree of check boxes consistent: a change to one item is pushed down to its descendants
 * and then settled upward by comparing siblings. A click on a state icon and SetCheck both go
 * through SetItemCheckState, which drives SetChildrenState and UpdateParentState. The state image
 * sits in the item state from bit 12 up, so image 3 is 0x3000. CheckedPaths reads the outcome back
 * as the paths of leaves.
 */
#include "muti_tree_ctrl.h"

using zv::ui::TVIS_STATEIMAGEMASK;

CMutiTreeCtrl::CMutiTreeCtrl() : m_model(std::make_shared<zv::ui::TreeModel>()) {
    m_model->SetHandler(this);
    m_model->SetCheckBoxes(true);
}

bool CMutiTreeCtrl::SetItemCheckState(HTREEITEM item, uint32_t state, uint32_t stateMask, bool propagateDown) {
    bool result = m_model->SetItemState(item, state, stateMask);
    // Only a state that carries an image spreads: 0x3000 >> 12 gives 3, checked. Smaller values
    // change this item alone.
    if (state >= 0x1000) {
        int index = static_cast<int>(state >> 12);
        if (propagateDown) SetChildrenState(item, index);
        UpdateParentState(item, index);
    }
    return result;
}

bool CMutiTreeCtrl::SetCheck(HTREEITEM item, bool check) {
    SetItemCheckState(item, check ? 0x3000u : 0x1000u, TVIS_STATEIMAGEMASK, true);
    return true;
}

void CMutiTreeCtrl::SetChildrenState(HTREEITEM item, int index) {
    for (HTREEITEM child = m_model->GetChildItem(item); child; child = m_model->GetNextSiblingItem(child)) {
        m_model->SetItemState(child, static_cast<uint32_t>(index) << 12, TVIS_STATEIMAGEMASK);
        SetChildrenState(child, index);
    }
}

void CMutiTreeCtrl::UpdateParentState(HTREEITEM item, int index) {
    HTREEITEM parent = m_model->GetParentItem(item);
    if (!parent) return;
    auto differs = [&](HTREEITEM sibling) {
        int other = m_model->StateImage(sibling);
        // Image 0 means an item without a check box, which has no say in its parent's state.
        return other != index && other != 0;
    };
    bool mixed = false;
    for (HTREEITEM s = m_model->GetNextSiblingItem(item); s && !mixed; s = m_model->GetNextSiblingItem(s))
        mixed = differs(s);
    for (HTREEITEM s = m_model->GetPrevSiblingItem(item); s && !mixed; s = m_model->GetPrevSiblingItem(s))
        mixed = differs(s);
    // One differing sibling makes each ancestor with a box partly checked, whatever the higher
    // levels hold, so no further comparison is needed on the way to the root.
    if (mixed) {
        for (HTREEITEM up = parent; up; up = m_model->GetParentItem(up))
            if (m_model->StateImage(up) != 0)
                m_model->SetItemState(up, static_cast<uint32_t>(kTreePartlyChecked) << 12, TVIS_STATEIMAGEMASK);
        return;
    }
    if (m_model->StateImage(parent) != 0)
        m_model->SetItemState(parent, static_cast<uint32_t>(index) << 12, TVIS_STATEIMAGEMASK);
    // The siblings agree, so the parent has taken index and must now be compared with its own
    // siblings in the same way.
    UpdateParentState(parent, index);
}

HTREEITEM CMutiTreeCtrl::FindItemByText(HTREEITEM first, const std::string& text) const {
    if (!first || text.empty()) return 0;
    for (HTREEITEM item = first; item; item = m_model->GetNextSiblingItem(item)) {
        if (m_model->GetItemText(item) == text) return item;
        if (HTREEITEM child = m_model->GetChildItem(item)) {
            if (HTREEITEM found = FindItemByText(child, text)) return found;
        }
    }
    return 0;
}

void CMutiTreeCtrl::CollectCheckedItems(HTREEITEM item, std::string path, std::vector<std::string>* out) const {
    path = path.empty() ? m_model->GetItemText(item) : path + "\\" + m_model->GetItemText(item);
    // An unchecked item cuts off its whole subtree, while a partly checked one is entered because
    // leaves below it may be checked.
    if (path.empty() || m_model->StateImage(item) == kTreeUnchecked) return;
    if (m_model->ItemHasChildren(item)) {
        for (HTREEITEM child = m_model->GetChildItem(item); child; child = m_model->GetNextSiblingItem(child))
            CollectCheckedItems(child, path, out);
        return;
    }
    out->push_back(path);
}

std::vector<std::string> CMutiTreeCtrl::CheckedPaths() const {
    std::vector<std::string> paths;
    for (HTREEITEM root = m_model->GetRootItem(); root; root = m_model->GetNextSiblingItem(root))
        CollectCheckedItems(root, "", &paths);
    return paths;
}

void CMutiTreeCtrl::OnLButtonDown(HTREEITEM hit, uint32_t hitFlags) {
    if (!m_bClickEnabled) return;
    m_uFlags = hitFlags;
    if (m_uFlags & zv::ui::TVHT_ONITEMSTATEICON) {
        if (m_model->GetItemData(hit) == kTreeItemLocked) return;
        // A partly checked item becomes checked, like an unchecked one; only a fully checked item
        // is cleared.
        int index = m_model->StateImage(hit) == kTreeChecked ? kTreeUnchecked : kTreeChecked;
        SetItemCheckState(hit, static_cast<uint32_t>(index) << 12, TVIS_STATEIMAGEMASK, true);
    }
    m_model->DefaultLButtonDown(hit, hitFlags);
}

intptr_t CMutiTreeCtrl::OnNMClick() { return (m_uFlags & zv::ui::TVHT_ONITEMSTATEICON) ? 1 : 0; }
