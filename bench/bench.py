#!/usr/bin/env python3
"""Times the launcher as a whole process against peers doing the same work.

Run through bench/run.sh, which builds everything and starts this inside a PID
namespace of its own (the sweep cases start and kill processes named Mivo).
Every figure is the median wall time over --runs runs after one warm-up, the
commands of a group taken in turn (A B C A B C ...) so that drift in the
machine's speed hits them alike; ratios are taken between medians of the same
group. Peak memory is GNU time's %M of one more run: the largest resident set
of the measured process and everything it waited for.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TS_FORMAT = "%Y-%m-%dT%H:%M:%S%z"


class Command:
    def __init__(self, name, argv, outputs=(), expected_lines=None, record_prefix=None, env=None):
        self.name = name
        self.argv = argv
        self.outputs = outputs  # files or directories it writes; emptied before each run
        self.expected_lines = expected_lines
        self.record_prefix = record_prefix  # count only lines starting with this
        self.env = env
        self.walls = []
        self.peaks = []

    def clear_outputs(self):
        for path in self.outputs:
            if os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry != "config":
                        os.remove(os.path.join(path, entry))
            elif os.path.exists(path):
                os.remove(path)

    def run_once(self, record):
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

    def measure_peak(self):
        """Peak resident memory in MB, from GNU time around one more run (a process
        forked from this interpreter would report the interpreter's size)."""
        self.clear_outputs()
        with tempfile.NamedTemporaryFile(mode="r") as report:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + self.argv,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self.env)
            self.peaks.append(int(report.read().split()[-1]) / 1024.0)

    def kept(self):
        """'yes' when the output holds exactly the expected number of lines."""
        if self.expected_lines is None:
            return ""
        files = []
        for path in self.outputs:
            if os.path.isdir(path):
                files += [f for f in glob.glob(os.path.join(path, "*"))
                          if os.path.basename(f) not in ("config", "lock", "state")]
            else:
                files.append(path)
        count = 0
        for name in files:
            with open(name, "rb") as f:
                if self.record_prefix is None:
                    while chunk := f.read(1 << 22):
                        count += chunk.count(b"\n")
                else:
                    count += sum(1 for line in f if line.startswith(self.record_prefix))
        return "yes" if count == self.expected_lines else f"no ({count:,})"

    @property
    def median(self):
        return statistics.median(self.walls)


def run_group(commands, runs, warmup, before_each=None, after_each=None):
    def each(action, command):
        if before_each:
            before_each()
        action(command)
        if after_each:
            after_each()

    for round_number in range(warmup + runs):
        for command in commands:
            each(lambda c: c.run_once(record=round_number >= warmup), command)
    for command in commands:
        each(Command.measure_peak, command)


def print_group(title, commands, reference, extra=None):
    print(f"\n## {title}")
    print(f"{'command':<34} {'median s':>9} {'min s':>8} {'max s':>8} {'x ref':>7} "
          f"{'peak MB':>8}  kept")
    for c in commands:
        ratio = c.median / reference.median
        print(f"{c.name:<34} {c.median:>9.4f} {min(c.walls):>8.4f} {max(c.walls):>8.4f} "
              f"{ratio:>7.2f} {max(c.peaks):>8.1f}  {c.kept()}")
    if extra:
        for line in extra:
            print(line)
    sys.stdout.flush()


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


def relay_benchmarks(args, work, tools):
    cases = [("a", 1000000, 80), ("b", 100000, 1000), ("c", 2000, 60000)]
    if args.quick:
        cases = [("a", 200000, 80), ("b", 20000, 1000), ("c", 400, 60000)]
    gen = tools["generator"]
    results = {}
    for label, count, length in cases:
        case, env, log = prepare_case(work, f"relay-{label}")
        launcher = make_bundle(os.path.join(case, "bundle"), f"exec {gen} {count} {length}\n",
                               launcher=tools["launcher"])
        out = os.path.join(case, "out")
        dirs = {}
        for peer in ("s6", "svlogd", "multilog"):
            dirs[peer] = os.path.join(case, peer)
            os.makedirs(dirs[peer])
        with open(os.path.join(dirs["svlogd"], "config"), "w") as f:
            f.write("s0\n")
        produce = f"{gen} {count} {length}"
        commands = [
            Command("launcher", [launcher], [log], count, b"[STDOUT] ", env),
            Command("minimal relay (1 write/line)",
                    ["sh", "-c", f"{produce} | {tools['minimal_relay']} {out}"], [out], count),
            Command("cat >> file (lower bound)", ["sh", "-c", f"{produce} | cat >> {out}"], [out],
                    count),
            Command("ts", ["sh", "-c", f"{produce} | ts '{TS_FORMAT}' >> {out}"], [out], count),
            Command("mawk strftime + fflush",
                    ["sh", "-c", f"{produce} | mawk '{{ print strftime(\"{TS_FORMAT}\") \": \" "
                                 f"$0; fflush() }}' >> {out}"], [out], count),
            Command("s6-log t",
                    ["sh", "-c", f"{produce} | s6-log -b -l 0 t s268435455 n100 {dirs['s6']}"],
                    [dirs["s6"]], count),
            Command("svlogd -tt",
                    ["sh", "-c", f"{produce} | svlogd -tt -l 65536 -b 131072 {dirs['svlogd']}"],
                    [dirs["svlogd"]], count),
            Command("multilog t",
                    ["sh", "-c", f"{produce} | multilog t s16777215 n1000 {dirs['multilog']}"],
                    [dirs["multilog"]], count),
        ]
        run_group(commands, args.runs, args.warmup)
        reference = commands[1]
        launcher_cmd = commands[0]
        extra = [f"launcher / minimal relay: {launcher_cmd.median / reference.median:.2f}x"]
        for peer in commands[2:]:
            extra.append(f"{peer.name} / launcher: {peer.median / launcher_cmd.median:.2f}x")
        print_group(f"Relay ({label}): {count:,} lines of {length:,} bytes on stdout", commands,
                    reference, extra)
        for command in commands:
            command.clear_outputs()
        results[label] = commands

    # Both streams at once against one stream with the same total.
    label, count, length = cases[0]
    case, env, log = prepare_case(work, "relay-both")
    both = make_bundle(os.path.join(case, "both"), f"exec {gen} {count} {length} both\n",
                       launcher=tools["launcher"])
    single = make_bundle(os.path.join(case, "single"), f"exec {gen} {2 * count} {length}\n",
                         launcher=tools["launcher"])
    out = os.path.join(case, "out")
    commands = [
        Command(f"launcher, both streams", [both], [log], 2 * count, None, env),
        Command(f"launcher, one stream x2", [single], [log], 2 * count, b"[STDOUT] ", env),
        Command("minimal relay, one stream x2",
                ["sh", "-c", f"{gen} {2 * count} {length} | {tools['minimal_relay']} {out}"],
                [out], 2 * count),
    ]
    commands[0].record_prefix = b"[STD"
    run_group(commands, args.runs, args.warmup)
    print_group(f"Relay ({label}) on both streams at once: {count:,} lines each", commands,
                commands[1],
                [f"both streams / one stream, same total: "
                 f"{commands[0].median / commands[1].median:.2f}x"])
    for command in commands:
        command.clear_outputs()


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


def sweep_benchmarks(args, work, tools):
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
    for size in sizes:
        sleepers += start_processes("/bin/sleep", "sleep", size - len(sleepers))
        wait_for_name(sleepers, "sleep")
        commands = [
            Command("launcher (trivial updater)", [launcher], env=env),
            Command("minimal /proc scan", [tools["minimal_scan"]]),
            Command("pkill -KILL -x Mivo", ["pkill", "-KILL", "-x", "Mivo"]),
            Command("killall -s KILL -e Mivo", ["killall", "-s", "KILL", "-e", "Mivo"]),
        ]
        run_group(commands, args.runs, args.warmup, start_browsers, reap_browsers)
        print_group(f"Sweep with {size:,} sleeping processes and 2 named Mivo", commands,
                    commands[1])
        commands_at[size] = commands
    small, large = sizes
    print(f"\nper-process cost, from {small:,} to {large:,} processes:")
    per = {}
    for i, command in enumerate(commands_at[large]):
        per[command.name] = ((command.median - commands_at[small][i].median)
                             / (large - small) * 1e6)
    scan = per["minimal /proc scan"]
    launcher_cost = per["launcher (trivial updater)"]
    for name, cost in per.items():
        print(f"  {name:<34} {cost:8.2f} us  ({cost / scan:.2f}x the minimal scan)")
    print(f"  pkill / launcher per process: {per['pkill -KILL -x Mivo'] / launcher_cost:.1f}x")
    launcher_large = commands_at[large][0].median
    pkill_large = commands_at[large][2].median
    print(f"  whole launcher run at {large:,}: {launcher_large * 1e3:.1f} ms; "
          f"pkill alone: {pkill_large * 1e3:.1f} ms")
    if missed:
        print(f"  WARNING: {len(missed)} browser stand-ins were not killed by SIGKILL")
    for p in sleepers:
        p.kill()
    for p in sleepers:
        p.wait()


def startup_benchmarks(args, work, tools):
    case, env, _ = prepare_case(work, "startup")
    launcher = make_bundle(os.path.join(case, "bundle"), runtime_link="/bin/true",
                           launcher=tools["launcher"])
    commands = [
        Command("launcher (runtime /bin/true)", [launcher], env=env),
        Command("minimal spawn, two pipes", [tools["minimal_spawn"], "/bin/true"]),
    ]
    if shutil.which("node"):
        commands.append(Command("node -e 0", ["node", "-e", "0"]))
    run_group(commands, max(args.runs, 20), args.warmup)
    added = (commands[0].median - commands[1].median) * 1e3
    print_group("Start-up", commands, commands[1],
                [f"launcher adds {added:.2f} ms over the minimal spawn program"])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", required=True, help="directory with the built programs")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--quick", action="store_true", help="smaller inputs, for a smoke run")
    parser.add_argument("--only", choices=["relay", "sweep", "startup"], action="append")
    args = parser.parse_args()

    tools = {name: os.path.join(os.path.abspath(args.tools), name)
             for name in ("launcher", "generator", "minimal_relay", "minimal_scan",
                          "minimal_spawn")}
    work = tempfile.mkdtemp(prefix="launcher-bench-")
    print(f"# launcher benchmark: {os.cpu_count()} cores, {args.runs} runs + {args.warmup} "
          f"warm-up, medians")
    try:
        groups = args.only or ["startup", "relay", "sweep"]
        if "startup" in groups:
            startup_benchmarks(args, work, tools)
        if "relay" in groups:
            relay_benchmarks(args, work, tools)
        if "sweep" in groups:
            sweep_benchmarks(args, work, tools)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
