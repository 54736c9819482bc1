#!/usr/bin/env python3
"""Fails when an #include between the project's rooms runs against the layer order.

Each room may include its own headers and those of the rooms below it; never a room
above it nor a sibling beside it. The stand-ins under a room's testing/ folder are for
tests and benchmarks only: the programs' code includes none of them. The table is the
house plan of docs/architecture.md; the build runs this script (target
trovane_layer_check), so a wrong-way include fails the build.
"""
import argparse
import pathlib
import re
import sys

BELOW_CORE = {"platform", "protocol", "engine", "l10n"}
BELOW_FEATURES = BELOW_CORE | {"core"}
BELOW_APP = BELOW_FEATURES | {"discovery", "media", "received", "sync"}

# room -> the rooms it may include (besides itself)
ALLOWED = {
    "platform": set(),
    "l10n": {"platform"},
    "protocol": set(),
    "engine": {"platform", "protocol"},
    "core": BELOW_CORE,
    "discovery": BELOW_FEATURES,
    "media": BELOW_FEATURES,
    "received": BELOW_FEATURES | {"discovery", "media"},
    "sync": BELOW_FEATURES | {"discovery", "media", "received"},
    "app": BELOW_APP,
    "host": BELOW_APP | {"app"},
    "cli": BELOW_APP | {"app"},
}

# Program code that includes a stand-in on purpose. The window's demonstration radios
# (TROVANE_DEMO_BLUETOOTH=1, for screenshots on machines without an adapter) are the
# fake radios of the tests, heard by a person instead of a test.
TESTING_INCLUDES_ALLOWED = {"host/demo_bluetooth.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]*)"')


def wrong_includes(root: pathlib.Path) -> list[str]:
    wrong = []
    for room, allowed in ALLOWED.items():
        for path in sorted((root / room).rglob("*")):
            if path.suffix not in {".h", ".cpp"}:
                continue
            relative = path.relative_to(root).as_posix()
            in_testing = "/testing/" in relative
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in ALLOWED:
                    continue
                target_room, target_path = match.groups()
                if target_room != room and target_room not in allowed:
                    wrong.append(f"{relative}:{number}: {room} includes {target_room}")
                elif ("testing/" in target_path and not in_testing
                      and relative not in TESTING_INCLUDES_ALLOWED):
                    wrong.append(f"{relative}:{number}: program code includes the stand-in "
                                 f"{target_room}/{target_path}")
    return wrong


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quiet", action="store_true", help="print nothing when every include is right")
    arguments = parser.parse_args()
    wrong = wrong_includes(pathlib.Path(__file__).resolve().parent.parent)
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) against the layer order")
    elif not arguments.quiet:
        print("layers: every include runs downwards")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
