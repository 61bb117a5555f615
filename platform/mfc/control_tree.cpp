// Tree controls: items as handles carrying a text of data, their images,
// the walk through them and the selection.
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "platform/mfc/dialog_frame.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mfc {

namespace {

// The text of data a tree item carries.
class TreeData final : public wxTreeItemData {
 public:
  explicit TreeData(std::u16string_view data) : m_data(data) {}
  const std::u16string& data() const { return m_data; }

 private:
  std::u16string m_data;
};

// The handle is the wx item's pointer. An invalid id gives 0, which is why callers use 0 for "no
// item".
std::uintptr_t toHandle(const wxTreeItemId& id) { return reinterpret_cast<std::uintptr_t>(id.GetID()); }
wxTreeItemId fromHandle(std::uintptr_t item) { return wxTreeItemId(reinterpret_cast<void*>(item)); }

wxTreeCtrl* asTree(wxWindow* w) { return dynamic_cast<wxTreeCtrl*>(w); }

}  // namespace

// Gives code outside this file the same handle values that the Control tree calls take and return.
std::uintptr_t TreeItemHandle(const wxTreeItemId& id) { return toHandle(id); }

void Control::SetTreeImages(const std::vector<int>& iconIds) {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return;
  // The image list is 16 x 16 with masks. AssignImageList hands its ownership to the tree.
  auto* images = new wxImageList(16, 16, true, static_cast<int>(iconIds.size()));
  for (int id : iconIds) {
    wxBitmap icon = LoadIconResource(id, 16);
    // A missing icon becomes a blank bitmap, so image index n still matches iconIds[n].
    images->Add(icon.IsOk() ? icon : wxBitmap(16, 16));
  }
  tree->AssignImageList(images);
}

void Control::SetTreeTextColour(std::uint32_t colour) {
  // The low byte is red: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  if (wxTreeCtrl* tree = asTree(m_window))
    tree->SetForegroundColour(wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

Control::TreeItem Control::InsertTreeItem(TreeItem parent, std::u16string_view text, int image,
                                          std::u16string_view data) {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return 0;
  // Parent 0 appends under the root. Every item made here carries a TreeData, which the tree
  // deletes with the item.
  wxTreeItemId under = parent != 0 ? fromHandle(parent) : tree->GetRootItem();
  return toHandle(tree->AppendItem(under, ToWx(text), image, image, new TreeData(data)));
}

Control::TreeItem Control::GetTreeChild(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return 0;
  // The cookie only continues a child walk through GetNextChild. Here only the first child is
  // wanted, and siblings come from GetNextSibling.
  wxTreeItemIdValue cookie;
  return toHandle(tree->GetFirstChild(item != 0 ? fromHandle(item) : tree->GetRootItem(), cookie));
}

Control::TreeItem Control::GetTreeNextSibling(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr && item != 0 ? toHandle(tree->GetNextSibling(fromHandle(item))) : 0;
}

Control::TreeItem Control::GetTreeParent(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr || item == 0) return 0;
  wxTreeItemId parent = tree->GetItemParent(fromHandle(item));
  // The root and an invalid parent both map to 0, so the root's children report parent 0, as
  // handles elsewhere expect.
  return parent.IsOk() && parent != tree->GetRootItem() ? toHandle(parent) : 0;
}

Control::TreeItem Control::GetTreeSelection() const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr ? toHandle(tree->GetSelection()) : 0;
}

std::u16string Control::GetTreeText(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr && item != 0 ? FromWx(tree->GetItemText(fromHandle(item))) : u"";
}

std::u16string Control::GetTreeData(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr || item == 0) return u"";
  // The static_cast relies on each item carrying TreeData, as InsertTreeItem makes them. An item
  // with no data yields an empty string.
  auto* data = static_cast<TreeData*>(tree->GetItemData(fromHandle(item)));
  return data != nullptr ? data->data() : u"";
}

void Control::ExpandTreeItem(TreeItem item) {
  if (wxTreeCtrl* tree = asTree(m_window); tree != nullptr && item != 0) tree->Expand(fromHandle(item));
}

void Control::ScrollTreeItemToTop(TreeItem item) {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr || item == 0) return;
  // The tree scrolls only as far as it takes to show an item: seen from the
  // tree's end, an item above comes in at the top (as far as what follows
  // it fills the view).
  wxTreeItemId last = tree->GetRootItem();
  // Descends through the last child of each expanded node, counting the root as expanded, to the
  // tree's last visible row.
  while (last.IsOk() && tree->ItemHasChildren(last) && (last == tree->GetRootItem() || tree->IsExpanded(last))) {
    const wxTreeItemId child = tree->GetLastChild(last);
    if (!child.IsOk()) break;
    last = child;
  }
  if (last.IsOk() && last != tree->GetRootItem()) tree->ScrollTo(last);
  // Scrolling to the end first and then up to the item stops it at the top. For example, with 50
  // rows and 10 in view, showing row 50 gives rows 41-50, and then showing row 20 gives rows
  // 20-29.
  tree->ScrollTo(fromHandle(item));
}

void Control::SelectTreeItem(TreeItem item) {
  if (wxTreeCtrl* tree = asTree(m_window); tree != nullptr && item != 0) tree->SelectItem(fromHandle(item));
}

}  // namespace lockvane::mfc
