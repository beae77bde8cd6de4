#!/usr/bin/env python3
"""Lists the tests of one Google Test program for CTest, each named after its source file.

A test program holds the tests of many *_test.cpp files. Each test becomes one CTest test
named "<file stem>/<Suite>.<Test>", so that `ctest -R '^engine_'` selects the tests of
engine_test.cpp whichever program holds them. Names of parameterised and typed tests are
formed as CMake's gtest_discover_tests forms them ("Suite.Test<TypeParam>" and
"Instance/Suite.Test/<param>").

    discover_tests.py PROGRAM CTEST_FILE [--workdir DIR] [--timeout S] [--property NAME VALUE]...
                      [--processors STEM N]...

The tests of a file named with --processors (its stem) keep N of ctest's parallel slots
while they run (PROCESSORS), for a test that keeps several processes busy, and start first
(COST), so that a long one runs beside the others rather than after them.

Runs PROGRAM --gtest_list_tests with a JSON listing (file and line of every test) and writes
CTEST_FILE, a CMake script of add_test/set_tests_properties calls, through a temporary file
and a rename. Fails (exit 1, message on standard error, CTEST_FILE untouched) when the
program cannot be listed, when a test is defined outside a *_test.cpp file, or when two
files define a test of the same full name (one --gtest_filter would run both).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = r"\[  SKIPPED \]"


def ctest_name(stem, suite, test, type_param=None, value_param=None):
    """The CTest name of one test, as gtest_discover_tests with TEST_PREFIX "<stem>/" gives it."""
    # The lines of `--gtest_list_tests` as they would be printed, then CMake's rewriting of them.
    suite_line = suite + "." + (f"  # TypeParam = {type_param}" if type_param is not None else "")
    test_line = test + (f"  # GetParam() = {value_param}" if value_param is not None else "")
    if "#" in suite_line:
        pretty_suite = re.sub(r"/.*", "", suite_line)
        type_suffix = "<" + re.sub(r".*/[0-9]+[ .#]+TypeParam = (.*)", r"\1", suite_line) + ">"
    else:
        pretty_suite = suite
        type_suffix = ""
    pretty_suite = re.sub(r"^DISABLED_", "", pretty_suite)
    if "#" in test_line:
        pretty_test = re.sub(r"/[0-9]+[ #]+GetParam\(\) = ", "/", test_line)
    else:
        pretty_test = re.sub(r" +#.*", "", test_line)
    pretty_test = re.sub(r"^DISABLED_", "", pretty_test)
    return stem + "/" + pretty_suite + "." + pretty_test + type_suffix


def source_stem(path):
    """The stem of a *_test.cpp file, or None for any other file."""
    base = os.path.basename(path)
    return base[: -len(".cpp")] if base.endswith("_test.cpp") else None


def tests_of(listing):
    """(ctest name, gtest filter, disabled) of every test in a JSON listing, or raises ValueError."""
    found = []
    where = {}
    faults = []
    for suite in listing.get("testsuites", []):
        for t in suite.get("testsuite", []):
            full = suite["name"] + "." + t["name"]
            origin = f"{t.get('file', '?')}:{t.get('line', '?')}"
            stem = source_stem(t.get("file", ""))
            if stem is None:
                faults.append(f"{full} ({origin}) is defined outside a *_test.cpp file")
                continue
            if full in where:
                faults.append(f"{full} is defined twice ({where[full]} and {origin}): rename one")
                continue
            where[full] = origin
            name = ctest_name(stem, suite["name"], t["name"], t.get("type_param"), t.get("value_param"))
            disabled = suite["name"].startswith("DISABLED_") or t["name"].startswith("DISABLED_")
            found.append((name, full, disabled))
    if faults:
        raise ValueError("\n".join(faults))
    return found


def bracket(text):
    """A CMake bracket argument holding text as it is."""
    eq = ""
    while (text + f"]{eq}]").find(f"]{eq}]") != len(text):
        eq += "="
    return f"[{eq}[{text}]{eq}]"


# The cost that starts a file's tests ahead of the others (ctest runs the costliest first).
FIRST_COST = "1000"


def ctest_script(program, tests, workdir, properties, processors=None):
    processors = processors or {}
    lines = []
    for name, full, disabled in tests:
        q = bracket(name)
        lines.append(f"add_test({q} {bracket(program)} {bracket('--gtest_filter=' + full)} "
                     "--gtest_also_run_disabled_tests)")
        if disabled:
            lines.append(f"set_tests_properties({q} PROPERTIES DISABLED TRUE)")
        props = [("WORKING_DIRECTORY", workdir), ("SKIP_REGULAR_EXPRESSION", SKIPPED)] + properties
        stem = name.split("/", 1)[0]
        if stem in processors:
            props += [("PROCESSORS", processors[stem]), ("COST", FIRST_COST)]
        lines.append(f"set_tests_properties({q} PROPERTIES "
                     + " ".join(f"{k} {bracket(v)}" for k, v in props) + ")")
    return "\n".join(lines) + "\n"


def list_program(program, workdir, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tests.json")
        run = subprocess.run([program, "--gtest_list_tests", f"--gtest_output=json:{out}"],
                             cwd=workdir, timeout=timeout, capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            raise ValueError(f"listing failed (exit {run.returncode}):\n{run.stdout}{run.stderr}")
        with open(out, encoding="utf-8") as f:
            return json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("ctest_file")
    ap.add_argument("--workdir", default=os.getcwd())
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--property", nargs=2, action="append", default=[], metavar=("NAME", "VALUE"))
    ap.add_argument("--processors", nargs=2, action="append", default=[], metavar=("STEM", "N"))
    a = ap.parse_args()
    program = os.path.abspath(a.program)
    try:
        tests = tests_of(list_program(program, a.workdir, a.timeout))
    except (ValueError, OSError, subprocess.TimeoutExpired) as e:
        print(f"discover_tests: {program}: {e}", file=sys.stderr)
        return 1
    bad = [n for _, n in a.processors if not n.isdigit() or int(n) < 1]
    if bad:
        print(f"discover_tests: --processors wants a count of 1 or more, not {bad[0]!r}", file=sys.stderr)
        return 1
    script = ctest_script(program, tests, a.workdir, [tuple(p) for p in a.property], dict(a.processors))
    folder = os.path.dirname(os.path.abspath(a.ctest_file))
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, encoding="utf-8") as f:
        f.write(script)
    os.replace(f.name, a.ctest_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
