#include "core/base/version.h"

namespace kestrix {

// KESTRIX_VERSION comes from the build (core/CMakeLists.txt), for this file only.
std::string_view program_version() { return KESTRIX_VERSION; }

}  // namespace kestrix
