#!/usr/bin/env python3
"""Prints the closing table of `make bench`: every `<Case>/ours` beside its
`<Case>/peer` (see README.md).

Reads the files bench/run.py writes (several samples per benchmark, each
with its wall-clock and CPU time and the peak memory of the process that ran it,
shown above the peak of the program running nothing)
or the JSON files of the benchmark programs' own --benchmark_out (each
entry one sample, no memory figure).

  table.py FILE...        one run: median times, the median and minimum
                          ratio, each side's peak memory, and the growth of
                          cases measured at several sizes
  table.py DIR DIR...     several runs (one per folder) side by side:
                          median and minimum ratio per run, and how far
                          the runs' median ratios lie apart

Ratios are ours / peer time, below 1 when ours is faster: wall-clock time
for benchmarks registered with UseRealTime or UseManualTime, else the CPU
time of the thread that ran the benchmark (steadier on a loaded machine).
The median ratio is the median of the ratios of the runs made one after the
other (ours, peer) in each repetition; the minimum ratio compares each
side's fastest run.
"""

import json
import os
import re
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Suffixes the benchmark library adds to a registered name.
DECORATIONS = ("real_time", "process_time", "manual_time")
DECORATION_PREFIXES = ("min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:")
SIZE_ARG = re.compile(r"(^|/)n:(\d+)$")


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


def fmt_ratio(r):
    if r is None:
        return "-"
    return "%.2f" % r if r >= 0.1 else "%.3f" % r


def fmt_mem(kb):
    if kb is None:
        return "-"
    return "%.1f MiB" % (kb / 1024.0) if kb >= 1024 else "%d KiB" % kb


def wall_clock(name):
    """Benchmarks registered with real or manual time (threads, waiting on
    peers) are compared by wall-clock time; the others by the CPU time of
    the thread that ran them, which the machine's other load disturbs far
    less."""
    parts = name.split("/")
    return "real_time" in parts or "manual_time" in parts


def read_entries(path):
    """(name, samples or error text, counters of each sample) for every
    benchmark in one file."""
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        print("bench table: cannot read %s: %s" % (path, e), file=sys.stderr)
        return []
    out = []
    idle = data.get("idle_kb", 0)
    for b in data.get("benchmarks", []):
        if "samples" in b:  # written by run.py
            if b.get("error") and not b["samples"]:
                out.append((b["name"], "error: " + b["error"], []))
            else:
                key = "real_ns" if wall_clock(b["name"]) else "cpu_ns"
                out.append((b["name"], [(s[key], None if s.get("maxrss_kb") is None
                                          else max(0, s["maxrss_kb"] - idle))
                                         for s in b["samples"]],
                            [s.get("counters", {}) for s in b["samples"]]))
            continue
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            out.append((b["name"], "error: " + b.get("error_message", ""), []))
        else:
            key = "real_time" if wall_clock(b["name"]) else "cpu_time"
            ns = b[key] * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
            out.append((b["name"], [(ns, None)], [b]))
    return out


def load_run(paths):
    """{case: {side: samples or error, (side, "counters"): the samples'
    counters}} and the order of the cases."""
    entries = []
    args_seen = {}
    for path in paths:
        for name, value, counters in read_entries(path):
            case, args, side = split_name(name)
            if side is None:
                continue
            args_seen.setdefault(case, set()).add(args)
            entries.append((case, args, side, value, counters))
    cases, order = {}, []
    for case, args, side, value, counters in entries:
        # Arguments are shown only where they tell cases apart.
        if len(args_seen[case]) > 1 and args:
            case = case + "/" + args
        if case not in cases:
            cases[case] = {}
            order.append(case)
        prev = cases[case].get(side)
        if isinstance(prev, list) and isinstance(value, list):
            prev.extend(value)  # repetitions written as separate entries
            cases[case][(side, "counters")].extend(counters)
        else:
            cases[case][side] = value
            cases[case][(side, "counters")] = list(counters)
    return cases, order


def summary(sides):
    """Median times, median and minimum ratio and peak memory of a pair."""
    ours, peer = sides.get("ours"), sides.get("peer")
    s = {"ours": ours, "peer": peer, "median": None, "min": None, "range": None,
         "ours_mem": None, "peer_mem": None, "ours_t": None, "peer_t": None}
    for side, v in (("ours", ours), ("peer", peer)):
        if isinstance(v, list) and v:
            s[side + "_t"] = statistics.median(t for t, _ in v)
            mems = [m for _, m in v if m is not None]
            s[side + "_mem"] = statistics.median(mems) if mems else None
    if isinstance(ours, list) and isinstance(peer, list) and ours and peer:
        if len(ours) == len(peer):
            ratios = [o / p for (o, _), (p, _) in zip(ours, peer) if p > 0]
            if ratios:
                s["median"] = statistics.median(ratios)
                s["range"] = (min(ratios), max(ratios))
        else:
            s["median"] = s["ours_t"] / s["peer_t"]
        s["min"] = min(t for t, _ in ours) / min(t for t, _ in peer)
    paired = paired_ratios(sides)
    if paired:
        s["median"], s["range"] = paired
    return s


def paired_ratios(sides):
    """For benchmarks that time both sides in each of their processes and
    pair each run of ours with the peer's run beside it (counters
    paired_ratio, paired_ratio_min, paired_ratio_max, as FirstFrame sets
    them): the median of the processes' paired medians and the lowest and
    highest single pair; None for the others."""
    meds, lows, highs = [], [], []
    for side in ("ours", "peer"):
        for c in sides.get((side, "counters"), []):
            if "paired_ratio" in c:
                meds.append(c["paired_ratio"])
                lows.append(c.get("paired_ratio_min", c["paired_ratio"]))
                highs.append(c.get("paired_ratio_max", c["paired_ratio"]))
    if not meds:
        return None
    return statistics.median(meds), (min(lows), max(highs))


# What a peer does that ours cannot, beside the rows it explains: (case
# prefix, note).
NOTES = [
    ("TlsDownload", "peer: curl on OpenSSL, whose AES-GCM uses the processor's AES and"
                    " carry-less multiply instructions (some 15x mbedTLS 2.28's)"),
    ("HttpDownloadFloor", "peer: the floor, mbedTLS's AES-GCM alone decrypting the body"
                          " into a fresh buffer"),
    ("HttpDownload", "peer: curl on OpenSSL (AES-GCM some 15x mbedTLS 2.28's) writing"
                     " the body to /dev/shm"),
    ("FirstFrame/wrapped", "both sides started through setpriv and env, whose own starts"
                           " count on both sides"),
    ("FirstFrame/drawn", "a floor, not a rival: a program that only shows our finished page"
                         " from its map (its pixels mapped from a file, put as ours puts"
                         " them); the ratio is what our start-up adds to showing the page"),
    ("GroupHolding", "a floor, not a rival: the C library's listing and one getgrouplist per"
                     " listed account, nothing else; the ratio is what the rest of the"
                     " decision adds"),
    ("HostRedraw/resent", "a floor, not a rival: the peer only puts again an image nobody"
                          " wrote since (its pixels still in the processor's cache), the"
                          " least any repaint costs; HostRedraw/written is the peer that"
                          " writes its pixels as a program would"),
    ("RichTextPreferredHeight", "our own cache against our own markup layout without it (one"
                                " pass per query): what the cache saves, no rival's figure"),
    ("WizardDownload/http/curl-sync", "peer: curl, then its file synced (fsync) and closed;"
                                      " ours: from the click to the file synced and closed"),
    ("WizardDownload/https/curl-sync", "peer: curl, then its file synced (fsync) and closed;"
                                       " ours: from the click to the file synced and closed"),
    ("WizardDownload", "peer: curl writing the file without syncing it (the data handed to"
                       " the system, not on the disk); ours: from the click to the file"
                       " synced and closed"),
]


def note_for(case):
    for prefix, note in NOTES:
        if case == prefix or case.startswith(prefix + "/"):
            return note
    return None


def print_rows(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for n, r in enumerate(rows):
        print("  ".join([r[0].ljust(widths[0])] + [r[i].rjust(widths[i]) for i in range(1, len(r))]))
        if n == 0:
            print("  ".join("-" * w for w in widths))


def cell(v, t):
    if v is None:
        return "-"
    if isinstance(v, str):
        return v
    return fmt_time(t)


def growth(cases, order):
    """Cases measured at several sizes (argument n): time per size and the
    growth from size to size, beside the growth of the size itself."""
    groups, gorder = {}, []
    for case in order:
        m = SIZE_ARG.search(case)
        if not m:
            continue
        base = case[:m.start()]
        if base not in groups:
            groups[base] = []
            gorder.append(base)
        groups[base].append((int(m.group(2)), case))
    rows = [("growth", "sizes", "ours", "ours growth", "peer", "peer growth")]
    for base in gorder:
        sizes = sorted(groups[base])
        if len(sizes) < 2:
            continue
        ss = [summary(cases[c]) for _, c in sizes]
        size_txt = " / ".join(str(n) for n, _ in sizes)
        cols = []
        for side in ("ours", "peer"):
            ts = [s[side + "_t"] for s in ss]
            if any(t is None for t in ts):
                cols += ["-", "-"]
                continue
            cols.append(" / ".join(fmt_time(t) for t in ts))
            steps = []
            for i in range(1, len(ts)):
                steps.append("x%.1f (size x%g)" % (ts[i] / ts[i - 1], sizes[i][0] / sizes[i - 1][0]))
            cols.append(", ".join(steps))
        rows.append((base, size_txt, cols[0], cols[1], cols[2], cols[3]))
    if len(rows) > 1:
        print()
        print_rows(rows)


# Counters shown in a table of their own, for the cases whose samples carry
# them: (counter, heading).
COUNTER_TABLES = [
    ("longest_turn_ms", "longest loop turn, automation socket (ms)"),
    ("longest_expose_ms", "longest loop turn, window: an Expose answered (ms)"),
    ("ns_calls", "name-service answers of a whole start"),
    ("ns_login", "name-service answers of a whole start: login's groups"),
    ("no_window", "starts whose window never came"),
]


def counter_tables(cases, order):
    """Per counter of COUNTER_TABLES: each side's median and range over the
    samples that carry it."""
    for counter, heading in COUNTER_TABLES:
        rows = [(heading, "ours", "ours range", "peer", "peer range")]
        for case in order:
            cols = []
            for side in ("ours", "peer"):
                vals = [c[counter] for c in cases[case].get((side, "counters"), [])
                        if counter in c]
                if vals:
                    cols += ["%.3g" % statistics.median(vals),
                             "%.3g-%.3g" % (min(vals), max(vals))]
                else:
                    cols += ["-", "-"]
            if cols != ["-"] * 4:
                rows.append(tuple([case] + cols))
        if len(rows) > 1:
            print()
            print_rows(rows)


def one_run(paths):
    cases, order = load_run(paths)
    rows = [("benchmark", "ours", "peer", "ratio", "ratio range", "min ratio", "ours mem",
             "peer mem")]
    noted = []
    for case in order:
        s = summary(cases[case])
        rng = "-" if s["range"] is None else "%s-%s" % (fmt_ratio(s["range"][0]),
                                                        fmt_ratio(s["range"][1]))
        name = case
        note = note_for(case)
        if note:
            if note not in noted:
                noted.append(note)
            name += " [%d]" % (noted.index(note) + 1)
        rows.append((name, cell(s["ours"], s["ours_t"]), cell(s["peer"], s["peer_t"]),
                     fmt_ratio(s["median"]), rng, fmt_ratio(s["min"]),
                     fmt_mem(s["ours_mem"]), fmt_mem(s["peer_mem"])))
    print()
    print_rows(rows)
    growth(cases, order)
    counter_tables(cases, order)
    print("\nratio = ours / peer time (below 1: ours is faster; CPU time, wall-clock for"
          "\n.../real_time), median over the repetitions; ratio range = lowest and highest"
          "\nratio of one repetition; min ratio = fastest ours / fastest peer; mem = peak"
          "\nresident memory of the process that ran the side, above that of the same"
          "\nprogram running nothing. Both sides run with the same fixed heap settings and"
          "\nare timed warm (bench/run.py). A benchmark that times both sides in each of"
          "\nits processes and pairs each run of ours with the peer's run beside it"
          "\n(FirstFrame) has as ratio the median of the paired ratios and as range the"
          "\nlowest and highest single pair.")
    for i, note in enumerate(noted):
        print("[%d] %s" % (i + 1, note))


def many_runs(dirs):
    runs = []
    order = []
    for d in dirs:
        files = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json"))
        cases, o = load_run(files)
        runs.append(cases)
        for c in o:
            if c not in order:
                order.append(c)
    head = ["benchmark"]
    for d in dirs:
        label = os.path.basename(os.path.normpath(d))
        head += [label + " ratio", label + " min"]
    head.append("spread")
    rows = [tuple(head)]
    for case in order:
        row = [case]
        medians = []
        for cases in runs:
            s = summary(cases.get(case, {}))
            row += [fmt_ratio(s["median"]), fmt_ratio(s["min"])]
            if s["median"]:
                medians.append(s["median"])
        spread = "%.0f%%" % ((max(medians) / min(medians) - 1) * 100) if len(medians) > 1 else "-"
        row.append(spread)
        rows.append(tuple(row))
    print()
    print_rows(rows)
    print("\nratio = ours / peer time (CPU time, wall-clock for .../real_time), median over"
          "\nthe repetitions; min = fastest ours / fastest peer; spread = how far the runs'"
          "\nmedian ratios lie apart")


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if len(paths) > 1 and all(os.path.isdir(p) for p in paths):
        many_runs(paths)
    elif len(paths) == 1 and os.path.isdir(paths[0]):
        one_run(sorted(os.path.join(paths[0], f) for f in os.listdir(paths[0])
                       if f.endswith(".json")))
    else:
        one_run(paths)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
