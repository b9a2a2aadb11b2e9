#!/usr/bin/env python3
"""Coverage of the intervals `kavrin experiment --precision` stops with.

The model: one Machine under a mean-time break, up times exponential with
mean 90 (the first failure too), repairs exponential with mean 10, a run
of 1,000: availability about 0.9. The true mean is estimated first by one
long experiment (--truth replications). Then --experiments experiments,
each with a seed of its own, run `--precision P --replications ROUND` and
each stopping interval is checked against the true mean. For every
--min-replications value asked (and for the program's default, "default")
the script prints how many intervals covered it, with the binomial
standard error, and the coverage by the number of replications an
experiment stopped at.

  bench/precision_coverage.py [--kavrin PATH] [--experiments 200]
      [--precision 0.02] [--round 3] [--min 2,default] [--truth 20000]

--kavrin may name an older build, to see coverage before a change (a build
that has no --min-replications takes only "default").
"""

import argparse
import collections
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MODEL = """-- written by bench/precision_coverage.py
local m = createinstance(node("/Kavrin/Machine", library()), model())
setname(m, "M")
local b = createMeanTimeBreak()
setvarcode(b, "firstFailureTime", "return exponential(0, 90, 1)")
setvarcode(b, "upTime", "return exponential(0, 90, 1)")
setvarcode(b, "downTime", "return exponential(0, 10, 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(1000)
addmeasure("availability", 'return getvarnum(node("/M"), "stats_availability")')
"""


def experiment(kavrin, folder, name, args):
    out = os.path.join(folder, name + ".json")
    subprocess.run([kavrin, "experiment", os.path.join(folder, "model.lua"), "--out", out] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        j = json.load(f)
    summary = j["results"][0]["summary"]
    return summary["mean"], summary["ci95"], j["replications"]["last"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--kavrin", default=os.path.join(ROOT, "build", "bin", "kavrin"))
    p.add_argument("--experiments", type=int, default=200)
    p.add_argument("--precision", default="0.02")
    p.add_argument("--round", type=int, default=3)
    p.add_argument("--min", default="2,default", help="--min-replications values, comma-separated")
    p.add_argument("--truth", type=int, default=20000, help="replications of the run that estimates the true mean")
    p.add_argument("--parallel", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    a = p.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "model.lua"), "w") as f:
            f.write(MODEL)
        truth, ci, n = experiment(a.kavrin, folder, "truth", ["--replications", str(a.truth), "--seed", "999999"])
        print(f"true mean {truth:.6f} (interval {ci[0]:.6f} .. {ci[1]:.6f}, {n} replications)")
        print(f"--precision {a.precision}, rounds of {a.round}, {a.experiments} experiments\n")
        for least in a.min.split(","):
            extra = [] if least == "default" else ["--min-replications", least]
            jobs = []
            with concurrent.futures.ThreadPoolExecutor(a.parallel) as pool:
                for i in range(a.experiments):
                    args = ["--replications", str(a.round), "--precision", a.precision, "--seed", str(1 + i),
                            "--jobs", "1"] + extra
                    jobs.append(pool.submit(experiment, a.kavrin, folder, f"e{least}-{i}", args))
                results = [j.result() for j in jobs]
            covered = sum(1 for _, (lo, hi), _ in results if lo <= truth <= hi)
            share = covered / len(results)
            se = math.sqrt(share * (1 - share) / len(results))
            print(f"--min-replications {least}: {covered} of {len(results)} covered ({100 * share:.1f} % "
                  f"+- {100 * se:.1f}), replications at stop: mean "
                  f"{sum(r[2] for r in results) / len(results):.1f}")
            by = collections.defaultdict(lambda: [0, 0])
            for _, (lo, hi), n in results:
                by[n][0] += lo <= truth <= hi
                by[n][1] += 1
            print("  stopped at n: " + ", ".join(f"{n}: {c} of {t}" for n, (c, t) in sorted(by.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
