#!/usr/bin/env python3
"""Builds the project in a build folder and prints what the build cost.

    python3 scripts/build-cost.py [BUILD_DIR] [--parallel N] [-- extra cmake configure arguments]

Configures (Ninja, RelWithDebInfo, like scripts/test.sh) and builds everything, then prints
the CPU time of the build (user + sys of every process it started), its wall time, the load
average when it started and ended, the build folder's size, and the ten most expensive steps
from ninja's log. Start from an empty folder to measure a clean build. --parallel sets the
number of build jobs (default: one per core); two builds compared side by side on a shared
machine should each take a share of it.
"""
import os
import resource
import subprocess
import sys
import time


def folder_size(path):
    total = 0
    for root, _dirs, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass
    return total


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        cut = args.index("--")
        args, extra = args[:cut], args[cut + 1:]
    jobs = os.cpu_count()
    if "--parallel" in args:
        at = args.index("--parallel")
        jobs = int(args[at + 1])
        del args[at:at + 2]
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args[0] if args else os.path.join(source, "build"))
    load_before = os.getloadavg()
    start = time.monotonic()
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + extra, check=True,
                   stdout=subprocess.DEVNULL)
    built = subprocess.run(["cmake", "--build", build, "--parallel", str(jobs)])
    wall = time.monotonic() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    load_after = os.getloadavg()

    steps = []
    log = os.path.join(build, ".ninja_log")
    if os.path.exists(log):
        seen = {}
        with open(log) as lines:
            for line in lines:
                if line.startswith("#"):
                    continue
                parts = line.rstrip("\n").split("\t")
                if len(parts) >= 5:
                    # A later run of the same output replaces the earlier one.
                    seen[parts[3]] = (int(parts[0]), int(parts[1]), parts[4])
        # A step with several outputs (moc's, for one) has a line for each: count it once.
        runs = {}
        for name, run in seen.items():
            runs.setdefault(run, name)
        steps = sorted(((name, (run[1] - run[0]) / 1000.0) for run, name in runs.items()),
                       key=lambda item: item[1], reverse=True)

    cpu = usage.ru_utime + usage.ru_stime
    if built.returncode != 0:
        print(f"the build FAILED (exit {built.returncode}): the figures cover the part that ran")
    print(f"build folder: {build}")
    print(f"cpu: {cpu / 60:.1f} min (user {usage.ru_utime / 60:.1f} min, sys {usage.ru_stime / 60:.1f} min)")
    print(f"wall: {wall / 60:.1f} min, {jobs} jobs on {os.cpu_count()} cores")
    print(f"load average: {load_before[0]:.2f} at start, {load_after[0]:.2f} at end")
    print(f"size: {folder_size(build) / 1e9:.2f} GB")
    print(f"steps: {len(steps)}, summed {sum(t for _n, t in steps) / 60:.1f} min")
    kinds = {}
    for name, seconds in steps:
        kind = ("moc/autogen" if "autogen" in name or name.endswith(".moc") else
                "link" if not name.endswith(".o") else "compile")
        kinds[kind] = kinds.get(kind, 0.0) + seconds
    for kind, seconds in sorted(kinds.items(), key=lambda item: -item[1]):
        print(f"  {kind}: {seconds / 60:.1f} min")
    print("most expensive steps:")
    for name, seconds in steps[:10]:
        print(f"  {seconds:7.1f} s  {name}")
    return built.returncode


if __name__ == "__main__":
    sys.exit(main())
