#!/usr/bin/env python3
"""Counts the preprocessor blocks that choose a platform (#if/#ifdef/#ifndef
on __EMSCRIPTEN__, __ANDROID__, X11 and the like) in src/, outside the files
that are a platform's own form (*_web, *_x11: the build picks those), and
prints them by file. Exits 1 when --max N is given and there are more."""
import argparse
import os
import re
import sys

MACROS = (r'__EMSCRIPTEN__|__EMSCRIPTEN_PTHREADS__|__ANDROID__|VELLORA_IOS|__APPLE__|_WIN32|__linux__|'
          r'VE_HAVE_X11|VE_HAVE_XI2|SDL_VIDEO_DRIVER_X11')
OPENING = re.compile(r'^\s*#\s*(if|ifdef|ifndef)\b.*\b(' + MACROS + r')\b')
PLATFORM_FILE = re.compile(r'_(web|x11)\.[a-z]+$')

ap = argparse.ArgumentParser()
ap.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(__file__), '..', 'src'))
ap.add_argument('--max', type=int, default=None)
args = ap.parse_args()

counts = {}
for d, _, files in os.walk(args.root):
    for f in files:
        if not f.endswith(('.h', '.cpp', '.inc', '.mm')) or PLATFORM_FILE.search(f):
            continue
        path = os.path.join(d, f)
        with open(path, encoding='utf-8') as fh:
            n = sum(1 for line in fh if OPENING.match(line))
        if n:
            counts[os.path.relpath(path, args.root)] = n
for path in sorted(counts):
    print(f"{counts[path]:3d} {path}")
total = sum(counts.values())
print(f"{total} platform blocks outside the platforms' own files")
sys.exit(1 if args.max is not None and total > args.max else 0)
