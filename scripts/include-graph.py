#!/usr/bin/env python3
"""Prints which top-level folders of src/ include which (with counts) and
fails when two folders include each other, directly or round a loop."""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
graph = collections.defaultdict(collections.Counter)
for d, _, files in os.walk(root):
    for f in files:
        if not f.endswith(('.h', '.cpp')):
            continue
        path = os.path.join(d, f)
        top = os.path.relpath(path, root).split(os.sep)[0]
        with open(path, encoding='utf-8') as fh:
            for m in re.finditer(r'#include "([a-z_]+)/', fh.read()):
                to = m.group(1)
                if to != top and os.path.isdir(os.path.join(root, to)):
                    graph[top][to] += 1
for a in sorted(graph):
    print(f"{a} -> " + ", ".join(f"{b} ({n})" for b, n in sorted(graph[a].items())))

# A loop is a strongly connected pair or cycle: look for a path back.
def reaches(a, b, seen=()):
    return any(n == b or (n not in seen and reaches(n, b, seen + (n,))) for n in graph.get(a, {}))
loops = sorted({tuple(sorted((a, b))) for a in graph for b in graph[a] if reaches(b, a)})
for a, b in loops:
    print(f"loop: {a} <-> {b}", file=sys.stderr)
sys.exit(1 if loops else 0)
