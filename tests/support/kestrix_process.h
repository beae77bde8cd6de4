// The built kestrix binary as a child process for end-to-end tests, with
// pipes on its standard input, output and error; and a line client for the
// control interface's socket and port forms.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace kestrix::test {

using namespace std::chrono_literals;

// KESTRIX_BINARY_DIR/app/kestrix
std::string kestrix_binary();

// The settings file of a program whose configuration folder (XDG_CONFIG_HOME) is
// `config_home`, as the program finds it.
std::string settings_file_in(const std::string& config_home);

class KestrixProcess {
public:
    // Environment changes: a value sets the variable, nothing removes it.
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
    static std::optional<KestrixProcess> start(const std::vector<std::string>& args, const Env& env = {});
    // The same with another copy of the program.
    static std::optional<KestrixProcess> start_binary(const std::string& binary, const std::vector<std::string>& args,
                                                      const Env& env = {});
    KestrixProcess(KestrixProcess&& o) noexcept;
    KestrixProcess& operator=(KestrixProcess&&) = delete;
    ~KestrixProcess();

    pid_t pid() const { return pid_; }
    // This end of the program's standard input (-1 once closed).
    int stdin_fd() const { return in_; }
    // False once the program has stopped reading (never SIGPIPE).
    bool write(const std::string& text);
    void close_stdin();
    // Closes this end of the program's standard output: its writes there fail.
    void close_stdout() { out_.close(); }
    std::optional<std::string> out_line(std::chrono::milliseconds timeout = 30s) { return out_.line(timeout); }
    std::optional<std::string> err_line(std::chrono::milliseconds timeout = 30s) { return err_.line(timeout); }
    // The exit code once it has ended by itself (-1 for a signal), or nothing
    // when it runs past the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout = 60s);

private:
    KestrixProcess() = default;
    pid_t pid_ = -1;
    int in_ = -1;
    LineReader out_, err_;
};

// A client of the socket or port form.
class ControlClient {
public:
    static std::optional<ControlClient> tcp(std::uint16_t port);
    static std::optional<ControlClient> unix_socket(const std::string& path);
    ControlClient(ControlClient&& o) noexcept : fd_(o.fd_), in_(std::move(o.in_)) { o.fd_ = -1; }
    ControlClient& operator=(ControlClient&&) = delete;
    ~ControlClient();

    bool send(const std::string& text);
    int fd() const { return fd_; }
    std::optional<std::string> line(std::chrono::milliseconds timeout = 30s) { return in_.line(timeout); }
    void shut_write();

private:
    explicit ControlClient(int fd) : fd_(fd), in_(fd) {}
    int fd_;
    LineReader in_;
};

// The port in a "control API listening on 127.0.0.1:{port}" line.
std::optional<std::uint16_t> listening_port(const std::string& line);

// Runs `kestrix ctl <args>` to its end: its exit code (nothing when it ran past 30 s) and
// the first line of its output.
std::pair<std::optional<int>, std::string> run_ctl_binary(const std::vector<std::string>& args);

}  // namespace kestrix::test
