// Reads back a spreadsheet log with openpyxl (/usr/bin/python3), as a user's
// spreadsheet program would open it.
#pragma once

#include <string>

namespace kestrix::test {

// The sheet names joined by ",", then the sheet "Log" one line per row: cells joined
// by "|", numbers in Python's repr, empty cells as "None" (trailing ones dropped).
// Failures are reported as test failures.
std::string read_xlsx_log(const std::string& path);

}  // namespace kestrix::test
