#!/usr/bin/env python3
"""Runs the benchmark programs for `make bench`: every `<Case>/ours` beside
its `<Case>/peer` (see README.md), each side in a process of its own so that
its peak memory can be told apart, repeated and interleaved: for every
repetition the pairs of a program run one after the other, ours then peer,
so that both sides of a pair meet the same load on the machine. A member
without a partner runs the same number of times.

Writes one JSON file per program into the output folder (read by
table.py): the peak memory of the program running nothing, and for each
benchmark its samples (wall-clock and CPU time per iteration in ns, peak
resident memory in KiB, the benchmark's own counters), or the error it
reported.

usage: run.py [--reps N] [--min-time S] [--filter REGEX] --out DIR PROGRAM...
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from table import split_name, UNIT_NS  # noqa: E402


def exact(name):
    """A filter matching the one name (the library's regex dialects agree
    on these escapes)."""
    return "^" + re.sub(r"([.^$|()\[\]{}*+?\\])", r"\\\1", name) + "$"


def list_benchmarks(prog):
    out = subprocess.run([prog, "--benchmark_list_tests=true"], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("%s: cannot list its benchmarks: %s" % (prog, out.stderr.strip()))
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


# Every process runs with the same fixed heap settings, so that whether a
# side touches fresh pages on each iteration depends on its code, not on
# the state glibc's heap was left in: blocks up to 32 MiB come from the
# heap (the threshold no longer moves with what was freed last), and freed
# memory stays with the process. Each benchmark also runs a warm-up pass
# before it is timed (benchmarks with a fixed iteration count, which start
# fresh processes of their own, excepted), so that both sides are timed
# with their heap warm. A fresh page costs some microseconds here: whether
# a run re-faults its memory could otherwise decide a ratio.
HEAP_TUNABLES = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"


def bench_env():
    env = dict(os.environ)
    env["GLIBC_TUNABLES"] = HEAP_TUNABLES
    return env


# A child's peak memory as wait4 reports it starts from the memory of the
# process it was forked from (this Python interpreter), which would hide
# any side that stays below it; GNU time forks from a small process and
# reports its own child's peak.
TIME = "/usr/bin/time"


def measured(cmd, scratch, **kw):
    """Runs cmd under GNU time: (exit status, peak memory in KiB or None)."""
    rss_path = os.path.join(scratch, "maxrss")
    if os.path.exists(rss_path):
        os.unlink(rss_path)
    rc = subprocess.run([TIME, "-f", "%M", "-o", rss_path] + cmd, env=bench_env(),
                        **kw).returncode
    peak = None
    try:
        with open(rss_path) as f:
            lines = f.read().split()
        peak = int(lines[-1]) if lines else None
    except (OSError, ValueError):
        pass
    return rc, peak


def idle_peak(prog, scratch):
    """Peak memory (KiB) of the program starting up and running nothing:
    what every side's figure contains besides its own work."""
    _, peak = measured([prog, "--benchmark_filter=^ no benchmark $"], scratch,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return peak or 0


# The numbers the benchmark library writes for every entry; the others are
# the benchmark's own counters, kept with the sample.
LIBRARY_FIELDS = {"family_index", "per_family_instance_index", "repetitions", "repetition_index",
                  "threads", "iterations", "real_time", "cpu_time", "bytes_per_second",
                  "items_per_second"}


def run_one(prog, name, min_time, scratch):
    """One process running one benchmark: its result entry (or None) with
    the process's peak memory, or an error text."""
    out_path = os.path.join(scratch, "one.json")
    if os.path.exists(out_path):
        os.unlink(out_path)
    cmd = [prog, "--benchmark_filter=" + exact(name),
           "--benchmark_min_time=%g" % min_time,
           "--benchmark_min_warmup_time=%g" % min(min_time, 0.05),
           "--benchmark_out_format=json", "--benchmark_out=" + out_path]
    with open(os.path.join(scratch, "stderr"), "w+") as err:
        rc, peak = measured(cmd, scratch, stdout=subprocess.DEVNULL, stderr=err)
        err.seek(0)
        err_text = err.read().strip()
    if rc != 0:
        return {"error": "exit status %d: %s" % (rc, err_text[-300:]), "fatal": True}
    try:
        with open(out_path) as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        return {"error": "no result: %s" % e}
    runs = [b for b in data.get("benchmarks", []) if b.get("run_type") != "aggregate"]
    if not runs:
        return {"error": "no result (name not matched)"}
    b = runs[0]
    if b.get("error_occurred"):
        return {"error": b.get("error_message", "error")}
    scale = UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
    r = {"real_ns": b["real_time"] * scale, "cpu_ns": b["cpu_time"] * scale, "maxrss_kb": peak}
    counters = {k: v for k, v in b.items()
                if k not in LIBRARY_FIELDS and isinstance(v, (int, float))
                and not isinstance(v, bool)}
    if counters:
        r["counters"] = counters
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--min-time", type=float, default=0.1)
    ap.add_argument("--filter", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("programs", nargs="+")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    failed = []
    only = re.compile(args.filter) if args.filter else None
    with tempfile.TemporaryDirectory(prefix="zzbench") as scratch:
        for prog in args.programs:
            # The glob also matches sources the build generates next to
            # the programs.
            if not (os.path.isfile(prog) and os.access(prog, os.X_OK)):
                continue
            prog_name = os.path.basename(prog)
            try:
                names = list_benchmarks(prog)
            except RuntimeError as e:
                print(e, file=sys.stderr)
                failed.append(prog_name)
                continue
            names = [n for n in names if split_name(n)[2] is not None]
            if only:
                names = [n for n in names if only.search(n)]
            if not names:
                continue
            # Pairs in the order listed, ours first; the partner of a member
            # has the same case and arguments.
            members = {}
            order = []
            for n in names:
                case, a, side = split_name(n)
                key = (case, a)
                if key not in members:
                    members[key] = {}
                    order.append(key)
                members[key][side] = n
            sequence = []
            for key in order:
                for side in ("ours", "peer"):
                    if side in members[key]:
                        sequence.append(members[key][side])
            print("== %s: %d benchmarks, %d repetitions" % (prog_name, len(sequence), args.reps),
                  flush=True)
            idle_kb = idle_peak(prog, scratch)
            samples = {n: [] for n in sequence}
            errors = {}
            for rep in range(args.reps):
                for n in sequence:
                    if n in errors:
                        continue
                    r = run_one(prog, n, args.min_time, scratch)
                    if "error" in r:
                        errors[n] = r["error"]
                        if r.get("fatal") and prog_name not in failed:
                            failed.append(prog_name)
                        print("   %s: %s" % (n, r["error"]), file=sys.stderr, flush=True)
                    else:
                        samples[n].append(r)
            result = {"program": prog_name, "repetitions": args.reps, "idle_kb": idle_kb,
                      "benchmarks": [
                {"name": n, "samples": samples[n], **({"error": errors[n]} if n in errors else {})}
                for n in sequence]}
            with open(os.path.join(args.out, prog_name + ".json"), "w") as f:
                json.dump(result, f, indent=1)
    if failed:
        print("bench: failed: " + " ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
