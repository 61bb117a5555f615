#pragma once
// The advanced tool's icons, drawn by the project (svg/ sources rasterised at
// build time) and embedded in the tool. Its numbers are its own.
namespace lockvane::advtool {

void RegisterAdvancedToolResources();

}  // namespace lockvane::advtool
