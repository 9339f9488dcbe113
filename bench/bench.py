#!/usr/bin/env python3
"""Times the launcher as a whole process against peers doing the same work.

Run through bench/run.sh, which builds everything and starts this inside a PID
namespace of its own (the sweep cases start and kill processes named Mivo);
this interpreter is the namespace's first process and every measured program
its descendant. Every figure is the median wall time over --runs runs after
one warm-up, the commands of a group taken in turn (A B C A B C ...) so that
drift in the machine's speed hits them alike. A ratio to cat (and the other
ratios of the relay groups) is the median of the runs' own ratios, run n of
one command against run n of the other (paired, at least 11 pairs in the relay
groups), so that one noisy run cannot move it; the reference ratio (x ref) is
taken between medians. Peak memory is GNU time's %M of one more run: the largest
resident set of the measured process and everything it waited for. Every run
of a relay case is checked by check_lines: every line kept, whole, in its
stream's order.

The latency group times single lines instead: latency_gen writes one short
line per millisecond carrying its send time, latency_watch (at a real-time
priority, so that it is not itself the delay) notes when each line is in the
output file; p50 and max are taken over the lines of all runs of a command, p99
as the median of the runs' p99.

A goal's line ends in "met" or "MISSED", and the report closes with the count
of each. A figure below the floor it is measured against (cat, the minimal
/proc scan, the minimal spawn, the watcher's direct write) cannot be right:
such a figure gets a WARNING that the machine was busy.

With --results DIR the tables go to DIR/table.txt as well, and the raw figures
(every run's wall time, the latency samples and their summary, the machine's
load) to DIR/raw.json and DIR/latency/.
"""
import argparse
import json
import math
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TS_FORMAT = "%Y-%m-%dT%H:%M:%S%z"
LATENCY_LEAD_MS = 300  # the generator's wait before its first line
OUTPUT_BOOKKEEPING = ("config", "lock", "state", "newstate")
# How far below its floor a figure may come out through noise alone before it
# is flagged: cat and the launcher can tie on a case bound by its generator.
FLOOR_SLACK = 0.95
BUSY_CORES = 0.25  # other work's share of the machine above which verdicts say little
LEGEND = ("# x ref: median over the reference row's median (1.00 in that row); x cat: median "
          "of run-by-run ratios to cat >> file; kept: every line there once, whole, in order")


def plural(count, noun):
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


class Report:
    """The tables, printed and kept in the results folder, and the raw figures."""

    def __init__(self, folder):
        self.folder = folder
        self.raw = {"groups": [], "latency": None, "sweep_per_process_us": None, "goals": [],
                    "warnings": []}
        self.table = open(os.path.join(folder, "table.txt"), "w") if folder else None

    def emit(self, text=""):
        print(text)
        sys.stdout.flush()
        if self.table:
            self.table.write(text + "\n")
            self.table.flush()

    def goal(self, text, met):
        """A goal's line, marked met or MISSED, and kept for the closing count."""
        self.raw["goals"].append({"goal": text, "met": met})
        return f"{text}: {'met' if met else 'MISSED'}"

    def below_floor(self, figure, floor, load):
        """A warning for a figure that came out below its floor, which does strictly
        less work: the machine's noise, not the launcher's speed."""
        busy = (f"others used {load['other_cores']:.2f} of {os.cpu_count()} cores meanwhile"
                if load else "see the load above")
        text = (f"WARNING: {figure}, below {floor}, which does less work: the machine was busy "
                f"({busy}); do not trust this figure")
        self.raw["warnings"].append(text)
        return text

    def close(self, load):
        """The closing count of goals met and missed, and of warnings; a word on the
        verdicts when other work took a good part of the machine."""
        goals = self.raw["goals"]
        missed = [g["goal"] for g in goals if not g["met"]]
        self.emit(f"# goals: {len(goals) - len(missed)} met, {len(missed)} MISSED")
        for text in missed:
            self.emit(f"#   MISSED {text}")
        if self.raw["warnings"]:
            self.emit(f"# {plural(len(self.raw['warnings']), 'figure')} below the floor measured "
                      f"against (WARNING above): the machine was too busy for them")
        if load["other_cores"] > BUSY_CORES:
            self.emit(f"# others used {load['other_cores']:.2f} of {os.cpu_count()} cores during "
                      f"the run: its figures and verdicts say little; compare on an idle machine")

    def save(self):
        if self.folder:
            with open(os.path.join(self.folder, "raw.json"), "w") as f:
                json.dump(self.raw, f, indent=1)


class Load:
    """CPU time used on the whole machine against the benchmark's own, between
    two points: what the other users of the machine took meanwhile."""

    def __init__(self):
        self.start = self.snapshot()

    @staticmethod
    def snapshot():
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:]]
        tick = os.sysconf("SC_CLK_TCK")
        # user nice system idle iowait irq softirq steal ...
        busy = (sum(fields[:8]) - fields[3] - fields[4]) / tick
        own = 0.0
        for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
            usage = resource.getrusage(who)
            own += usage.ru_utime + usage.ru_stime
        return time.monotonic(), busy, own

    def since(self):
        then, busy0, own0 = self.start
        now, busy1, own1 = self.snapshot()
        elapsed = max(now - then, 1e-9)
        return {"seconds": round(now - then, 1), "busy_cores": round((busy1 - busy0) / elapsed, 2),
                "bench_cores": round((own1 - own0) / elapsed, 2),
                "other_cores": round(max(0.0, (busy1 - busy0) - (own1 - own0)) / elapsed, 2)}

    def describe(self):
        d = self.since()
        with open("/proc/loadavg") as f:
            loadavg = " ".join(f.read().split()[:3])
        return (f"{d['seconds']:.0f} s; others used {d['other_cores']:.2f} of {os.cpu_count()} "
                f"cores meanwhile (the benchmark {d['bench_cores']:.2f}); load average "
                f"{loadavg}"), d


class Command:
    def __init__(self, name, argv, outputs=(), check=None, env=None):
        self.name = name
        self.argv = argv
        self.outputs = outputs  # files or directories it writes; emptied before each run
        self.check = check  # (length, count, mode) for check_lines, or None
        self.env = env
        self.walls = []
        self.peaks = []
        self.faults = []

    def clear_outputs(self):
        for path in self.outputs:
            if os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry != "config":
                        os.remove(os.path.join(path, entry))
            elif os.path.exists(path):
                os.remove(path)

    def output_files(self):
        files = []
        for path in self.outputs:
            if os.path.isdir(path):
                files += sorted(os.path.join(path, f) for f in os.listdir(path)
                                if f not in OUTPUT_BOOKKEEPING)
            elif os.path.exists(path):
                files.append(path)
        return files

    def verify(self, checker, run):
        """Runs check_lines on this run's output; notes the first fault."""
        if self.check is None:
            return
        length, count, mode = self.check
        result = subprocess.run([checker, str(length), str(count), mode] + self.output_files(),
                                capture_output=True, text=True)
        verdict = result.stdout.strip() or result.stderr.strip()
        if result.returncode != 0:
            self.faults.append(f"run {run}: {verdict}")
            print(f"warning: {self.name}: {verdict}", file=sys.stderr)

    def run_once(self, record, checker, run):
        self.clear_outputs()
        start = time.perf_counter()
        child = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=self.env)
        _, status, _ = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            print(f"warning: {self.name} exited with {child.returncode}", file=sys.stderr)
        if record:
            self.walls.append(wall)
        self.verify(checker, run)

    def measure_peak(self, checker):
        """Peak resident memory in MB, from GNU time around one more run (a process
        forked from this interpreter would report the interpreter's size)."""
        self.clear_outputs()
        with tempfile.NamedTemporaryFile(mode="r") as report:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + self.argv,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self.env)
            self.peaks.append(int(report.read().split()[-1]) / 1024.0)
        self.verify(checker, "peak")

    def kept(self):
        """'yes' when every checked run kept every line whole and in order."""
        if self.check is None:
            return ""
        return "yes" if not self.faults else f"no ({len(self.faults)} runs; {self.faults[0]})"

    @property
    def median(self):
        return statistics.median(self.walls)


def paired_ratio(a, b):
    """The median of a's runs over b's, run by run (both from one group)."""
    return statistics.median(x / y for x, y in zip(a.walls, b.walls))


def run_group(commands, runs, warmup, checker, before_each=None, after_each=None):
    def each(action, command):
        if before_each:
            before_each()
        action(command)
        if after_each:
            after_each()

    for round_number in range(warmup + runs):
        for command in commands:
            each(lambda c: c.run_once(round_number >= warmup, checker, round_number), command)
    for command in commands:
        each(lambda c: c.measure_peak(checker), command)


def print_group(report, title, commands, reference, extra=None, cat=None, load=None):
    """Prints a group's table: medians, ratios to `reference` (and to `cat`)."""
    report.emit(f"\n## {title}")
    if load:
        report.emit(f"({load.describe()[0]})")
    header = f"{'command':<34} {'median s':>9} {'min s':>8} {'max s':>8} {'x ref':>7} "
    if cat:
        header += f"{'x cat':>7} "
    report.emit(header + f"{'peak MB':>8}  kept")
    rows = []
    warnings = []
    group_load = load.since() if load else None
    for c in commands:
        ratio = c.median / reference.median
        line = (f"{c.name:<34} {c.median:>9.4f} {min(c.walls):>8.4f} {max(c.walls):>8.4f} "
                f"{ratio:>7.2f} ")
        row = {"name": c.name, "walls_s": [round(w, 6) for w in c.walls],
               "median_s": round(c.median, 6), "x_ref": round(ratio, 4),
               "peak_mb": round(max(c.peaks), 2), "kept": c.kept(), "faults": c.faults}
        if cat:
            line += f"{paired_ratio(c, cat):>7.2f} "
            row["x_cat"] = round(paired_ratio(c, cat), 4)
            if c is not cat and paired_ratio(c, cat) < FLOOR_SLACK:
                warnings.append(report.below_floor(
                    f"{c.name} at {paired_ratio(c, cat):.2f}x cat >> file", "cat, the lower bound",
                    group_load))
        report.emit(line + f"{max(c.peaks):>8.1f}  {c.kept()}")
        rows.append(row)
    launchers = [c for c in commands if c.name.startswith("launcher")]
    if launchers:
        peak = max(max(c.peaks) for c in launchers)
        report.emit(report.goal(f"launcher's peak resident memory: {peak:.1f} MB "
                                f"(goal: at most {PEAK_GOAL_MB} MB)", peak <= PEAK_GOAL_MB))
    for line in (extra or []) + warnings:
        report.emit(line)
    group = {"title": title, "reference": reference.name, "cat": cat.name if cat else None,
             "commands": rows}
    if load:
        group["load"] = group_load
    report.raw["groups"].append(group)
    report.save()
    return group


def make_bundle(root, runtime_script=None, runtime_link=None, launcher=None):
    """A plain-layout bundle: launcher, nodejs/node, updater/app.js."""
    os.makedirs(os.path.join(root, "nodejs"), exist_ok=True)
    os.makedirs(os.path.join(root, "updater"), exist_ok=True)
    shutil.copy(launcher, os.path.join(root, "launcher"))
    node = os.path.join(root, "nodejs", "node")
    if runtime_link:
        os.symlink(runtime_link, node)
    else:
        with open(node, "w") as f:
            f.write("#!/bin/sh\n" + runtime_script)
        os.chmod(node, 0o755)
    open(os.path.join(root, "updater", "app.js"), "w").close()
    return os.path.join(root, "launcher")


def prepare_case(work, name):
    """A folder for one case with a HOME of its own: (folder, environment, log path)."""
    case = os.path.join(work, name)
    home = os.path.join(case, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, TZ="UTC0")
    return case, env, os.path.join(home, "Library", "Logs", "Mivo", "launcher.log")


def peer_commands(produce, case, tools):
    """The peers of the relay cases, each reading `produce`'s output from a pipe:
    (name, argv, output path, output file name), the output a file or a folder."""
    out = os.path.join(case, "out")
    dirs = {}
    for peer in ("s6", "svlogd", "multilog"):
        dirs[peer] = os.path.join(case, peer)
        os.makedirs(dirs[peer], exist_ok=True)
    with open(os.path.join(dirs["svlogd"], "config"), "w") as f:
        f.write("s0\n")
    return {
        "minimal relay (1 write/line)":
            (f"{produce} | {tools['minimal_relay']} {out}", out),
        "cat >> file (lower bound)": (f"{produce} | cat >> {out}", out),
        "ts": (f"{produce} | ts '{TS_FORMAT}' >> {out}", out),
        "mawk strftime + fflush":
            (f"{produce} | mawk '{{ print strftime(\"{TS_FORMAT}\") \": \" $0; fflush() }}' "
             f">> {out}", out),
        "s6-log t": (f"{produce} | s6-log -b -l 0 t s268435455 n100 {dirs['s6']}", dirs["s6"]),
        "svlogd -tt":
            (f"{produce} | svlogd -tt -l 65536 -b 131072 {dirs['svlogd']}", dirs["svlogd"]),
        "multilog t":
            (f"{produce} | multilog t s16777215 n1000 {dirs['multilog']}", dirs["multilog"]),
    }


RELAY_GOALS = {"a": 1.5, "b": 1.3, "c": 1.2}  # launcher / cat >> file, at most
PEAK_GOAL_MB = 4


def relay_benchmarks(args, report, work, tools):
    cases = [("a", 1000000, 80), ("b", 100000, 1000), ("c", 2000, 60000)]
    runs = max(args.runs, 11)
    if args.quick:
        cases = [("a", 200000, 80), ("b", 20000, 1000), ("c", 400, 60000)]
        runs = args.runs
    gen = tools["generator"]
    checker = tools["check_lines"]
    for label, count, length in cases:
        load = Load()
        case, env, log = prepare_case(work, f"relay-{label}")
        launcher = make_bundle(os.path.join(case, "bundle"), f"exec {gen} {count} {length}\n",
                               launcher=tools["launcher"])
        check = (length, count, "plain")
        commands = [Command("launcher", [launcher], [log], (length, count, "stdout"), env)]
        for name, (line, output) in peer_commands(f"{gen} {count} {length}", case, tools).items():
            commands.append(Command(name, ["sh", "-c", line], [output], check))
        run_group(commands, runs, args.warmup, checker)
        launcher_cmd, reference, cat = commands[0], commands[1], commands[2]
        to_cat = paired_ratio(launcher_cmd, cat)
        extra = [f"launcher / minimal relay: {paired_ratio(launcher_cmd, reference):.2f}x",
                 report.goal(f"launcher / cat >> file: {to_cat:.2f}x (goal: at most "
                             f"{RELAY_GOALS[label]}x; median of {plural(runs, 'paired run')})",
                             to_cat <= RELAY_GOALS[label])]
        for peer in commands[2:]:
            text = f"{peer.name} / launcher: {paired_ratio(peer, launcher_cmd):.2f}x"
            if peer is not cat and peer.kept() == "yes":  # a peer that keeps every line
                text = report.goal(f"{text} (goal: above 1.0x, the launcher ahead)",
                                   paired_ratio(peer, launcher_cmd) > 1.0)
            extra.append(text)
        group = print_group(report, f"Relay ({label}): {count:,} lines of {length:,} bytes on "
                            f"stdout", commands, reference, extra, cat, load)
        group["chart"] = f"({label}) {count:,} x {length:,} B"
        report.save()
        for command in commands:
            command.clear_outputs()

    # Both streams at once against one stream with the same total.
    label, count, length = cases[0]
    load = Load()
    case, env, log = prepare_case(work, "relay-both")
    both = make_bundle(os.path.join(case, "both"), f"exec {gen} {count} {length} both\n",
                       launcher=tools["launcher"])
    single = make_bundle(os.path.join(case, "single"), f"exec {gen} {2 * count} {length}\n",
                         launcher=tools["launcher"])
    peers = peer_commands(f"{gen} {2 * count} {length}", case, tools)
    commands = [
        Command("launcher, both streams", [both], [log], (length, count, "both"), env),
        Command("launcher, one stream x2", [single], [log], (length, 2 * count, "stdout"), env),
    ]
    for name, short in (("minimal relay (1 write/line)", "minimal relay, one stream x2"),
                        ("cat >> file (lower bound)", "cat >> file, one stream x2")):
        line, output = peers[name]
        commands.append(Command(short, ["sh", "-c", line], [output],
                                (length, 2 * count, "plain")))
    run_group(commands, runs, args.warmup, checker)
    group = print_group(
        report, f"Relay ({label}) on both streams at once: {count:,} lines each", commands,
        commands[1],
        [report.goal(f"both streams / one stream, same total: "
                     f"{paired_ratio(commands[0], commands[1]):.2f}x (goal: at most 1.0x)",
                     paired_ratio(commands[0], commands[1]) <= 1.0),
         f"launcher, both streams / cat >> file: {paired_ratio(commands[0], commands[3]):.2f}x"],
        commands[3], load)
    group["chart"] = f"({label}) on both streams"
    report.save()
    for command in commands:
        command.clear_outputs()


def percentile(ordered, fraction):
    """Nearest-rank percentile of an ascending list."""
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def latency_benchmarks(args, report, work, tools):
    seconds = 1 if args.quick else args.latency_seconds
    runs = 1 if args.quick else args.latency_runs
    count = int(seconds * 1000)
    produce = f"{tools['latency_gen']} {count} 1000 {LATENCY_LEAD_MS}"
    case, env, log = prepare_case(work, "latency")
    load = Load()
    os.makedirs(os.path.dirname(log))
    launcher = make_bundle(os.path.join(case, "bundle"), f"exec {produce}\n",
                           launcher=tools["launcher"])
    peers = {}
    for name in ("minimal relay (1 write/line)", "cat >> file (lower bound)", "s6-log t", "ts",
                 "mawk strftime + fflush"):
        folder = os.path.join(case, f"peer{len(peers)}")
        os.makedirs(folder)
        line, output = peer_commands(produce, folder, tools)[name]
        peers[name] = (line, output)
    floor = os.path.join(case, "direct")
    os.makedirs(floor)
    # (name, argv, env, folder watched, file name in it, what to empty before a run)
    commands = [("launcher", [launcher], env, os.path.dirname(log), "launcher.log", [log])]
    for name, (line, output) in peers.items():
        if os.path.isdir(output):
            commands.append((name, ["sh", "-c", line], None, output, "current", [output]))
        else:
            commands.append((name, ["sh", "-c", line], None, os.path.dirname(output),
                             os.path.basename(output), [output]))
    commands.append(("direct write (the watcher's floor)",
                     ["sh", "-c", f"{produce} >> {floor}/out"], None, floor, "out",
                     [f"{floor}/out"]))
    # The watcher above everything; the measured commands (and all they start)
    # above the machine's other work unless --latency-priority normal.
    realtime = ["chrt", "-f", "20"]
    if subprocess.run(realtime + ["true"], capture_output=True).returncode != 0:
        realtime = []
    measured = ["chrt", "-f", "10"] if realtime and args.latency_priority == "realtime" else []
    samples_dir = os.path.join(report.folder or work, "latency")
    os.makedirs(samples_dir, exist_ok=True)
    results = {name: {"delays": [], "runs": []} for name, *_ in commands}
    for run in range(runs):
        for index, (name, argv, cmd_env, folder, file_name, outputs) in enumerate(commands):
            Command(name, [], outputs).clear_outputs()
            samples = os.path.join(samples_dir, f"command{index}-run{run}.txt")
            watcher = subprocess.Popen(
                realtime + [tools["latency_watch"], folder, file_name, str(count), "2000",
                            samples], stdout=subprocess.PIPE, text=True)
            watcher.stdout.readline()
            child = subprocess.run(measured + argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=cmd_env)
            if child.returncode != 0:
                print(f"warning: {name} exited with {child.returncode}", file=sys.stderr)
            summary = watcher.stdout.read().split()
            watcher.wait()
            # "seen N whole yes order yes"
            seen, whole, in_order = int(summary[1]), summary[3] == "yes", summary[5] == "yes"
            with open(samples) as f:
                delays = [int(line.split()[1]) / 1e6 for line in f]
            ordered = sorted(delays)
            results[name]["delays"] += delays
            results[name]["runs"].append({
                "seen": seen, "whole": whole, "in_order": in_order,
                "p50_ms": round(percentile(ordered, 0.5), 4) if ordered else None,
                "p99_ms": round(percentile(ordered, 0.99), 4) if ordered else None,
                "max_ms": round(ordered[-1], 4) if ordered else None,
                "samples": os.path.relpath(samples, report.folder) if report.folder else None})

    report.emit(f"\n## Latency: one line of 48 bytes per millisecond for {seconds:g} s, "
                f"{plural(runs, 'run')}")
    report.emit(f"({load.describe()[0]})")
    report.emit(f"(watcher at {'real-time' if realtime else 'normal'} priority, the commands at "
                f"{'real-time' if measured else 'normal'} priority; first line "
                f"{LATENCY_LEAD_MS} ms after the start; p50 and max of all runs' lines, p99 the "
                f"median of the runs' p99)")
    report.emit(f"{'command':<34} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8}  "
                f"{'p99 of each run':<30} kept")
    rows = []
    for name, *_ in commands:
        r = results[name]
        ordered = sorted(r["delays"])
        kept = all(run["seen"] == count and run["whole"] and run["in_order"]
                   for run in r["runs"])
        lost = sum(count - run["seen"] for run in r["runs"])
        kept_text = "yes" if kept else (f"no ({lost} lines missing)" if lost else
                                        "no (broken or out of order)")
        run_p99 = [run["p99_ms"] for run in r["runs"] if run["p99_ms"] is not None]
        per_run = " ".join(f"{p:.2f}" for p in run_p99)
        row = {"name": name, "runs": r["runs"], "kept": kept_text, "p50_ms": None,
               "p99_ms": None, "max_ms": None, "p99_all_lines_ms": None}
        if ordered:
            row.update(p50_ms=round(percentile(ordered, 0.5), 4),
                       p99_ms=round(statistics.median(run_p99), 4),
                       p99_all_lines_ms=round(percentile(ordered, 0.99), 4),
                       max_ms=round(ordered[-1], 4))
            report.emit(f"{name:<34} {row['p50_ms']:>8.3f} {row['p99_ms']:>8.3f} "
                        f"{row['max_ms']:>8.2f}  {per_run:<30} {kept_text}")
        else:
            report.emit(f"{name:<34} {'-':>8} {'-':>8} {'-':>8}  {per_run:<30} {kept_text}")
        rows.append(row)
    by_name = {row["name"]: row for row in rows}
    launcher_p99 = by_name["launcher"]["p99_ms"]
    relay_p99 = by_name["minimal relay (1 write/line)"]["p99_ms"]
    if launcher_p99 is not None and relay_p99 is not None:
        report.emit(report.goal(f"launcher p99 - minimal relay p99: "
                                f"{launcher_p99 - relay_p99:+.3f} ms (goal: at most +0.3 ms)",
                                launcher_p99 - relay_p99 <= 0.3))
    floor_p50 = by_name["direct write (the watcher's floor)"]["p50_ms"]
    for row in rows:
        if (floor_p50 is not None and row["p50_ms"] is not None
                and row["p50_ms"] < floor_p50 * FLOOR_SLACK):
            report.emit(report.below_floor(f"{row['name']} at p50 {row['p50_ms']:.3f} ms",
                                           f"the direct write's {floor_p50:.3f} ms",
                                           load.since()))
    report.raw["latency"] = {"lines_per_run": count, "interval_ms": 1, "runs": runs,
                             "watcher_realtime": bool(realtime),
                             "commands_realtime": bool(measured), "lead_ms": LATENCY_LEAD_MS,
                             "commands": rows,
                             "load": load.since()}
    report.save()


def start_processes(binary, argv0, count):
    return [subprocess.Popen([argv0, "100000"], executable=binary, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(count)]


def wait_for_name(processes, name):
    for p in processes:
        while True:
            try:
                with open(f"/proc/{p.pid}/comm") as f:
                    if f.read().strip() == name:
                        break
            except FileNotFoundError:
                break
            time.sleep(0.001)


def sweep_benchmarks(args, report, work, tools):
    case, env, _ = prepare_case(work, "sweep")
    launcher = make_bundle(os.path.join(case, "bundle"), runtime_link="/bin/true",
                           launcher=tools["launcher"])
    browser = os.path.join(case, "Mivo")
    shutil.copy("/bin/sleep", browser)
    commands_at = {}
    sleepers = []
    missed = []
    browsers = []

    def start_browsers():
        browsers[:] = start_processes(browser, browser, 2)
        wait_for_name(browsers, "Mivo")

    def reap_browsers():
        for p in browsers:
            try:
                p.wait(timeout=5)
                if p.returncode != -9:
                    missed.append(p.pid)
            except subprocess.TimeoutExpired:
                missed.append(p.pid)
                p.kill()
                p.wait()

    sizes = [1000, 4000] if not args.quick else [200, 800]
    sweep_started = Load()
    for size in sizes:
        load = Load()
        sleepers += start_processes("/bin/sleep", "sleep", size - len(sleepers))
        wait_for_name(sleepers, "sleep")
        commands = [
            Command("launcher (trivial updater)", [launcher], env=env),
            Command("minimal /proc scan", [tools["minimal_scan"]]),
            Command("pkill -KILL -x Mivo", ["pkill", "-KILL", "-x", "Mivo"]),
            Command("killall -s KILL -e Mivo", ["killall", "-s", "KILL", "-e", "Mivo"]),
        ]
        run_group(commands, args.runs, args.warmup, None, start_browsers, reap_browsers)
        print_group(report, f"Sweep with {size:,} sleeping processes and 2 named Mivo", commands,
                    commands[1], load=load)
        commands_at[size] = commands
    small, large = sizes
    sweep_load = sweep_started.since()
    report.emit(f"\nper-process cost, from {small:,} to {large:,} processes:")
    per = {}
    for i, command in enumerate(commands_at[large]):
        per[command.name] = ((command.median - commands_at[small][i].median)
                             / (large - small) * 1e6)
    scan = per["minimal /proc scan"]
    launcher_cost = per["launcher (trivial updater)"]
    if scan <= 0 or launcher_cost <= 0:
        report.emit("  " + report.below_floor(
            f"a per-process cost of {min(scan, launcher_cost):.2f} us", "zero", sweep_load))
    for name, cost in per.items():
        ratio = f"{cost / scan:.2f}x the minimal scan" if scan > 0 else "no ratio"
        report.emit(f"  {name:<34} {cost:8.2f} us  ({ratio})")
        if scan > 0 and cost / scan < FLOOR_SLACK:
            report.emit("  " + report.below_floor(f"{name} at {cost / scan:.2f}x the minimal "
                                                  f"scan per process", "the minimal scan",
                                                  sweep_load))
    if scan > 0:
        report.emit("  " + report.goal(f"launcher per process: {launcher_cost / scan:.2f}x the "
                                       f"minimal scan (goal: at most 1.3x)",
                                       launcher_cost / scan <= 1.3))
    if launcher_cost > 0:
        faster = per["pkill -KILL -x Mivo"] / launcher_cost
        report.emit("  " + report.goal(f"pkill / launcher per process: {faster:.1f}x "
                                       f"(goal: at least 6x)", faster >= 6))
    launcher_large = commands_at[large][0].median
    pkill_large = commands_at[large][2].median
    report.emit("  " + report.goal(f"whole launcher run at {large:,}: {launcher_large * 1e3:.1f} "
                                   f"ms; pkill alone: {pkill_large * 1e3:.1f} ms (goal: "
                                   f"well under pkill, at most half)",
                                   launcher_large <= pkill_large / 2))
    if missed:
        report.emit(f"  WARNING: {len(missed)} browser stand-ins were not killed by SIGKILL")
    report.raw["sweep_per_process_us"] = {name: round(cost, 3) for name, cost in per.items()}
    report.save()
    for p in sleepers:
        p.kill()
    for p in sleepers:
        p.wait()


def startup_benchmarks(args, report, work, tools):
    load = Load()
    case, env, _ = prepare_case(work, "startup")
    launcher = make_bundle(os.path.join(case, "bundle"), runtime_link="/bin/true",
                           launcher=tools["launcher"])
    commands = [
        Command("launcher (runtime /bin/true)", [launcher], env=env),
        Command("minimal spawn, two pipes", [tools["minimal_spawn"], "/bin/true"]),
    ]
    if shutil.which("node"):
        commands.append(Command("node -e 0", ["node", "-e", "0"]))
    run_group(commands, max(args.runs, 20), args.warmup, None)
    added = (commands[0].median - commands[1].median) * 1e3
    extra = [report.goal(f"launcher adds {added:.2f} ms over the minimal spawn program "
                         f"(goal: at most 1.5 ms)", added <= 1.5)]
    if commands[0].median < commands[1].median * FLOOR_SLACK:
        extra.append(report.below_floor(f"the launcher at {added:.2f} ms over the minimal spawn",
                                        "the minimal spawn", load.since()))
    print_group(report, "Start-up", commands, commands[1], extra, load=load)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", required=True, help="directory with the built programs")
    parser.add_argument("--results", help="folder for table.txt, raw.json and latency/")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--latency-runs", type=int, default=5)
    parser.add_argument("--latency-seconds", type=float, default=3)
    parser.add_argument("--latency-priority", choices=["realtime", "normal"], default="realtime",
                        help="scheduling of the commands in the latency group")
    parser.add_argument("--quick", action="store_true", help="smaller inputs, for a smoke run")
    parser.add_argument("--only", choices=["startup", "relay", "latency", "sweep"],
                        action="append")
    args = parser.parse_args()

    tools = {name: os.path.join(os.path.abspath(args.tools), name)
             for name in ("launcher", "generator", "check_lines", "latency_gen", "latency_watch",
                          "minimal_relay", "minimal_scan", "minimal_spawn")}
    if args.results:
        os.makedirs(args.results, exist_ok=True)
    report = Report(args.results)
    work = tempfile.mkdtemp(prefix="launcher-bench-")
    load = Load()
    with open("/proc/loadavg") as f:
        loadavg = " ".join(f.read().split()[:3])
    report.emit(f"# launcher benchmark: {os.cpu_count()} cores, {plural(args.runs, 'run')} + "
                f"{args.warmup} warm-up, medians{' (quick)' if args.quick else ''}")
    report.emit(f"# {time.strftime('%Y-%m-%d %H:%M:%S %Z')}, {platform.machine()}, "
                f"load average at the start {loadavg}")
    report.emit(LEGEND)
    report.raw.update(started=time.strftime("%Y-%m-%dT%H:%M:%S%z"), cores=os.cpu_count(),
                      runs=args.runs, warmup=args.warmup, quick=args.quick,
                      load_average_at_start=loadavg)
    try:
        groups = args.only or ["startup", "relay", "latency", "sweep"]
        if "startup" in groups:
            startup_benchmarks(args, report, work, tools)
        if "relay" in groups:
            relay_benchmarks(args, report, work, tools)
        if "latency" in groups:
            latency_benchmarks(args, report, work, tools)
        if "sweep" in groups:
            sweep_benchmarks(args, report, work, tools)
        text, figures = load.describe()
        report.emit(f"\n# whole run: {text}")
        report.close(figures)
        report.raw["load"] = figures
        report.save()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
