#pragma once
// What the tool's windows need before the first one is made: its strings,
// pictures and templates, texts in its language, and message boxes as real
// windows. After the window layer is up, on the UI thread.
namespace lockvane::advtool {

void SetUpAdvancedToolWindows();

}  // namespace lockvane::advtool
