/*
 * Runs a command through popen and collects its output until end of file, then its exit code.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace kestrix::test {

CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    int status = ::pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, as does a failed popen.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace kestrix::test
