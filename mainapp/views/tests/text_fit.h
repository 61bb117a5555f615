#pragma once
// Test support: every static, button and check box text of a built dialog,
// measured as it is drawn (the control's font and the fonts that stand in
// for its missing glyphs), must fit the control's rectangle in width and in
// height, ascent and descent included (multi-line controls by their wrapped
// height). Returns one line per text
// that does not fit.
#include <algorithm>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include "mainapp/controls/my_button.h"
#include "mainapp/controls/my_static.h"
#include "platform/mfc/dialog.h"

namespace lockvane::mainapp::test {

// Greedy wrap at `width` as the multi-line statics draw: words break at
// blanks, text without blanks (Chinese) between characters.
inline int WrappedLines(wxDC& dc, const wxString& text, int width) {
  int lines = 0;
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    wxString line;
    for (wxUniChar ch : paragraph) {
      wxString candidate = line + ch;
      if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
        int space = line.Find(' ', true);
        ++lines;
        if (ch != ' ' && space > 0) {
          line = line.Mid(space + 1) + ch;
        } else {
          line = ch == ' ' ? wxString() : wxString(ch);
        }
      } else {
        line = candidate;
      }
    }
    ++lines;
  }
  return lines;
}

inline std::vector<std::string> ClippedTexts(mfc::Dialog& dialog) {
  std::vector<std::string> clipped;
  for (const mfc::ControlTemplate& c : dialog.Template()->controls) {
    wxWindow* window = nullptr;
    for (wxWindow* child : dialog.ClientWindow()->GetChildren()) {
      if (child->GetPosition() == wxPoint(c.rect.x, c.rect.y) && child->GetSize() == wxSize(c.rect.width, c.rect.height)) {
        window = child;
        break;
      }
    }
    if (window == nullptr) continue;
    // Room the control's own decoration leaves for the text.
    int padX = 0;
    int padY = 0;
    if (dynamic_cast<wxButton*>(window) != nullptr || dynamic_cast<CMyButton*>(window) != nullptr) {
      padX = 8;
      padY = 4;
    } else if (dynamic_cast<wxCheckBox*>(window) != nullptr) {
      padX = 22;
      // The toolkit's own least width for the box and its text: narrower,
      // it is drawn squeezed and the toolkit complains each time it lays
      // the window out.
      int least = 0;
      gtk_widget_get_preferred_width(window->GetHandle(), &least, nullptr);
      if (least > c.rect.width) {
        clipped.push_back("check box " + std::to_string(c.id) + " " + std::to_string(c.rect.width) +
                          " wide: the toolkit needs " + std::to_string(least));
      }
    } else if (dynamic_cast<wxStaticText*>(window) == nullptr && dynamic_cast<CMyStatic*>(window) == nullptr) {
      continue;
    }
    wxString text = wxControl::RemoveMnemonics(window->GetLabel());
    if (text.empty()) continue;
    wxClientDC dc(window);
    dc.SetFont(window->GetFont());
    const int width = c.rect.width - padX;
    const int height = c.rect.height - padY;
    // The height of a line is that of the fonts that draw it: a Chinese text
    // falls back to a CJK font whose ascent and descent pass the control
    // font's, so each line is measured as it is drawn.
    int lineHeight = dc.GetCharHeight();
    // An icon button breaks a caption too wide for one line at the blank
    // nearest its middle.
    if (dynamic_cast<CMyButton*>(window) != nullptr && dc.GetTextExtent(text).x > c.rect.width - 4) {
      const size_t middle = text.length() / 2;
      size_t best = wxString::npos;
      for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] != ' ') continue;
        const size_t distance = i > middle ? i - middle : middle - i;
        if (best == wxString::npos || distance < (best > middle ? best - middle : middle - best)) best = i;
      }
      if (best != wxString::npos) text[best] = '\n';
    }
    for (const wxString& line : wxSplit(text, '\n', '\0'))
      if (!line.empty()) lineHeight = std::max(lineHeight, dc.GetTextExtent(line).y);
    int lines = 0;
    int widest = 0;
    if (c.style & mfc::kMultiline) {
      lines = WrappedLines(dc, text, width);
    } else {
      for (const wxString& line : wxSplit(text, '\n', '\0')) {
        widest = std::max(widest, dc.GetTextExtent(line).x);
        ++lines;
      }
    }
    if (widest > width || lines * lineHeight > height) {
      clipped.push_back("control " + std::to_string(c.id) + " at (" + std::to_string(c.rect.x) + "," +
                        std::to_string(c.rect.y) + ") " + std::to_string(c.rect.width) + "x" +
                        std::to_string(c.rect.height) + ": needs " + std::to_string(widest + padX) + " wide, " +
                        std::to_string(lines) + " lines of " + std::to_string(lineHeight) + ": " +
                        text.utf8_string());
    }
  }
  return clipped;
}

}  // namespace lockvane::mainapp::test
