// The tri-state component tree: a state given to an item goes down to its descendants and up
// through its ancestors (a parent is checked when all its children are, unchecked when none is,
// partly checked otherwise); an item whose data is 2 is locked against the mouse; the click switch
// makes the whole control ignore the mouse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zv/ui/tree_model.h"

using HTREEITEM = zv::ui::TreeItem;

inline constexpr int kTreeUnchecked = 1;
inline constexpr int kTreePartlyChecked = 2;
inline constexpr int kTreeChecked = 3;
inline constexpr intptr_t kTreeItemLocked = 2;

class CMutiTreeCtrl : public zv::ui::TreeHandler {
public:
    CMutiTreeCtrl();
    CMutiTreeCtrl(const CMutiTreeCtrl&) = delete;
    CMutiTreeCtrl& operator=(const CMutiTreeCtrl&) = delete;

    // The items, shared with the page's tree control.
    zv::ui::TreeModel& Tree() { return *m_model; }
    const std::shared_ptr<zv::ui::TreeModel>& Model() const { return m_model; }

    // Sets the state bits; a state image (0x1000 and above) also goes down (when asked) and up.
    bool SetItemCheckState(HTREEITEM item, uint32_t state, uint32_t stateMask, bool propagateDown);
    bool SetCheck(HTREEITEM item, bool check);
    void SetChildrenState(HTREEITEM item, int index);
    void UpdateParentState(HTREEITEM item, int index);
    // Depth first from `first` and its following siblings; null for an empty text.
    HTREEITEM FindItemByText(HTREEITEM first, const std::string& text) const;
    // Paths (names joined by "\") of the leaves in the item's subtree that are not unchecked.
    void CollectCheckedItems(HTREEITEM item, std::string path, std::vector<std::string>* out) const;
    // CollectCheckedItems of each root item in turn.
    std::vector<std::string> CheckedPaths() const;

    // Mouse and keys.
    void OnLButtonDown(HTREEITEM hit, uint32_t hitFlags) override;
    intptr_t OnNMClick() override;
    bool OnKeyDown(int key) override { return true; }

    uint32_t m_uFlags = 0;
    int m_bClickEnabled = 1;

private:
    std::shared_ptr<zv::ui::TreeModel> m_model;
};
