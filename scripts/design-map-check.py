#!/usr/bin/env python3
"""Checks docs/DESIGN.md's class-to-file map against the source tree: every
file the map names exists in its folder, and every source file of the
product folders is named (a .cpp is named through its header too).
    scripts/design-map-check.py
Exits 1 and lists what differs."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["protocol", "common", "platform/serial", "platform/widgets", "plan", "exchange", "records",
           "link", "ui", "ctl", "app", "tools"]
SOURCE = {".h", ".cpp"}


def map_section(text):
    start = text.index("## Class-to-file map")
    end = text.find("\n## ", start + 1)
    return text[start:] if end < 0 else text[start:end]


def named_files(section):
    """{folder: set of file names} from the map's folder headings and tables."""
    named = {}
    folder = None
    for line in section.splitlines():
        heading = re.match(r"`([a-z/]+)/`", line)
        if heading:
            folder = heading.group(1)
            named.setdefault(folder, set())
        if folder is None:
            continue
        # A table names files in its second column; a line of prose anywhere.
        cells = line.split("|") if line.startswith("|") else ["", "", line]
        if len(cells) < 3:
            continue
        for token in re.findall(r"`([^`]+)`", cells[2]):
            for name in expand(token):
                named[folder].add(name)
    return named


def expand(token):
    """`NetworkPort.h/.cpp` is two files; `Foo.h` one; anything else none."""
    match = re.fullmatch(r"([\w/]+?)((?:\.(?:h|cpp|ui))(?:/\.(?:h|cpp|ui))*)", token)
    if not match:
        return []
    stem, exts = match.groups()
    return [stem + "." + ext for ext in re.findall(r"\.(h|cpp|ui)", exts)]


def find(folder, name):
    base = ROOT / folder
    for candidate in (base / name, base / "include" / name):
        if candidate.is_file():
            return True
    return any(p.is_file() for p in base.rglob(name))


def main():
    section = map_section((ROOT / "docs/DESIGN.md").read_text(encoding="utf-8"))
    named = named_files(section)
    problems = []
    for folder, names in sorted(named.items()):
        for name in sorted(names):
            if not find(folder, name):
                problems.append(f"docs/DESIGN.md names {folder}/{name}, which does not exist")
    for folder in FOLDERS:
        names = named.get(folder, set())
        basenames = {pathlib.PurePath(n).name for n in names}
        stems = {pathlib.PurePath(n).stem for n in names}
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in SOURCE or not path.is_file():
                continue
            if path.name in basenames or (path.suffix == ".cpp" and path.stem in stems):
                continue
            problems.append(f"{path.relative_to(ROOT)} is not in docs/DESIGN.md's class-to-file map")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"design-map-check: {len(problems)} difference(s); update the map in docs/DESIGN.md",
              file=sys.stderr)
        return 1
    print(f"design-map-check: the map names {sum(len(n) for n in named.values())} files, all present, "
          "and every source file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
