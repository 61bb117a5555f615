#pragma once
// Shared numbers of the main program's dialog templates. Layouts sit on an
// 8-pixel grid with 16-pixel margins; push buttons are 28 pixels high, edits
// and drop-down lists 24 and 28, and a label sits 4 pixels below the top of
// the edit it names so their texts share a baseline.
namespace lockvane::mainapp {

// Window id of statics nobody addresses (-1 in a resource script).
constexpr int kUnaddressed = 0xFFFF;

}  // namespace lockvane::mainapp
