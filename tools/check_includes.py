#!/usr/bin/env python3
# Holds every #include "dir/..." of src/ and tools/ to the CMake link lists:
# a file may include the headers of its own library, of the libraries that
# its library links, and of those that they link PUBLIC, as far as that goes
# (what CMake hands on as usage requirements). A library's internal/ folder
# is its own. The link lists come from the build's library_links.tsv, which
# cmake/library_links.cmake writes at configure time from the CMakeLists.txt
# files. Prints file:line and the arrow that is missing for each stray
# include; exits 1 when there is one.
# Usage: check_includes.py BUILD_DIR (run from the checkout's top).
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class Target:
    def __init__(self, fields):
        self.name, self.dir, sources, links, public = (fields + [""] * 5)[:5]
        self.sources = [s for s in sources.split(";") if s]
        self.links = [s for s in links.split(";") if s]
        self.public = [s for s in public.split(";") if s]


def read_targets(build_dir):
    with open(os.path.join(build_dir, "library_links.tsv"), encoding="utf-8") as f:
        targets = [Target(line.rstrip("\n").split("\t")) for line in f if line.strip()]
    return {t.name: t for t in targets}


def reachable(target, targets):
    """The targets whose headers target may include: itself, what it links,
    and what those pass on (PUBLIC), transitively."""
    seen = {target.name}
    todo = [name for name in target.links if name in targets]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        todo.extend(n for n in targets[name].public if n in targets)
    return seen


def owner_of_dir(path, by_dir):
    """The target whose directory is the deepest one that holds path."""
    d = os.path.dirname(path)
    while d:
        if d in by_dir:
            return by_dir[d]
        d = os.path.dirname(d)
    return None


def main():
    targets = read_targets(sys.argv[1])
    by_dir = {}
    by_source = {}
    for t in targets.values():
        if t.dir.startswith(("src/", "tools/")):
            by_dir.setdefault(t.dir, t)
        for s in t.sources:
            path = s if os.path.isabs(s) else os.path.normpath(os.path.join(t.dir, s))
            by_source[os.path.relpath(path)] = t
    files = []
    for top in ("src", "tools"):
        for root, _, names in os.walk(top):
            files += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp"))]
    stray = 0
    for path in sorted(files):
        owner = by_source.get(path) or owner_of_dir(path, by_dir)
        if owner is None:
            continue
        allowed = reachable(owner, targets)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue
                header = m.group(1)
                used = owner_of_dir(os.path.join("src", header), by_dir)
                if used is None:
                    print(f'{path}:{number}: #include "{header}": no library of src/ holds it')
                    stray += 1
                elif used.name not in allowed:
                    print(f'{path}:{number}: #include "{header}": {owner.name} -> {used.name} '
                          f'is no arrow of CMake (link {used.name} in {owner.dir or "."}'
                          f'/CMakeLists.txt, or drop the include)')
                    stray += 1
                elif "/internal/" in header and used.name != owner.name:
                    print(f'{path}:{number}: #include "{header}": {used.dir}/internal/ is '
                          f'{used.name}\'s own')
                    stray += 1
    print(f"includes: {len(files)} files, {stray} stray")
    return 1 if stray else 0


if __name__ == "__main__":
    sys.exit(main())
