#!/usr/bin/env python3
"""Instructions per event of `kavrin run`, counted by callgrind.

The workload is bench/end_to_end.py's: N Machines, each a member of one
mean-time break and one frequency break, the breaks' default triggers
stopping and resuming them. Each size runs once under callgrind, which
counts instructions exactly whatever else the machine is doing, and
prints per event:

  walk    runmodel's instructions per event it ran
  reset   resetmodel's instructions per planned interval (an interval is a
          stop and a resume, so the intervals are the events over two)
  all in  the whole process (start, model build, reset, walk, exit) per
          event

and beside them the bare bucket walk of bench_break_walk (a plain C++
bucket queue walking the same kind of schedules: instructions of its
bareBucketWalk, which is never inlined, over the events it takes), and
the walk of a line: 1,000 Machines of one mean-time break, with a Buffer
between each two, from a Source to a Sink, beside the walk of the largest
size. valgrind comes from Debian, through tools/setup, when missing.

kavrin runs with the libraries beside it, and takes under callgrind the
path it takes natively: whether it warms memory ahead of the events
depends on the model's size, not on the cache valgrind's processor tells.

  bench/instructions.py [--kavrin PATH] [--bench PATH] [--sizes 1000x1000,1000x10000]
                        [--no-bucket] [--no-line] [--check]

--check holds the largest size to the targets (walk 350, reset 500 per
interval, all in 600) and the line to twice that size's walk, and exits 1
when one is missed.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import end_to_end  # noqa: E402  (the model it writes)

TARGETS = {"walk": 350, "reset": 500, "all in": 600}

LINE_MODEL = """-- a line of 1,000 Machines and 999 Buffers, from a Source to a Sink
local lib = library()
local function station(class, variables)
    local s = createinstance(node("/Kavrin/" .. class, lib), model())
    for variable, value in pairs(variables or {}) do setvarnum(s, variable, value) end
    return s
end
local failures = createMeanTimeBreak()
setvarcode(failures, "firstFailureTime", "return exponential(0, 50, 1)")
setvarcode(failures, "downTime", "return exponential(0, 5, 2)")
setvarcode(failures, "upTime", "return exponential(0, 45, 3)")
local line = {station("Source", {interarrivaltime = 1})}
for i = 1, 1000 do
    local m = station("Machine", {cycletime = 0.9})
    addBreakMember(failures, m)
    line[#line + 1] = m
    if i < 1000 then line[#line + 1] = station("Buffer", {capacity = 5}) end
end
line[#line + 1] = station("Sink")
for i = 1, #line - 1 do connect(line[i], line[i + 1]) end
setBreakManagerTotolTime(1000)
resetmodel()
runmodel(1000)
print("events " .. eventsexecuted())
"""


def ensure_valgrind():
    if shutil.which("valgrind") and shutil.which("callgrind_annotate"):
        return
    print("instructions: valgrind is missing; installing it through tools/setup", file=sys.stderr)
    subprocess.run([os.path.join(ROOT, "tools", "setup")], check=False)
    if not (shutil.which("valgrind") and shutil.which("callgrind_annotate")):
        sys.exit("instructions: valgrind could not be installed (Debian package valgrind)")


def callgrind(argv, out, extra=()):
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *extra, *argv]
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(os.path.abspath(argv[0])))
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if r.returncode != 0:
        sys.exit(f"instructions: {' '.join(argv)} failed under callgrind:\n{r.stderr[-2000:]}")
    return r.stdout


def inclusive(out):
    """The total and the inclusive counts of the functions in out."""
    r = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    total, funcs = 0, {}
    for line in r.stdout.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(?:\*\s+)?PROGRAM TOTALS", line)
        if m:
            total = int(m.group(1).replace(",", ""))
            continue
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(?:\*\s+)?\S*?:(.*?)(?:\s+\[.*\])?$", line)
        if m:
            name = m.group(2).strip()
            funcs[name] = max(funcs.get(name, 0), int(m.group(1).replace(",", "")))
    return total, funcs


def count_of(funcs, name):
    for f, v in funcs.items():
        if f == name or f.startswith(name + "("):
            return v
    return 0


def kavrin_counts(kavrin, n, total, folder):
    path = os.path.join(folder, f"machines_{n}_{int(total)}.lua")
    with open(path, "w") as f:
        f.write(end_to_end.MODEL.format(first=end_to_end.MEAN_FIRST, down=end_to_end.MEAN_DOWN,
                                        up=end_to_end.MEAN_UP, freq=end_to_end.FREQUENCY,
                                        freqdown=end_to_end.FREQUENCY_DOWN, n=n, total=total))
    return counts_of(kavrin, path, os.path.join(folder, f"callgrind.{n}.{int(total)}"))


def line_counts(kavrin, folder):
    path = os.path.join(folder, "line.lua")
    with open(path, "w") as f:
        f.write(LINE_MODEL)
    return counts_of(kavrin, path, os.path.join(folder, "callgrind.line"))


def counts_of(kavrin, path, out):
    stdout = callgrind([kavrin, "run", path, "--no-report"], out)
    events = 0
    for line in stdout.splitlines():
        if line.startswith("events "):
            events = int(float(line.split()[1]))
    if events == 0:
        sys.exit(f"instructions: the model of {n} machines ran no events")
    all_in, funcs = inclusive(out)
    walk = count_of(funcs, "kavrin::runmodel")
    reset = count_of(funcs, "kavrin::resetmodel")
    return {"events": events, "walk": walk / events, "reset": reset / (events / 2), "all in": all_in / events}


def bucket_counts(bench, folder):
    """Instructions per event of the bare bucket walk of 1,000 members."""
    out = os.path.join(folder, "callgrind.bucket")
    stdout = callgrind([bench, "--benchmark_filter=BM_HostRun/members:1000$", "--benchmark_format=json"], out,
                       ["--toggle-collect=*bareBucketWalk*"])
    run = json.loads(stdout)["benchmarks"][0]
    events = run["iterations"] * run["events/member"] * 1000
    ir, _ = inclusive(out)
    return ir / events


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kavrin", default=os.path.join(ROOT, "build", "bin", "kavrin"))
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bin", "bench_break_walk"))
    ap.add_argument("--sizes", default="1000x1000,1000x10000")
    ap.add_argument("--no-bucket", action="store_true")
    ap.add_argument("--no-line", action="store_true")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    ensure_valgrind()
    sizes = []
    for s in args.sizes.split(","):
        n, t = s.lower().split("x")
        sizes.append((int(n), float(t)))

    print(f"{'machines':>9} {'T':>7} {'events':>10} {'walk':>7} {'reset':>7} {'all in':>7}   (instructions)")
    last = None
    with tempfile.TemporaryDirectory(prefix="kavrin-instructions-") as folder:
        for n, t in sizes:
            c = kavrin_counts(args.kavrin, n, t, folder)
            print(f"{n:>9,} {t:>7,.0f} {c['events']:>10,} {c['walk']:>7,.0f} {c['reset']:>7,.0f} {c['all in']:>7,.0f}",
                  flush=True)
            last = c
        line = None
        if not args.no_line:
            line = line_counts(args.kavrin, folder)
            ratio = f", {line['walk'] / last['walk']:.2f}x the walk above" if last else ""
            print(f"line of 1,000 stations: {line['events']:,} events, walk {line['walk']:,.0f}, "
                  f"all in {line['all in']:,.0f} per event{ratio}")
        if not args.no_bucket and os.path.exists(args.bench):
            print(f"bare bucket walk (bench_break_walk, 1,000 members): {bucket_counts(args.bench, folder):,.0f} per event")
    if args.check and last:
        missed = [f"{k} {last[k]:,.0f} > {v:,}" for k, v in TARGETS.items() if last[k] > v]
        if line and line["walk"] > 2 * last["walk"]:
            missed.append(f"line walk {line['walk']:,.0f} > twice {last['walk']:,.0f}")
        if missed:
            print("instructions: targets missed: " + "; ".join(missed), file=sys.stderr)
            sys.exit(1)


if __name__ == "__main__":
    main()
