// Trees: root numbers the items and keeps the tree, so the getters answer
// here; the desktop maps the numbers to its own items.
#include <algorithm>

#include "mainapp/desktop/remote_dialog_calls.h"

namespace lockvane::mainapp {

void RemoteDialogControls::SetTreeImages(int id, const std::vector<int>& iconIds) {
  // Images and text colour are not stored: each call is sent and kept, replacing the last of its
  // kind for this tree.
  call<&DialogControls::SetTreeImages>(true, id, id, iconIds);
}

void RemoteDialogControls::SetTreeTextColour(int id, std::uint32_t colour) {
  call<&DialogControls::SetTreeTextColour>(true, id, id, colour);
}

const RemoteDialogControls::State::Node* RemoteDialogControls::node(int id, TreeItem item) const {
  const State* s = find(id);
  // 0 names the tree's root, never an item, so it has no node.
  if (s == nullptr || item == 0) return nullptr;
  auto it = s->tree.find(static_cast<unsigned>(item));
  return it == s->tree.end() || it->first != item ? nullptr : &it->second;
}

TreeItem RemoteDialogControls::InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                                              std::u16string_view data) {
  State* s = find(id);
  // A parent must be an item of this tree; otherwise the result is 0 and nothing is sent.
  if (s == nullptr || s->kind != mfc::ControlKind::Tree || (parent != 0 && node(id, parent) == nullptr)) return 0;
  // The counter belongs to the dialog, not the tree, and starts at 1, so 0 never names an item.
  // The first item in a dialog gets 1, and a child under it gets 2 with parent 1.
  const unsigned item = m_nextTreeItem++;
  const unsigned above = static_cast<unsigned>(parent);
  s->tree[item] = {above, std::u16string(text), std::u16string(data), {}};
  (above == 0 ? s->topLevel : s->tree[above].children).push_back(item);
  // Inserts add up in the kept calls, so Replay inserts every item in order under the same
  // numbers.
  windowCall<&DesktopWindow::InsertTreeItem>(id, id, item, above, text, image, data);
  return item;
}

TreeItem RemoteDialogControls::GetTreeChild(int id, TreeItem item) {
  const State* s = find(id);
  if (s == nullptr) return 0;
  // Item 0 asks for the first top-level item.
  if (item == 0) return s->topLevel.empty() ? 0 : s->topLevel.front();
  const State::Node* n = node(id, item);
  return n == nullptr || n->children.empty() ? 0 : n->children.front();
}

TreeItem RemoteDialogControls::GetTreeNextSibling(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  if (n == nullptr) return 0;
  // The sibling is found by scanning the parent's row of children. tree.at finds the parent, since
  // an item is inserted only under a parent already held. The last child of a row gives 0.
  const State& s = *find(id);
  const std::vector<unsigned>& row = n->parent == 0 ? s.topLevel : s.tree.at(n->parent).children;
  auto it = std::find(row.begin(), row.end(), static_cast<unsigned>(item));
  return it == row.end() || it + 1 == row.end() ? 0 : *(it + 1);
}

TreeItem RemoteDialogControls::GetTreeParent(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? 0 : n->parent;
}

std::u16string RemoteDialogControls::GetTreeText(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? std::u16string() : n->text;
}

std::u16string RemoteDialogControls::GetTreeData(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? std::u16string() : n->data;
}

void RemoteDialogControls::ExpandTreeItem(int id, TreeItem item) {
  // Expansions add up in the kept calls, as KeepExpanded's do, so Replay opens every expanded item
  // in order.
  if (node(id, item) != nullptr) windowCall<&DesktopWindow::ExpandTreeItem>(id, id, static_cast<unsigned>(item));
}

void RemoteDialogControls::ScrollTreeItemToTop(int id, TreeItem item) {
  if (node(id, item) != nullptr) {
    // Scrolls replace one another, so Replay keeps only this tree's last scroll.
    windowCall<&DesktopWindow::ScrollTreeItemToTop>(id, id, static_cast<unsigned>(item));
  }
}

}  // namespace lockvane::mainapp
