#include "app/gui/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
// unchanged) and every other descriptor above standard error closed. The child starts
// with every signal at its default action and none blocked: this process ignores
// SIGPIPE and SIGXFSZ and catches the quit signals, which are no business of a desktop
// program (an ignored signal would stay ignored across exec).
Result<pid_t, std::string> spawn(const std::vector<std::string>& argv, int out_fd) {
    if (argv.empty()) return fail(std::string("no program"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t every, none;
    sigfillset(&every);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args = c_argv(argv);
    pid_t pid = -1;
    const int rc = argv[0].find('/') == std::string::npos
                       ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                       : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(argv[0] + ": " + std::strerror(rc));
    return pid;
}

// The exit code of an ended child; nothing when a signal ended it.
std::optional<int> exit_code_of(int status) {
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return exit_code_of(status);
}

// Whether the descriptor is readable (or closed) within the time; never for -1.
bool readable_within(int fd, int timeout_ms) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0 && p.revents != 0;
}

// Ends the child: SIGTERM, and SIGKILL when it is still there after two seconds; reaps it.
void end_child(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int waited_ms = 0; waited_ms < 2000; waited_ms += 20) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        ::usleep(20'000);
    }
    ::kill(pid, SIGKILL);
    (void)wait_for(pid);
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

std::optional<ProgramOutput> run_program_output(const std::vector<std::string>& argv, int cancel_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    auto pid = spawn(argv, write_end.get());
    write_end = Fd();
    if (!pid) return std::nullopt;
    ProgramOutput output;
    auto cancel = [&] {
        end_child(*pid);
        output.cancelled = true;
        return output;
    };
    char buffer[4096];
    for (;;) {
        pollfd watched[2] = {{read_end.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        if (::poll(watched, cancel_fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (cancel_fd >= 0 && watched[1].revents != 0) return cancel();
        if (watched[0].revents == 0) continue;
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) output.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    // The output has ended; the program is about to (it may still be cancelled).
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(*pid, &status, cancel_fd >= 0 ? WNOHANG : 0);
        if (r == *pid) break;
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (readable_within(cancel_fd, 50)) return cancel();
    }
    auto code = exit_code_of(status);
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
    auto output = run_program_output(argv, cancel_fd_);
    if (!output) return std::nullopt;  // not installed, or it crashed
    if (output->cancelled) return std::vector<std::string>{};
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
