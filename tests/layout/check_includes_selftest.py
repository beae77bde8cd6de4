#!/usr/bin/env python3
"""Runs the include check on a small tree with one fault of each kind."""
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import check_includes  # noqa: E402

expected = [
    "core/base/bad.h:1: GUI header imgui.h included in the core",
    "core/base/bad.h:2: GUI header SDL2/SDL.h included in the core",
    "core/base/bad.h:3: app header app/cli.h included in the core",
    "core/base/bad.h:4: core/comm/conn.h included from core/base, which comes before comm",
    "core/control/ok_but_gl.cpp:1: GUI header GL/gl.h included in the core",
    "core/model/table.cpp:1: core/files/xml.h included from core/model, which comes before files",
]
found = list(check_includes.faults(here / "fixture"))
if found != expected:
    print("expected:", *expected, "found:", *found, sep="\n")
    sys.exit(1)
