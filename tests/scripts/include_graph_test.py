#!/usr/bin/env python3
"""scripts/include-graph.py on small trees: what the layer table allows
passes, and each kind of fault fails naming the include."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'include-graph.py')

DOC = """# Architecture

## Layers

| layer | folders | beside | what lives there |
| --- | --- | --- | --- |
| top | `src/app/` | | the app |
| screens | `src/gallery/`, `src/games/` | | screens |
| pieces | `src/widgets/`, `src/core/` | `src/widgets/` -> `src/core/` | pieces |
| engine | `src/engine/` | | the runtime |

## Next section

| layer | folders | beside | what |
| --- | --- | --- | --- |
| ignored | `src/gallery/` | | a table outside the section |
"""


def run(includes, doc=DOC, extra_dirs=()):
    """Runs the script on a tree where includes[(folder, file)] = [included paths]."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, 'src')
        for f in ('app', 'gallery', 'games', 'widgets', 'core', 'engine') + tuple(extra_dirs):
            os.makedirs(os.path.join(src, f))
        for (folder, name), targets in includes.items():
            with open(os.path.join(src, folder, name), 'w') as fh:
                fh.write(''.join(f'#include "{t}"\n' for t in targets))
        with open(os.path.join(d, 'ARCHITECTURE.md'), 'w') as fh:
            fh.write(doc)
        p = subprocess.run([sys.executable, SCRIPT, src, os.path.join(d, 'ARCHITECTURE.md')],
                           capture_output=True, text=True)
        return p.returncode, p.stderr


class IncludeGraph(unittest.TestCase):
    def test_what_the_table_allows_passes(self):
        rc, err = run({('app', 'main.cpp'): ['games/x.h', 'engine/e.h'],
                       ('games', 'g.cpp'): ['widgets/w.h', 'core/c.h', 'engine/e.h'],
                       ('gallery', 'g.cpp'): ['widgets/w.h'],
                       ('widgets', 'w.cpp'): ['core/c.h'],  # beside, allowed
                       ('core', 'c.cpp'): ['engine/e.h', 'core/own.h']})
        self.assertEqual((rc, err), (0, ''))

    def test_each_fault_fails_and_names_the_file(self):
        cases = [
            ('sideways', {('gallery', 'g.cpp'): ['games/scene_kit.h']}, 'sideways include gallery -> games'),
            ('beside the other way', {('core', 'c.cpp'): ['widgets/w.h']}, 'sideways include core -> widgets'),
            ('upward', {('engine', 'e.cpp'): ['core/c.h']}, 'upward include engine -> core'),
            ('upward two rows', {('widgets', 'w.cpp'): ['app/app.h']}, 'upward include widgets -> app'),
        ]
        for name, includes, fault in cases:
            with self.subTest(name):
                rc, err = run(includes)
                self.assertEqual(rc, 1)
                self.assertIn(fault, err)
                self.assertIn(list(includes)[0][1], err)

    def test_a_folder_the_table_does_not_place_fails(self):
        rc, err = run({}, extra_dirs=('tools',))
        self.assertEqual(rc, 1)
        self.assertIn('src/tools/ is in no row', err)

    def test_a_loop_fails_even_where_the_table_would_allow_one_side(self):
        rc, err = run({('widgets', 'w.cpp'): ['core/c.h'], ('core', 'c.cpp'): ['widgets/w.h']})
        self.assertEqual(rc, 1)
        self.assertIn('loop: core <-> widgets', err)

    def test_a_table_without_the_beside_column_is_refused(self):
        doc = DOC.replace('| beside ', '').replace('| --- | --- | --- | --- |', '| --- | --- | --- |')
        rc, err = run({}, doc=doc.replace(" `src/widgets/` -> `src/core/` |", ""))
        self.assertNotEqual(rc, 0)
        self.assertIn("'beside'", err)


if __name__ == '__main__':
    unittest.main()
