#!/usr/bin/env python3
"""Fails on any include of a project header that crosses the layers, naming file and line.

usage: check_includes.py <scope table> <source root>

The table is the build's own, written at configure time: one line per library with its
target, its folder and the targets it uses. A file belongs to the library of the deepest
folder that holds it; it may include the headers of its own library and of every library
that one uses, directly or through another, as the build lets it see them.
"""
import os
import re
import sys

PRODUCT_FOLDERS = ("platform", "base", "config", "audio", "logic", "link", "ui")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    folders, uses = {}, {}
    with open(path) as table:
        for line in table:
            if line.strip():
                target, folder, *deps = line.split()
                folders[target] = folder
                uses[target] = deps
    return folders, uses


def library_of(path, folders):
    holders = [t for t, folder in folders.items() if path.startswith(folder + "/")]
    return max(holders, key=lambda t: len(folders[t]), default=None)


def visible(target, uses):
    seen, todo = set(), [target]
    while todo:
        t = todo.pop()
        if t not in seen:
            seen.add(t)
            todo.extend(uses[t])
    return seen


def header_path(root, including, name):
    # As the compiler looks: beside the including file first, then by the source root.
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(name)


def crossings(root, folders, uses):
    for top in PRODUCT_FOLDERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                own = library_of(path, folders)
                if own is None:
                    yield f"{path}: in no library's folder"
                    continue
                allowed = visible(own, uses)
                with open(os.path.join(root, path), errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = header_path(root, path, match.group(1))
                        theirs = library_of(header, folders)
                        if theirs in allowed:
                            continue
                        if theirs is None and not os.path.isfile(os.path.join(root, header)):
                            continue  # not one of ours
                        used = folders[theirs] if theirs else os.path.dirname(header)
                        yield (f"{path}:{number}: includes {match.group(1)}: "
                               f"{folders[own]} may not use {used}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folders, uses = read_table(sys.argv[1])
    found = list(crossings(sys.argv[2], folders, uses))
    for crossing in found:
        print(crossing)
    if found:
        sys.exit(f"{len(found)} include(s) cross the layers")
    print(f"every include keeps to the layers of {len(folders)} libraries")


if __name__ == "__main__":
    main()
