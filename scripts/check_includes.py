#!/usr/bin/env python3
"""The include rule: a file may include, in quotes, only headers of the
targets that the target compiling it links, directly or through others (or
of that target itself). Every library gives the repository root to what links
it, so the compiler alone would take any header of the tree; this check reads
each build's targets from CMake's file API and fails on an include from
outside the link closure.

A header belongs to the targets that list it among their sources; one that
none lists belongs to the targets with a source in its own directory. A
header that no target owns (a folder of headers only) is not checked.

Usage: scripts/check_includes.py BUILD_DIR...   (configured build trees)
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# Types whose headers a target gets by linking; an executable or a custom
# target gives none to what depends on it.
LINKABLE = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}


def load_targets(build):
    """name -> (type, [source paths relative to ROOT], [dependency names])"""
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "a").close()
    subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max((f for f in os.listdir(reply) if f.startswith("index-")),
                key=lambda f: os.path.getmtime(os.path.join(reply, f)))
    with open(os.path.join(reply, index)) as stream:
        model_file = json.load(stream)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model_file)) as stream:
        configuration = json.load(stream)["configurations"][0]
    source_root = None
    targets = {}
    ids = {}
    raw = []
    for entry in configuration["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as stream:
            target = json.load(stream)
        ids[target["id"]] = target["name"]
        raw.append(target)
    with open(os.path.join(reply, model_file)) as stream:
        source_root = json.load(stream)["paths"]["source"]
    for target in raw:
        sources = []
        for source in target.get("sources", []):
            path = source["path"]
            if os.path.isabs(path):
                path = os.path.relpath(path, source_root)
            if not path.startswith(".."):
                sources.append(os.path.normpath(path))
        deps = [ids[d["id"]] for d in target.get("dependencies", []) if d["id"] in ids]
        targets[target["name"]] = (target["type"], sources, deps)
    return targets


def owners_of(targets):
    listed = {}
    by_directory = {}
    for name, (_, sources, _) in targets.items():
        for source in sources:
            listed.setdefault(source, set()).add(name)
            by_directory.setdefault(os.path.dirname(source), set()).add(name)

    def owners(header):
        return listed.get(header) or by_directory.get(os.path.dirname(header), set())

    return owners


def closure(targets, name):
    seen = {name}
    stack = [name]
    while stack:
        for dep in targets[stack.pop()][2]:
            if dep not in seen and dep in targets and targets[dep][0] in LINKABLE:
                seen.add(dep)
                stack.append(dep)
    return seen


def resolve(including, included):
    """The repository path of a quoted include: from the root, or else beside the including file."""
    for candidate in (included, os.path.join(os.path.dirname(including), included)):
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(ROOT, path)):
            return path
    return None


def includes_of(path, cache):
    if path not in cache:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as stream:
            cache[path] = INCLUDE.findall(stream.read())
    return cache[path]


def check(build, findings):
    targets = load_targets(build)
    owners = owners_of(targets)
    cache = {}
    for name, (kind, sources, _) in sorted(targets.items()):
        allowed = closure(targets, name)
        seen = set()
        stack = [s for s in sources if not s.endswith((".h", ".hpp"))]
        while stack:
            path = stack.pop()
            if path in seen or not os.path.isfile(os.path.join(ROOT, path)):
                continue
            seen.add(path)
            for included in includes_of(path, cache):
                header = resolve(path, included)
                if header is None:
                    findings.add(f'{path}: "{included}" is not a file of the repository')
                    continue
                owning = owners(header)
                if owning and not owning & allowed:
                    findings.add(f'{path}: includes "{included}" of {", ".join(sorted(owning))}, '
                                 f"which {name} does not link")
                stack.append(header)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    findings = set()
    for build in sys.argv[1:]:
        check(build, findings)
    for line in sorted(findings):
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
