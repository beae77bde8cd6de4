/*
 * Picks single facts out of the argument list and the environment. The functions keep no state and
 * can be called in any order; a missing or unusable value comes back as nullopt, so the caller
 * decides whether that is an error.
 */
#include "app/args.h"

#include <algorithm>
#include <cstdlib>

namespace kestrix {

std::optional<std::uint16_t> parse_port_value(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after every digit, so value is at most 65535 before the next step and 655359
        // after it, well inside 32 bits however long the text is.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool has_option(const std::vector<std::string>& args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view option) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

std::vector<std::string> file_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool is_value = false;
    for (const std::string& a : args) {
        if (is_value) {
            is_value = false;
            continue;
        }
        // The word after one of these options is skipped whatever it looks like, as option_value
        // would take it: "--token --x a" leaves only "a".
        if (a == "--token" || a == "--control-socket" || a == "--control-port") {
            is_value = true;
            continue;
        }
        if (a.size() >= 2 && a.starts_with("--")) continue;
        files.push_back(a);
    }
    return files;
}

std::optional<std::string> environment_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace kestrix
