// The desktop's programs the GUI starts: the file dialog through zenity and the URL
// opener xdg-open. Both run with an argument vector (never through a shell), with every
// descriptor of this process above standard error closed in the child, and with every
// signal at its default action and none blocked there.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "app/gui/platform.h"
#include "core/base/result.h"

namespace kestrix {

// Starts the program (looked up in PATH when it has no '/') without waiting; a thread
// reaps it when it ends. Gives its process id, or the system's error text.
Result<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv);

// Runs the program to its end with standard input from /dev/null and standard output
// captured; nothing when it could not be started or was ended by a signal. When
// `cancel_fd` (-1: none) becomes readable before the program has ended, the program is
// ended (SIGTERM, SIGKILL two seconds later) and reaped, and the output is marked
// cancelled: the wait ends when the user asked the program to quit.
struct ProgramOutput {
    int exit_code = 0;
    std::string out;
    bool cancelled = false;
};
std::optional<ProgramOutput> run_program_output(const std::vector<std::string>& argv, int cancel_fd = -1);

// What a file dialog call asks for.
enum class FileDialogMode { open_one, open_many, save };

// The zenity command line of a dialog (program name first).
std::vector<std::string> zenity_argv(FileDialogMode mode, const FileDialogRequest& request);

// The chosen paths from zenity's output for the mode: nothing when it was cancelled
// (exit code 1) or failed.
std::optional<std::vector<std::string>> zenity_paths(const ProgramOutput& output);

// A file dialog of its own kind (the desktop portal, zenity): the chosen paths, an empty
// list when the user cancelled, nothing when that kind of dialog is not available.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    virtual std::optional<std::vector<std::string>> show(FileDialogMode mode, const FileDialogRequest& request) = 0;
};

// zenity as the file dialog. While it is open, `cancel_fd` (-1: none) becoming readable
// ends it, and the call counts as cancelled.
class ZenityFileDialog final : public FileDialogBackend {
public:
    explicit ZenityFileDialog(std::string program = "zenity", int cancel_fd = -1)
        : program_(std::move(program)), cancel_fd_(cancel_fd) {}
    std::optional<std::vector<std::string>> show(FileDialogMode mode, const FileDialogRequest& request) override;

private:
    std::string program_;
    int cancel_fd_;
};

// The file dialog of the running program: the first backend that is available answers;
// when none is, the call counts as cancelled.
class ChainFileDialog final : public FileDialog {
public:
    explicit ChainFileDialog(std::vector<FileDialogBackend*> backends) : backends_(std::move(backends)) {}
    std::vector<std::string> open_files(const FileDialogRequest& request) override;
    std::optional<std::string> open_file(const FileDialogRequest& request) override;
    std::optional<std::string> save_file(const FileDialogRequest& request) override;

private:
    std::vector<std::string> show(FileDialogMode mode, const FileDialogRequest& request);
    std::vector<FileDialogBackend*> backends_;
};

// Opens URLs with xdg-open (or the given program) and one argument.
class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    Result<void, std::string> open(const std::string& url) override;

private:
    std::string program_;
};

}  // namespace kestrix
