// The program's version: the one the build's project version gives (CMakeLists.txt), as the
// control interface's app.version and the About box report it.
#pragma once

#include <string_view>

namespace kestrix {

// For example "0.1.2". Cannot fail.
std::string_view program_version();

}  // namespace kestrix
