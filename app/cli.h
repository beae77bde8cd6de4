// `kestrix ctl`: sends one command to a control server on 127.0.0.1, prints
// the outcome and tells it by the exit code (0 ok, 1 the command failed, 2
// usage, no connection, refused token, no answer in time, or no reply at all: the
// connection closed first, a line longer than the server ever sends
// (kMaxControlOutput), or a reply that is not a JSON object; each of those with a
// message saying so).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kestrix {

struct CtlOptions {
    std::string command;
    std::uint16_t port = 0;            // 0: missing or invalid
    std::optional<std::string> token;  // nothing: --token not given
    bool json = false;                 // print the raw reply line
    Json args = Json::object();        // the command's arguments
};

// The client's arguments, read left to right.
CtlOptions parse_ctl_args(const std::vector<std::string>& args);

// A command-argument value as JSON: an integer (up to the unsigned 64-bit
// limit; a longer integer as its text, so that it arrives exactly), a number
// (null when not finite), the empty string, true or false, or else the text.
Json ctl_value(std::string_view text);

struct CtlTimeouts {
    std::chrono::milliseconds handshake{10000};  // connect and the token's answer
    std::chrono::milliseconds reply{120000};     // the command's reply
};

// The reply time-out: KESTRIX_CTL_TIMEOUT in seconds when set to a positive
// integer, else the default.
CtlTimeouts ctl_timeouts_from_environment();

// Runs the client; what it prints goes to `out` (standard output) and `err`
// (standard error). The token is --token, else KESTRIX_TOKEN, else empty.
int ctl_client(const std::vector<std::string>& args, std::string& out, std::string& err,
               const CtlTimeouts& timeouts);

// The same, printing to the process's standard output and error.
int ctl_main(const std::vector<std::string>& args);

}  // namespace kestrix
