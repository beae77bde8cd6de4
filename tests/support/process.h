// Child processes for tests (peers, socat, openssl): started with pipes on standard input and
// output, stopped by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::test {

// Reads lines from a descriptor, giving up after a time-out.
class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}
    // The next line without its line feed; nothing at the end of input or
    // when the time-out passes first.
    std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    int fd() const { return fd_; }
    void set_fd(int fd) { fd_ = fd; }
    // Closes the descriptor; lines already read stay to be taken.
    void close();

private:
    int fd_;
    std::string pending_;
};

// Where a started child's standard error goes.
enum class ChildStderr { inherit, discard, pipe };

// A started child: its process id and this process's ends of its pipes (-1 for none).
struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
    int err = -1;  // its standard error, when piped
};

// Starts argv[0] (an absolute path) with the arguments, with pipes on its standard input
// and output, in the given environment ("NAME=value" entries; this process's when none
// is given). The child gets SIGTERM when the test process dies.
std::optional<Child> start_child(const std::vector<std::string>& argv, ChildStderr err,
                                 const std::vector<std::string>* environment = nullptr);

class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (an absolute path) with the arguments. Its standard input and output are
    // pipes held by this object; standard error goes to the test's standard error unless
    // quiet. The child gets SIGTERM when the test process dies.
    static std::optional<Process> start(const std::vector<std::string>& argv, bool quiet_stderr = false);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // The next line of the child's standard output (without the line feed), or nothing when
    // the time-out passes or the output ends first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL when it has not ended within the grace time; reaps the child.
    // Gives the exit status as waitpid reports it, or -1 when there was no child.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    // Waits for the child to end by itself; the exit code, or nothing on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    LineReader out_;
};

// Runs a command to its end and gives its exit code (-1 when it could not start or ran over).
int run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace kestrix::test
