// The GUI module's one exported function: the whole GUI path of the program, from the
// command line it is given to the exit code. Nothing of the core crosses this line.
#include <string>
#include <vector>

#include "app/gui/gui_start.h"
#include "app/gui/platform/sdl_toolkit.h"

extern "C" __attribute__((visibility("default"))) int kestrix_gui_main(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    kestrix::SdlToolkit toolkit;
    return kestrix::run_gui(args, toolkit);
}
