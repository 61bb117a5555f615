#pragma once
// CIconListBox: the list of drives and safety boxes. Every row is 32 pixels
// high with an icon from the list's image list and one line of text; the
// selected row sits in a blue band, the row under the mouse gets a grey
// frame. Row data is a pointer to a ListItemRecord owned by the window that
// fills the list.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/vlbox.h>

#include "mainapp/controls/control_logic.h"
#include "platform/mfc/dialog.h"

namespace lockvane::mainapp {

struct ListItemRecord {
  std::int32_t itemIndex = 0;   // drive index 0-25, or 26 + cloud slot
  std::int32_t imageIndex = 0;  // into the image list; -1 draws no icon
};

class CIconListBox : public wxVListBox, public mfc::ItemList {
 public:
  CIconListBox(wxWindow* parent, int id, const wxPoint& at, const wxSize& size);

  static mfc::ControlFactory Factory();
  static CIconListBox* From(mfc::Control* control);

  // Not owned; set before the list is filled.
  void SetImageList(const std::vector<wxBitmap>* images);

  int AddString(std::u16string_view text) override;
  void ResetContent() override;
  int GetCount() const override;
  int GetCurSel() const override;
  void SetCurSel(int index) override;
  void SetItemData(int index, std::uintptr_t data) override;
  std::uintptr_t GetItemData(int index) const override;
  std::u16string GetText(int index) const override;
  int DeleteString(int index) override;

  int HoverRow() const { return m_hover; }
  bool HoverFramed() const { return m_framed; }

 private:
  struct Row {
    std::u16string text;
    std::uintptr_t data = 0;
  };
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t) const override { return kIconRowHeight; }
  void onMotion(wxMouseEvent&);
  void onLeave(wxMouseEvent&);
  void onPaintEmpty(wxPaintEvent&);

  std::vector<Row> m_rows;
  const std::vector<wxBitmap>* m_images = nullptr;
  int m_hover = -1;
  bool m_framed = false;
};

}  // namespace lockvane::mainapp
