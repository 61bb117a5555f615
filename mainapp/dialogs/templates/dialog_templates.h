#pragma once
// Registers the templates of the main program's dialogs with the window
// layer. Called once at start-up; calling it again changes nothing.
namespace lockvane::mainapp {

void RegisterMainProgramDialogs();

}  // namespace lockvane::mainapp
