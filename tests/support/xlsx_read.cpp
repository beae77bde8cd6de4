/*
 * Writes a small Python script into a temporary folder, runs it on the given workbook and returns
 * what it printed.
 */
#include "tests/support/xlsx_read.h"

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/tempdir.h"

namespace kestrix::test {

std::string read_xlsx_log(const std::string& path) {
    const std::string script =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(','.join(wb.sheetnames))\n"
        "for row in wb['Log'].iter_rows(values_only=True):\n"
        "    row = list(row)\n"
        "    while row and row[-1] is None: row.pop()\n"
        "    print('|'.join(repr(v) if not isinstance(v, str) else v for v in row))\n";
    TempDir dir;
    const std::string py = dir.file("read.py");
    EXPECT_TRUE(write_file(py, script));
    CommandOutput r = run_command("/usr/bin/python3 " + py + " '" + path + "'");
    // A failed EXPECT does not end the function: the output is returned even then, and the calling
    // test goes on with it.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
}

}  // namespace kestrix::test
