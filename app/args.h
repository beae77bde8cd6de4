// Reading the program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// A port number: an optional "+" and decimal digits, at most 65535.
std::optional<std::uint16_t> parse_port_value(std::string_view text);

// Whether the option occurs among the arguments.
bool has_option(const std::vector<std::string>& args, std::string_view option);

// The argument right after the option's first occurrence, whatever it looks
// like; nothing when the option is absent or last.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view option);

// The files named on the command line: every argument that does not begin
// with "--" and is not the value of --token, --control-socket or
// --control-port.
std::vector<std::string> file_arguments(const std::vector<std::string>& args);

// The value of an environment variable; nothing when unset or empty.
std::optional<std::string> environment_value(const char* name);

}  // namespace kestrix
