#!/usr/bin/env python3
"""Checks the include directions of the core.

The core has no user interface: nothing under core/ includes a GUI, SDL or
OpenGL header, nor a header of app/. Its folders form a list, base, comm,
settings, model, files, control, and a file includes only headers of its own
folder or of folders before it. The one exception is the poll window model's
use of the XML node type (core/model/pollwin.h includes core/files/xml.h).

Usage: check_includes.py ROOT. Prints one line per fault and exits with 1 when
there is any, else prints nothing and exits with 0.
"""
import pathlib
import re
import sys

LAYERS = ["base", "comm", "settings", "model", "files", "control"]
ALLOWED_UPWARD = {("core/model/pollwin.h", "core/files/xml.h")}
GUI_HEADER = re.compile(r"^(imgui|implot|SDL|GL/|GLES|EGL/|glad|epoxy|X11/|backends/imgui)", re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults(root: pathlib.Path):
    core = root / "core"
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".inc"):
            continue
        rel = path.relative_to(root).as_posix()
        parts = rel.split("/")
        layer = parts[1] if len(parts) > 2 else None
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(2)
            where = f"{rel}:{number}"
            if GUI_HEADER.match(header):
                yield f"{where}: GUI header {header} included in the core"
            elif header.startswith("app/"):
                yield f"{where}: app header {header} included in the core"
            elif header.startswith("core/"):
                target = header.split("/")
                if len(target) < 3 or layer not in LAYERS:
                    continue
                if target[1] not in LAYERS:
                    continue
                if LAYERS.index(target[1]) > LAYERS.index(layer) and (rel, header) not in ALLOWED_UPWARD:
                    yield f"{where}: {header} included from core/{layer}, which comes before {target[1]}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    found = list(faults(pathlib.Path(sys.argv[1])))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
