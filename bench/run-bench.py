#!/usr/bin/env python3
"""Times mervik against GNU touch, against the floor (one utimensat per file) and against the calls
its rules demand (on one thread and on eight), on N empty files, on the disk and on tmpfs, with the
default number of workers and with MERVIK_JOBS=1, and prints medians, ratios, system calls per
file and peak memory. Further parts: a sweep of MERVIK_JOBS, locked files, files held in each way
other programs hold them, a FUSE file system (bindfs), file server shares (sshfs, directly and
behind a delaying relay, and bindfs), one-file and ten-file runs, a list of a million lines, the
time zone taken from the machine (TZ unset) against TZ=UTC, and the instructions per file that
callgrind counts. bench/README.md tells what is
measured and how to read the figures.

    bench/run-bench.py [--parts "main sweep locked held fuse share small million zone callgrind"]
    bench/run-bench.py --smoke                  every part at tiny sizes, once: does each still run?
    bench/run-bench.py --compare OLD.json NEW.json

Standard library only. The program is taken from build-bench/ (configured and built in Release
here when missing) unless --mervik names another one.
"""
import argparse
import contextlib
import ctypes
import dataclasses
import datetime
import fcntl
import json
import os
import platform
import pwd
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
ALL_PARTS = "main sweep locked held fuse share small million zone callgrind"

# The new stamp, as each tool spells it: 2000-01-01 12:00:00 local time.
TOUCH_DATE = "2000-01-01 12:00:00"
REPORT_LINE = re.compile(r"^(\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d)  (.*)$")
REFUSED_PREFIX = "Could not open: "


class BenchError(Exception):
    """A part that could not do what it measures: a wrong report, a stamp not made, a tool that
    failed. The part stops; the others still run, and the whole run fails at the end."""


class Skipped(Exception):
    """A part whose tools or file systems are not there."""


# --- Cases -----------------------------------------------------------------------------------


@dataclasses.dataclass
class Case:
    """One command to time: what it is called, the folder it runs in, the MERVIK_JOBS it runs
    with (None: not set, the program's own default) and its words. `env` adds to the
    environment (None as a value: the variable removed). A reference case (floor, required,
    touch) gives no report to check."""

    label: str
    place: str
    workers: object
    command: list
    env: dict = dataclasses.field(default_factory=dict)
    reference: bool = False

    def environment(self):
        environment = dict(os.environ)
        environment.pop("MERVIK_JOBS", None)
        if self.workers is not None:
            environment["MERVIK_JOBS"] = str(self.workers)
        for name, value in self.env.items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        return environment


def with_workers(label, place, command, workers, **extra):
    """The case of COMMAND with the default workers (workers None) or MERVIK_JOBS=workers,
    labelled "LABEL j=N" then."""
    if workers is None:
        return Case(label, place, None, command, **extra)
    return Case(f"{label} j={workers}", place, workers, command, **extra)


def run_case(case, wrapper=(), stdout=subprocess.DEVNULL):
    """Runs the case once behind an optional wrapper (strace, peak_memory); returns the exit
    status and the seconds it took."""
    start = time.perf_counter()
    child = subprocess.Popen(
        list(wrapper) + case.command,
        cwd=case.place,
        env=case.environment(),
        stdout=stdout,
        stderr=subprocess.STDOUT if stdout is not subprocess.DEVNULL else subprocess.DEVNULL,
    )
    _, status = os.waitpid(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, elapsed


PEAK_MEMORY = {}  # the path of the compiled peak_memory program, once built


def peak_of(case, stdout=subprocess.DEVNULL):
    """Runs the case once under peak_memory: (status, seconds, peak KiB of the case's process,
    wait4's maximum resident set)."""
    with tempfile.NamedTemporaryFile("r") as figure:
        status, seconds = run_case(case, [PEAK_MEMORY["program"], figure.name], stdout)
        return status, seconds, int(figure.read().strip() or 0)


def report_of(case):
    """The case's output, for the checks."""
    with tempfile.TemporaryFile("w+", errors="replace") as output:
        run_case(case, stdout=output)
        output.seek(0)
        return output.read()


def parse_report(text):
    """(stamped, refused): the report lines as (name, (year, month, day, hour, minute,
    second)), and the names of "Could not open: " lines."""
    stamped, refused = [], []
    for line in text.splitlines():
        match = REPORT_LINE.match(line)
        if match:
            month, day, year, hour, minute, second = (int(g) for g in match.groups()[:6])
            stamped.append((match.group(7), (year, month, day, hour, minute, second)))
        elif line.startswith(REFUSED_PREFIX):
            refused.append(line[len(REFUSED_PREFIX) :])
    return stamped, refused


@contextlib.contextmanager
def time_zone_of(case):
    """The process's zone as the case has it, so that a file's time is read as its report was
    written."""
    if "TZ" not in case.env:
        yield
        return
    before = os.environ.get("TZ")
    if case.env["TZ"] is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = case.env["TZ"]
    time.tzset()
    try:
        yield
    finally:
        if before is None:
            os.environ.pop("TZ", None)
        else:
            os.environ["TZ"] = before
        time.tzset()


class Lookup:
    """Finds a file the report names below a folder, one component at a time through folder
    descriptors (a path may be longer than the system takes at once), ignoring letter case where
    the exact name is not there, as the program finds names."""

    def __init__(self, root):
        self.root = root
        self.folders = {}

    def close(self):
        for descriptor, _ in self.folders.values():
            os.close(descriptor)
        self.folders = {}

    def folder(self, parts):
        key = tuple(parts)
        if key in self.folders:
            return self.folders[key]
        if not parts:
            descriptor = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        else:
            parent, names = self.folder(parts[:-1])
            name = names.get(parts[-1].lower(), parts[-1])
            descriptor = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        names = {}
        for name in sorted(os.listdir(descriptor), reverse=True):
            names[name.lower()] = name
        self.folders[key] = (descriptor, names)
        return self.folders[key]

    def stat(self, shown):
        parts = [p for p in shown.replace("\\", "/").split("/") if p not in ("", ".")]
        descriptor, names = self.folder(parts[:-1])
        try:
            return os.stat(parts[-1], dir_fd=descriptor)
        except FileNotFoundError:
            return os.stat(names.get(parts[-1].lower(), parts[-1]), dir_fd=descriptor)


def check_case(case, stamped=None, refused=None):
    """Runs a mervik case once and checks its report: STAMPED report lines and REFUSED "Could
    not open: " lines where they are given, and every file a line names carrying the stamp that
    line reports, read in the case's own zone. Returns (stamped, refused) as counted."""
    lines, refusals = parse_report(report_of(case))
    if stamped is not None and len(lines) != stamped:
        raise BenchError(f"{case.label}: reported {len(lines)} of {stamped} files")
    if refused is not None and len(refusals) != refused:
        raise BenchError(f"{case.label}: could not open {len(refusals)} files, not {refused}")
    verify_stamps(case, lines)
    return len(lines), len(refusals)


def verify_stamps(case, lines):
    """Every file of the report lines carries the stamp reported (the last line of a file named
    more than once)."""
    last = {}
    for name, stamp in lines:
        last[name] = stamp
    lookup = Lookup(case.place)
    try:
        with time_zone_of(case):
            for name, stamp in last.items():
                try:
                    status = lookup.stat(name)
                except OSError as error:
                    raise BenchError(f"{case.label}: {name} reported, but: {error}") from None
                carried = time.localtime(status.st_mtime)[:6]
                if carried != stamp:
                    raise BenchError(
                        f"{case.label}: {name} reported {stamp}, carries {carried}"
                    )
    finally:
        lookup.close()


# --- The timing loop -------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)


def write_back(folder):
    """The file system writes back what the previous case changed, so no case pays for
    another's stamps."""
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        _libc.syncfs(descriptor)
    finally:
        os.close(descriptor)


class Figures:
    """Every figure of the run under a key ("ext4 100000 /s *.*"): the median and spread of its
    times, and calls per file, peak memory or counts where taken."""

    def __init__(self):
        self.cases = {}
        self.goals = []

    def keep(self, key, **values):
        self.cases.setdefault(key, {}).update(values)

    def get(self, key, name="median"):
        return self.cases.get(key, {}).get(name)


def interleaved(cases, rounds, warm_up, sync_folder=None, before=None, after=None):
    """Times every case ROUNDS times after WARM_UP unmeasured rounds. Each round runs every case
    once, each round starting one case later, so that a slow moment of the machine falls on all
    cases alike. BEFORE(case) runs ahead of each timed run, AFTER(case, output) after it with the
    run's output (captured only when AFTER is given). Returns label -> seconds of each run."""
    samples = {case.label: [] for case in cases}
    for round_number in range(warm_up + rounds):
        for i in range(len(cases)):
            case = cases[(i + round_number) % len(cases)]
            if before:
                before(case)
            if sync_folder:
                write_back(sync_folder)
            if after:
                with tempfile.TemporaryFile("w+", errors="replace") as output:
                    _, seconds = run_case(case, stdout=output)
                    output.seek(0)
                    after(case, output.read())
            else:
                _, seconds = run_case(case)
            if round_number >= warm_up:
                samples[case.label].append(seconds)
    return samples


def keep_medians(figures, prefix, samples):
    for label, times in samples.items():
        median = statistics.median(times)
        spread = (max(times) - min(times)) / median if median > 0 else 0.0
        figures.keep(f"{prefix} {label}", median=median, spread=spread, runs=len(times))


def strace_counts(case, path):
    """The system calls of one run under strace -f -c, all threads: (total, {call: count})."""
    run_case(case, wrapper=["strace", "-f", "-c", "-o", path])
    total, calls = 0, {}
    with open(path) as table:
        for line in table:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                calls[fields[-1]] = int(fields[3])
    return total, calls


# --- Mounts, servers and holders: started and stopped in one place -----------------------------


@contextlib.contextmanager
def work_folder(base, name):
    """A folder BASE/bench-NAME.XXXXXX, removed on every way out."""
    folder = tempfile.mkdtemp(prefix=f"bench-{name}.", dir=base)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def unmount(point):
    for command in (["fusermount", "-u", point], ["fusermount3", "-u", point], ["umount", point],
                    ["umount", "-l", point]):
        if shutil.which(command[0]) and subprocess.run(
            command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        ).returncode == 0:
            return


@contextlib.contextmanager
def mounted(command, point):
    """A FUSE mount made by COMMAND at POINT, taken down before anything below it is removed."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise Skipped(f"{command[0]} could not mount: {result.stdout.strip()}")
    try:
        yield point
    finally:
        unmount(point)


@contextlib.contextmanager
def background(command, ready=None, what="a helper", **options):
    """A process of the benchmark's own, ended (and waited for) on every way out. READY, a file
    the process makes once it is ready, is waited for up to 10 seconds."""
    child = subprocess.Popen(command, **options)
    try:
        if ready:
            deadline = time.monotonic() + 10
            while not os.path.exists(ready):
                if child.poll() is not None or time.monotonic() > deadline:
                    raise BenchError(f"{what} did not start (status {child.poll()})")
                time.sleep(0.02)
        yield child
    finally:
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextlib.contextmanager
def own_sshd(folder):
    """An sshd of the benchmark's own on 127.0.0.1 at a free port: host and user keys of its
    own, public keys only, internal-sftp. Yields the ssh options that reach it and its port."""
    for key in ("host_key", "user_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        os.path.join(folder, key)], check=True)
    shutil.copy(os.path.join(folder, "user_key.pub"), os.path.join(folder, "authorized_keys"))
    port = free_port()
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as text:
        text.write(
            f"Port {port}\nListenAddress 127.0.0.1\nHostKey {folder}/host_key\n"
            f"AuthorizedKeysFile {folder}/authorized_keys\nPidFile {folder}/sshd.pid\n"
            "PubkeyAuthentication yes\nPasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nUsePAM no\n"
            "StrictModes no\nSubsystem sftp internal-sftp\nLogLevel ERROR\n"
        )
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", exist_ok=True)
    options = ["-o", f"IdentityFile={folder}/user_key", "-o", "StrictHostKeyChecking=no",
               "-o", f"UserKnownHostsFile={folder}/known_hosts", "-o", "BatchMode=yes"]
    user = f"{pwd.getpwuid(os.getuid()).pw_name}@127.0.0.1"
    with open(os.path.join(folder, "sshd.log"), "w") as log, background(
        ["/usr/sbin/sshd", "-D", "-e", "-f", config], stderr=log, what="sshd"
    ):
        for _ in range(100):
            if subprocess.run(["ssh", "-p", str(port)] + options + [user, "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            with open(os.path.join(folder, "sshd.log")) as failed:
                raise Skipped(f"the sshd did not answer: {failed.read().strip()}")
        yield options, port, user


@contextlib.contextmanager
def holder(folder, names, kind, release_after=None):
    """Another program holding NAMES of FOLDER in one way (KIND: write, flock, record), for good
    or RELEASE_AFTER seconds; a process of its own (this file run with --hold), ended on every
    way out. Its own files are made beside FOLDER, where no run looks."""
    ready = os.path.join(os.path.dirname(folder), f"held-{kind}-{time.monotonic_ns()}")
    list_path = ready + ".names"
    with open(list_path, "w") as text:
        text.write("\n".join(names) + "\n")
    command = [sys.executable, os.path.abspath(__file__), "--hold", kind,
               str(release_after if release_after is not None else -1), folder, list_path, ready]
    try:
        with background(command, ready=ready, what=f"the {kind} holder"):
            yield
    finally:
        for path in (ready, list_path):
            with contextlib.suppress(OSError):
                os.unlink(path)


def hold_files(kind, release_after, folder, list_path, ready):
    """The holder's own process: opens (and locks) each file as KIND says, tells it is ready,
    lets go after RELEASE_AFTER seconds (never when negative), then waits to be ended."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with open(list_path) as text:
        names = [line.strip() for line in text if line.strip()]
    held = []
    for name in names:
        path = os.path.join(folder, name)
        if kind == "write":
            descriptor = os.open(path, os.O_WRONLY | os.O_APPEND)
        elif kind == "flock":
            descriptor = os.open(path, os.O_RDONLY)
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        elif kind == "record":
            descriptor = os.open(path, os.O_RDWR)
            fcntl.lockf(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        else:
            raise SystemExit(f"unknown hold: {kind}")
        held.append(descriptor)
    open(ready, "w").close()
    if release_after >= 0:
        time.sleep(release_after)
        for descriptor in held:
            os.close(descriptor)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        time.sleep(3600)


# --- Files -----------------------------------------------------------------------------------


def file_name(number):
    return f"f{number:07d}.txt"


def make_files(top, count, folder="sub"):
    """COUNT empty files with lower-case names in TOP/FOLDER, and the list file TOP/list.txt of
    them. Returns TOP/FOLDER."""
    sub = os.path.join(top, folder)
    os.makedirs(sub, exist_ok=True)
    names = [file_name(i) for i in range(1, count + 1)]
    for name in names:
        os.close(os.open(os.path.join(sub, name), os.O_CREAT | os.O_WRONLY, 0o644))
    with open(os.path.join(top, "list.txt"), "w") as text:
        text.write("\n".join(names) + "\n")
    return sub


def fs_type(path):
    return subprocess.run(["df", "--output=fstype", path], stdout=subprocess.PIPE,
                          text=True).stdout.split()[-1]


# --- The benchmark ---------------------------------------------------------------------------


class Bench:
    def __init__(self, options):
        self.options = options
        self.figures = Figures()
        self.stack = contextlib.ExitStack()
        self.mervik = options.mervik
        self.baseline = options.baseline
        self.floor_seconds = str(int(time.mktime(time.strptime(TOUCH_DATE, "%Y-%m-%d %H:%M:%S"))))
        self.warm_up = 0 if options.smoke else 1
        self.settle = 0 if options.smoke else 3

    # The reference commands, each in the folder of the files.
    def floor(self, place):
        return Case("floor", place, None, [self.tools["floor"], ".", self.floor_seconds],
                    reference=True)

    def required(self, place, threads=1):
        label = "required" if threads == 1 else f"required x{threads}"
        return Case(label, place, None,
                    [self.tools["required"], ".", self.floor_seconds, str(threads)],
                    reference=True)

    def touch(self, place):
        # -c never makes a file and -m keeps the access time: the same job as the program's.
        return Case("touch", place, None,
                    ["find", ".", "-maxdepth", "1", "-type", "f", "-exec", "touch", "-c", "-m",
                     "-d", TOUCH_DATE, "{}", "+"], reference=True)

    def mervik_case(self, label, place, words, workers=None, program=None, **extra):
        return with_workers(label, place, [program or self.mervik] + words, workers, **extra)

    def build_tools(self, folder):
        self.tools = {
            "floor": os.path.join(folder, "floor"),
            "required": os.path.join(folder, "required"),
            "slow_stamp": os.path.join(folder, "slow_stamp.so"),
            "peak_memory": os.path.join(folder, "peak_memory"),
        }
        PEAK_MEMORY["program"] = self.tools["peak_memory"]
        compiler = os.environ.get("CC", "cc")
        subprocess.run([compiler, "-O2", "-o", self.tools["floor"],
                        os.path.join(BENCH_DIR, "floor.c")], check=True)
        subprocess.run([compiler, "-O2", "-pthread", "-o", self.tools["required"],
                        os.path.join(BENCH_DIR, "required.c")], check=True)
        subprocess.run([compiler, "-O2", "-o", self.tools["peak_memory"],
                        os.path.join(BENCH_DIR, "peak_memory.c")], check=True)
        subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-o", self.tools["slow_stamp"],
                        os.path.join(BENCH_DIR, "slow_stamp.c"), "-ldl"], check=True)

    def settled_timing(self, cases, rounds, sync_folder, prefix, counts):
        """The pause that lets the program's listings settle, the report check of every mervik
        case (COUNTS: label -> (stamped, refused), or one pair for all), the interleaved loop,
        and the stamp check after it."""
        time.sleep(self.settle)
        expected = counts if isinstance(counts, dict) else {c.label: counts for c in cases}
        for case in cases:
            if not case.reference:
                check_case(case, *expected[case.label])
        samples = interleaved(cases, rounds, self.warm_up, sync_folder)
        keep_medians(self.figures, prefix, samples)
        for case in cases:
            if not case.reference:
                check_case(case, *expected[case.label])
        return samples

    def print_table(self, prefix, cases, count, references=(), with_strace=False,
                    with_memory=False, scratch=None):
        """The table of the cases under PREFIX: median, spread, time per file, a column of
        ratios for each reference label, and calls per file and peak memory, each from a run
        of its own."""
        header = f"{'case':<22} {'median ms':>10} {'spread':>7} {'us/file':>8}"
        for name, _ in references:
            header += f" {'/' + name:>7}"
        if with_strace:
            header += f" {'calls/file':>10}"
        if with_memory:
            header += f" {'peak KiB':>9}"
        print(header)
        details = []
        for index, case in enumerate(cases):
            key = f"{prefix} {case.label}"
            median = self.figures.get(key)
            row = (f"{case.label:<22} {median * 1000:>10.1f} "
                   f"{100 * self.figures.get(key, 'spread'):>6.0f}% {median * 1e6 / count:>8.2f}")
            for _, label in references:
                row += f" {median / self.figures.get(f'{prefix} {label}'):>7.2f}"
            if with_strace:
                total, calls = strace_counts(case, os.path.join(scratch, f"strace-{index}.txt"))
                self.figures.keep(key, calls_per_file=total / count,
                                  calls={k: v / count for k, v in calls.items()})
                row += f" {total / count:>10.2f}"
                busiest = sorted(calls.items(), key=lambda item: -item[1])
                details.append(f"  calls per file, {case.label + ':':<22} " + "  ".join(
                    f"{name} {n / count:.2f}" for name, n in busiest if n / count >= 0.01))
            if with_memory:
                _, _, kib = peak_of(case)
                self.figures.keep(key, peak_kib=kib)
                row += f" {kib:>9}"
            print(row, flush=True)
        for line in details:
            print(line)

    # --- main -----------------------------------------------------------------------------

    def part_main(self):
        options = self.options
        commands = [
            ("/s *.*", "sub", ["/s", "*.*"]),
            ("/t /d *.*", "sub", ["/t:12:00:00", "/d:01/01/2000", "*.*"]),
            ("/t *.*", "sub", ["/t:12:00:00", "*.*"]),
            ("/d *.*", "sub", ["/d:01/01/2000", "*.*"]),
            ("/s SUB/*.*", "top", ["/s", "SUB/*.*"]),
            ("/t /d SUB/*.*", "top", ["/t:12:00:00", "/d:01/01/2000", "SUB/*.*"]),
            ("/t SUB/*.*", "top", ["/t:12:00:00", "SUB/*.*"]),
            ("/s @list", "sub", ["/s", "@../list.txt"]),
            ("/t /d @list", "sub", ["/t:12:00:00", "/d:01/01/2000", "@../list.txt"]),
            ("/t @list", "sub", ["/t:12:00:00", "@../list.txt"]),
        ]
        for base in (options.disk, options.tmpfs):
            fs = fs_type(base)
            for count in options.sizes:
                with work_folder(base, "main") as top:
                    sub = make_files(top, count)
                    places = {"sub": sub, "top": top}
                    cases = [self.floor(sub), self.required(sub), self.required(sub, 8),
                             self.touch(sub)]
                    for label, place, words in commands:
                        for workers in (None, 1):
                            case = self.mervik_case(label, places[place], words, workers)
                            if not options.cases or re.search(options.cases, case.label):
                                cases.append(case)
                    if self.baseline:
                        for label, words in (("/s *.* base", ["/s", "*.*"]),
                                             ("/t *.* base", ["/t:12:00:00", "*.*"])):
                            for workers in (None, 1):
                                cases.append(self.mervik_case(label, sub, words, workers,
                                                              program=self.baseline))
                    prefix = f"{fs} {count}"
                    self.settled_timing(cases, options.runs, top, prefix, (count, 0))
                    print(f"== {fs} ({base}), N = {count}")
                    self.print_table(prefix, cases, count,
                                     [("floor", "floor"), ("req", "required"), ("touch", "touch")],
                                     options.strace, options.memory, top)
                    print()

    # --- sweep ----------------------------------------------------------------------------

    def part_sweep(self):
        options = self.options
        first = options.sweep_jobs[0]
        for base in (options.disk, options.tmpfs):
            fs = fs_type(base)
            with work_folder(base, "sweep") as top:
                sub = make_files(top, options.sweep_size)
                cases = [self.required(sub), self.required(sub, 8), self.touch(sub)]
                for label, words in (("/s *.*", ["/s", "*.*"]), ("/t *.*", ["/t:12:00:00", "*.*"])):
                    for workers in options.sweep_jobs:
                        cases.append(self.mervik_case(label, sub, words, workers))
                prefix = f"sweep {fs}"
                self.settled_timing(cases, options.runs, top, prefix, (options.sweep_size, 0))
                print(f"== MERVIK_JOBS sweep, {fs} ({base}), N = {options.sweep_size}")
                print(f"{'case':<22} {'median ms':>10} {'spread':>7} {'/touch':>7} "
                      f"{'/j=' + str(first):>7} {'/prev':>7}")
                touch = self.figures.get(f"{prefix} touch")
                previous = {}
                for case in cases:
                    median = self.figures.get(f"{prefix} {case.label}")
                    row = (f"{case.label:<22} {median * 1000:>10.1f} "
                           f"{100 * self.figures.get(f'{prefix} {case.label}', 'spread'):>6.0f}% "
                           f"{median / touch:>7.2f}")
                    if case.workers is not None:
                        command = case.label.rsplit(" j=", 1)[0]
                        row += f" {median / self.figures.get(f'{prefix} {command} j={first}'):>7.2f}"
                        if command in previous:
                            row += f" {median / self.figures.get(previous[command]):>7.2f}"
                        previous[command] = f"{prefix} {case.label}"
                    print(row)
                print()

    # --- locked ---------------------------------------------------------------------------

    def locked_cases(self):
        if self.options.smoke:
            return [("2 of 2", 2, "all", 2), ("2 adjacent of 20", 20, "adjacent", 2),
                    ("3 of 30", 30, "spread", 3)]
        return [("8 of 8", 8, "all", 8), ("15 of 15", 15, "all", 15), ("16 of 16", 16, "all", 16),
                ("64 of 64", 64, "all", 64), ("4 adjacent of 10000", 10000, "adjacent", 4),
                ("100 of 1000", 1000, "spread", 100), ("1000 of 1000", 1000, "all", 1000)]

    @staticmethod
    def chosen_names(total, which, count):
        if which == "all":
            return [file_name(i) for i in range(1, total + 1)]
        if which == "adjacent":
            first = total // 2
            return [file_name(i) for i in range(first, first + count)]
        return [file_name(i * total // count - total // count // 2) for i in range(1, count + 1)]

    def side_by_side_cases(self, place, words, in_line=True, with_baseline=True):
        """The cases of a part that compares ways of one command: "default", "j=1" (IN_LINE)
        and "baseline", the build named by --baseline, with its default (WITH_BASELINE)."""
        cases = [Case("default", place, None, [self.mervik] + words)]
        if in_line:
            cases.append(Case("j=1", place, 1, [self.mervik] + words))
        if self.baseline and with_baseline:
            cases.append(Case("baseline", place, None, [self.baseline] + words))
        return cases

    def print_side_by_side(self, title, prefix, cases):
        """TITLE, then each case's median and spread, and its time over the first case's."""
        print(title)
        first = self.figures.get(f"{prefix} {cases[0].label}")
        for case in cases:
            key = f"{prefix} {case.label}"
            median = self.figures.get(key)
            print(f"  {case.label:<34} {median * 1000:>10.1f} ms "
                  f"{100 * self.figures.get(key, 'spread'):>5.0f}%   /default {median / first:>6.2f}")

    def part_locked(self):
        options = self.options
        in_line_most = 2 if options.smoke else 16
        baseline_most = 64
        print(f"== locked files, {fs_type(options.disk)} ({options.disk}), mervik /t:12:00:00 *.*, "
              f"whole run, {options.locked_runs} runs")
        for name, total, which, count in self.locked_cases():
            with work_folder(options.disk, "locked") as top:
                sub = make_files(top, total)
                names = self.chosen_names(total, which, count)
                with holder(sub, names, "flock"):
                    cases = self.side_by_side_cases(sub, ["/t:12:00:00", "*.*"],
                                                    count <= in_line_most,
                                                    count <= baseline_most)
                    self.settled_timing(cases, options.locked_runs, top, f"locked {name}",
                                        (total - count, count))
                self.print_side_by_side(f"{name}:", f"locked {name}", cases)
                if count > in_line_most:
                    print(f"  (j=1: {count} x 0.75 s, one after another by design; not run)")
                if self.baseline and count > baseline_most:
                    print("  (baseline: not run, about 58 s a run)")
        self.locked_links()
        self.locked_comments()
        self.locked_deep()
        print()

    def locked_links(self):
        options = self.options
        links = 10 if options.smoke else 5000
        with work_folder(options.disk, "links") as top:
            sub = os.path.join(top, "sub")
            os.mkdir(sub)
            first = os.path.join(sub, file_name(0))
            open(first, "w").close()
            for i in range(1, links + 1):
                os.link(first, os.path.join(sub, file_name(i)))
            preload = {"LD_PRELOAD": self.tools["slow_stamp"]}
            programs = [("", self.mervik)] + ([("baseline", self.baseline)] if self.baseline else [])
            cases = []
            for delayed in (False, True):
                for workers in (None, 1):
                    for name, program in programs:
                        if name and workers:
                            continue
                        label = ("delayed " if delayed else "") + (name or (
                            "default" if workers is None else "j=1"))
                        cases.append(Case(label, sub, workers, [program, "/t:12:00:00", "*"],
                                          env=preload if delayed else {}))
            counts = {}
            for case in cases:
                stamped, refused = check_case(case)
                counts[case.label] = (None, None)
                self.figures.keep(f"links {case.label}", refused=refused)
                print(f"  check: {case.label}: {stamped} stamped, {refused} refused")
            self.settled_timing(cases, options.locked_runs, top, "links", counts)
            self.print_side_by_side(f"{links + 1:,} names of one file (hard links), "
                                    "/t:12:00:00 *:", "links", cases)

    def locked_comments(self):
        options = self.options
        count = 30 if options.smoke else 50000
        with work_folder(options.disk, "comments") as top:
            sub = make_files(top, count)
            with open(os.path.join(top, "list.txt")) as names, \
                    open(os.path.join(top, "commented.txt"), "w") as commented:
                for number, line in enumerate(names, 1):
                    commented.write(line)
                    if number % 15 == 0:
                        commented.write("; a comment\n")
            cases = self.side_by_side_cases(sub, ["/t:12:00:00", "@../commented.txt"])
            self.settled_timing(cases, options.runs, top, "comments", (count, 0))
            self.print_side_by_side(f"a list of {count:,} names, a comment after every 15, "
                                    "/t:12:00:00 @list:", "comments", cases)

    def locked_deep(self):
        options = self.options
        count = 10 if options.smoke else 5000
        with work_folder(options.disk, "deep") as top:
            descriptor = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
            components = [f"{i:0255d}" for i in range(100)]
            for component in components:
                os.mkdir(component, dir_fd=descriptor)
                inner = os.open(component, os.O_RDONLY | os.O_DIRECTORY, dir_fd=descriptor)
                os.close(descriptor)
                descriptor = inner
            for i in range(1, count + 1):
                os.close(os.open(file_name(i), os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor))
            os.close(descriptor)
            pattern = "/".join(components) + "/*"
            cases = self.side_by_side_cases(top, ["/t:12:00:00", pattern])
            print(f"{count:,} files 100 folders deep (25.6 KB paths), /t:12:00:00, peak memory:")
            for case in cases:
                check_case(case, count, 0)
                _, _, kib = peak_of(case)
                self.figures.keep(f"deep {case.label}", peak_kib=kib)
                print(f"  {case.label:<34} {kib:>10} KiB")

    # --- held -----------------------------------------------------------------------------

    HOLD_KINDS = ("write", "flock", "record")

    def part_held(self):
        """Files held by another program in each way programs hold them: open for writing, an
        exclusive flock, an fcntl record lock; held throughout the run, or let go part way
        (after RELEASE seconds, a few attempts). The whole run's time and what the report says
        of the held files; no count is demanded, since what counts as held is the program's own
        rule: every line the report gives must be a stamp the file carries."""
        options = self.options
        count = options.held_size
        release = options.held_release
        print(f"== held files, {fs_type(options.disk)} ({options.disk}), {count} files held of "
              f"{count}, mervik /t:12:00:00 *.*, whole run, {options.locked_runs} runs")
        print(f"{'case':<34} {'median ms':>10} {'spread':>7} {'stamped':>8} {'refused':>8}")
        for kind in self.HOLD_KINDS:
            for how in ("throughout", "released"):
                with work_folder(options.disk, f"held-{kind}") as top:
                    sub = make_files(top, count)
                    names = [file_name(i) for i in range(1, count + 1)]
                    workers = [None] + ([1] if how == "released" or count <= 2 else [])
                    cases = [self.mervik_case(f"{kind} {how}", sub, ["/t:12:00:00", "*.*"], w)
                             for w in workers]
                    results = {}
                    if how == "throughout":
                        with holder(sub, names, kind):
                            samples = interleaved(cases, options.locked_runs, self.warm_up,
                                                  top, after=self.held_report(results))
                    else:
                        # A holder of its own for every run, letting go RELEASE seconds in.
                        stack = contextlib.ExitStack()

                        def hold(case):
                            stack.close()
                            stack.enter_context(holder(sub, names, kind, release))

                        try:
                            samples = interleaved(cases, options.locked_runs, self.warm_up, top,
                                                  before=hold, after=self.held_report(results))
                        finally:
                            stack.close()
                    keep_medians(self.figures, "held", samples)
                    for case in cases:
                        key = f"held {case.label}"
                        stamped, refused = results[case.label]
                        self.figures.keep(key, stamped=stamped, refused=refused, files=count)
                        print(f"{case.label:<34} {self.figures.get(key) * 1000:>10.1f} "
                              f"{100 * self.figures.get(key, 'spread'):>6.0f}% "
                              f"{stamped:>8} {refused:>8}")
        print()

    @staticmethod
    def held_report(results):
        """After each run: every stamp reported is on its file; keeps the fewest stamped and
        the most refused of any run."""

        def after(case, output):
            lines, refused = parse_report(output)
            verify_stamps(case, lines)
            fewest, most = results.get(case.label, (len(lines), len(refused)))
            results[case.label] = (min(fewest, len(lines)), max(most, len(refused)))

        return after

    # --- fuse -----------------------------------------------------------------------------

    def part_fuse(self):
        options = self.options
        if not os.path.exists("/dev/fuse"):
            raise Skipped("no /dev/fuse")
        if not shutil.which("bindfs"):
            raise Skipped("bindfs is not installed (apt-get install bindfs)")
        with work_folder(options.disk, "fuse-source") as source, \
                work_folder(options.disk, "fuse-mount") as point:
            make_files(source, options.fuse_size)
            with mounted(["bindfs", source, point], point):
                sub = os.path.join(point, "sub")
                cases = [self.required(sub), self.required(sub, 8), self.touch(sub)]
                for label, words in (("/s *.*", ["/s", "*.*"]), ("/t *.*", ["/t:12:00:00", "*.*"])):
                    for workers in (None, 1):
                        cases.append(self.mervik_case(label, sub, words, workers))
                self.settled_timing(cases, options.runs, point, "fuse", (options.fuse_size, 0))
                print(f"== bindfs over {fs_type(source)} ({fs_type(point)} at {options.disk}), "
                      f"N = {options.fuse_size}")
                self.print_table("fuse", cases, options.fuse_size,
                                 [("req", "required"), ("touch", "touch")], options.strace,
                                 False, source)
        print()

    # --- share ----------------------------------------------------------------------------

    def share_packages(self):
        """The packages the part needs, installed when missing and the benchmark may."""
        missing = [p for p in ("openssh-server", "sshfs", "bindfs") if subprocess.run(
            ["dpkg", "-s", p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode]
        if not missing:
            return
        if os.geteuid() != 0 or not shutil.which("apt-get"):
            raise Skipped(f"{' '.join(missing)} not installed")
        print(f"Installing {' '.join(missing)}")
        result = subprocess.run(
            ["apt-get", "install", "-y", "--no-install-recommends"] + missing,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise Skipped(f"could not install {' '.join(missing)}")

    def part_share(self):
        options = self.options
        self.share_packages()
        if not os.path.exists("/dev/fuse"):
            raise Skipped("no /dev/fuse")
        with contextlib.ExitStack() as stack:
            share = stack.enter_context(work_folder(options.disk, "share"))
            ssh_options, sshd_port, user = stack.enter_context(own_sshd(share))
            mounts = []  # (name, source folder, mount point, files)

            def mount_sshfs(name, port, count):
                source = os.path.join(share, f"data-{name}")
                point = os.path.join(share, f"mount-{name}")
                make_files(source, count)
                os.makedirs(point)
                stack.enter_context(mounted(
                    ["sshfs", "-p", str(port)] + ssh_options + [f"{user}:{source}", point], point))
                mounts.append((name, source, point, count))

            for kind in options.share_mounts:
                if kind == "sshfs":
                    mount_sshfs("sshfs", sshd_port, options.share_size)
                elif kind == "relay":
                    for delay in options.share_delays:
                        port = free_port()
                        ready = os.path.join(share, f"relay-{delay}.ready")
                        stack.enter_context(background(
                            [sys.executable, os.path.join(BENCH_DIR, "delay_relay.py"), str(port),
                             str(sshd_port), str(delay), ready], ready=ready, what="the relay"))
                        mount_sshfs(f"relay-{delay}ms", port, options.share_relay_size)
                elif kind == "bindfs":
                    source = os.path.join(share, "data-bindfs")
                    point = os.path.join(share, "mount-bindfs")
                    make_files(source, options.share_size)
                    os.makedirs(point)
                    stack.enter_context(mounted(["bindfs", source, point], point))
                    mounts.append(("bindfs", source, point, options.share_size))
                else:
                    raise BenchError(f"unknown share mount: {kind}")
            self.figures.keep("share mounts", names=[m[0] for m in mounts])
            for name, source, point, count in mounts:
                self.share_mount(name, source, point, count)
            if "sshfs" in options.share_mounts:
                self.share_faults(share, stack, ssh_options, sshd_port, user)

    def share_mount(self, name, source, point, count):
        options = self.options
        sub = os.path.join(point, "sub")
        words = ["/t:12:00:00", "/d:01/01/2000", "*.*"]
        cases = [self.required(sub), self.required(sub, 32), self.touch(sub),
                 self.mervik_case("mervik", sub, words)]
        cases += [self.mervik_case("mervik", sub, words, w) for w in options.share_jobs]
        if self.baseline:
            cases.append(self.mervik_case("today", sub, words, program=self.baseline))
        source_sub = os.path.join(source, "sub")
        names = sorted(os.listdir(source_sub))
        old = time.mktime((2001, 2, 3, 4, 5, 6, 0, 0, -1))
        stamped, reported = {}, {}

        def before(case):
            # Beneath the mount, so that the share's own caches are not asked.
            for file in names:
                os.utime(os.path.join(source_sub, file), (old, old))

        def after(case, output):
            made = sum(1 for file in names
                       if os.stat(os.path.join(source_sub, file)).st_mtime == float(self.floor_seconds))
            stamped[case.label] = min(stamped.get(case.label, made), made)
            if not case.reference:
                lines, _ = parse_report(output)
                # Today's build is measured, not held to this build's promise: "stamped" shows
                # what it made.
                if case.label != "today":
                    verify_stamps(case, lines)
                reported[case.label] = min(reported.get(case.label, len(lines)), len(lines))

        time.sleep(self.settle)
        samples = interleaved(cases, options.share_runs, self.warm_up, source, before, after)
        prefix = f"share {name}"
        keep_medians(self.figures, prefix, samples)
        touch = self.figures.get(f"{prefix} touch")
        today = self.figures.get(f"{prefix} today")
        print(f"== {name} ({fs_type(point)} over {fs_type(source)}), N = {count}, /t /d *.*, "
              f"{options.share_runs} runs")
        header = f"{'case':<22} {'median ms':>10} {'spread':>7} {'us/file':>8} {'/touch':>7}"
        print(header + (f" {'/today':>7}" if today else "") + f" {'stamped':>9} {'reported':>9}")
        for case in cases:
            key = f"{prefix} {case.label}"
            median = self.figures.get(key)
            self.figures.keep(key, stamped=stamped[case.label],
                              reported=reported.get(case.label), files=count)
            row = (f"{case.label:<22} {median * 1000:>10.1f} "
                   f"{100 * self.figures.get(key, 'spread'):>6.0f}% {median * 1e6 / count:>8.2f} "
                   f"{median / touch:>7.2f}")
            if today:
                row += f" {median / today:>7.2f}"
            print(row + f" {stamped[case.label]:>9} {reported.get(case.label, '-'):>9}")
        print()

    def share_faults(self, share, stack, ssh_options, port, user):
        """On the sshfs mount: a file the server will not let the user write (immutable there,
        so the mount still shows it writable) and a file gone on the server while the mount
        still has it. The opens of the file and the sleeps of one run (strace), and the run's
        time (a pause shows in it); what the program should do with them is its own rule, so nothing is demanded."""
        options = self.options
        source = os.path.join(share, "data-faults")
        point = os.path.join(share, "mount-faults")
        os.makedirs(source)
        os.makedirs(point)
        stack.enter_context(mounted(
            ["sshfs", "-p", str(port)] + ssh_options + [f"{user}:{source}", point], point))
        print("== sshfs: a file the user may not write, a file gone on the server; "
              "mervik /t:12:00:00 NAME")
        print(f"{'case':<26} {'median ms':>10} {'opens':>6} {'sleeps':>7}  report")
        faults = []
        unwritable = os.path.join(source, "unwritable.txt")
        open(unwritable, "w").close()
        if os.geteuid() == 0 and shutil.which("chattr") and subprocess.run(
                ["chattr", "+i", unwritable], stderr=subprocess.DEVNULL).returncode == 0:
            stack.callback(subprocess.run, ["chattr", "-i", unwritable])
            faults.append(("unwritable", "unwritable.txt", lambda: None))
        else:
            # As root the server may write any file but an immutable one.
            print("  unwritable: skipped: needs root and chattr +i on the server's folder")

        # Alone in a folder the run lists: the mount's cached listing still names it.
        os.makedirs(os.path.join(source, "gone"))
        gone = os.path.join(source, "gone", "gone.txt")

        def vanish():
            open(gone, "w").close()
            os.listdir(os.path.join(point, "gone"))
            os.stat(os.path.join(point, "gone", "gone.txt"))
            os.unlink(gone)

        faults.append(("vanished", "gone/*.*", vanish))
        for fault, spec, prepare in faults:
            name = os.path.basename(spec.replace("*.*", "gone.txt"))
            for workers in (None, 1):
                case = self.mervik_case(fault, point, ["/t:12:00:00", spec], workers)
                times = []
                for _ in range(max(1, options.share_runs)):
                    prepare()
                    _, seconds = run_case(case)
                    times.append(seconds)
                if not shutil.which("strace"):
                    self.figures.keep(f"share fault {case.label}", median=statistics.median(times))
                    print(f"{case.label:<26} {statistics.median(times) * 1000:>10.1f} "
                          "(no strace: opens not counted)")
                    continue
                prepare()
                trace = os.path.join(share, f"trace-{fault}.txt")
                with tempfile.TemporaryFile("w+") as output:
                    run_case(case, ["strace", "-f", "-qq", "-o", trace, "-e",
                                    "trace=open,openat,nanosleep,clock_nanosleep"], stdout=output)
                    output.seek(0)
                    text = output.read()
                    lines, refused = parse_report(text)
                verify_stamps(case, lines)
                said = (text.strip().splitlines() or ["no output"])[-1]
                opens = pauses = 0
                with open(trace) as calls:
                    for call in calls:
                        if re.search(r"\bopen(at)?\(", call) and f'{name}"' in call:
                            opens += 1
                        elif "nanosleep(" in call:
                            pauses += 1
                key = f"share fault {case.label}"
                self.figures.keep(key, median=statistics.median(times), opens=opens,
                                  pauses=pauses, stamped=len(lines), refused=len(refused))
                print(f"{case.label:<26} {statistics.median(times) * 1000:>10.1f} {opens:>6} "
                      f"{pauses:>7}  {said}")
        print()

    # --- small ----------------------------------------------------------------------------

    def part_small(self):
        options = self.options
        with work_folder(options.disk, "small") as top:
            one = os.path.join(top, "one", "sub")
            ten = os.path.join(top, "ten", "sub")
            os.makedirs(one)
            os.makedirs(ten)
            open(os.path.join(one, "one.txt"), "w").close()
            tens = [f"f{i:02d}.txt" for i in range(10)]
            for name in tens:
                open(os.path.join(ten, name), "w").close()
            words = ["/t:12:00:00", "/d:01/01/2000"]
            touch = ["touch", "-c", "-m", "-d", TOUCH_DATE]
            cases = [
                Case("one: mervik", one, None, [self.mervik] + words + ["ONE.TXT"]),
                Case("one: mervik j=1", one, 1, [self.mervik] + words + ["ONE.TXT"]),
                Case("one: touch", one, None, touch + ["one.txt"], reference=True),
                Case("ten: mervik", ten, None, [self.mervik] + words + ["*.*"]),
                Case("ten: mervik j=1", ten, 1, [self.mervik] + words + ["*.*"]),
                Case("ten: touch", ten, None, touch + tens, reference=True),
            ]
            time.sleep(self.settle)
            for case in cases:
                if not case.reference:
                    check_case(case, 1 if case.label.startswith("one") else 10, 0)
            samples = interleaved(cases, options.small_runs, self.warm_up)
            keep_medians(self.figures, "small", samples)
            for case in cases:
                if not case.reference:
                    check_case(case, 1 if case.label.startswith("one") else 10, 0)
            print(f"== one file and ten files, {fs_type(options.disk)} ({options.disk}), "
                  f"{options.small_runs} runs, whole process")
            print(f"{'case':<22} {'median us':>10} {'spread':>7} {'/j=1':>7} {'/touch':>7}")
            for case in cases:
                group = case.label.split(":")[0]
                median = self.figures.get(f"small {case.label}")
                print(f"{case.label:<22} {median * 1e6:>10.0f} "
                      f"{100 * self.figures.get(f'small {case.label}', 'spread'):>6.0f}% "
                      f"{median / self.figures.get(f'small {group}: mervik j=1'):>7.2f} "
                      f"{median / self.figures.get(f'small {group}: touch'):>7.2f}")
        print()

    # --- million --------------------------------------------------------------------------

    def part_million(self):
        options = self.options
        lines = options.million_lines
        side = max(1, int(round(lines ** 0.5)))
        print(f"== a list of {lines:,} lines, tmpfs ({options.tmpfs}), /s @list, peak memory "
              "(maximum resident set)")
        print(f"{'layout':<42} {'peak KiB':>9} {'seconds':>9} {'stamped':>9}")
        for layout in options.million_layout:
            with work_folder(options.tmpfs, "million") as top:
                sub = os.path.join(top, "sub")
                os.mkdir(sub)
                if layout == "repeated":
                    names = [file_name(i) for i in range(1, side + 1)]
                    for name in names:
                        open(os.path.join(sub, name), "w").close()
                    listed = names * (lines // side)
                    description = f"{side:,} files named {lines // side:,} times"
                elif layout == "folders":
                    listed = []
                    for d in range(1, side + 1):
                        folder = f"d{d:04d}"
                        os.mkdir(os.path.join(sub, folder))
                        for i in range((d - 1) * side + 1, d * side + 1):
                            name = f"{folder}/{file_name(i)}"
                            open(os.path.join(sub, name), "w").close()
                            listed.append(name)
                    description = f"{len(listed):,} files in {side:,} folders"
                else:
                    raise BenchError(f"unknown layout: {layout}")
                with open(os.path.join(top, "list.txt"), "w") as text:
                    text.write("\n".join(listed) + "\n")
                time.sleep(self.settle)
                for workers in (None, 1):
                    case = Case(description + ("" if workers is None else f", j={workers}"), sub,
                                workers, [self.mervik, "/s", "@../list.txt"])
                    with tempfile.TemporaryFile("w+") as output:
                        _, seconds, kib = peak_of(case, stdout=output)
                        output.seek(0)
                        report, _ = parse_report(output.read())
                    print(f"{case.label:<42} {kib:>9} {seconds:>9.2f} {len(report):>9}")
                    if len(report) != len(listed):
                        raise BenchError(f"{case.label}: stamped {len(report)} of {len(listed)}")
                    verify_stamps(case, report)
                    if workers is None:
                        self.figures.keep(f"million {layout}", peak_kib=kib, seconds=seconds,
                                          lines=len(listed))
        print()

    # --- zone -----------------------------------------------------------------------------

    def part_zone(self):
        options = self.options
        count = options.zone_size
        dates = min(1000, count)
        with work_folder(options.tmpfs, "zone") as top:
            sub = make_files(top, count)
            # DATES dates, one a day from 2001 on, each on its share of the files.
            first = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc).timestamp()
            for i in range(count):
                moment = first + 86400 * (i % dates)
                os.utime(os.path.join(sub, file_name(i + 1)), (moment, moment))
            unset, utc = {"TZ": None}, {"TZ": "UTC"}
            cases = [
                Case("/t *.* TZ unset", sub, None, [self.mervik, "/t:12:00:00", "*.*"], env=unset),
                Case("/t *.* TZ=UTC", sub, None, [self.mervik, "/t:12:00:00", "*.*"], env=utc),
                Case("/t /d *.* TZ unset", sub, None,
                     [self.mervik, "/t:12:00:00", "/d:01/01/2000", "*.*"], env=unset),
                Case("/t /d *.* TZ=UTC", sub, None,
                     [self.mervik, "/t:12:00:00", "/d:01/01/2000", "*.*"], env=utc),
            ]
            def restore_dates(case=None):
                for i in range(count):
                    moment = first + 86400 * (i % dates)
                    os.utime(os.path.join(sub, file_name(i + 1)), (moment, moment))

            # Every run starts from the thousand dates: a /t /d run before it would have left
            # one date on every file.
            for case in cases:
                restore_dates()
                check_case(case, count, 0)
            time.sleep(self.settle)
            samples = interleaved(cases, options.runs, self.warm_up, top, before=restore_dates)
            keep_medians(self.figures, "zone", samples)
            # /t: keeps each file's own date, as read in the case's own zone.
            for case in cases[:2]:
                restore_dates()
                with time_zone_of(case):
                    before = {n: time.localtime(os.stat(os.path.join(sub, n)).st_mtime)[:3]
                              for n in os.listdir(sub)}
                check_case(case, count, 0)
                with time_zone_of(case):
                    for name, date in before.items():
                        carried = time.localtime(os.stat(os.path.join(sub, name)).st_mtime)
                        if carried[:3] != date or carried[3:6] != (12, 0, 0):
                            raise BenchError(f"{case.label}: {name} carries {carried[:6]}, "
                                             f"not 12:00:00 on {date}")
            print(f"== time zone, {fs_type(options.tmpfs)} ({options.tmpfs}), N = {count}, "
                  f"{dates:,} dates")
            self.print_table("zone", cases, count, [("utc", "/t *.* TZ=UTC")])
            print("stamps checked: every file at 12:00:00 on its own date, with TZ unset and "
                  "TZ=UTC")
        print()

    # --- callgrind ------------------------------------------------------------------------

    def part_callgrind(self):
        """The instructions one worker spends on a file, as callgrind counts them: N files of
        one folder on tmpfs, /s *.* with MERVIK_JOBS=1, this build and the baseline. Counted
        instructions do not move with the machine's load, so one run of each is the figure."""
        options = self.options
        if not shutil.which("valgrind"):
            raise Skipped("valgrind is not installed (apt-get install valgrind)")
        count = options.callgrind_size
        programs = [("/s *.* j=1", self.mervik)]
        if self.baseline:
            programs.append(("/s *.* base j=1", self.baseline))
        with work_folder(options.tmpfs, "callgrind") as top:
            sub = make_files(top, count)
            print(f"== instructions, callgrind, {fs_type(options.tmpfs)} ({options.tmpfs}), "
                  f"N = {count}, one folder, MERVIK_JOBS=1")
            for label, program in programs:
                out = os.path.join(top, "callgrind.out")
                log = os.path.join(top, "valgrind.log")
                case = Case(label, sub, 1, ["valgrind", "--tool=callgrind",
                                            f"--callgrind-out-file={out}", f"--log-file={log}",
                                            program, "/s", "*.*"])
                with tempfile.TemporaryFile("w+", errors="replace") as output:
                    status, _ = run_case(case, stdout=output)
                    output.seek(0)
                    lines, refused = parse_report(output.read())
                if status != 0 or len(lines) != count or refused:
                    raise BenchError(f"{label}: under valgrind, status {status}, reported "
                                     f"{len(lines)} of {count} files, {len(refused)} refused")
                verify_stamps(case, lines)
                total = None
                with open(out) as counts:
                    for line in counts:
                        if line.startswith(("summary:", "totals:")):
                            total = int(line.split()[1])
                if total is None:
                    raise BenchError(f"{label}: no instruction count in {out}")
                self.figures.keep(f"callgrind {label}", instructions=total,
                                  instructions_per_file=total / count, files=count)
        base = self.figures.get("callgrind /s *.* base j=1", "instructions_per_file")
        print(f"{'case':<22} {'instructions':>14} {'per file':>9}" + (f" {'/base':>7}" if base else ""))
        for label, _ in programs:
            values = self.figures.cases[f"callgrind {label}"]
            print(f"{label:<22} {values['instructions']:>14,} {values['instructions_per_file']:>9.0f}"
                  + (f" {values['instructions_per_file'] / base:>7.2f}" if base else ""))
        print()

    # --- goals ----------------------------------------------------------------------------

    def goal(self, text, value, limit, holds=None):
        """One row of the goals table: TEXT with the figure VALUE against LIMIT (the figure
        holds when value <= limit, unless HOLDS says otherwise). A figure that rounds to its
        goal is given exactly, so that 1.15 against 1.15 shows on which side it fell."""
        if value is None:
            return
        if holds is None:
            holds = value <= limit
        shown = f"{value:.2f}"
        if isinstance(value, float) and round(value, 2) == round(limit, 2):
            shown = f"{value:.4f}"
        if isinstance(value, int):
            shown = str(value)
        self.figures.goals.append({"goal": text.format(shown), "value": value, "limit": limit,
                                   "holds": bool(holds)})

    def ratio_goals(self, title, key, rows):
        """Goals on ratios of two cases under KEY: rows of (case, the case it is compared with,
        the most the ratio may be)."""
        for case, other, limit in rows:
            self.goal(f"{title}: {case} = {{}} x {other} (<= {limit})",
                      self.ratio(f"{key} {case}", f"{key} {other}"), float(limit))

    def ratio(self, a, b):
        x, y = self.figures.get(a), self.figures.get(b)
        return x / y if x is not None and y else None

    def goals(self):
        options, f = self.options, self.figures
        parts = options.parts
        if "main" in parts:
            largest = max(options.sizes)
            for base in (options.disk, options.tmpfs):
                fs = fs_type(base)
                k = f"{fs} {largest}"
                n = f"{fs}, N = {largest}"
                self.ratio_goals(n, k, [("/s *.*", "touch", "0.5"), ("/t *.*", "touch", "0.8"),
                                        ("/s @list", "/s *.*", "1.25"),
                                        ("/s *.* j=1", "required", "1.15")])
                for half in ("/t", "/d"):
                    self.ratio_goals(n, k, [(f"{half} *.*", "/s *.*", "1.2")])
                    mine, clock = (f.get(f"{k} {half} *.*", "calls_per_file"),
                                   f.get(f"{k} /s *.*", "calls_per_file"))
                    if mine is not None and clock is not None:
                        self.goal(f"{n}: {half} *.* makes {{}} calls per file, /s *.* {clock:.2f} "
                                  "(as many)", mine, clock + 0.05)
                if self.baseline:
                    for mode in ("/s", "/t"):
                        for jobs in ("", " j=1"):
                            self.goal(f"{n}: {mode} *.*{jobs} = {{}} x the baseline's (<= 1.05)",
                                      self.ratio(f"{k} {mode} *.*{jobs}",
                                                 f"{k} {mode} *.* base{jobs}"), 1.05)
                            mine = f.get(f"{k} {mode} *.*{jobs}", "calls_per_file")
                            base = f.get(f"{k} {mode} *.* base{jobs}", "calls_per_file")
                            if mine is not None and base is not None:
                                self.goal(f"{n}: {mode} *.*{jobs} makes {{}} calls per file, the "
                                          f"baseline {base:.2f} (no more)", mine, base + 0.005)
        if "locked" in parts:
            for name, *_ in self.locked_cases():
                self.goal(f"locked, {name}: the run = {{}} s (<= 1.0)",
                          f.get(f"locked {name} default"), 1.0)
            self.goal("hard links: default = {} x j=1 (<= 1.5)",
                      self.ratio("links default", "links j=1"), 1.5)
            refused = f.get("links delayed default", "refused")
            if refused is not None:
                self.goal("hard links, one stamp delayed 1 s: {} names refused (none)", refused, 0)
            self.goal("list with a comment every 15: default = {} x j=1 (<= 0.5)",
                      self.ratio("comments default", "comments j=1"), 0.5)
            deep, alone = f.get("deep default", "peak_kib"), f.get("deep j=1", "peak_kib")
            if deep is not None and alone is not None:
                self.goal(f"files 100 folders deep: peak {{}} KiB, j=1 {alone} KiB "
                          "(<= j=1 + 16384)", deep, alone + 16384)
        if "held" in parts:
            for kind in self.HOLD_KINDS:
                key = f"held {kind} throughout"
                self.goal(f"{options.held_size} files held ({kind}) throughout: the run = {{}} s "
                          "(<= 1.0)", f.get(key), 1.0)
                refused = f.get(key, "refused")
                if refused is not None:
                    self.goal(f"{options.held_size} files held ({kind}) throughout: {{}} refused "
                              f"(all {options.held_size})", refused, options.held_size,
                              holds=refused == options.held_size)
                stamped = f.get(f"held {kind} released", "stamped")
                if stamped is not None:
                    self.goal(f"{options.held_size} files held ({kind}), let go after "
                              f"{options.held_release} s: {{}} stamped (all)", stamped,
                              options.held_size, holds=stamped == options.held_size)
        if "fuse" in parts:
            self.goal(f"bindfs, N = {options.fuse_size}: /s *.* = {{}} x touch (<= 0.6)",
                      self.ratio("fuse /s *.*", "fuse touch"), 0.6)
        if "share" in parts:
            for name in f.get("share mounts", "names") or []:
                k = f"share {name}"
                count = f.get(f"{k} mervik", "files")
                if name == "sshfs":
                    if self.baseline:
                        self.goal(f"sshfs, N = {count}: mervik = {{}} x today's (<= 0.6)",
                                  self.ratio(f"{k} mervik", f"{k} today"), 0.6)
                    self.goal(f"sshfs, N = {count}: mervik = {{}} x touch (<= 0.13)",
                              self.ratio(f"{k} mervik", f"{k} touch"), 0.13)
                elif name.startswith("relay-"):
                    self.goal(f"sshfs behind {name[6:]} each way, N = {count}: mervik = {{}} x "
                              "touch (<= 0.1)", self.ratio(f"{k} mervik", f"{k} touch"), 0.1)
                elif name == "bindfs":
                    made = f.get(f"{k} mervik", "stamped")
                    self.goal(f"bindfs, N = {count}: mervik made {{}} of {count} stamps it "
                              "reported (every one)", made, count, holds=made == count)
                    self.goal(f"bindfs, N = {count}: mervik = {{}} x touch (<= 0.5)",
                              self.ratio(f"{k} mervik", f"{k} touch"), 0.5)
                reported = [values["reported"] for key, values in f.cases.items()
                            if key.startswith(f"{k} ") and values.get("reported") is not None
                            and not key.endswith(" today")]
                if reported:
                    self.goal(f"{name}, N = {count}: every mervik case reported at least {{}} "
                              "files (every one)", min(reported), count,
                              holds=min(reported) == count)
            for fault in ("unwritable", "vanished"):
                for jobs in ("", " j=1"):
                    key = f"share fault {fault}{jobs}"
                    opens, seconds = f.get(key, "opens"), f.get(key)
                    if opens is not None:
                        # A pause is 50 ms; one worker sleeps it, the pipeline waits it out on a
                        # condition, so the run's time tells it in both.
                        self.goal(f"sshfs, a file {fault}{jobs}: {{}} opens, the run "
                                  f"{seconds * 1000:.1f} ms (1 open, no pause: < 50 ms)", opens, 1,
                                  holds=opens <= 1 and seconds < 0.05)
        if "small" in parts:
            for group, what in (("one", "one file"), ("ten", "ten files")):
                self.goal(f"{what}, {options.small_runs} runs: default = {{}} x j=1 (<= 1.05)",
                          self.ratio(f"small {group}: mervik", f"small {group}: mervik j=1"), 1.05)
        if "zone" in parts:
            self.goal(f"N = {options.zone_size}: /t *.* with TZ unset = {{}} x with TZ=UTC "
                      "(<= 1.05)", self.ratio("zone /t *.* TZ unset", "zone /t *.* TZ=UTC"), 1.05)
        if "million" in parts:
            for layout in options.million_layout:
                kib = f.get(f"million {layout}", "peak_kib")
                if kib is not None:
                    self.goal(f"list of {options.million_lines:,} lines ({layout}): peak memory = "
                              "{} KiB (< 32768)", kib, 32767)
        if "callgrind" in parts:
            mine = f.get("callgrind /s *.* j=1", "instructions_per_file")
            base = f.get("callgrind /s *.* base j=1", "instructions_per_file")
            if mine is not None and base is not None:
                self.goal(f"callgrind, N = {options.callgrind_size}: /s *.* j=1 = {{}} x the "
                          f"baseline's instructions per file ({mine:,.0f} against {base:,.0f}; "
                          "<= 1.05)", mine / base, 1.05)
        self.earlier_goals()

    def earlier_goals(self):
        options, f = self.options, self.figures
        if "main" in options.parts:
            largest, smallest = max(options.sizes), min(options.sizes)
            for base in (options.disk, options.tmpfs):
                fs = fs_type(base)
                k = f"{fs} {largest}"
                self.ratio_goals(f"earlier: {fs}", k, [("/s *.*", "floor", "2.0"),
                                                       ("/s *.*", "touch", "1.0"),
                                                       ("/t *.*", "floor", "3.5")])
                for mode in ("/s", "/t /d", "/t"):
                    self.ratio_goals(f"earlier: {fs}", k, [(f"{mode} {form}", f"{mode} *.*", "1.10")
                                                           for form in ("SUB/*.*", "@list")])
                if largest != smallest:
                    for mode in ("/s", "/t /d", "/t"):
                        for form in ("*.*", "SUB/*.*", "@list"):
                            big = f.get(f"{fs} {largest} {mode} {form}")
                            small = f.get(f"{fs} {smallest} {mode} {form}")
                            if big is not None and small is not None:
                                self.goal(f"earlier: {fs}: {mode} {form} per file at {largest} = "
                                          f"{{}} x at {smallest} (flat: <= 1.25)",
                                          (big / largest) / (small / smallest), 1.25)
                if options.memory:
                    peaks = [v.get("peak_kib") for key, v in f.cases.items()
                             if key.startswith(f"{k} ") and v.get("peak_kib") is not None
                             and not re.match(r"(floor|required|touch)", key[len(k) + 1:])]
                    if peaks:
                        self.goal(f"earlier: {fs}: peak memory of mervik = {{}} KiB (< 16384)",
                                  max(peaks), 16383)
        if "small" in options.parts:
            self.goal("earlier: one file: mervik = {} x touch (<= 1.0)",
                      self.ratio("small one: mervik", "small one: touch"), 1.0)

    def print_goals(self):
        """The goals as the tables of bench/README.md: this round's, then the earlier rounds'."""
        goals = self.figures.goals
        earlier = "earlier: "
        for title, rows in (
            ("goals (default workers unless j=1 is named)",
             [g["goal"] for g in goals if not g["goal"].startswith(earlier)]),
            ("the targets of earlier rounds",
             [g["goal"][len(earlier):] for g in goals if g["goal"].startswith(earlier)]),
        ):
            if not rows:
                continue
            print(f"== {title}")
            print()
            print("| goal and figure | holds |")
            print("|---|---|")
            for goal, text in zip([g for g in goals if (g["goal"].startswith(earlier))
                                   == title.startswith("the targets")], rows):
                print(f"| {text} | {'yes' if goal['holds'] else '**no**'} |")
            print()

    # --- the run --------------------------------------------------------------------------

    def machine(self):
        def output(command):
            try:
                return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True, cwd=REPO).stdout.strip()
            except OSError:
                return ""

        model = ""
        with contextlib.suppress(OSError), open("/proc/cpuinfo") as cpus:
            for line in cpus:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
        memory = ""
        with contextlib.suppress(OSError), open("/proc/meminfo") as info:
            memory = f"{int(info.readline().split()[1]) // 1024} MiB"
        os_name = ""
        with contextlib.suppress(OSError), open("/etc/os-release") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
        dirty = output(["git", "status", "--porcelain", "--untracked-files=no"])
        return {
            "commit": output(["git", "log", "-1", "--format=%h %s"]) or "unknown",
            "changed": bool(dirty),
            "mervik": self.mervik,
            "baseline": self.baseline,
            "cpu": f"{model} ({os.cpu_count()} processors)",
            "memory": memory,
            "system": f"{os_name}, {platform.system()} {platform.release()}",
            "disk": f"{self.options.disk} ({fs_type(self.options.disk)})",
            "tmpfs": f"{self.options.tmpfs} ({fs_type(self.options.tmpfs)})",
            "load": " ".join(f"{x:.1f}" for x in os.getloadavg()),
            "started": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        }

    def run(self):
        options = self.options
        machine = self.machine()
        width = max(len(k) for k in machine)
        for name, value in machine.items():
            if value not in (None, ""):
                print(f"{name + ':':<{width + 1}} {value}")
        print(f"{'runs:':<{width + 1}} {options.runs} per case, interleaved; medians reported")
        print(f"{'parts:':<{width + 1}} {' '.join(options.parts)}")
        print(flush=True)
        failed = []
        with work_folder(options.disk, "tools") as tools:
            self.build_tools(tools)
            for part in options.parts:
                started = time.monotonic()
                try:
                    getattr(self, f"part_{part}")()
                except Skipped as reason:
                    print(f"== {part}: skipped: {reason}\n")
                    self.figures.keep(f"{part} skipped", reason=str(reason))
                except (BenchError, OSError, subprocess.CalledProcessError) as error:
                    print(f"error: part {part}: {error}\n", file=sys.stderr, flush=True)
                    failed.append(part)
                if options.smoke:
                    print(f"   ({part}: {time.monotonic() - started:.1f} s)\n", flush=True)
        if not options.smoke:
            self.goals()
            self.print_goals()
        if options.json:
            with open(options.json, "w") as text:
                json.dump({"machine": machine, "options": vars(options),
                           "figures": self.figures.cases, "goals": self.figures.goals}, text,
                          indent=1, default=str)
            print(f"figures written to {options.json}")
        if failed:
            print(f"error: parts that failed: {' '.join(failed)}", file=sys.stderr)
            return 1
        return 0


def compare(old_path, new_path):
    """Two runs' JSON side by side: every figure of both, the new one over the old one."""
    with open(old_path) as old_text, open(new_path) as new_text:
        old, new = json.load(old_text), json.load(new_text)
    print(f"old: {old['machine']['commit']}  ({old['machine']['started']})")
    print(f"new: {new['machine']['commit']}  ({new['machine']['started']})")
    print("(times of two runs: the machine may have changed between them; the ratios within "
          "each run are the figures to trust)\n")
    print(f"{'figure':<44} {'old':>11} {'new':>11} {'new/old':>8}")
    for key in old["figures"]:
        if key not in new["figures"]:
            continue
        for name in ("median", "calls_per_file", "peak_kib", "opens", "pauses", "refused",
                     "instructions_per_file"):
            a, b = old["figures"][key].get(name), new["figures"][key].get(name)
            if isinstance(a, (int, float)) and isinstance(b, (int, float)):
                ratio = f"{b / a:>8.2f}" if a else f"{'-':>8}"
                unit = " ms" if name == "median" else ""
                scale = 1000 if name == "median" else 1
                print(f"{(key + ' ' + (name if name != 'median' else '')).strip():<44} "
                      f"{a * scale:>8.2f}{unit:3} {b * scale:>8.2f}{unit:3} {ratio}")
    old_goals = {g["goal"].split(" = ")[0]: g for g in old["goals"]}
    print("\ngoals:")
    for goal in new["goals"]:
        before = old_goals.get(goal["goal"].split(" = ")[0])
        was = "" if before is None else f"   (old: {'holds' if before['holds'] else 'fails'})"
        print(f"  {'holds' if goal['holds'] else 'FAILS'}  {goal['goal']}{was}")
    return 0


def words(text):
    return text.split()


def numbers(text):
    return [int(x) for x in text.split()]


def parse_options(arguments):
    parser = argparse.ArgumentParser(
        description="The mervik benchmark (bench/README.md).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("--parts", type=words, default=words(ALL_PARTS), help=f'the parts to run ("{ALL_PARTS}")')
    add("--sizes", type=numbers, default=[1000, 10000, 100000],
        help="N of the main part; goals are judged on the largest")
    add("--runs", type=int, default=9, help="timed rounds per loop (main, sweep, comments, fuse, zone)")
    add("--locked-runs", type=int, default=3, help="timed rounds of the locked and held cases")
    add("--baseline", help="another build run side by side (today's, say)")
    add("--disk", default="/var/tmp", help="where the disk's folders are made")
    add("--tmpfs", default="/dev/shm", help="where the tmpfs folders are made")
    add("--mervik", help="a binary to time instead of build-bench/mervik")
    add("--cases", help="the main part's mervik cases whose label matches (a regular expression)")
    add("--no-strace", dest="strace", action="store_false", help="no system-call counts")
    add("--no-memory", dest="memory", action="store_false", help="no peak memory in the main table")
    add("--sweep-jobs", type=numbers, default=[1, 2, 4, 8, 12, 15])
    add("--sweep-size", type=int, default=100000)
    add("--fuse-size", type=int, default=20000)
    add("--held-size", type=int, default=64, help="files held of the held part")
    add("--held-release", type=float, default=0.3,
        help="seconds after which the holder lets go in the released cases")
    add("--small-runs", type=int, default=200)
    add("--million-layout", type=words, default=["repeated", "folders"])
    add("--million-lines", type=int, default=1000000)
    add("--zone-size", type=int, default=100000)
    add("--callgrind-size", type=int, default=10000, help="files of the callgrind part")
    add("--share-mounts", type=words, default=["sshfs", "relay", "bindfs"])
    add("--share-size", type=int, default=20000)
    add("--share-relay-size", type=int, default=1000)
    add("--share-delays", type=words, default=["1", "5"])
    add("--share-jobs", type=numbers, default=[1, 64])
    add("--share-runs", type=int, default=3)
    add("--json", help="also write every figure to this file (for --compare)")
    add("--smoke", action="store_true",
        help="every part at tiny sizes, one run, no goal judged: does each part still run?")
    add("--compare", nargs=2, metavar=("OLD", "NEW"), help="two runs' JSON side by side")
    add("--hold", nargs=5, help=argparse.SUPPRESS)
    options = parser.parse_args(arguments)
    unknown = set(options.parts) - set(words(ALL_PARTS))
    if unknown:
        parser.error(f"unknown part: {' '.join(sorted(unknown))}")
    if options.smoke:
        options.sizes = [20]
        options.runs = options.locked_runs = options.share_runs = 1
        options.small_runs = 2
        options.sweep_jobs = [1, 2]
        options.sweep_size = options.fuse_size = options.share_size = 20
        options.share_relay_size = 10
        options.share_delays = ["1"]
        options.share_jobs = [2]
        options.held_size = 2
        options.million_lines = 400
        options.zone_size = 50
        options.callgrind_size = 20
    return options


def find_program(options):
    if options.mervik:
        program = os.path.abspath(options.mervik)
    else:
        build = os.path.join(REPO, "build-bench")
        program = os.path.join(build, "mervik")
        if not os.access(program, os.X_OK):
            subprocess.run(["cmake", "-S", REPO, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build, "--target", "mervik",
                            f"-j{os.cpu_count()}"], check=True, stdout=subprocess.DEVNULL)
    if not os.access(program, os.X_OK):
        raise SystemExit(f"not a program: {program}")
    return program


def main(arguments):
    options = parse_options(arguments)
    if options.hold:
        kind, release, folder, names, ready = options.hold
        hold_files(kind, float(release), folder, names, ready)
        return 0
    if options.compare:
        return compare(*options.compare)
    missing = [tool for tool in (os.environ.get("CC", "cc"), "find", "touch")
               if not shutil.which(tool)]
    if missing:
        raise SystemExit(f"missing: {' '.join(missing)}")
    if options.strace and not shutil.which("strace"):
        if options.smoke:
            options.strace = False
        else:
            raise SystemExit("missing: strace (apt-get install strace), or pass --no-strace")
    options.mervik = find_program(options)
    if options.baseline:
        if not os.access(options.baseline, os.X_OK):
            raise SystemExit(f"not a program: {options.baseline}")
        options.baseline = os.path.abspath(options.baseline)
    # A stop by a signal unwinds like any other way out, so mounts and servers come down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return Bench(options).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
