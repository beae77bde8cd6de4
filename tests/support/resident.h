// The resident memory of a process, for the tests and benchmarks that watch a bound on
// memory. Header-only, so that a benchmark uses it without the test support library.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kestrix::test {

// A figure in kB of /proc/<pid>/status (`field` with its colon) in MiB; nothing when the
// process is gone or the line is missing.
inline std::optional<double> status_mib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::atof(line.c_str() + field.size()) / 1024.0;
    }
    return std::nullopt;
}

// The process's resident memory (VmRSS) in MiB.
inline std::optional<double> resident_mib(pid_t pid) { return status_mib(pid, "VmRSS:"); }

// The most resident memory the process has had so far (VmHWM) in MiB: a peak between two
// looks is not missed.
inline std::optional<double> peak_resident_mib(pid_t pid) { return status_mib(pid, "VmHWM:"); }

}  // namespace kestrix::test
