#!/usr/bin/env python3
"""Counts the Wine server requests of the launcher's threads per benchmark operation.

server_requests.py <wineserver -d1 log> <output of korvel_bench --server-marks> ["<build> <phase>"]
With the third argument it also lists that phase's requests by name.
The bench brackets each operation by creating named events korvel-bench-mark-<build>-<phase>-
<begin|end>; the launcher's threads are its first thread (init_first_thread's reply with its
pid) and every thread one of them created (new_thread's reply)."""
import re
import sys

OPS = {"startup": 1, "idle": 1, "evals": 1000, "calls": 100}
LABEL = {"startup": "start-up (to the first task run)", "idle": "idle, 1 s",
         "evals": "per EVAL (1,000)", "calls": "per page call (100)"}

request = re.compile(r"^([0-9a-f]{4,8}): (\w+)\((.*)$")
mark = re.compile(r"korvel-bench-mark-(\w+)-(\w+)-(begin|end)")
first = re.compile(r"^([0-9a-f]+): init_first_thread\(\) = \w+ \{ pid=([0-9a-f]+), tid=([0-9a-f]+)")
reply = re.compile(r"^[0-9a-f]+: \w+\(\) = ")
created = re.compile(r"^([0-9a-f]+): new_thread\(\) = \w+ \{ tid=([0-9a-f]+)")

pids = {}
for line in open(sys.argv[2]):
    m = re.match(r"(\w+) pid=(\d+)", line.strip())
    if m:
        pids.setdefault(m.group(1), []).append(int(m.group(2)))

threads = {b: set() for b in pids}
counts = {}
names = {}   # (build, phase) -> request name -> count
open_phase = {}
for line in open(sys.argv[1], errors="replace"):
    m = first.match(line)
    if m:
        for b, ids in pids.items():
            if int(m.group(2), 16) in ids:
                threads[b].add(m.group(3))
        continue
    m = created.match(line)
    if m:
        for b in threads:
            if m.group(1) in threads[b]:
                threads[b].add(m.group(2))
        continue
    m = mark.search(line)
    if m and "create_event(" in line:
        b, phase, edge = m.groups()
        if edge == "begin":   # a phase run again counts afresh: the last run is the warm one
            open_phase[b] = phase
            counts[(b, phase)] = 0
            names[(b, phase)] = {}
        else:
            open_phase.pop(b, None)
        continue
    m = request.match(line)
    if not m or reply.match(line):
        continue
    for b, phase in open_phase.items():
        if m.group(1) in threads.get(b, ()):
            counts[(b, phase)] += 1
            names.setdefault((b, phase), {}).setdefault(m.group(2), 0)
            names[(b, phase)][m.group(2)] += 1

builds = list(pids)
print("%-40s" % "launcher server requests" + "".join(" %12s" % b for b in builds))
for phase in OPS:
    row = "%-40s" % LABEL[phase]
    for b in builds:
        n = counts.get((b, phase))
        row += " %12s" % ("-" if n is None else "%.2f" % (n / OPS[phase]))
    print(row)

if len(sys.argv) > 3:   # a phase's requests by name, e.g. "now calls"
    b, phase = sys.argv[3].split()
    for name, n in sorted(names.get((b, phase), {}).items(), key=lambda kv: -kv[1]):
        print("%8.2f %s" % (n / OPS[phase], name))
