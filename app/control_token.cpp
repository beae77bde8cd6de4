/*
 * Takes the control token from the first source that has one, so that a token is generated and
 * shown only as a last resort.
 */
#include "app/control_token.h"

#include <cstdio>

#include "app/args.h"
#include "core/control/control_server.h"

namespace kestrix {

void print_error_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fputs(line.c_str(), stderr);
}

Result<std::string, std::string> control_token(const std::vector<std::string>& args) {
    // An empty value still counts as given and ends the search.
    if (auto given = option_value(args, "--token")) return *given;
    if (auto env = environment_value("KESTRIX_TOKEN")) return *env;
    auto made = make_control_token();
    if (!made) return made;
    print_error_line("control token: " + *made);
    return made;
}

}  // namespace kestrix
