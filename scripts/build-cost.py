#!/usr/bin/env python3
"""Builds the project in a build folder and prints what the build cost.

    python3 scripts/build-cost.py [BUILD_DIR] [--parallel N] [--source DIR] [--log FILE]
                                  [-- extra cmake configure arguments]
    python3 scripts/build-cost.py --compare BEFORE_SOURCE AFTER_SOURCE [--parallel N]

Configures (Ninja, RelWithDebInfo, like scripts/test.sh) and builds everything, then prints
the CPU time of the build (user + sys of every process it started), its wall time, the load
average when it started and ended, the build folder's size, and the ten most expensive steps
from ninja's log. Start from an empty folder to measure a clean build. --parallel sets the
number of build jobs (default: one per core); two builds compared side by side on a shared
machine should each take a share of it. --source builds another checkout than this script's
own; --log sends the build's own output to a file.

--compare builds two checkouts side by side in one run, both started at the same moment with
--parallel jobs each, in a new folder "build-cost" inside each, and prints both reports and
after / before. Give it two clean clones: before, then after.
"""
import os
import re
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


def take_option(args, name, count=1):
    if name not in args:
        return None
    at = args.index(name)
    if len(args) < at + 1 + count:
        sys.exit(f"{name} needs {count} value(s)")
    values = args[at + 1:at + 1 + count]
    del args[at:at + 1 + count]
    return values


def report_figure(report, name):
    found = re.search(rf"^{name}: ([0-9.]+)", report, re.M)
    return float(found.group(1)) if found else None


def compare(before_source, after_source, jobs):
    sides = []
    for label, source in (("before", before_source), ("after", after_source)):
        source = os.path.abspath(source)
        build = os.path.join(source, "build-cost")
        if os.path.exists(build):
            sys.exit(f"{build} exists: a clean build needs a clean clone")
        sides.append((label, source, build))
    print(f"load average before both: {os.getloadavg()[0]:.2f}; {jobs} jobs each", flush=True)
    runs = [(label, build, subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), build, "--source", source, "--parallel",
         str(jobs), "--log", build + ".log"], stdout=subprocess.PIPE, text=True))
        for label, source, build in sides]
    reports = {}
    failed = False
    for label, build, run in runs:
        reports[label] = run.communicate()[0]
        failed = failed or run.returncode != 0
        print(f"== {label}: {os.path.dirname(build)} (build output in {build}.log)")
        print(reports[label], flush=True)
    for name in ("cpu", "wall", "size"):
        before = report_figure(reports["before"], name)
        after = report_figure(reports["after"], name)
        if before and after is not None:
            print(f"after / before, {name}: {100 * after / before:.0f} %")
    return 1 if failed else 0


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        cut = args.index("--")
        args, extra = args[:cut], args[cut + 1:]
    jobs = os.cpu_count()
    parallel = take_option(args, "--parallel")
    if parallel:
        jobs = int(parallel[0])
    compared = take_option(args, "--compare", 2)
    if compared:
        return compare(compared[0], compared[1], jobs)
    source = take_option(args, "--source")
    source = os.path.abspath(source[0]) if source else \
        os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    log = take_option(args, "--log")
    output = open(log[0], "w") if log else None
    build = os.path.abspath(args[0] if args else os.path.join(source, "build"))
    load_before = os.getloadavg()
    start = time.monotonic()
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + extra, check=True,
                   stdout=subprocess.DEVNULL if output is None else output,
                   stderr=None if output is None else output)
    built = subprocess.run(["cmake", "--build", build, "--parallel", str(jobs)],
                           stdout=output, stderr=output)
    if output is not None:
        output.close()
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
