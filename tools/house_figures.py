#!/usr/bin/env python3
"""Prints figures about the shape of the code in app/ and host/: includes between features
(edges, pairs, features caught in cycles), files over 400 lines, functions over 80 lines,
registry lookups outside app/di, and sleeps on real time in tests.

    python3 tools/house_figures.py [--list]

--list prints the offending files, functions and edges too."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = "--list" in sys.argv


def tracked(*patterns):
    out = subprocess.run(["git", "ls-files", "--", *patterns], cwd=ROOT, capture_output=True, text=True, check=True)
    return [line for line in out.stdout.splitlines() if line]


def strip_literals(text):
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: '""' if m.group(0).startswith(('"', "R")) else "\n" * m.group(0).count("\n"), text)


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402

sources = tracked("app/*.cpp", "app/*.h", "host/*.cpp", "host/*.h")
edges = include_layers.feature_edges(sources)
cycles = include_layers.cycles(edges)

long_files = []
for path in sources:
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().count("\n")
    if lines > 400:
        long_files.append((lines, path))

# Functions: a definition's body starts with a '{' that closes a parameter list (optionally
# followed by qualifiers, an initialiser list or a trailing return type) at namespace or class
# level; lambdas count towards the function they are in.
long_functions = []
header = re.compile(r"\)\s*(const|override|final|noexcept|mutable|->[^{;]*|:[^;{]*(\{[^{}]*\}[^;{]*)*|\s)*$")
for path in sources:
    if not path.endswith(".cpp"):
        continue
    code = strip_literals(open(os.path.join(ROOT, path), encoding="utf-8").read())
    depth_kinds = []  # 'f' for a function body, 'o' for anything else (namespace, class, block)
    start_line = 0
    name = ""
    line = 1
    last = 0
    for i, ch in enumerate(code):
        if ch == "\n":
            line += 1
        elif ch == "{":
            inside_function = "f" in depth_kinds
            before = code[last:i]
            if not inside_function and header.search(before) and not re.search(r"\b(namespace|class|struct|enum)\b[^;]*$", before):
                depth_kinds.append("f")
                start_line = line
                match = re.search(r"([A-Za-z_][A-Za-z0-9_:~<>]*)\s*\([^;]*$", before)
                name = match.group(1) if match else "?"
            else:
                depth_kinds.append("o")
            last = i + 1
        elif ch == "}":
            kind = depth_kinds.pop() if depth_kinds else "o"
            if kind == "f" and "f" not in depth_kinds:
                length = line - start_line + 1
                if length > 80:
                    long_functions.append((length, f"{path}:{start_line} {name}"))
            last = i + 1
        elif ch == ";":
            last = i + 1

lookups = []
for path in sources:
    if path.startswith("app/di/"):
        continue
    for number, text in enumerate(open(os.path.join(ROOT, path), encoding="utf-8"), 1):
        if "isRegistered" in text:
            lookups.append(f"{path}:{number}")

waits = []
for path in tracked("tests/*.cpp", "tests/*.h"):
    for number, text in enumerate(open(os.path.join(ROOT, path), encoding="utf-8"), 1):
        if re.search(r"\bqWait\s*\(", text):
            waits.append(f"{path}:{number}")

pairs = {tuple(sorted(k)) for k in edges}
print(f"features in include cycles:   {sum(len(c) for c in cycles)} ({'; '.join(' '.join(c) for c in cycles) or 'none'})")
print(f"cross-feature include edges:  {sum(len(v) for v in edges.values())} between {len(pairs)} pairs of features")
print(f"files over 400 lines:         {len(long_files)}")
print(f"functions over 80 lines:      {len(long_functions)}")
print(f"isRegistered outside app/di:  {len(lookups)}")
print(f"qWait in tests:               {len(waits)}")
if LIST:
    print("\nedges:")
    for (a, b), where in sorted(edges.items()):
        print(f"  {a} -> {b}: {len(where)}")
        for w in where:
            print(f"      {w}")
    print("\nfiles over 400 lines:")
    for lines, path in sorted(long_files, reverse=True):
        print(f"  {lines:5d} {path}")
    print("\nfunctions over 80 lines:")
    for length, where in sorted(long_functions, reverse=True):
        print(f"  {length:5d} {where}")
    print("\nisRegistered outside app/di:")
    print("\n".join(f"  {w}" for w in lookups))
