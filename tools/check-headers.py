#!/usr/bin/env python3
"""Checks that every header of the programs, plug-ins and libraries compiles on its own.

Each header is compiled (syntax only) as the first and only include of an otherwise empty
source, with the compile command of a source that includes it (one of its own folder
first), taken from the build's compile_commands.json. A header that compiles only after
something else was included fails here, as it would in the first source that includes it
first. The sources themselves are proven by the build, which compiles the programs and
plug-ins one source at a time (see CMakeLists.txt).

Usage: tools/check-headers.py BUILD_FOLDER
Exit code 0 when every header compiles alone, 1 otherwise (each failure is printed with the
compiler's first lines).
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# The folders of the shipped code (the tests are not shipped).
FOLDERS = ("include", "platform", "engine", "common", "app", "capture", "dialogs", "dsfilters")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
# Options of a compile command that name its output or its dependency file.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROP_ALONE = {"-c", "-MD", "-MMD"}


def tracked_headers(root):
    out = subprocess.run(["git", "ls-files", "--", *FOLDERS], cwd=root, capture_output=True,
                         text=True, check=True).stdout
    return sorted(os.path.join(root, p) for p in out.splitlines() if p.endswith(HEADER_SUFFIXES))


def load_commands(build, root):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        src = os.path.normpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(src, root)
        if rel.split(os.sep)[0] not in FOLDERS:
            continue
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        commands[src] = (e["directory"], args)
    return commands


def includes_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return INCLUDE_RE.findall(f.read())
    except OSError:
        return []


def pick_command(header, commands, included_by):
    """The compile command of a source that includes `header`, one of its own folder first;
    else that of a source of its folder."""
    folder = os.path.dirname(header)
    users = included_by.get(header, [])
    for src in users:
        if os.path.dirname(src) == folder:
            return src
    if users:
        return users[0]
    for src in sorted(commands):
        if os.path.dirname(src) == folder:
            return src
    return None


def resolve(include, src, dirs, headers):
    """The tracked header an include of `src` names, by the folder of `src` and then its
    include folders; None when it names none of them."""
    for base in [os.path.dirname(src)] + dirs:
        p = os.path.normpath(os.path.join(base, include))
        if p in headers:
            return p
        if os.path.islink(p):
            real = os.path.realpath(p)
            if real in headers:
                return real
    return None


def include_dirs(directory, args):
    dirs = []
    it = iter(range(len(args)))
    for i in it:
        a = args[i]
        if a in ("-I", "-isystem", "-iquote") and i + 1 < len(args):
            dirs.append(os.path.normpath(os.path.join(directory, args[i + 1])))
        elif a.startswith("-I"):
            dirs.append(os.path.normpath(os.path.join(directory, a[2:])))
        elif a.startswith("-isystem") and len(a) > len("-isystem"):
            dirs.append(os.path.normpath(os.path.join(directory, a[len("-isystem"):])))
    return dirs


def syntax_command(args, src, probe):
    cmd = []
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a in DROP_WITH_VALUE:
            skip = True
            continue
        if a in DROP_ALONE or os.path.normpath(a) == src:
            continue
        cmd.append(a)
    # The compiler launcher (ccache) does not cache a syntax-only run: call the compiler.
    while cmd and os.path.basename(cmd[0]) == "ccache":
        cmd.pop(0)
    lang = "c" if src.endswith(".c") else "c++"
    return cmd + ["-fsyntax-only", "-x", lang, probe]


def check(header, src, directory, args, tmp):
    probe = os.path.join(tmp, re.sub(r"[^A-Za-z0-9]", "_", header) + (".c" if src.endswith(".c") else ".cpp"))
    with open(probe, "w", encoding="utf-8") as f:
        f.write('#include "%s"\n' % header)
    absargs = [os.path.normpath(os.path.join(directory, a)) if a.endswith(os.path.basename(src)) else a
               for a in args]
    r = subprocess.run(syntax_command(absargs, src, probe), cwd=directory, capture_output=True, text=True)
    return header, src, r.returncode, r.stderr


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(sys.argv[1])
    headers = tracked_headers(root)
    header_set = set(headers)
    commands = load_commands(build, root)
    if not commands:
        print("check-headers: %s/compile_commands.json names no source of the programs" % build,
              file=sys.stderr)
        return 1
    included_by = {}
    for src, (directory, args) in sorted(commands.items()):
        dirs = include_dirs(directory, args)
        for inc in includes_of(src):
            h = resolve(inc, src, dirs, header_set)
            if h:
                included_by.setdefault(h, []).append(src)

    jobs = []
    unused = []
    for h in headers:
        src = pick_command(h, commands, included_by)
        if src is None:
            unused.append(h)
            continue
        jobs.append((h, src))
    failed = []
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [pool.submit(check, h, src, commands[src][0], commands[src][1], tmp) for h, src in jobs]
        for fut in concurrent.futures.as_completed(futures):
            header, src, rc, err = fut.result()
            if rc != 0:
                failed.append((header, src, err))
    for header, src, err in sorted(failed):
        print("%s does not compile on its own (with the options of %s):" %
              (os.path.relpath(header, root), os.path.relpath(src, root)))
        lines = [l for l in err.splitlines() if l.strip()]
        for l in lines[:12]:
            print("    " + l)
    for h in unused:
        print("%s: no source of its folder is compiled, nor includes it; not checked" % os.path.relpath(h, root))
    print("%d of %d headers compile on their own" % (len(jobs) - len(failed), len(headers)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
