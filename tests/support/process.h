// Child processes for tests (peers, socat, openssl): started with pipes on standard input and
// output, stopped by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::test {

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
    int stdout_fd_ = -1;
    std::string pending_;
};

// Runs a command to its end and gives its exit code (-1 when it could not start or ran over).
int run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace kestrix::test
