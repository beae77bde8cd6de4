// Loading the GUI module: the program links no window-system library; on the GUI path it
// loads libkestrix-gui.so from the folder of the running binary and calls its one
// exported function.
#pragma once

#include <string>
#include <vector>

namespace kestrix {

// The module's file name and its entry function's name.
inline constexpr const char* kGuiModuleName = "libkestrix-gui.so";
inline constexpr const char* kGuiEntryName = "kestrix_gui_main";
// The entry: the arguments without the program name; the exit code.
using GuiEntryFunction = int (*)(int argc, const char* const* argv);

// Runs the GUI through the module. A module (or one of its libraries) that cannot be
// loaded prints "Error: " with the loader's text and gives 1.
int run_gui_module(const std::vector<std::string>& args);

// The folder of the running binary; empty when it cannot be found.
std::string executable_folder();

}  // namespace kestrix
