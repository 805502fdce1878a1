#!/usr/bin/env python3
"""Checks that every test name of the CMake lists runs its own cases.

Each `kx_gtest(<name> ...)` and `kx_dialog_gtest(<name> ...)` of tests/ must be a ctest
entry "<name>" of the build (see kx_gtest in cmake/KxHelpers.cmake) whose command, asked
to list its cases (--gtest_list_tests, with the entry's own filter and settings), lists at
least one. The names of one group program must share its cases out: no case belongs to two
names, and every case of the program belongs to one.

Usage: tools/check-test-names.py <build folder>
Exit code 0 when every name runs its cases, 1 otherwise (each fault is printed).
"""

import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def names_in_lists():
    """The names of kx_gtest and kx_dialog_gtest in the CMake lists of tests/, in the order
    of the files."""
    names = []
    pattern = re.compile(r"^\s*kx_(?:dialog_)?gtest\(\s*([A-Za-z0-9_]+)", re.MULTILINE)
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "**", "CMakeLists.txt"), recursive=True)):
        with open(path, encoding="utf-8") as f:
            names.extend(pattern.findall(f.read()))
    return names


def entries(build):
    """Name -> the ctest entry as ctest shows it (command and properties)."""
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(out).get("tests", []):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        found[test["name"]] = (test.get("command", []), props)
    return found


def list_cases(command, props):
    """The cases the command runs, as "Suite.Case", or None with the reason."""
    env = dict(os.environ)
    for setting in props.get("ENVIRONMENT", []):
        var, _, value = setting.partition("=")
        env[var] = value
    # The listing shows every case that matches the filter, whatever the sharding.
    env.pop("GTEST_TOTAL_SHARDS", None)
    env.pop("GTEST_SHARD_INDEX", None)
    # Listing runs no case: the leak check at its end (half of a listing's time under the
    # address sanitizer) would only see again what the test runs see.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    try:
        run = subprocess.run(command + ["--gtest_list_tests"], cwd=props.get("WORKING_DIRECTORY"),
                             env=env, capture_output=True, text=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, str(e)
    if run.returncode != 0:
        return None, "listing ended with %d: %s" % (run.returncode, run.stderr.strip()[-500:])
    cases = []
    suite = None
    for line in run.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            cases.append(suite + line.split("#")[0].strip())
    return cases, None


def main():
    if len(sys.argv) != 2:
        print("Usage: tools/check-test-names.py <build folder>")
        return 2
    build = os.path.abspath(sys.argv[1])
    names = names_in_lists()
    found = entries(build)
    faults = []
    jobs = {}
    programs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for name in names:
            if name not in found:
                faults.append("%s: no ctest entry of that name" % name)
                continue
            command, props = found[name]
            if not command:
                faults.append("%s: its entry has no command" % name)
                continue
            jobs[name] = pool.submit(list_cases, command, props)
            # A name's program when the entry filters it: its whole list is compared below.
            filters = [a for a in command[1:] if a.startswith("--gtest_filter=")]
            if filters:
                program = command[0]
                programs.setdefault(program, ([program], props, []))[2].append(name)
        whole = {p: pool.submit(list_cases, c, props) for p, (c, props, _) in programs.items()}
        cases = {}
        for name, job in jobs.items():
            listed, why = job.result()
            if listed is None:
                faults.append("%s: %s" % (name, why))
            elif not listed:
                faults.append("%s: its entry runs no case" % name)
            cases[name] = listed or []
        for program, (_, _, members) in programs.items():
            listed, why = whole[program].result()
            if listed is None:
                faults.append("%s: %s" % (os.path.basename(program), why))
                continue
            owner = {}
            for name in members:
                for case in cases[name]:
                    if case in owner:
                        faults.append("%s: %s runs in %s too" % (name, case, owner[case]))
                    owner[case] = name
            for case in listed:
                if case not in owner:
                    faults.append("%s: %s runs under no name" % (os.path.basename(program), case))
    for fault in faults:
        print(fault)
    print("%d test names, %d with faults" % (len(names), len({f.split(":")[0] for f in faults})))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
