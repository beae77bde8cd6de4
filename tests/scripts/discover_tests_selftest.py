#!/usr/bin/env python3
"""Checks the test lister: CTest names per source file, refusals, and a script CMake reads back.

    discover_tests_selftest.py CMAKE_COMMAND
"""
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "scripts"))
import discover_tests  # noqa: E402

faults = []


def check(what, got, want):
    if got != want:
        faults.append(f"{what}:\n  want {want!r}\n  got  {got!r}")


def listing(*suites):
    return {"testsuites": [{"name": name, "testsuite": tests} for name, tests in suites]}


def t(name, file, **extra):
    return dict(name=name, file=file, line=1, **extra)


# Names as gtest_discover_tests gives them, each under the stem of the file that defines it
# (the path as the compiler saw it, relative or not).
found = discover_tests.tests_of(listing(
    ("Alpha", [t("One", "/src/tests/core/base/a_test.cpp"), t("Two", "../tests/app/b_test.cpp")]),
    ("DISABLED_Beta", [t("Three", "a_test.cpp")]),
    ("Gamma", [t("DISABLED_Four", "a_test.cpp")]),
    ("Inst/P", [t("Val/0", "a_test.cpp", value_param="7"), t("Val/1", "a_test.cpp", value_param="9")]),
    ("Kinds/Q", [t("Named/tcp", "c_test.cpp", value_param="4-byte object <01-00 00-00>")]),
    ("Ty/0", [t("T1", "a_test.cpp", type_param="int")]),
    ("Ty/1", [t("T1", "a_test.cpp", type_param="std::pair<int, char>")]),
))
check("names, filters and disabled marks", found, [
    ("a_test/Alpha.One", "Alpha.One", False),
    ("b_test/Alpha.Two", "Alpha.Two", False),
    ("a_test/Beta.Three", "DISABLED_Beta.Three", True),
    ("a_test/Gamma.Four", "Gamma.DISABLED_Four", True),
    ("a_test/Inst/P.Val/7", "Inst/P.Val/0", False),
    ("a_test/Inst/P.Val/9", "Inst/P.Val/1", False),
    ("c_test/Kinds/Q.Named/tcp  # GetParam() = 4-byte object <01-00 00-00>", "Kinds/Q.Named/tcp", False),
    ("a_test/Ty.T1<int>", "Ty/0.T1", False),
    ("a_test/Ty.T1<std::pair<int, char>>", "Ty/1.T1", False),
])

# Refused: a test outside a *_test.cpp file, and one full name from two files.
for what, bad, want in [
    ("test in a header", listing(("S", [t("T", "tests/support/helpers.h")])), "outside a *_test.cpp file"),
    ("same name twice", listing(("S", [t("T", "a_test.cpp"), t("T", "b_test.cpp")])), "defined twice"),
]:
    try:
        discover_tests.tests_of(bad)
        faults.append(f"{what}: accepted")
    except ValueError as e:
        check(what, want in str(e), True)

# The written script, read by CMake: names with brackets and spaces arrive whole.
names = ["x_test/S.T]", "x_test/S.[=[U]]", "x_test/K/Q.N/a  # GetParam() = <01>"]
script = discover_tests.ctest_script("/bin/prog", [(n, "S.T", i == 1) for i, n in enumerate(names)],
                                     "/work dir", [("TIMEOUT", "300")])
reader = """
function(add_test name)
  message("add ${name}|${ARGN}")
endfunction()
function(set_tests_properties)
  message("props ${ARGV}")
endfunction()
include(${SCRIPT})
"""
with tempfile.TemporaryDirectory() as tmp:
    (pathlib.Path(tmp) / "tests.cmake").write_text(script)
    (pathlib.Path(tmp) / "reader.cmake").write_text(reader)
    run = subprocess.run([sys.argv[1], f"-DSCRIPT={tmp}/tests.cmake", "-P", f"{tmp}/reader.cmake"],
                         capture_output=True, text=True)
read = run.stderr.splitlines()
check("script read back", read, [
    f"add {names[0]}|/bin/prog;--gtest_filter=S.T;--gtest_also_run_disabled_tests",
    f"props {names[0]};PROPERTIES;WORKING_DIRECTORY;/work dir;SKIP_REGULAR_EXPRESSION;\\[  SKIPPED \\];TIMEOUT;300",
    f"add {names[1]}|/bin/prog;--gtest_filter=S.T;--gtest_also_run_disabled_tests",
    f"props {names[1]};PROPERTIES;DISABLED;TRUE",
    f"props {names[1]};PROPERTIES;WORKING_DIRECTORY;/work dir;SKIP_REGULAR_EXPRESSION;\\[  SKIPPED \\];TIMEOUT;300",
    f"add {names[2]}|/bin/prog;--gtest_filter=S.T;--gtest_also_run_disabled_tests",
    f"props {names[2]};PROPERTIES;WORKING_DIRECTORY;/work dir;SKIP_REGULAR_EXPRESSION;\\[  SKIPPED \\];TIMEOUT;300",
])

# The tests of a file given processors, and only those, hold that many slots and start first.
busy = discover_tests.ctest_script("/bin/prog", [("a_test/S.T", "S.T", False), ("b_test/S.U", "S.U", False)],
                                   "/w", [], {"a_test": "3"})
check("file with processors", [("PROCESSORS [[3]]" in line, "COST [[1000]]" in line)
                               for line in busy.splitlines() if "PROPERTIES" in line], [(True, True), (False, False)])

if faults:
    print(*faults, sep="\n")
    sys.exit(1)
