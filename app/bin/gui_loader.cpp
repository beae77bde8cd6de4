/*
 * Starts the GUI from a shared library beside the running binary: it finds the folder, loads the
 * module, looks up the entry function and calls it with the arguments. A step that fails prints
 * one line and gives exit code 1.
 */
#include "app/bin/gui_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/control_token.h"

namespace kestrix {

std::string executable_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().native();
}

int run_gui_module(const std::vector<std::string>& args) {
    const std::string folder = executable_folder();
    if (folder.empty()) {
        print_error_line("Error: the program's folder cannot be found");
        return 1;
    }
    const std::string path = folder + "/" + kGuiModuleName;
    // The module stays loaded until the process ends: threads it started may outlive the
    // GUI loop.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW binds the module's symbols while loading, so an unresolved function shows up here
    // and not in the middle of a GUI session.
    if (!module) {
        const char* text = ::dlerror();
        print_error_line(std::string("Error: ") + (text ? text : path));
        return 1;
    }
    auto entry = reinterpret_cast<GuiEntryFunction>(::dlsym(module, kGuiEntryName));
    if (!entry) {
        const char* text = ::dlerror();
        print_error_line(std::string("Error: ") + (text ? text : kGuiEntryName));
        return 1;
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The pointers borrow from args, which outlives the call; the closing null is not counted in
    // argc.
    argv.push_back(nullptr);
    return entry(static_cast<int>(args.size()), argv.data());
}

}  // namespace kestrix
