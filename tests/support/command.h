// Runs a shell command for a test and captures its standard output.
#pragma once

#include <string>

namespace kestrix::test {

struct CommandOutput {
    int exit_code = -1;
    std::string out;
};

// The command runs under /bin/sh; standard error is merged into the output.
CommandOutput run_command(const std::string& command);

}  // namespace kestrix::test
