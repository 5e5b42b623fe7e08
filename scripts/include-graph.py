#!/usr/bin/env python3
"""Prints which top-level folders of src/ include which (with counts) and
checks them against the layer table of ARCHITECTURE.md: a folder includes
its own layer's folders only where the table's "beside" column names them,
and never a layer above its own. Also fails on a loop, and on a folder the
table does not place.

Usage: include-graph.py [SRC_DIR] [ARCHITECTURE.md]"""
import collections
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'src')
doc = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, '..', 'ARCHITECTURE.md')


def read_layers(path):
    """The layer table: {folder: row}, rows counted from the top, and the
    allowed includes beside {(from, to)}."""
    with open(path, encoding='utf-8') as fh:
        text = fh.read()
    m = re.search(r'^## Layers\n(.*?)(?=^## |\Z)', text, re.S | re.M)
    if not m:
        sys.exit(f"{path}: no '## Layers' section")
    rows = [line for line in m.group(1).splitlines() if line.startswith('|')]
    head = [c.strip().lower() for c in rows[0].strip('|').split('|')]
    try:
        col_folders, col_beside = head.index('folders'), head.index('beside')
    except ValueError:
        sys.exit(f"{path}: the layer table needs 'folders' and 'beside' columns, has {head}")
    layer_of, beside = {}, set()
    body = [r for r in rows[1:] if not re.match(r'^\|[\s:|-]+\|$', r)]
    for n, r in enumerate(body):
        cells = [c.strip() for c in r.strip('|').split('|')]
        folders = re.findall(r'`src/([a-z_]+)/`', cells[col_folders])
        if not folders:
            sys.exit(f"{path}: a layer row names no folder: {r}")
        for f in folders:
            layer_of[f] = n
        # "`src/hub/` -> `src/economy/`, `src/promo/`; `src/widgets/` -> `src/core/`"
        for part in cells[col_beside].split(';'):
            names = re.findall(r'`src/([a-z_]+)/`', part)
            for to in names[1:]:
                beside.add((names[0], to))
    for a, b in beside:
        if layer_of.get(a) is None or layer_of.get(a) != layer_of.get(b):
            sys.exit(f"{path}: '{a} -> {b}' in the beside column is not two folders of one layer")
    return layer_of, beside


def read_graph(src):
    """{from: {to: [file, ...]}} for includes between top-level folders."""
    graph = collections.defaultdict(lambda: collections.defaultdict(list))
    for d, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(d, f)
            rel = os.path.relpath(path, src)
            top = rel.split(os.sep)[0]
            if top == rel:
                continue  # a file directly in src/
            with open(path, encoding='utf-8') as fh:
                for m in re.finditer(r'^\s*#\s*include\s+"([a-z_]+)/', fh.read(), re.M):
                    to = m.group(1)
                    if to != top and os.path.isdir(os.path.join(src, to)):
                        graph[top][to].append(rel)
    return graph


layer_of, beside = read_layers(doc)
graph = read_graph(root)
for a in sorted(graph):
    print(f"{a} -> " + ", ".join(f"{b} ({len(fs)})" for b, fs in sorted(graph[a].items())))

faults = []
tops = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
for t in tops:
    if t not in layer_of:
        faults.append(f"src/{t}/ is in no row of the layer table")
for a in sorted(graph):
    for b, files in sorted(graph[a].items()):
        if a not in layer_of or b not in layer_of:
            continue
        where = ", ".join(sorted(set(files))[:3])
        if layer_of[b] < layer_of[a]:
            faults.append(f"upward include {a} -> {b} (a layer above): {where}")
        elif layer_of[b] == layer_of[a] and (a, b) not in beside:
            faults.append(f"sideways include {a} -> {b} (the table does not allow it): {where}")


# A loop is a strongly connected pair or cycle: look for a path back.
def reaches(a, b, seen=()):
    return any(n == b or (n not in seen and reaches(n, b, seen + (n,))) for n in graph.get(a, {}))


for a, b in sorted({tuple(sorted((a, b))) for a in graph for b in graph[a] if reaches(b, a)}):
    faults.append(f"loop: {a} <-> {b}")
for f in faults:
    print(f, file=sys.stderr)
sys.exit(1 if faults else 0)
