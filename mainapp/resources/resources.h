#pragma once
// The main program's icons, bitmaps and animation, drawn by the project
// (svg/ sources rasterised at build time, the busy animation generated) and
// embedded in the program.
namespace lockvane::mainapp {

// Registers every picture by its resource number (see platform/mfc/resources.h).
void RegisterMainProgramResources();

}  // namespace lockvane::mainapp
