// The token of the control server's socket and port forms.
#pragma once

#include <string>
#include <vector>

#include "core/base/result.h"

namespace kestrix {

// --token, else KESTRIX_TOKEN, else a generated one, which alone is printed to standard
// error as "control token: {}" (a token the user gave is never echoed). The error is the
// system's text when no token could be generated.
Result<std::string, std::string> control_token(const std::vector<std::string>& args);

// Writes the text and a line feed to standard error in one write.
void print_error_line(const std::string& text);

}  // namespace kestrix
