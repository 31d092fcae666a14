#!/usr/bin/env python3
"""Prints the closing table of `make bench`: every `<Case>/ours` beside its
`<Case>/peer` (see README.md), with the ratio of their times (ours / peer,
below 1 when ours is faster). Reads the JSON files the benchmark programs
wrote with --benchmark_out."""

import json
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Suffixes the benchmark library adds to a registered name.
DECORATIONS = ("real_time", "process_time", "manual_time")
DECORATION_PREFIXES = ("min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:")


def split_name(name):
    """(case, arguments, side) for a pair member, else (name, "", None).
    The arguments are what the library appended after the side."""
    parts = [p for p in name.split("/")
             if p not in DECORATIONS and not p.startswith(DECORATION_PREFIXES)]
    for side in ("ours", "peer"):
        if side in parts:
            i = parts.index(side)
            return "/".join(parts[:i]), "/".join(parts[i + 1:]), side
    return "/".join(parts), "", None


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main(paths):
    cases = {}  # case -> {"ours": ns or error, "peer": ...}
    order = []
    args_seen = {}  # case without arguments -> the argument lists met
    entries = []
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print("bench table: cannot read %s: %s" % (path, e), file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            case, args, side = split_name(b["name"])
            if side is None:
                continue
            args_seen.setdefault(case, set()).add(args)
            entries.append((case, args, side, b))
    for case, args, side, b in entries:
        # Arguments are shown only where they tell cases apart.
        if len(args_seen[case]) > 1 and args:
            case = case + "/" + args
        if case not in cases:
            cases[case] = {}
            order.append(case)
        if b.get("error_occurred"):
            cases[case][side] = "error: " + b.get("error_message", "")
        else:
            cases[case][side] = b["real_time"] * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)

    rows = [("benchmark", "ours", "peer", "ratio")]
    for case in order:
        ours, peer = cases[case].get("ours"), cases[case].get("peer")
        cell = lambda v: "-" if v is None else (v if isinstance(v, str) else fmt_time(v))
        if isinstance(ours, float) and isinstance(peer, float) and peer > 0:
            r = ours / peer
            ratio = "%.2f" % r if r >= 0.1 else "%.3f" % r
        else:
            ratio = "-"
        rows.append((case, cell(ours), cell(peer), ratio))
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    print()
    for n, r in enumerate(rows):
        print("  ".join([r[0].ljust(widths[0])] + [r[i].rjust(widths[i]) for i in range(1, 4)]))
        if n == 0:
            print("  ".join("-" * w for w in widths))
    print("\nratio = ours / peer time (below 1: ours is faster)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
