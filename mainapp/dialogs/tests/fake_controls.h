/*
 * Keeps each control's state in a map keyed by control number, filled from the template's
 * rectangles and style bits. Every DialogControls call reads or writes that state. Message boxes,
 * timers, window placement and tree items have fields of their own. Tab pages get their own
 * FakeControls, owned in pages and keyed by the page's logic object, so tests reach them through
 * Page. Tests read the public fields directly and feed message box answers through the answers
 * queue.
 */
#pragma once
// Test support: a dialog's window as plain state, built from its template,
// with the user's actions (typing, clicking, choosing) as calls. Touching a
// control the template does not have fails the test, so logic and template
// cannot drift apart.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainapp/dialogs/dialog_controls.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/mfc/dialog_template.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp::test {

// The state of one control. Which fields matter depends on its kind.
struct FakeControl {
  lockvane::mfc::ControlKind kind = lockvane::mfc::ControlKind::Static;
  std::u16string text;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  int limit = 0;
  char16_t echo = 0;
  bool readOnly = false;
  int x = 0;
  int y = 0;
  std::u16string tip;
  // Each item keeps its text and an int. For list items the int is the item data; for tabs it is
  // the colour given by SetTabColour.
  std::vector<std::pair<std::u16string, int>> items;
  // -1 means no selection, the state ResetContent returns to.
  int selection = -1;
  StaticLook look;
  ButtonLook buttonLook;
  // Filled in the order hover, normal, disabled, matching SetIcons.
  int icons[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
  // Sliders and progress bars.
  int minimum = 0;
  int maximum = 100;
  int position = 0;
  // Pictures: the BMP file last set.
  std::vector<std::uint8_t> picture;
  int animation = 0;  // the GIF resource playing
};

struct FakeTreeItem {
  // A parent of 0 marks a top-level item.
  TreeItem parent = 0;
  std::u16string text;
  int image = 0;
  std::u16string data;
  bool expanded = false;
  std::vector<TreeItem> children;
};

// One message box as shown. type holds the style bits the dialog passed.
struct ShownBox {
  std::u16string text;
  std::u16string caption;
  unsigned type = 0;
  bool owned = true;
};

class FakeControls : public DialogControls {
 public:
  // The client height starts at the template height until the dialog sets it.
  explicit FakeControls(const lockvane::mfc::DialogTemplate& t) : clientHeight(t.height) {
    using lockvane::mfc::ControlStyle;
    for (const auto& c : t.controls) {
      // Controls numbered 0xFFFF get no entry, so any access to that number fails the test.
      if (c.id == 0xFFFF) continue;
      // operator[] creates the entry. A number that appears twice keeps the later control's
      // values.
      FakeControl& f = controls[c.id];
      f.kind = c.kind;
      f.visible = (c.style & lockvane::mfc::kHidden) == 0;
      f.enabled = (c.style & lockvane::mfc::kDisabled) == 0;
      f.limit = c.limit;
      // Password-style edits start with '*' as the echo character.
      f.echo = (c.style & lockvane::mfc::kPassword) != 0 ? u'*' : 0;
      f.readOnly = (c.style & lockvane::mfc::kReadOnly) != 0;
      f.x = c.rect.x;
      f.y = c.rect.y;
      f.width = c.rect.width;
      f.height = c.rect.height;
    }
  }

  // The user's side.
  void Type(int id, std::u16string_view text) {
    FakeControl& c = at(id);
    // ASSERT_TRUE returns from this function on failure, so the text stays as it was.
    ASSERT_TRUE(c.visible && c.enabled && !c.readOnly) << "cannot type into " << id;
    std::u16string typed(text);
    // A limit of 0 means unlimited. With a limit of 32, typing 40 characters keeps the first 32.
    if (c.limit > 0 && typed.size() > static_cast<std::size_t>(c.limit)) typed.resize(c.limit);
    c.text = typed;
  }
  // A click reaches only a visible, enabled control.
  bool Clickable(int id) { return at(id).visible && at(id).enabled; }
  void Choose(int id, int index) {
    // Only the upper bound is checked, so a negative index is stored as given.
    ASSERT_LT(index, static_cast<int>(at(id).items.size()));
    at(id).selection = index;
  }
  std::vector<std::u16string> ItemTexts(int id) {
    std::vector<std::u16string> out;
    for (const auto& item : at(id).items) out.push_back(item.first);
    return out;
  }
  // An unknown number records a failure but still returns a new default entry, so the test can run
  // on. Later calls on that number find the entry and do not report again.
  FakeControl& at(int id) {
    auto it = controls.find(id);
    if (it == controls.end()) {
      ADD_FAILURE() << "control " << id << " is not in the template";
      return controls[id];
    }
    return it->second;
  }

  // DialogControls.
  void SetCaption(std::u16string_view text) override { caption = text; }
  void EndDialog(int result) override {
    // A second call records a failure and overwrites the first result.
    EXPECT_FALSE(ended.has_value()) << "ended twice";
    ended = result;
  }
  bool IsWindowVisible() override { return windowVisible; }
  void BringToFront() override { ++broughtToFront; }
  void SetTimer(int id, unsigned milliseconds) override { timers[id] = milliseconds; }
  void KillTimer(int id) override { timers.erase(id); }
  void SetClientHeight(int height) override { clientHeight = height; }
  void SetWaitCursor(bool busy) override { waitCursor = busy; }
  void RunBesideWindows(const std::function<void()>& work) override {
    if (beside) {
      beside(work);
    } else {
      work();
    }
  }
  // Each box is recorded. Answers are taken from the front of the queue, and IDOK is returned once
  // the queue is empty.
  int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type, bool owned) override {
    boxes.push_back({std::u16string(text), std::u16string(caption), type, owned});
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void SetText(int id, std::u16string_view text) override { at(id).text = text; }
  std::u16string GetText(int id) override { return at(id).text; }
  std::size_t GetSecretText(int id, char16_t* out, std::size_t units) override {
    const std::u16string& text = at(id).text;
    // Copies at most units - 1 characters and then the terminator. With units 33 and a
    // 40-character text, 32 are copied and out[32] is 0. The caller must leave room for at least
    // the terminator.
    const std::size_t n = text.size() < units - 1 ? text.size() : units - 1;
    text.copy(out, n);
    out[n] = 0;
    return n;
  }
  void Show(int id, bool show) override { at(id).visible = show; }
  bool IsVisible(int id) override { return at(id).visible; }
  void Enable(int id, bool enable) override { at(id).enabled = enable; }
  bool IsEnabled(int id) override { return at(id).enabled; }
  void SetFocus(int id) override {
    // Called only to check that the control exists.
    at(id);
    focus = id;
  }
  void MoveControl(int id, int x, int y) override {
    at(id).x = x;
    at(id).y = y;
  }
  void SetToolTip(int id, std::u16string_view text) override { at(id).tip = text; }
  void SetCheck(int id, bool checked) override { at(id).checked = checked; }
  bool GetCheck(int id) override { return at(id).checked; }
  void LimitText(int id, int characters) override { at(id).limit = characters; }
  void SetPasswordChar(int id, char16_t echo) override { at(id).echo = echo; }
  void SetReadOnly(int id, bool readOnly) override { at(id).readOnly = readOnly; }
  void SetIcons(int id, int hover, int normal, int disabled, IconAlignment) override {
    at(id).icons[0] = hover;
    at(id).icons[1] = normal;
    at(id).icons[2] = disabled;
  }
  void SetLook(int id, const StaticLook& look) override { at(id).look = look; }
  void SetButtonLook(int id, const ButtonLook& look) override { at(id).buttonLook = look; }
  void ResetContent(int id) override {
    at(id).items.clear();
    at(id).selection = -1;
  }
  int AddString(int id, std::u16string_view text, int itemData) override {
    at(id).items.emplace_back(std::u16string(text), itemData);
    return static_cast<int>(at(id).items.size()) - 1;
  }
  int GetCount(int id) override { return static_cast<int>(at(id).items.size()); }
  void SetCurSel(int id, int index) override { at(id).selection = index; }
  int GetCurSel(int id) override { return at(id).selection; }
  int GetItemData(int id, int index) override { return at(id).items.at(index).second; }
  std::u16string GetItemText(int id, int index) override { return at(id).items.at(index).first; }
  ControlBox GetControlBox(int id) override { return {at(id).x, at(id).y, at(id).width, at(id).height}; }
  void SetRange(int id, int minimum, int maximum) override {
    at(id).minimum = minimum;
    at(id).maximum = maximum;
    // Re-clamps the current position into the new range.
    SetPos(id, at(id).position);
  }
  void SetPos(int id, int position) override {
    FakeControl& c = at(id);
    // Clamps into the control's range: with 1 to 301, 0 becomes 1 and 500 becomes 301.
    c.position = position < c.minimum ? c.minimum : position > c.maximum ? c.maximum : position;
  }
  int GetPos(int id) override { return at(id).position; }
  bool SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) override {
    FakeControl& c = at(id);
    // Only data starting with the two bytes 'B' 'M' is taken. Otherwise the call returns false and
    // the control keeps its old picture and size.
    if (bmpFile == nullptr || size < 2 || bmpFile[0] != 'B' || bmpFile[1] != 'M') return false;
    c.picture.assign(bmpFile, bmpFile + size);
    c.width = width;
    c.height = height;
    return true;
  }
  int InsertTab(int id, int index, std::u16string_view text) override {
    auto& items = at(id).items;
    // A new tab starts with colour 0. Inserting the first tab also selects it.
    items.insert(items.begin() + index, {std::u16string(text), 0});
    if (at(id).selection < 0) at(id).selection = 0;
    return index;
  }
  void SetTabColour(int id, int index, std::uint32_t colour) override {
    at(id).items.at(index).second = static_cast<int>(colour);
  }
  // Checks the tab exists, builds a hidden child window from the page's own template and stores it
  // before InitDialog. That way Page already finds the page while its InitDialog runs.
  bool CreatePage(DialogLogic& page, int tabId) override {
    at(tabId);
    const lockvane::mfc::DialogTemplate* t = lockvane::mfc::FindDialogTemplate(page.templateId());
    if (t == nullptr) {
      ADD_FAILURE() << "no template " << page.templateId();
      return false;
    }
    auto window = std::make_unique<FakeControls>(*t);
    window->windowVisible = false;
    FakeControls& raw = *window;
    pages[&page] = std::move(window);
    page.InitDialog(raw);
    return true;
  }
  void ShowPage(DialogLogic& page, bool show) override { Page(page).windowVisible = show; }

  // A page made by CreatePage (the test fails when there is none).
  FakeControls& Page(const DialogLogic& page) {
    auto it = pages.find(&page);
    if (it == pages.end()) {
      ADD_FAILURE() << "no page of template " << page.templateId();
      static FakeControls none{lockvane::mfc::DialogTemplate{}};
      return none;
    }
    return *it->second;
  }
  // A slider moved by the user.
  void Slide(DialogLogic& logic, int id, int position) {
    // The position is clamped before OnScroll, so the logic only sees values inside the range.
    SetPos(id, position);
    logic.OnScroll(id);
  }

  void ShowDialogWindow(bool show) override { windowVisible = show; }
  void MoveDialogWindow(int x, int y) override {
    windowX = x;
    windowY = y;
  }
  void GetWindowSize(int* width, int* height) override {
    *width = windowWidth;
    *height = windowHeight;
  }
  void SetWindowAlpha(int alpha) override { alphas.push_back(alpha); }
  void SetRoundedWindow(int ellipse, std::uint32_t colour) override {
    roundEllipse = ellipse;
    windowColour = colour;
  }
  void GetTaskbar(lockvane::mfc::ScreenRect* bar, lockvane::mfc::ScreenRect* work) override {
    *bar = taskbar;
    *work = workArea;
  }
  bool PlayAnimation(int id, int gifResource) override {
    at(id).animation = gifResource;
    return true;
  }
  void SetTreeImages(int id, const std::vector<int>& iconIds) override {
    at(id);
    treeImages = iconIds;
  }
  void SetTreeTextColour(int id, std::uint32_t colour) override {
    at(id);
    treeColour = colour;
  }
  TreeItem InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                          std::u16string_view data) override {
    at(id);
    // Numbers start at 1 and items are never removed, so each number is unique and 0 stays free to
    // mean no item.
    const TreeItem item = tree.size() + 1;
    tree[item] = {parent, std::u16string(text), image, std::u16string(data), false, {}};
    (parent == 0 ? topLevel : tree[parent].children).push_back(item);
    return item;
  }
  // Returns the first child, or 0 when there are none. Item 0 stands for the top level.
  TreeItem GetTreeChild(int, TreeItem item) override {
    const auto& list = item == 0 ? topLevel : tree[item].children;
    return list.empty() ? 0 : list.front();
  }
  // Scans the parent's child list for the item. The last item and item 0 give 0.
  TreeItem GetTreeNextSibling(int, TreeItem item) override {
    if (item == 0) return 0;
    const auto& list = tree[item].parent == 0 ? topLevel : tree[tree[item].parent].children;
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
      if (list[i] == item) return list[i + 1];
    return 0;
  }
  TreeItem GetTreeParent(int, TreeItem item) override { return item == 0 ? 0 : tree[item].parent; }
  std::u16string GetTreeText(int, TreeItem item) override { return item == 0 ? u"" : tree[item].text; }
  std::u16string GetTreeData(int, TreeItem item) override { return item == 0 ? u"" : tree[item].data; }
  void ExpandTreeItem(int, TreeItem item) override {
    if (item != 0) tree[item].expanded = true;
  }
  void ScrollTreeItemToTop(int, TreeItem item) override { scrolledToTop.push_back(item); }
  // The labels of the item's children (0: the top level), in order.
  std::vector<std::u16string> TreeLabels(TreeItem item) {
    std::vector<std::u16string> out;
    for (TreeItem child : item == 0 ? topLevel : tree[item].children) out.push_back(tree[child].text);
    return out;
  }
  // Returns the first child with that label, or 0 when none matches.
  TreeItem FindTreeChild(TreeItem item, std::u16string_view label) {
    for (TreeItem child : item == 0 ? topLevel : tree[item].children)
      if (tree[child].text == label) return child;
    return 0;
  }

  std::map<int, FakeControl> controls;
  std::u16string caption = u"(template title)";
  // Empty until EndDialog records the result.
  std::optional<int> ended;
  bool windowVisible = true;
  int broughtToFront = 0;
  std::map<int, unsigned> timers;
  int clientHeight = 0;
  bool waitCursor = false;
  int focus = 0;
  std::vector<ShownBox> boxes;
  // Answers are consumed from the front, one for each message box.
  std::deque<int> answers;
  // RunBesideWindows runs `work` through this when set, as the windows would
  // answer meanwhile.
  std::function<void(const std::function<void()>&)> beside;
  // The window size GetWindowSize reports. Tests may change it.
  int windowX = 0, windowY = 0, windowWidth = 300, windowHeight = 100;
  std::vector<int> alphas;
  int roundEllipse = 0;
  std::uint32_t windowColour = 0;
  lockvane::mfc::ScreenRect taskbar{0, 1040, 1920, 1080};
  lockvane::mfc::ScreenRect workArea{0, 0, 1920, 1040};
  std::map<TreeItem, FakeTreeItem> tree;
  std::vector<TreeItem> topLevel;
  std::vector<int> treeImages;
  std::uint32_t treeColour = 0;
  std::vector<TreeItem> scrolledToTop;
  // Each page is owned here and keyed by its logic object's address, so the logic must stay at
  // that address while the test looks it up.
  std::map<const DialogLogic*, std::unique_ptr<FakeControls>> pages;
};

// The English text of a base number.
inline std::u16string English(int base) { return LoadMainText(base, 0); }

// Every dialog test runs in English with the tables registered.
class DialogTest : public ::testing::Test {
 protected:
  // Only the string tables are registered here. Each fixture registers the dialog templates it
  // needs.
  void SetUp() override { RegisterMainProgramStrings(); }
};

}  // namespace lockvane::mainapp::test
