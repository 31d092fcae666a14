#!/usr/bin/env python3
"""Checks that every project header a file includes belongs to a module its
own module may use: itself or a module reachable through DEPS (for a test
program: through its module and TEST_DEPS). An include that reaches up or
across the module graph fails, naming the file, the header and both modules.

Usage: check_includes.py <module-files dir> <source root>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:zudadu|libs)/[^"]+)"', re.M)


def main():
    files_dir, root = sys.argv[1], os.path.realpath(sys.argv[2])
    deps, test_deps, lib_files, test_files = {}, {}, {}, {}
    with open(os.path.join(files_dir, 'modules.txt')) as f:
        for line in f:
            name, d, t = line.rstrip('\n').split('|')
            deps[name], test_deps[name] = d.split(), t.split()
    for m in deps:
        for kind, table in (('lib', lib_files), ('tests', test_files)):
            path = os.path.join(files_dir, '%s.%s' % (m, kind))
            if os.path.exists(path):
                with open(path) as f:
                    # CMake lists the ".rule" files of custom commands
                    # among a target's sources; they are no source files.
                    table[m] = [os.path.realpath(p) for p in f.read().split('\n')
                                if p and not p.endswith('.rule')]

    def rel(p):
        return os.path.relpath(p, root)

    # Each source and each header beside it belongs to the source's module;
    # other headers of a folder to the module with the most sources there.
    owner = {}
    folder_count = {}
    for m, srcs in lib_files.items():
        for s in srcs:
            if not s.startswith(root + '/'):
                continue
            owner[rel(s)] = m
            owner[os.path.splitext(rel(s))[0] + '.h'] = m
            key = (os.path.dirname(rel(s)), m)
            folder_count[key] = folder_count.get(key, 0) + 1
    folder_owner = {}
    for (folder, m), n in folder_count.items():
        if folder not in folder_owner or n > folder_count[(folder, folder_owner[folder])]:
            folder_owner[folder] = m

    def module_of(path):
        if path in owner:
            return owner[path]
        folder = os.path.dirname(path)
        while folder:
            if folder in folder_owner:
                return folder_owner[folder]
            if os.path.basename(folder) != 'tests':
                break
            folder = os.path.dirname(folder)
        return None

    def closure(starts):
        seen, todo = set(), list(starts)
        while todo:
            m = todo.pop()
            if m in seen:
                continue
            seen.add(m)
            todo.extend(deps.get(m, []))
        return seen

    # The files to check: every library source and header of a module, and
    # every test source (with the headers in its tests folder).
    checks = []
    for m, srcs in lib_files.items():
        allowed = closure([m])
        for s in srcs:
            if s.startswith(root + '/'):
                checks.append((rel(s), m, allowed))
        folders = {os.path.dirname(s) for s in srcs if s.startswith(root + '/')}
        for folder in folders:
            for name in os.listdir(folder):
                r = rel(os.path.join(folder, name))
                if name.endswith('.h') and module_of(r) == m:
                    checks.append((r, m, allowed))
    for m, srcs in test_files.items():
        allowed = closure([m] + test_deps[m])
        for s in srcs:
            if s.startswith(root + '/'):
                checks.append((rel(s), m + '_tests', allowed))

    faults = []
    for path, who, allowed in checks:
        with open(os.path.join(root, path), errors='replace') as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            target = module_of(inc)
            if target is None or target in allowed:
                continue
            faults.append('%s (%s) includes %s of module %s, which %s does not depend on'
                          % (path, who, inc, target, who))
    for line in sorted(set(faults)):
        print(line)
    if faults:
        return 1
    print('%d files checked' % len(checks))
    return 0


if __name__ == '__main__':
    sys.exit(main())
