#include "app/gui/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/base/sys.h"

extern char** environ;

namespace kestrix {

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// posix_spawn(p) with standard input from /dev/null, standard output to `out_fd` (-1:
// unchanged) and every other descriptor above standard error closed.
Result<pid_t, std::string> spawn(const std::vector<std::string>& argv, int out_fd) {
    if (argv.empty()) return fail(std::string("no program"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> args = c_argv(argv);
    pid_t pid = -1;
    const int rc = argv[0].find('/') == std::string::npos
                       ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(argv[0] + ": " + std::strerror(rc));
    return pid;
}

std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::string filter_text(const FileFilter& filter) {
    std::string text = filter.name + " |";
    for (const std::string& ext : filter.extensions) text += " *." + ext;
    return text;
}

}  // namespace

Result<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv) {
    auto pid = spawn(argv, -1);
    if (!pid) return pid;
    const pid_t child = *pid;
    try {
        std::thread([child] { (void)wait_for(child); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is reaped by the next call that waits for it: none.
        // It stays a zombie until the program ends, which is harmless.
    }
    return child;
}

std::optional<ProgramOutput> run_program_output(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    auto pid = spawn(argv, write_end.get());
    write_end = Fd();
    if (!pid) return std::nullopt;
    ProgramOutput output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) output.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    auto code = wait_for(*pid);
    if (!code) return std::nullopt;
    output.exit_code = *code;
    return output;
}

std::vector<std::string> zenity_argv(FileDialogMode mode, const FileDialogRequest& request) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (!request.title.empty()) argv.push_back("--title=" + request.title);
    if (mode == FileDialogMode::open_many) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\n");
    }
    if (mode == FileDialogMode::save) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
        if (!request.suggested_name.empty()) argv.push_back("--filename=" + request.suggested_name);
    }
    for (const FileFilter& filter : request.filters) argv.push_back("--file-filter=" + filter_text(filter));
    return argv;
}

std::optional<std::vector<std::string>> zenity_paths(const ProgramOutput& output) {
    if (output.exit_code != 0) return std::nullopt;
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < output.out.size()) {
        std::size_t end = output.out.find('\n', start);
        if (end == std::string::npos) end = output.out.size();
        if (end > start) paths.push_back(output.out.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::optional<std::vector<std::string>> ZenityFileDialog::show(FileDialogMode mode, const FileDialogRequest& request) {
    std::vector<std::string> argv = zenity_argv(mode, request);
    argv[0] = program_;
    auto output = run_program_output(argv);
    if (!output) return std::nullopt;  // not installed, or it crashed
    // Exit code 1 is a cancel (and zenity's answer when it cannot open a window).
    return zenity_paths(*output).value_or(std::vector<std::string>{});
}

std::vector<std::string> ChainFileDialog::show(FileDialogMode mode, const FileDialogRequest& request) {
    for (FileDialogBackend* backend : backends_) {
        if (auto paths = backend->show(mode, request)) {
            if (mode != FileDialogMode::open_many && paths->size() > 1) paths->resize(1);
            return *paths;
        }
    }
    return {};
}

std::vector<std::string> ChainFileDialog::open_files(const FileDialogRequest& request) {
    return show(FileDialogMode::open_many, request);
}

std::optional<std::string> ChainFileDialog::open_file(const FileDialogRequest& request) {
    auto paths = show(FileDialogMode::open_one, request);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

std::optional<std::string> ChainFileDialog::save_file(const FileDialogRequest& request) {
    auto paths = show(FileDialogMode::save, request);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

Result<void, std::string> XdgUrlOpener::open(const std::string& url) {
    auto pid = spawn_detached({program_, url});
    if (!pid) return fail(pid.error());
    return {};
}

}  // namespace kestrix
