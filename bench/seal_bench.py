#!/usr/bin/env python3
"""The sealed launcher's check of the updater folder against sha256sum.

    bench/seal_bench.py [--runs N] [--node PATH] [--no-callgrind]

Builds seal_check_bench (the launcher's own walk and digest, as a whole
process) with the release preset, makes two updater folders in
build-release/bench/seal/ (made again only when missing): "one-file", an
app.js of 1 MiB, and "node_modules", 3,000 files of 26,000,000 bytes in all
in 150 packages of nested folders, sizes drawn from a fixed seed. It reads
every file once so that both commands find them in the page cache, then runs
`seal_check_bench FOLDER` and `sha256sum FILE...` (every file of the folder
as arguments, found beforehand) in turn, RUNS times each (default 21, after
one warm-up), and prints the medians and the ratio, the median of the paired
runs' ratios (goal: at most 1.3 on both folders). Under callgrind it counts
the instructions of one run of each, a byte of file content. With --node,
also the runtime's SHA-256 (seal_check_bench --runtime) against sha256sum on
that file: what a sealed launcher adds on Linux for node itself. The figures
also go to bench/results/seal-<date-time>.txt.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
BENCH = os.path.join(BUILD, "bin", "seal_check_bench")
TREES = os.path.join(BUILD, "bench", "seal")


def make_one_file(folder):
    os.makedirs(folder)
    rng = random.Random(1)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(500)]
    text = bytearray()
    while len(text) < 1 << 20:
        text += b" ".join(rng.choice(words) for _ in range(12)) + b";\n"
    with open(os.path.join(folder, "app.js"), "wb") as out:
        out.write(text[: 1 << 20])


def make_node_modules(folder, files=3000, total=26_000_000):
    rng = random.Random(2)
    # Sizes of a real node_modules: most files small, a few large.
    sizes = [rng.lognormvariate(8.0, 1.4) for _ in range(files)]
    scale = total / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    sizes[0] += total - sum(sizes)
    chunk = bytes(rng.getrandbits(8) for _ in range(1 << 16))
    os.makedirs(folder)
    with open(os.path.join(folder, "app.js"), "wb") as out:
        out.write(b"require('pkg-0');\n")
    for index, size in enumerate(sizes):
        package = index % 150
        depth = index // 150 % 3
        sub = os.path.join(folder, "node_modules", f"pkg-{package}", *(["lib"] * depth))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"file-{index}.js"), "wb") as out:
            while size > 0:
                out.write(chunk[: min(size, len(chunk))])
                size -= len(chunk)


def files_of(folder):
    found = []
    for base, dirs, names in os.walk(folder):
        dirs.sort()
        found += [os.path.join(base, n) for n in sorted(names)]
    return found


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def instructions(argv):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    return int(match.group(1)) if match else None


def compare(name, ours, theirs, nbytes, runs, callgrind, report):
    for argv in (ours, theirs):  # warm-up, and the page cache
        timed(argv)
    times = {"check": [], "sha256sum": []}
    ratios = []
    for _ in range(runs):
        a = timed(ours)
        b = timed(theirs)
        times["check"].append(a)
        times["sha256sum"].append(b)
        ratios.append(a / b)
    ms = {k: statistics.median(v) * 1000 for k, v in times.items()}
    ratio = statistics.median(ratios)
    line = (f"{name:<14} {nbytes / 1e6:7.1f} MB   check {ms['check']:8.2f} ms   sha256sum "
            f"{ms['sha256sum']:8.2f} ms   ratio {ratio:5.2f}  (goal <= 1.3: "
            f"{'met' if ratio <= 1.3 else 'NOT met'})")
    if callgrind:
        ir_ours, ir_theirs = instructions(ours), instructions(theirs)
        line += (f"\n{'':<14} instructions a byte: check {ir_ours / nbytes:6.2f}, "
                 f"sha256sum {ir_theirs / nbytes:6.2f}")
    print(line, flush=True)
    report.append(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--node", help="a node binary: its SHA-256 against sha256sum's")
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs takes a whole number above 0")
    print("== building seal_check_bench (release preset)", flush=True)
    os.makedirs(os.path.join(BUILD, "bench"), exist_ok=True)
    with open(os.path.join(BUILD, "bench", "seal-build.log"), "w") as log:
        for step in (["cmake", "--preset", "release"],
                     ["cmake", "--build", "--preset", "release", "--target", "seal_check_bench"]):
            if subprocess.run(step, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT).returncode:
                sys.exit("seal_bench: the build failed: see build-release/bench/seal-build.log")
    callgrind = not args.no_callgrind and shutil.which("valgrind") is not None
    trees = {"one-file": make_one_file, "node_modules": make_node_modules}
    report = [f"# the seal's check against sha256sum, {args.runs} runs + 1 warm-up, medians; "
              f"{time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime())}, {os.cpu_count()} cores, "
              f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}"]
    print(report[0], flush=True)
    for name, make in trees.items():
        folder = os.path.join(TREES, name)
        if not os.path.isdir(folder):
            make(folder)
        files = files_of(folder)
        nbytes = sum(os.path.getsize(f) for f in files)
        compare(f"{name} ({len(files)})", [BENCH, folder], ["sha256sum"] + files, nbytes,
                args.runs, callgrind, report)
    if args.node:
        compare("node", [BENCH, "--runtime", args.node], ["sha256sum", args.node],
                os.path.getsize(args.node), max(3, args.runs // 3), callgrind, report)
    os.makedirs(os.path.join(ROOT, "bench", "results"), exist_ok=True)
    out = os.path.join(ROOT, "bench", "results", time.strftime("seal-%Y%m%d-%H%M%S.txt"))
    with open(out, "w") as f:
        f.write("\n".join(report) + "\n")
    print(f"figures: {out}")


if __name__ == "__main__":
    main()
