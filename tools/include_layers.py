#!/usr/bin/env python3
"""The include rule of app/ and host/, and the graph of includes between features.

Layers, lowest first: core <- features <- screens <- di, main <- host. A file includes only
from its own layer or those below it. A feature includes another feature only through the
headers at the top of that feature's folder (its subfolders, such as transcription/engine or
hotkey/platform, are its own, open only to di, main and the host, which wire them), and the
includes between features form no cycle.

    python3 tools/include_layers.py      prints each offence and fails when there is one
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYERS = {"core": 0, "features": 1, "screens": 2, "di": 3, "main": 3, "host": 4}
WIRING = {"di", "main", "host"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources():
    out = subprocess.run(["git", "ls-files", "--", "app/*.cpp", "app/*.h", "host/*.cpp", "host/*.h"],
                         cwd=ROOT, capture_output=True, text=True, check=True)
    return [line for line in out.stdout.splitlines() if line]


def module(path):
    """('features', 'dictation') for app/features/dictation/x.h, ('core', None), ('host', None)."""
    parts = path.split("/")
    if parts[0] == "host":
        return "host", None
    if parts[0] == "app" and len(parts) > 2:
        return parts[1], parts[2] if parts[1] == "features" and len(parts) > 3 else None
    return None, None


def includes(path):
    """The repository paths of the project's headers this file includes."""
    folder = os.path.dirname(path)
    found = []
    for name in INCLUDE.findall(open(os.path.join(ROOT, path), encoding="utf-8").read()):
        for candidate in (os.path.join(folder, name), "app/" + name, "host/" + name):
            candidate = os.path.normpath(candidate)
            if os.path.exists(os.path.join(ROOT, candidate)):
                found.append(candidate)
                break
    return found


def feature_edges(files=None):
    """{(feature, other feature): [\"file -> header\", ...]} over the includes between features."""
    edges = {}
    for path in files or sources():
        layer, feature = module(path)
        if layer != "features":
            continue
        for header in includes(path):
            other_layer, other = module(header)
            if other_layer == "features" and other != feature:
                edges.setdefault((feature, other), []).append(f"{path} -> {header}")
    return edges


def cycles(edges):
    """The groups of features that include each other in a cycle (Tarjan's components)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph[node]):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def offences():
    found = []
    files = sources()
    for path in files:
        layer, feature = module(path)
        if layer not in LAYERS:
            continue
        for header in includes(path):
            other_layer, other = module(header)
            if other_layer not in LAYERS:
                continue
            if LAYERS[other_layer] > LAYERS[layer]:
                found.append(f"{path}: {layer} may not include {other_layer} ({header})")
            elif other_layer == "features" and other != feature and layer not in WIRING \
                    and len(header.split("/")) > 4:
                found.append(f"{path}: {header} is internal to the feature {other}")
    edges = feature_edges(files)
    for group in cycles(edges):
        members = set(group)
        links = [w for (a, b), where in sorted(edges.items()) if a in members and b in members for w in where]
        found.append("features that include each other in a cycle: " + " ".join(group) + "\n    "
                     + "\n    ".join(links))
    return found


if __name__ == "__main__":
    problems = offences()
    if problems:
        print(f"include rule: {len(problems)} offences (tools/include_layers.py says what the rule is):")
        print("\n".join("  " + p for p in problems))
        sys.exit(1)
