#!/usr/bin/env python3
"""Checks that every source and header of the programs, plug-ins and libraries compiles on
its own.

A build that batches sources (CMAKE_UNITY_BUILD) compiles each source after the others of
its batch, so a source that does not include what it uses still compiles there, and fails
for anyone who builds one source at a time. A source the build compiled on its own (its
object is there) is proven by that build, and so is the first source of each batch, which
nothing precedes (with the caveat of headers that open a source, below: 130 of the 412
batched sources); the others, and any the build has not compiled, are compiled here alone
(syntax only) with the options of the batch file that includes them, or their own.

A header that is the first include of a source compiles alone when that source does (316 of
386 headers open a source of their own folder or another). Each other header is compiled
(syntax only) as the only include of an otherwise empty source, with the compile command of a
source that includes it (one of its own folder first), or else of one whose include folders
reach it, taken from the build's compile_commands.json. A header that compiles only after
something else was included fails here, as it would in the first source that includes it
first. (Being the first include of a source proves a little less than that: a template the
header uses is instantiated at the end of the source, after everything the source includes
later. A header probe costs about as much as a source.)

clang's syntax-only pass does the work (about half of GCC's time); a result is kept, keyed
by the compiler, its options and the text of the file and of every file of the tree and of
the build (generated headers) it includes, so an unchanged file is not compiled again.

Usage: tools/check-headers.py BUILD_FOLDER
Exit code 0 when every source and header compiles alone, 1 otherwise (each failure is
printed with the compiler's first lines).
"""

import concurrent.futures
import functools
import hashlib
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
SOURCE_SUFFIXES = (".c", ".cpp")
# A batch file of a unity build, and the sources it includes (CMake names them by full path).
UNITY_RE = re.compile(r"[/\\]Unity[/\\]unity_[0-9]+_(cxx|c)\.(cxx|c)$")
UNITY_INCLUDE_RE = re.compile(r'^#include "([^"]+)"', re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
# Options of a compile command that name its output or its dependency file.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROP_ALONE = {"-c", "-MD", "-MMD"}


def tracked_files(root, suffixes):
    out = subprocess.run(["git", "ls-files", "--", *FOLDERS], cwd=root, capture_output=True,
                         text=True, check=True).stdout
    return sorted(os.path.join(root, p) for p in out.splitlines() if p.endswith(suffixes))


def load_commands(build, root, batches):
    """Each source of the shipped code with its compile folder, its command and whether it is
    still to be compiled alone (True in `batches`): the build compiled it after others of a
    batch, or has no object of it. A source that a batch file includes gets the batch's
    command, with the batch file replaced by it."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        file = os.path.normpath(os.path.join(e["directory"], e["file"]))
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        batched = bool(UNITY_RE.search(file))
        # The source compiled first: in a batch file, the first include when only comments
        # come before it.
        first = 0
        if batched:
            text = read_source(file)
            sources = [os.path.normpath(p) for p in UNITY_INCLUDE_RE.findall(text)]
            opening = UNITY_INCLUDE_RE.search(text)
            if not opening or re.sub(r"/\*.*?\*/|//[^\n]*", "", text[:opening.start()], flags=re.S).strip():
                first = -1
        else:
            sources = [file]
        compiled = os.path.isfile(object_file(e["directory"], args))
        for i, src in enumerate(sources):
            if os.path.relpath(src, root).split(os.sep)[0] not in FOLDERS:
                continue
            own = [src if os.path.normpath(os.path.join(e["directory"], a)) == file else a for a in args]
            commands[src] = (e["directory"], own)
            batches[src] = i != first or not compiled
    return commands


def object_file(directory, args):
    """The object a compile command writes ("" when it names none)."""
    for i, a in enumerate(args[:-1]):
        if a == "-o":
            return os.path.join(directory, args[i + 1])
    return ""


@functools.lru_cache(maxsize=None)
def read_source(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""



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
    # A header that only other headers include: a source whose include folders reach it,
    # of its own top-level folder first.
    top = os.path.relpath(header, ROOT).split(os.sep)[0]
    reaching = [src for src in sorted(commands)
                if any(header.startswith(d + os.sep) for d in include_dirs(*commands[src]))]
    for src in reaching:
        if os.path.relpath(src, ROOT).split(os.sep)[0] == top:
            return src
    return reaching[0] if reaching else None


def first_includes(commands, headers):
    """The tracked header each source includes first, as header -> those sources."""
    opened = {}
    for src, (directory, args) in sorted(commands.items()):
        first = INCLUDE_RE.search(read_source(src))
        if first:
            h = resolve(first.group(1), src, include_dirs(directory, args), headers)
            if h:
                opened.setdefault(h, []).append(src)
    return opened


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
    for i, a in enumerate(args):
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
    for a in args:
        if skip:
            skip = False
            continue
        if a in DROP_WITH_VALUE:
            skip = True
            continue
        if a in DROP_ALONE or os.path.normpath(a) == src:
            continue
        cmd.append(a)
    # The compiler launcher (ccache) does not cache a syntax-only run.
    while cmd and os.path.basename(cmd[0]) == "ccache":
        cmd.pop(0)
    c = src.endswith(".c")
    cmd[0] = "clang" if c else "clang++"
    # The build's own compiler may take options clang does not know: they only warn.
    return cmd + ["-Wno-unknown-warning-option", "-w", "-fsyntax-only", "-x", "c" if c else "c++", probe]


def generated(include, src, dirs, build):
    """The file of the build (a header made from a form, a moc file) an include of `src`
    names, or None."""
    for base in [os.path.dirname(src)] + dirs:
        p = os.path.normpath(os.path.join(base, include))
        if p.startswith(build + os.sep) and os.path.isfile(p):
            return p
    return None


@functools.lru_cache(maxsize=None)
def direct_includes(path, dirs, build):
    """The files of the tree and of the build that `path` includes itself."""
    found = []
    for inc in INCLUDE_RE.findall(read_source(path)):
        r = resolve(inc, path, list(dirs), HEADER_SET) or generated(inc, path, list(dirs), build)
        if r:
            found.append(r)
    return tuple(found)


def tree_closure(first, dirs, build):
    """The file and every header of the tree and of the build it includes, directly or not."""
    seen = set()
    todo = [first]
    while todo:
        h = todo.pop()
        if h in seen:
            continue
        seen.add(h)
        todo.extend(r for r in direct_includes(h, tuple(dirs), build) if r not in seen)
    return sorted(seen)


def result_key(first, cmd, directory, dirs, build, compiler_id):
    h = hashlib.sha256()
    h.update(compiler_id.encode())
    # The command names the checkout's folders: keyed relative to them, so a fresh clone
    # finds the results of another. The last argument is the file compiled.
    for a in cmd[:-1]:
        h.update(a.replace(ROOT, "<root>").replace(directory, "<build>").encode() + b"\0")
    for f in tree_closure(first, dirs, build):
        h.update(os.path.relpath(f, ROOT).encode() + b"\0")
        h.update(read_source(f).encode("utf-8", "replace") + b"\0")
    return h.hexdigest()


def job_command(path, src, directory, args, tmp):
    """The syntax-only command that compiles `path` alone with the options of `src`: a
    source itself, a header as the only include of an empty source (written into `tmp`)."""
    absargs = [os.path.normpath(os.path.join(directory, a)) if a.endswith(os.path.basename(src)) else a
               for a in args]
    if path == src:
        probe = src
    else:
        probe = os.path.join(tmp, re.sub(r"[^A-Za-z0-9]", "_", path) + (".c" if src.endswith(".c") else ".cpp"))
        with open(probe, "w", encoding="utf-8") as f:
            f.write('#include "%s"\n' % path)
    return syntax_command(absargs, src, probe)


def compile_alone(path, src, directory, cmd, cache, key):
    r = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
    if r.returncode == 0:
        open(os.path.join(cache, key), "w").close()
    return path, src, r.returncode, r.stderr


def compiler_identity():
    """What the results depend on beyond the tree: clang, and the installed packages (their
    headers: Qt, FFmpeg, the standard library)."""
    version = subprocess.run(["clang++", "--version"], capture_output=True, text=True).stdout
    try:
        packages = str(os.stat("/var/lib/dpkg/status").st_mtime_ns)
    except OSError:
        packages = ""
    return version + packages


# The tracked headers (filled by main).
HEADER_SET = set()
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def main():
    if len(sys.argv) != 2:
        print("usage: tools/check-headers.py BUILD_FOLDER", file=sys.stderr)
        return 2
    root = ROOT
    build = os.path.abspath(sys.argv[1])
    headers = tracked_files(root, HEADER_SUFFIXES)
    sources = tracked_files(root, SOURCE_SUFFIXES)
    header_set = set(headers)
    HEADER_SET.update(header_set)
    batches = {}
    commands = load_commands(build, root, batches)
    if not commands:
        print("check-headers: %s/compile_commands.json names no source of the programs" % build,
              file=sys.stderr)
        return 1
    included_by = {}
    for src, (directory, args) in sorted(commands.items()):
        dirs = include_dirs(directory, args)
        for inc in INCLUDE_RE.findall(read_source(src)):
            h = resolve(inc, src, dirs, header_set)
            if h:
                included_by.setdefault(h, []).append(src)

    # Each source the build batched, with its own command; each header with the command of a
    # source. A source the build compiled alone needs nothing more.
    jobs = []
    unused = []
    alone = 0
    for s in sources:
        if s not in commands:
            unused.append(s)
        elif batches[s]:
            jobs.append((s, s))
        else:
            alone += 1
    # A header that some source includes first compiles alone when that source does (here
    # or in the build).
    firsts = first_includes(commands, header_set)
    opened = 0
    for h in headers:
        if h in firsts:
            opened += 1
            continue
        src = pick_command(h, commands, included_by)
        if src is None:
            unused.append(h)
            continue
        jobs.append((h, src))
    failed = []
    # Results are kept beside the compiler cache when there is one, else in the build folder.
    cache = os.path.join(os.environ.get("CCACHE_DIR") or build, "kx-headers-alone")
    os.makedirs(cache, exist_ok=True)
    compiler_id = compiler_identity()
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        # The keys are worked out here, one at a time (Python's own work gains nothing from
        # threads); only the files whose result is not kept are compiled, side by side.
        futures = []
        for path, src in jobs:
            directory, args = commands[src]
            cmd = job_command(path, src, directory, args, tmp)
            key = result_key(path, cmd, directory, include_dirs(directory, args), build, compiler_id)
            if not os.path.exists(os.path.join(cache, key)):
                futures.append(pool.submit(compile_alone, path, src, directory, cmd, cache, key))
        for fut in concurrent.futures.as_completed(futures):
            path, src, rc, err = fut.result()
            if rc != 0:
                failed.append((path, src, err))
    for path, src, err in sorted(failed):
        if path == src:
            print("%s does not compile on its own:" % os.path.relpath(path, root))
        else:
            print("%s does not compile on its own (with the options of %s):" %
                  (os.path.relpath(path, root), os.path.relpath(src, root)))
        lines = [l for l in err.splitlines() if l.strip()]
        for l in lines[:12]:
            print("    " + l)
    for f in unused:
        print("%s: no compile command of the build reaches it" % os.path.relpath(f, root))
    print("%d of %d sources and headers compile on their own (%d sources compiled alone or first in a batch by the build,"
          " %d headers as the first include of a source)"
          % (alone + opened + len(jobs) - len(failed), len(sources) + len(headers), alone, opened))
    return 1 if failed or unused else 0


if __name__ == "__main__":
    sys.exit(main())
