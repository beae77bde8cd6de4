// The program entry: chooses between the ctl client, the headless control
// interface and (later) the GUI, and decides the exit code.
#pragma once

#include <string>
#include <vector>

namespace kestrix {

// The arguments without the program name. Exit codes: 0 a normal end, 1 the
// control server failed, 2 a usage error; the ctl client's own codes.
int run_program(const std::vector<std::string>& args);

// The headless control interface: the engine, the control API and the
// session on standard input/output, or the token-checked server.
int run_headless(const std::vector<std::string>& args);

}  // namespace kestrix
