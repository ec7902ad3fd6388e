#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the quoted includes of src/ and server/: no cycle between units (a header and its
# source count as one unit), and in src/ every include points down, windows -> session ->
# platform -> core. With --floors it also draws each tree as floors, a unit one floor above the
# highest unit it includes. Exits 1 when a check fails.
import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
TREES = ['src', 'server']
# The windows library: the two windows, their list model and the program entry.
WINDOWS = re.compile(r'src/(UNotification\w*|USw|TListItems|Tandril)$')


def read_sources():
    files = {}
    for tree in TREES:
        for folder, _, names in os.walk(os.path.join(ROOT, tree)):
            for name in names:
                if name.endswith(('.h', '.cpp')):
                    path = os.path.relpath(os.path.join(folder, name), ROOT)
                    with open(os.path.join(ROOT, path), errors='replace') as f:
                        files[path] = f.read()
    return files


def unit(path):
    return os.path.splitext(path)[0]


def layer(u):
    """3 windows, 2 session, 1 platform, 0 core; None outside src/."""
    if not u.startswith('src/'):
        return None
    if WINDOWS.match(u):
        return 3
    if u.startswith('src/session/'):
        return 2
    if u.startswith('src/platform/'):
        return 1
    return 0


def include_edges(files):
    edges = collections.defaultdict(set)
    for path, text in files.items():
        for written in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
            # The including file's folder first, then the include folders of the targets.
            for base in (os.path.dirname(path), 'src', 'server'):
                target = os.path.normpath(os.path.join(base, written))
                if target in files:
                    if unit(target) != unit(path):
                        edges[unit(path)].add(unit(target))
                    break
    return edges


def cycles(units, edges):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(units):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def draw_floors(units, edges, loops):
    group = {u: '{' + ' <-> '.join(c) + '}' for c in loops for u in c}
    node = lambda u: group.get(u, u)
    graph = collections.defaultdict(set)
    for a, targets in edges.items():
        for b in targets:
            if node(a) != node(b):
                graph[node(a)].add(node(b))
    floors = {}

    def floor(n):
        if n not in floors:
            floors[n] = 1 + max((floor(m) for m in graph.get(n, ())), default=0)
        return floors[n]

    for tree in TREES:
        by_floor = collections.defaultdict(set)
        for u in units:
            if u.startswith(tree + '/'):
                by_floor[floor(node(u))].add(node(u).replace(tree + '/', ''))
        print(f'{tree}/, top floor first:')
        for f in sorted(by_floor, reverse=True):
            print(f'  {f}: ' + ', '.join(sorted(by_floor[f])))


def main():
    files = read_sources()
    units = {unit(p) for p in files}
    edges = include_edges(files)
    loops = cycles(units, edges)
    upward = sorted((a, b) for a, targets in edges.items() for b in targets
                    if layer(a) is not None and layer(b) is not None and layer(b) > layer(a))
    if '--floors' in sys.argv[1:]:
        draw_floors(units, edges, loops)
    for loop in loops:
        print('include cycle: ' + ' -> '.join(loop))
    for a, b in upward:
        print(f'include points up: {a} -> {b}')
    arrows = sum(len(t) for t in edges.values())
    print(f'{len(units)} units, {arrows} includes between them: '
          f'{len(loops)} cycle(s), {len(upward)} include(s) pointing up')
    return 1 if loops or upward else 0


if __name__ == '__main__':
    sys.exit(main())
