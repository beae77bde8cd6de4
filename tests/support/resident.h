// The resident memory of a process, for the tests and benchmarks that watch a bound on
// memory. Header-only, so that a benchmark uses it without the test support library.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kestrix::test {

// The process's resident memory (VmRSS of /proc/<pid>/status) in MiB; nothing when the
// process is gone or the line is missing.
inline std::optional<double> resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return std::nullopt;
}

}  // namespace kestrix::test
