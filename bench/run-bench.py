#!/usr/bin/env python3
"""Times mervik against GNU touch, against the floor (one utimensat per file) and against the calls
its rules demand (on one thread and on eight), on N empty files, on the disk and on tmpfs, with the
default number of workers and with MERVIK_JOBS=1, and prints medians, ratios, system calls per
file and peak memory. Further parts: a sweep of MERVIK_JOBS, locked files, hard links to one file,
files held in each way other programs hold them, a FUSE file system (bindfs), file server shares
(sshfs, directly and behind a delaying relay, and bindfs), one-file and ten-file runs, a list of a
million lines, the time zone taken from the machine (TZ unset) against TZ=UTC, the instructions
per file that callgrind counts, and a vfat stick mounted with `flush` under the guest kernel.
Every goal is a record declared beside the cases it judges. bench/README.md tells what is
measured and how to read the figures.

    bench/run-bench.py [--parts "main sweep locked links held fuse share small million zone callgrind vfat"]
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
ALL_PARTS = "main sweep locked links held fuse share small million zone callgrind vfat"

# The new stamp, as each tool spells it: 2000-01-01 12:00:00 local time.
TOUCH_DATE = "2000-01-01 12:00:00"
TOUCH_STAMP = (2000, 1, 1, 12, 0, 0)
# Put on the files before every run, so that the check after it tells a stamp made from one
# left by an earlier case. Even seconds: vfat keeps two-second steps.
OLD_STAMP = (2001, 2, 3, 4, 5, 6)
REPORT_LINE = re.compile(r"^(\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d)  (.*)$")
REFUSED_PREFIX = "Could not open: "

# The threads that stamp in a default run on a machine of 12 processors or more: mervik's cap of
# 11 workers and the walk, which stamps files too whenever it waits for them. The rules' calls on
# as many threads are what the default run is held to.
DEFAULT_WORKERS = 12

# The sizes of --smoke, in one place: every part at tiny sizes, one round, no unmeasured round,
# no pause before timing. The locked part's cases are its own table (locked_cases).
SMOKE_SIZES = {
    "sizes": [20],
    "runs": 1,
    "locked_runs": 1,
    "share_runs": 1,
    "small_runs": 2,
    "sweep_jobs": [1, 2],
    "sweep_size": 20,
    "fuse_size": 20,
    "share_size": 20,
    "share_relay_size": 10,
    "share_delays": ["1"],
    "share_jobs": [2],
    "held_size": 2,
    "links": 10,
    "comment_lines": 30,
    "deep_files": 10,
    "million_lines": 400,
    "zone_size": 50,
    "callgrind_size": 20,
    "vfat_size": 10,
    "vfat_runs": 1,
}


class BenchError(Exception):
    """A part that could not do what it measures: a wrong report, a stamp not made, a tool that
    failed. The part stops; the others still run, and the whole run fails at the end."""


class Skipped(Exception):
    """A part whose tools or file systems are not there."""


# --- Cases -----------------------------------------------------------------------------------


@dataclasses.dataclass
class Files:
    """The files a case stamps, as the benchmark reaches them: their FOLDER (beneath a mount, the
    source folder, so that no cache of the mount answers) and their NAMES in it (a name may have
    folders in it)."""

    folder: str
    names: list


@dataclasses.dataclass
class Case:
    """One command to measure: what it is called, the folder it runs in, the MERVIK_JOBS it runs
    with (None: not set, the program's own default) and its words. `env` adds to the environment
    (None as a value: the variable removed).

    What is checked after every run of it (`check`):
      report    a mervik report: every line's stamp is on its file, and EXPECT (stamped,
                refused) counts where given;
      stamp     a reference (floor, required, touch): every file of FILES carries TOUCH_STAMP;
      measured  another build held to nothing: the files of FILES carrying TOUCH_STAMP counted;
      none      stamps nothing (/bin/true, the cost of a process start).
    PREPARE(case) runs ahead of every run, untimed; without one, the files of FILES are given
    OLD_STAMP, so that every check sees a stamp made by the run it follows. WATCH names the file
    whose opens the "opens" wrapper counts."""

    label: str
    place: str
    workers: object
    command: list
    env: dict = dataclasses.field(default_factory=dict)
    check: str = "report"
    expect: tuple = None
    files: Files = None
    prepare: object = None
    watch: str = None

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


def jobs_label(label, workers):
    """LABEL with the default workers (None), "LABEL j=N" with MERVIK_JOBS=N."""
    return label if workers is None else f"{label} j={workers}"


def run_case(case, wrapper=(), stdout=subprocess.DEVNULL):
    """Runs the case once behind an optional wrapper; returns the exit status and the seconds
    it took."""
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
    """Finds a file below a folder, one component at a time through folder descriptors (a path
    may be longer than the system takes at once), ignoring letter case where the exact name is
    not there, as the program finds names."""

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

    def found(self, shown):
        """The folder descriptor, the exact last name SHOWN gives, and the name found ignoring
        letter case."""
        parts = [p for p in shown.replace("\\", "/").split("/") if p not in ("", ".")]
        descriptor, names = self.folder(parts[:-1])
        return descriptor, parts[-1], names.get(parts[-1].lower(), parts[-1])

    def stat(self, shown):
        descriptor, exact, other = self.found(shown)
        try:
            return os.stat(exact, dir_fd=descriptor)
        except FileNotFoundError:
            return os.stat(other, dir_fd=descriptor)

    def utime(self, shown, moment):
        descriptor, exact, other = self.found(shown)
        try:
            os.utime(exact, (moment, moment), dir_fd=descriptor)
        except FileNotFoundError:
            os.utime(other, (moment, moment), dir_fd=descriptor)


def local_moment(stamp):
    return time.mktime(tuple(stamp) + (0, 0, -1))


def stamp_files(files, stamp):
    """Gives every file of FILES the modification (and access) time STAMP, local time."""
    moment = local_moment(stamp)
    lookup = Lookup(files.folder)
    try:
        for name in files.names:
            lookup.utime(name, moment)
    finally:
        lookup.close()


def files_carrying(files, stamp):
    """How many files of FILES carry STAMP, read in the process's zone."""
    lookup = Lookup(files.folder)
    try:
        return sum(1 for name in files.names
                   if time.localtime(lookup.stat(name).st_mtime)[:6] == tuple(stamp))
    finally:
        lookup.close()


def verify_stamps(case, lines):
    """Every file of the report lines carries the stamp reported (the last line of a file named
    more than once), read in the case's own zone."""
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


def check_run(case, status, output):
    """The check after one run of CASE (see Case.check): raises BenchError when it fails;
    returns (stamped, refused), the report's counts or the files carrying the new stamp."""
    if case.check == "none":
        return None, None
    if case.check in ("stamp", "measured"):
        with time_zone_of(case):
            made = files_carrying(case.files, TOUCH_STAMP)
        if case.check == "stamp" and made != len(case.files.names):
            raise BenchError(f"{case.label}: {made} of {len(case.files.names)} files carry "
                             f"{TOUCH_DATE} after the run (status {status})")
        return made, None
    lines, refusals = parse_report(output)
    if case.expect is not None:
        stamped, refused = case.expect
        if stamped is not None and len(lines) != stamped:
            raise BenchError(f"{case.label}: reported {len(lines)} of {stamped} files "
                             f"(status {status}): {output.strip()[-300:]}")
        if refused is not None and len(refusals) != refused:
            raise BenchError(f"{case.label}: could not open {len(refusals)} files, not {refused}")
    verify_stamps(case, lines)
    return len(lines), len(refusals)


# --- Figures ---------------------------------------------------------------------------------


class Figures:
    """Every figure of the run under a key ("ext4 100000 /s *.*"): the median and spread of its
    times, calls per file (and per call), peak memory or counts where taken. A case a filter
    left out is kept as left out, so that a goal naming it is not judged but does not fail."""

    def __init__(self):
        self.cases = {}

    def keep(self, key, **values):
        self.cases.setdefault(key, {}).update(values)

    def get(self, key, name="median"):
        return self.cases.get(key, {}).get(name)


# --- The measuring loop ----------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)


def write_back(folder):
    """The file system writes back what the previous case changed, so no case pays for
    another's stamps."""
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        _libc.syncfs(descriptor)
    finally:
        os.close(descriptor)


@dataclasses.dataclass
class Wrapper:
    """A run of each case behind another program, after the timed rounds: its words before the
    case's (given the scratch file it writes to), and the figures it read from that file (given
    the case and the number of files)."""

    name: str
    words: object
    read: object


def strace_words(case, scratch):
    return ["strace", "-f", "-c", "-o", scratch]


def strace_read(case, scratch, count, status, seconds):
    """The system calls of the run, all threads: calls per file, and per call in the JSON."""
    total, calls = 0, {}
    with open(scratch) as table:
        for line in table:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                calls[fields[-1]] = int(fields[3])
    return {"calls_per_file": total / count, "calls": {k: v / count for k, v in calls.items()}}


def memory_read(case, scratch, count, status, seconds):
    with open(scratch) as figure:
        return {"peak_kib": int(figure.read().strip() or 0), "seconds": seconds}


def callgrind_words(case, scratch):
    return ["valgrind", "--tool=callgrind", f"--callgrind-out-file={scratch}",
            f"--log-file={scratch}.log"]


def callgrind_read(case, scratch, count, status, seconds):
    if status != 0:
        raise BenchError(f"{case.label}: under valgrind, status {status}")
    with open(scratch) as counts:
        for line in counts:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
                return {"instructions": total, "instructions_per_file": total / count}
    raise BenchError(f"{case.label}: no instruction count in {scratch}")


def opens_words(case, scratch):
    return ["strace", "-f", "-qq", "-o", scratch, "-e",
            "trace=open,openat,nanosleep,clock_nanosleep"]


def opens_read(case, scratch, count, status, seconds):
    """The opens of the file the case watches and the sleeps of one run."""
    opens = pauses = 0
    with open(scratch) as calls:
        for call in calls:
            if re.search(r"\bopen(at)?\(", call) and f'{case.watch}"' in call:
                opens += 1
            elif "nanosleep(" in call:
                pauses += 1
    return {"opens": opens, "pauses": pauses}


def wrapper_named(name, peak_memory=None):
    if name == "strace":
        return Wrapper(name, strace_words, strace_read)
    if name == "memory":
        return Wrapper(name, lambda case, scratch: [peak_memory, scratch], memory_read)
    if name == "callgrind":
        return Wrapper(name, callgrind_words, callgrind_read)
    if name == "opens":
        return Wrapper(name, opens_words, opens_read)
    raise BenchError(f"unknown wrapper: {name}")


def run_checked(case, sync_folder=None, wrapper=()):
    """One run of CASE as every run is taken: its prepare step (or the old stamp on its files),
    the write-back of the file system, the run with its output in a file, and the check of what
    the run did. Returns (seconds, status, (stamped, refused), output)."""
    if case.prepare:
        case.prepare(case)
    elif case.files is not None:
        stamp_files(case.files, OLD_STAMP)
    if sync_folder:
        write_back(sync_folder)
    with tempfile.TemporaryFile("w+", errors="replace") as output:
        status, seconds = run_case(case, wrapper, stdout=output)
        output.seek(0)
        text = output.read()
    return seconds, status, check_run(case, status, text), text


def measure(figures, prefix, cases, rounds, warm_up=1, sync_folder=None, wrappers=(), count=None,
            scratch=None):
    """The one measuring loop. ROUNDS timed rounds after WARM_UP unmeasured ones; each round
    runs every case once, each round starting one case later, so that a slow moment of the
    machine falls on all cases alike; every run is followed by its check (run_checked). Kept
    under "PREFIX LABEL": the median and spread of the timed runs, the fewest stamped and the
    most refused of any run. Then one run of each case behind each of WRAPPERS, checked too,
    its figures kept (per file of COUNT)."""
    samples = {case.label: [] for case in cases}
    stamped, refused = {}, {}
    for round_number in range(warm_up + rounds):
        for i in range(len(cases)):
            case = cases[(i + round_number) % len(cases)]
            seconds, _, (made, refusals), _ = run_checked(case, sync_folder)
            if round_number >= warm_up:
                samples[case.label].append(seconds)
            if made is not None:
                stamped[case.label] = min(stamped.get(case.label, made), made)
            if refusals is not None:
                refused[case.label] = max(refused.get(case.label, refusals), refusals)
    for case in cases:
        key = f"{prefix} {case.label}"
        times = samples[case.label]
        if times:
            median = statistics.median(times)
            spread = (max(times) - min(times)) / median if median > 0 else 0.0
            figures.keep(key, median=median, spread=spread, runs=len(times))
        for name, values in (("stamped", stamped), ("refused", refused)):
            if case.label in values:
                figures.keep(key, **{name: values[case.label]})
    for wrapper in wrappers:
        for index, case in enumerate(cases):
            if case.check == "none":
                continue
            path = os.path.join(scratch or tempfile.gettempdir(),
                                f"{wrapper.name}-{index}-{time.monotonic_ns()}.out")
            seconds, status, (made, refusals), _ = run_checked(
                case, sync_folder, wrapper.words(case, path))
            key = f"{prefix} {case.label}"
            figures.keep(key, **wrapper.read(case, path, count or made or 1, status, seconds))
            if made is not None:
                figures.keep(key, stamped=min(made, figures.get(key, "stamped") or made))
            with contextlib.suppress(OSError):
                os.unlink(path)


# --- One table printer -----------------------------------------------------------------------


@dataclasses.dataclass
class Column:
    """A column of a table: its heading, its width, and its text for a case's figures (the
    figures kept under the case's key, and the case)."""

    heading: str
    width: int
    text: object


def median_column(unit="ms"):
    scale = {"ms": 1e3, "us": 1e6, "s": 1}[unit]
    return Column(f"median {unit}", 10, lambda f, case: f"{f['median'] * scale:.1f}"
                  if f.get("median") is not None else "-")


def spread_column():
    return Column("spread", 7, lambda f, case: f"{100 * f['spread']:.0f}%"
                  if f.get("spread") is not None else "-")


def per_file_column(count):
    return Column("us/file", 8, lambda f, case: f"{f['median'] * 1e6 / count:.2f}"
                  if f.get("median") is not None else "-")


def field_column(heading, name, form="{}", width=9):
    return Column(heading, width, lambda f, case: form.format(f[name])
                  if f.get(name) is not None else "-")


def ratio_column(heading, figures, other_key):
    """The case's median over the median under OTHER_KEY (a key, or a function of the case)."""

    def text(f, case):
        key = other_key(case) if callable(other_key) else other_key
        other = figures.get(key) if key else None
        if f.get("median") is None or not other:
            return "-"
        return f"{f['median'] / other:.2f}"

    return Column(heading, 7, text)


def print_table(title, figures, prefix, cases, columns):
    """TITLE, then a row for each case: its label and the columns of the figures kept under
    "PREFIX LABEL"."""
    print(f"== {title}")
    width = max([22] + [len(case.label) + 1 for case in cases])
    print(f"{'case':<{width}}" + "".join(f" {c.heading:>{c.width}}" for c in columns))
    for case in cases:
        values = figures.cases.get(f"{prefix} {case.label}", {})
        print(f"{case.label:<{width}}" + "".join(
            f" {c.text(values, case):>{c.width}}" for c in columns), flush=True)
    print()


# --- Goals -----------------------------------------------------------------------------------


@dataclasses.dataclass
class Figure:
    """A figure a goal names: FIELD of the figures kept under KEY (or the largest of several
    keys), less the median under MINUS where given (a process's start, taken away), times SCALE
    (1/N for a figure per file of N files, 1000 for seconds shown as milliseconds)."""

    key: object
    field: str = "median"
    minus: str = None
    scale: float = 1.0


@dataclasses.dataclass
class Goal:
    """A goal, declared beside the cases it judges: its ID (unique in a run, what --compare
    matches), its TEXT (what the table says, "{}" where the value goes), its PART, the figures
    it takes: NUMERATOR over DENOMINATOR (FORM "ratio"), NUMERATOR less DENOMINATOR
    ("difference") or NUMERATOR alone (no denominator), and the LIMIT the value is held to with
    TEST ("<=", "<", "=="). EARLIER marks the targets of earlier rounds, still judged."""

    id: str
    text: str
    part: str
    numerator: Figure
    denominator: Figure = None
    limit: float = 1.0
    test: str = "<="
    form: str = "ratio"
    earlier: bool = False


def take(figures, figure):
    """(value, why not): the value of FIGURE, or None and the reason it could not be taken
    (starting with "left out" where a filter of the run left its case out)."""
    several = isinstance(figure.key, (tuple, list))
    keys = figure.key if several else [figure.key]
    values, left_out = [], None
    for key in keys:
        value = figures.get(key, figure.field)
        if value is not None:
            values.append(value)
        elif figures.get(key, "left_out"):
            # Of several, the largest of those the run took.
            left_out = f"left out ({figures.get(key, 'left_out')}): {key}"
            if not several:
                return None, left_out
        else:
            return None, f"no figure {figure.field!r} of {key!r}"
    if not values:
        return None, left_out
    value = max(values)
    if figure.minus is not None:
        start = figures.get(figure.minus)
        if start is None:
            return None, f"no figure 'median' of {figure.minus!r}"
        value -= start
    return (value * figure.scale if figure.scale != 1.0 else value), None


def judge(goal, figures, part_states, smoke):
    """The goal's row: {id, text, value, limit, status, reason, fails}. STATUS is "holds",
    "fails", "not judged" or, in smoke mode, "taken" (the figures were taken; the sizes are too
    small for the limit to mean anything). A goal not judged fails the run (FAILS), unless its
    part was skipped or a filter of the run left its case out: then the reason says so."""
    row = {"id": goal.id, "part": goal.part, "limit": goal.limit, "test": goal.test,
           "earlier": goal.earlier, "value": None, "fails": False}
    state, why = part_states.get(goal.part, ("not run", ""))

    def not_judged(reason, fails):
        row.update(status="not judged", reason=reason, fails=fails,
                   text=goal.text.format("?"))
        return row

    if state == "skipped":
        return not_judged(f"part {goal.part} skipped: {why}", False)
    if state == "failed":
        return not_judged(f"part {goal.part} failed: {why}", True)
    top, reason = take(figures, goal.numerator)
    bottom = None
    if reason is None and goal.denominator is not None:
        bottom, reason = take(figures, goal.denominator)
    if reason is not None:
        return not_judged(reason, not reason.startswith("left out"))
    if goal.denominator is None:
        value = top
    elif goal.form == "difference":
        value = top - bottom
    elif bottom <= 0:
        return not_judged(f"the denominator is {bottom} (not positive)", True)
    else:
        value = top / bottom
    shown = f"{value:.2f}"
    if isinstance(value, float) and round(value, 2) == round(goal.limit, 2):
        shown = f"{value:.4f}"  # so that 1.15 against 1.15 shows on which side it fell
    if isinstance(value, int):
        shown = f"{value}"
    row.update(value=value, text=goal.text.format(shown), reason="")
    if smoke:
        row["status"] = "taken"
        return row
    holds = {"<=": value <= goal.limit, "<": value < goal.limit,
             "==": value == goal.limit}[goal.test]
    row["status"] = "holds" if holds else "fails"
    return row


def print_goals(rows, smoke):
    """The goals as the tables of bench/README.md, opening with how many hold, fail and were
    not judged; this round's, then the earlier rounds'."""
    count = {status: sum(1 for r in rows if r["status"] == status)
             for status in ("holds", "fails", "not judged", "taken")}
    opening = f"{count['holds']} hold, {count['fails']} fail, {count['not judged']} not judged"
    if smoke:
        opening += f", {count['taken']} taken (smoke: sizes too small, no limit judged)"
    print("== goals (default workers unless j=1 is named)")
    print()
    print(opening)
    print()
    mark = {"holds": "yes", "fails": "**no**", "not judged": "not judged", "taken": "taken"}
    for earlier in (False, True):
        chosen = [r for r in rows if r["earlier"] == earlier]
        if not chosen:
            continue
        if earlier:
            print("the targets of earlier rounds:")
            print()
        print("| id | goal and figure | holds |")
        print("|---|---|---|")
        for r in chosen:
            why = f" ({r['reason']})" if r["status"] == "not judged" else ""
            print(f"| {r['id']} | {r['text']}{why} | {mark[r['status']]} |")
        print()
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


def all_files(folder, count):
    """The files make_files made in FOLDER."""
    return Files(folder, [file_name(i) for i in range(1, count + 1)])


# --- The benchmark ---------------------------------------------------------------------------


class Bench:
    def __init__(self, options):
        self.options = options
        self.figures = Figures()
        self.goals = []
        self.part_states = {}
        self.mervik = options.mervik
        self.baseline = options.baseline
        self.floor_seconds = str(int(local_moment(TOUCH_STAMP)))
        self.warm_up = 0 if options.smoke else 1
        self.settle = 0 if options.smoke else 3
        self.tools = {}

    # --- goals, declared by the parts beside their cases ----------------------------------

    def goal(self, id, text, part, numerator, denominator=None, limit=1.0, **extra):
        """Declares a goal (see Goal); a figure named by a key string is its median."""
        if any(g.id == id for g in self.goals):
            raise BenchError(f"two goals with the id {id!r}")
        if isinstance(numerator, str):
            numerator = Figure(numerator)
        if isinstance(denominator, str):
            denominator = Figure(denominator)
        self.goals.append(Goal(id, text, part, numerator, denominator, limit, **extra))

    def ratio_goal(self, part, id_prefix, title, prefix, case, other, limit, earlier=False):
        """The goal "CASE over OTHER <= LIMIT" of the cases under PREFIX."""
        self.goal(f"{id_prefix}: {case} / {other}", f"{title}: {case} = {{}} x {other} "
                  f"(<= {limit})", part, f"{prefix} {case}", f"{prefix} {other}", float(limit),
                  earlier=earlier)

    # --- cases ------------------------------------------------------------------------------

    def floor(self, place, files):
        return Case("floor", place, None, [self.tools["floor"], ".", self.floor_seconds],
                    check="stamp", files=files)

    def required(self, place, files, threads=1):
        label = "required" if threads == 1 else f"required x{threads}"
        return Case(label, place, None,
                    [self.tools["required"], ".", self.floor_seconds, str(threads)],
                    check="stamp", files=files)

    def touch(self, place, files, fuse=False):
        # -c never makes a file and -m keeps the access time: the same job as the program's. A
        # FUSE file system such as bindfs answers a request that leaves the access time alone
        # with success and drops it (the stamp check shows it), so there the access time is
        # given too.
        keep = [] if fuse else ["-m"]
        return Case("touch", place, None,
                    ["find", ".", "-maxdepth", "1", "-type", "f", "-exec", "touch", "-c"] + keep
                    + ["-d", TOUCH_DATE, "{}", "+"], check="stamp", files=files)

    def mervik_case(self, label, place, words, workers=None, program=None, **extra):
        return Case(jobs_label(label, workers), place, workers, [program or self.mervik] + words,
                    **extra)

    def side_by_side_cases(self, place, words, in_line=True, with_baseline=True, **extra):
        """The cases of a part that compares ways of one command: "default", "j=1" (IN_LINE)
        and "baseline", the build named by --baseline, with its default (WITH_BASELINE)."""
        cases = [Case("default", place, None, [self.mervik] + words, **extra)]
        if in_line:
            cases.append(Case("j=1", place, 1, [self.mervik] + words, **extra))
        if self.baseline and with_baseline:
            cases.append(Case("baseline", place, None, [self.baseline] + words, **extra))
        return cases

    def wrappers(self, *names):
        return [wrapper_named(name, self.tools.get("peak_memory")) for name in names]

    def measure(self, prefix, cases, rounds, sync_folder=None, wrappers=(), count=None,
                scratch=None, warm_up=None, settle=True):
        """The one measuring loop (measure()), after the pause that lets the program's
        listings settle."""
        if settle:
            time.sleep(self.settle)
        measure(self.figures, prefix, cases, rounds,
                self.warm_up if warm_up is None else warm_up, sync_folder, wrappers, count,
                scratch)

    def build_tools(self, folder):
        self.tools = {
            "floor": os.path.join(folder, "floor"),
            "required": os.path.join(folder, "required"),
            "slow_stamp": os.path.join(folder, "slow_stamp.so"),
            "peak_memory": os.path.join(folder, "peak_memory"),
        }
        compiler = os.environ.get("CC", "cc")
        subprocess.run([compiler, "-O2", "-o", self.tools["floor"],
                        os.path.join(BENCH_DIR, "floor.c")], check=True)
        subprocess.run([compiler, "-O2", "-pthread", "-o", self.tools["required"],
                        os.path.join(BENCH_DIR, "required.c")], check=True)
        subprocess.run([compiler, "-O2", "-o", self.tools["peak_memory"],
                        os.path.join(BENCH_DIR, "peak_memory.c")], check=True)
        subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-o", self.tools["slow_stamp"],
                        os.path.join(BENCH_DIR, "slow_stamp.c"), "-ldl"], check=True)

    # --- main -----------------------------------------------------------------------------

    MAIN_COMMANDS = [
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

    def main_goals(self, fs, largest, smallest):
        """The main part's goals, judged on the largest size."""
        options = self.options
        k, n, part = f"{fs} {largest}", f"{fs}, N = {largest}", "main"
        for case, other, limit in (("/s *.*", "touch", "0.5"), ("/t *.*", "touch", "0.8"),
                                   ("/s @list", "/s *.*", "1.25"),
                                   ("/s *.* j=1", "required", "1.15"),
                                   ("/s *.*", f"required x{DEFAULT_WORKERS}", "1.10"),
                                   ("/t *.*", "/s *.*", "1.2"), ("/d *.*", "/s *.*", "1.2")):
            self.ratio_goal(part, fs, n, k, case, other, limit)
        if options.strace:
            for half in ("/t", "/d"):
                self.goal(f"{fs}: {half} *.* calls - /s *.* calls",
                          f"{n}: {half} *.* makes {{}} calls per file more than /s *.* "
                          "(as many: <= 0.05)", part, Figure(f"{k} {half} *.*", "calls_per_file"),
                          Figure(f"{k} /s *.*", "calls_per_file"), 0.05, form="difference")
        if self.baseline:
            for mode in ("/s", "/t"):
                for jobs in ("", " j=1"):
                    mine, base = f"{k} {mode} *.*{jobs}", f"{k} {mode} *.* base{jobs}"
                    self.goal(f"{fs}: {mode} *.*{jobs} / baseline",
                              f"{n}: {mode} *.*{jobs} = {{}} x the baseline's (<= 1.05)", part,
                              mine, base, 1.05)
                    if options.strace:
                        self.goal(f"{fs}: {mode} *.*{jobs} calls - baseline calls",
                                  f"{n}: {mode} *.*{jobs} makes {{}} calls per file more than "
                                  "the baseline (no more: <= 0.005)", part,
                                  Figure(mine, "calls_per_file"), Figure(base, "calls_per_file"),
                                  0.005, form="difference")
        # The targets of earlier rounds.
        for case, other, limit in (("/s *.*", "floor", "2.0"), ("/s *.*", "touch", "1.0"),
                                   ("/t *.*", "floor", "3.5")):
            self.ratio_goal(part, f"earlier: {fs}", fs, k, case, other, limit, earlier=True)
        for mode in ("/s", "/t /d", "/t"):
            for form in ("SUB/*.*", "@list"):
                self.ratio_goal(part, f"earlier: {fs}", fs, k, f"{mode} {form}", f"{mode} *.*",
                                "1.10", earlier=True)
        if largest != smallest:
            for mode in ("/s", "/t /d", "/t"):
                for form in ("*.*", "SUB/*.*", "@list"):
                    label = f"{mode} {form}"
                    self.goal(f"earlier: {fs}: {label} flat", f"{fs}: {label} per file at "
                              f"{largest} = {{}} x at {smallest} (flat: <= 1.25)", part,
                              Figure(f"{k} {label}", scale=1 / largest),
                              Figure(f"{fs} {smallest} {label}", scale=1 / smallest), 1.25,
                              earlier=True)
        if options.memory:
            labels = [jobs_label(label, w) for label, _, _ in self.MAIN_COMMANDS for w in (None, 1)]
            self.goal(f"earlier: {fs}: peak memory", f"{fs}: peak memory of mervik = {{}} KiB "
                      "(< 16384)", part, Figure(tuple(f"{k} {label}" for label in labels),
                                                "peak_kib"), None, 16384, test="<", earlier=True)

    def part_main(self):
        options = self.options
        largest, smallest = max(options.sizes), min(options.sizes)
        for base in (options.disk, options.tmpfs):
            fs = fs_type(base)
            self.main_goals(fs, largest, smallest)
            for count in options.sizes:
                prefix = f"{fs} {count}"
                with work_folder(base, "main") as top:
                    sub = make_files(top, count)
                    files = all_files(sub, count)
                    places = {"sub": sub, "top": top}
                    cases = [self.floor(sub, files), self.required(sub, files),
                             self.required(sub, files, DEFAULT_WORKERS), self.touch(sub, files)]
                    for label, place, words in self.MAIN_COMMANDS:
                        for workers in (None, 1):
                            case = self.mervik_case(label, places[place], words, workers,
                                                    expect=(count, 0), files=files)
                            if not options.cases or re.search(options.cases, case.label):
                                cases.append(case)
                            else:
                                self.figures.keep(f"{prefix} {case.label}", left_out="--cases")
                    if self.baseline:
                        for label, words in (("/s *.* base", ["/s", "*.*"]),
                                             ("/t *.* base", ["/t:12:00:00", "*.*"])):
                            for workers in (None, 1):
                                cases.append(self.mervik_case(label, sub, words, workers,
                                                              program=self.baseline,
                                                              expect=(count, 0), files=files))
                    wrappers = self.wrappers(*(["strace"] if options.strace else [])
                                             + (["memory"] if options.memory else []))
                    self.measure(prefix, cases, options.runs, top, wrappers, count, top)
                columns = [median_column(), spread_column(), per_file_column(count),
                           ratio_column("/floor", self.figures, f"{prefix} floor"),
                           ratio_column("/req", self.figures, f"{prefix} required"),
                           ratio_column("/touch", self.figures, f"{prefix} touch")]
                if options.strace:
                    columns.append(field_column("calls/file", "calls_per_file", "{:.2f}", 10))
                if options.memory:
                    columns.append(field_column("peak KiB", "peak_kib"))
                print_table(f"{fs} ({base}), N = {count}", self.figures, prefix, cases, columns)

    # --- sweep ----------------------------------------------------------------------------

    def part_sweep(self):
        options = self.options
        first = options.sweep_jobs[0]
        count = options.sweep_size
        for base in (options.disk, options.tmpfs):
            fs = fs_type(base)
            prefix = f"sweep {fs}"
            with work_folder(base, "sweep") as top:
                sub = make_files(top, count)
                files = all_files(sub, count)
                cases = [self.required(sub, files), self.required(sub, files, 8),
                         self.touch(sub, files)]
                for label, words in (("/s *.*", ["/s", "*.*"]), ("/t *.*", ["/t:12:00:00", "*.*"])):
                    for workers in options.sweep_jobs:
                        cases.append(self.mervik_case(label, sub, words, workers,
                                                      expect=(count, 0), files=files))
                self.measure(prefix, cases, options.runs, top)

            def of_first(case):
                if case.workers is None:
                    return None
                return f"{prefix} {jobs_label(case.label.rsplit(' j=', 1)[0], first)}"

            def of_previous(case):
                if case.workers is None or case.workers == first:
                    return None
                jobs = options.sweep_jobs
                before = jobs[jobs.index(case.workers) - 1]
                return f"{prefix} {jobs_label(case.label.rsplit(' j=', 1)[0], before)}"

            print_table(f"MERVIK_JOBS sweep, {fs} ({base}), N = {count}", self.figures, prefix,
                        cases, [median_column(), spread_column(),
                                ratio_column("/touch", self.figures, f"{prefix} touch"),
                                ratio_column(f"/j={first}", self.figures, of_first),
                                ratio_column("/prev", self.figures, of_previous)])

    # --- locked ---------------------------------------------------------------------------

    def locked_cases(self):
        """(name, files, which are locked, how many): a table of its own, smoke sizes too."""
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

    def side_by_side_columns(self, prefix):
        return [median_column(), spread_column(),
                ratio_column("/default", self.figures, f"{prefix} default"),
                field_column("stamped", "stamped"), field_column("refused", "refused")]

    def part_locked(self):
        options = self.options
        in_line_most = 2 if options.smoke else 16
        baseline_most = 64
        fs = fs_type(options.disk)
        for name, total, which, count in self.locked_cases():
            prefix = f"locked {name}"
            self.goal(f"locked {name}: the run", f"locked, {name}: the run = {{}} s (<= 1.0)",
                      "locked", f"{prefix} default", None, 1.0)
            with work_folder(options.disk, "locked") as top:
                sub = make_files(top, total)
                names = self.chosen_names(total, which, count)
                with holder(sub, names, "flock"):
                    cases = self.side_by_side_cases(
                        sub, ["/t:12:00:00", "*.*"], count <= in_line_most,
                        count <= baseline_most, expect=(total - count, count),
                        files=all_files(sub, total))
                    self.measure(prefix, cases, options.locked_runs, top)
            print_table(f"locked files, {fs} ({options.disk}), {name} locked, mervik "
                        f"/t:12:00:00 *.*, whole run, {options.locked_runs} runs", self.figures,
                        prefix, cases, self.side_by_side_columns(prefix))
            if count > in_line_most:
                print(f"  (j=1: {count} x 0.75 s, one after another by design; not run)\n")
            if self.baseline and count > baseline_most:
                print("  (baseline: not run, about 58 s a run)\n")
        self.locked_comments()
        self.locked_deep()

    def locked_comments(self):
        options = self.options
        count = options.comment_lines
        self.goal("comments: default / j=1", "list with a comment every 15: default = {} x j=1 "
                  "(<= 0.5)", "locked", "comments default", "comments j=1", 0.5)
        with work_folder(options.disk, "comments") as top:
            sub = make_files(top, count)
            with open(os.path.join(top, "list.txt")) as names, \
                    open(os.path.join(top, "commented.txt"), "w") as commented:
                for number, line in enumerate(names, 1):
                    commented.write(line)
                    if number % 15 == 0:
                        commented.write("; a comment\n")
            cases = self.side_by_side_cases(sub, ["/t:12:00:00", "@../commented.txt"],
                                            expect=(count, 0), files=all_files(sub, count))
            self.measure("comments", cases, options.runs, top)
        print_table(f"a list of {count:,} names, a comment after every 15, /t:12:00:00 @list",
                    self.figures, "comments", cases, self.side_by_side_columns("comments"))

    def locked_deep(self):
        options = self.options
        count = options.deep_files
        self.goal("deep: peak - j=1 peak", "files 100 folders deep: peak memory = {} KiB more "
                  "than j=1 (<= 16384)", "locked", Figure("deep default", "peak_kib"),
                  Figure("deep j=1", "peak_kib"), 16384, form="difference")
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
            folder = "/".join(components)
            files = Files(top, [f"{folder}/{file_name(i)}" for i in range(1, count + 1)])
            cases = self.side_by_side_cases(top, ["/t:12:00:00", folder + "/*"],
                                            expect=(count, 0), files=files)
            # No timed round: one run of each under peak_memory, checked like every run.
            self.measure("deep", cases, 0, top, self.wrappers("memory"), count, top, warm_up=0)
        print_table(f"{count:,} files 100 folders deep (25.6 KB paths), /t:12:00:00, peak memory",
                    self.figures, "deep", cases, [field_column("peak KiB", "peak_kib", width=10)])

    # --- links ----------------------------------------------------------------------------

    def part_links(self):
        """Hard links to one file, each name stamped: default workers against one worker, and
        the first stamp of the run delayed one second, as on a slow server."""
        options = self.options
        links = options.links
        self.goal("links: default / j=1", f"{links:,} hard links to one file, /t:12:00:00 H*: "
                  "default = {} x j=1 (<= 1.1)", "links", "links default", "links j=1", 1.1)
        self.goal("earlier: links: default / j=1", "hard links: default = {} x j=1 (<= 1.5)",
                  "links", "links default", "links j=1", 1.5, earlier=True)
        self.goal("links delayed: refused", "hard links, one stamp delayed 1 s: {} names "
                  "refused (none)", "links", Figure("links delayed default", "refused"), None, 0,
                  test="==")
        with work_folder(options.disk, "links") as top:
            sub = os.path.join(top, "sub")
            os.mkdir(sub)
            names = [f"h{i:07d}.txt" for i in range(links + 1)]
            first = os.path.join(sub, names[0])
            open(first, "w").close()
            for name in names[1:]:
                os.link(first, os.path.join(sub, name))
            # One file: the old stamp on one of its names is on all of them.
            files = Files(sub, names[:1])
            preload = {"LD_PRELOAD": self.tools["slow_stamp"]}
            cases = []
            for delayed in (False, True):
                for case in self.side_by_side_cases(sub, ["/t:12:00:00", "H*"], files=files,
                                                    env=preload if delayed else {}):
                    if delayed:
                        case.label = f"delayed {case.label}"
                    else:
                        case.expect = (links + 1, 0)
                    cases.append(case)
            self.measure("links", cases, options.locked_runs, top)
        print_table(f"{links + 1:,} names of one file (hard links), /t:12:00:00 H*, "
                    f"{options.locked_runs} runs", self.figures, "links", cases,
                    self.side_by_side_columns("links"))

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
        for kind in self.HOLD_KINDS:
            held = f"{count} files held ({kind})"
            self.goal(f"held {kind} throughout: the run", f"{held} throughout: the run = {{}} s "
                      "(<= 1.0)", "held", f"held {kind} throughout", None, 1.0)
            self.goal(f"held {kind} throughout: refused", f"{held} throughout: {{}} refused "
                      f"(all {count})", "held", Figure(f"held {kind} throughout", "refused"),
                      None, count, test="==")
            self.goal(f"held {kind} released: stamped", f"{held}, let go after {release} s: {{}} "
                      f"stamped (all {count})", "held", Figure(f"held {kind} released", "stamped"),
                      None, count, test="==")
        cases = []
        for kind in self.HOLD_KINDS:
            for how in ("throughout", "released"):
                with work_folder(options.disk, f"held-{kind}") as top:
                    sub = make_files(top, count)
                    files = all_files(sub, count)
                    workers = [None] + ([1] if how == "released" or count <= 2 else [])
                    part_cases = [self.mervik_case(f"{kind} {how}", sub, ["/t:12:00:00", "*.*"],
                                                   w, files=files) for w in workers]
                    cases += part_cases
                    if how == "throughout":
                        with holder(sub, files.names, kind):
                            self.measure("held", part_cases, options.locked_runs, top,
                                         settle=False)
                        continue
                    # A holder of its own for every run, letting go RELEASE seconds in.
                    with contextlib.ExitStack() as stack:

                        def hold(case):
                            stack.close()
                            stamp_files(files, OLD_STAMP)
                            stack.enter_context(holder(sub, files.names, kind, release))

                        for case in part_cases:
                            case.prepare = hold
                        self.measure("held", part_cases, options.locked_runs, top, settle=False)
        print_table(f"held files, {fs_type(options.disk)} ({options.disk}), {count} files held "
                    f"of {count}, mervik /t:12:00:00 *.*, whole run, {options.locked_runs} runs",
                    self.figures, "held", cases,
                    [median_column(), spread_column(), field_column("stamped", "stamped"),
                     field_column("refused", "refused")])

    # --- fuse -----------------------------------------------------------------------------

    def part_fuse(self):
        options = self.options
        count = options.fuse_size
        self.goal("bindfs: /s *.* / touch", f"bindfs, N = {count}: /s *.* = {{}} x touch "
                  "(<= 0.6)", "fuse", "fuse /s *.*", "fuse touch", 0.6)
        if not os.path.exists("/dev/fuse"):
            raise Skipped("no /dev/fuse")
        if not shutil.which("bindfs"):
            raise Skipped("bindfs is not installed (apt-get install bindfs)")
        with work_folder(options.disk, "fuse-source") as source, \
                work_folder(options.disk, "fuse-mount") as point:
            make_files(source, count)
            files = all_files(os.path.join(source, "sub"), count)
            with mounted(["bindfs", source, point], point):
                sub = os.path.join(point, "sub")
                cases = [self.required(sub, files), self.required(sub, files, 8),
                         self.touch(sub, files, fuse=True)]
                for label, words in (("/s *.*", ["/s", "*.*"]), ("/t *.*", ["/t:12:00:00", "*.*"])):
                    for workers in (None, 1):
                        cases.append(self.mervik_case(label, sub, words, workers,
                                                      expect=(count, 0), files=files))
                self.measure("fuse", cases, options.runs, point,
                             self.wrappers("strace") if options.strace else (), count, source)
                fs = fs_type(point)
            columns = [median_column(), spread_column(), per_file_column(count),
                       ratio_column("/req", self.figures, "fuse required"),
                       ratio_column("/touch", self.figures, "fuse touch")]
            if options.strace:
                columns.append(field_column("calls/file", "calls_per_file", "{:.2f}", 10))
            print_table(f"bindfs over {fs_type(source)} ({fs} at {options.disk}), N = {count}",
                        self.figures, "fuse", cases, columns)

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

    def share_goals(self):
        options = self.options
        for kind in options.share_mounts:
            if kind == "sshfs":
                k, n = "share sshfs", f"sshfs, N = {options.share_size}"
                if self.baseline:
                    self.goal("sshfs: mervik / today", f"{n}: mervik = {{}} x today's (<= 0.6)",
                              "share", f"{k} mervik", f"{k} today", 0.6)
                self.goal("sshfs: mervik / touch", f"{n}: mervik = {{}} x touch (<= 0.13)",
                          "share", f"{k} mervik", f"{k} touch", 0.13)
                for fault in ("unwritable", "vanished"):
                    for jobs in ("", " j=1"):
                        key = f"share fault {fault}{jobs}"
                        # A pause is 50 ms; one worker sleeps it, the pipeline waits it out on a
                        # condition, so the run's time tells it in both.
                        self.goal(f"sshfs {fault}{jobs}: opens", f"sshfs, a file {fault}{jobs}: "
                                  "{} opens (1 open)", "share", Figure(key, "opens"), None, 1)
                        self.goal(f"sshfs {fault}{jobs}: the run", f"sshfs, a file {fault}{jobs}:"
                                  " the run = {} ms (no pause: < 50)", "share",
                                  Figure(key, scale=1000), None, 50, test="<")
            elif kind == "relay":
                for delay in options.share_delays:
                    k = f"share relay-{delay}ms"
                    self.goal(f"relay-{delay}ms: mervik / touch", f"sshfs behind {delay}ms each "
                              f"way, N = {options.share_relay_size}: mervik = {{}} x touch "
                              "(<= 0.1)", "share", f"{k} mervik", f"{k} touch", 0.1)
            elif kind == "bindfs":
                self.goal("share bindfs: mervik / touch", f"bindfs, N = {options.share_size}: "
                          "mervik = {} x touch (<= 0.5)", "share", "share bindfs mervik",
                          "share bindfs touch", 0.5)

    def part_share(self):
        options = self.options
        self.share_goals()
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
            for name, source, point, count in mounts:
                self.share_mount(name, source, point, count)
            if "sshfs" in options.share_mounts:
                self.share_faults(share, stack, ssh_options, sshd_port, user)

    def share_mount(self, name, source, point, count):
        options = self.options
        sub = os.path.join(point, "sub")
        # Beneath the mount, so that the share's own caches are not asked.
        files = all_files(os.path.join(source, "sub"), count)
        words = ["/t:12:00:00", "/d:01/01/2000", "*.*"]
        mine = {"expect": (count, 0), "files": files}
        cases = [self.required(sub, files), self.required(sub, files, 32),
                 self.touch(sub, files, fuse=name == "bindfs"),
                 self.mervik_case("mervik", sub, words, **mine)]
        cases += [self.mervik_case("mervik", sub, words, w, **mine) for w in options.share_jobs]
        if self.baseline:
            # Today's build is measured, not held to this build's promise: "stamped" shows what
            # it made.
            cases.append(self.mervik_case("today", sub, words, program=self.baseline,
                                          check="measured", files=files))
        prefix = f"share {name}"
        self.measure(prefix, cases, options.share_runs, source)
        print_table(f"{name} ({fs_type(point)} over {fs_type(source)}), N = {count}, /t /d *.*, "
                    f"{options.share_runs} runs", self.figures, prefix, cases,
                    [median_column(), spread_column(), per_file_column(count),
                     ratio_column("/touch", self.figures, f"{prefix} touch"),
                     ratio_column("/today", self.figures, f"{prefix} today"),
                     field_column("stamped", "stamped")])

    def share_faults(self, share, stack, ssh_options, port, user):
        """On the sshfs mount: a file the server will not let the user write (immutable there,
        so the mount still shows it writable) and a file gone on the server while the mount
        still has it. The run's time (a pause shows in it), and the opens of the file and the
        sleeps of one run (strace); what the program should do with them is its own rule, so no
        count is demanded."""
        options = self.options
        source = os.path.join(share, "data-faults")
        point = os.path.join(share, "mount-faults")
        os.makedirs(source)
        os.makedirs(point)
        stack.enter_context(mounted(
            ["sshfs", "-p", str(port)] + ssh_options + [f"{user}:{source}", point], point))
        faults = []
        unwritable = os.path.join(source, "unwritable.txt")
        open(unwritable, "w").close()
        if os.geteuid() == 0 and shutil.which("chattr") and subprocess.run(
                ["chattr", "+i", unwritable], stderr=subprocess.DEVNULL).returncode == 0:
            stack.callback(subprocess.run, ["chattr", "-i", unwritable])
            faults.append(("unwritable", "unwritable.txt", "unwritable.txt", None))
        else:
            # As root the server may write any file but an immutable one.
            print("  unwritable: skipped: needs root and chattr +i on the server's folder")
            for jobs in ("", " j=1"):
                self.figures.keep(f"share fault unwritable{jobs}", left_out="needs root")

        # Alone in a folder the run lists: the mount's cached listing still names it.
        os.makedirs(os.path.join(source, "gone"))
        gone = os.path.join(source, "gone", "gone.txt")

        def vanish(case):
            open(gone, "w").close()
            os.listdir(os.path.join(point, "gone"))
            os.stat(os.path.join(point, "gone", "gone.txt"))
            os.unlink(gone)

        faults.append(("vanished", "gone/*.*", "gone.txt", vanish))
        cases = [self.mervik_case(fault, point, ["/t:12:00:00", spec], workers, prepare=prepare,
                                  watch=name)
                 for fault, spec, name, prepare in faults for workers in (None, 1)]
        wrappers = self.wrappers("opens") if shutil.which("strace") else ()
        self.measure("share fault", cases, max(1, options.share_runs), source, wrappers,
                     warm_up=0, settle=False)
        print_table("sshfs: a file the user may not write, a file gone on the server; mervik "
                    "/t:12:00:00 NAME", self.figures, "share fault", cases,
                    [median_column(), field_column("opens", "opens", width=6),
                     field_column("sleeps", "pauses", width=7),
                     field_column("stamped", "stamped", width=8),
                     field_column("refused", "refused", width=8)])

    # --- small ----------------------------------------------------------------------------

    def part_small(self):
        """The whole cost of a run, start-up included: one file and ten files, mervik against
        touch; /bin/true is the cost of starting a process, taken away from both sides of the
        one-file goal."""
        options = self.options
        runs = options.small_runs
        self.goal("small one: mervik / touch net of start", f"one file, {runs} runs: mervik = "
                  "{} x touch -c -m, net of a process start (/bin/true) (<= 1.1)", "small",
                  Figure("small one: mervik", minus="small start: /bin/true"),
                  Figure("small one: touch", minus="small start: /bin/true"), 1.1)
        for group, what in (("one", "one file"), ("ten", "ten files")):
            self.goal(f"small {group}: default / j=1", f"{what}, {runs} runs: default = {{}} x "
                      "j=1 (<= 1.05)", "small", f"small {group}: mervik",
                      f"small {group}: mervik j=1", 1.05)
        self.goal("earlier: small one: mervik / touch", "one file: mervik = {} x touch (<= 1.0)",
                  "small", "small one: mervik", "small one: touch", 1.0, earlier=True)
        with work_folder(options.disk, "small") as top:
            one = os.path.join(top, "one", "sub")
            ten = os.path.join(top, "ten", "sub")
            os.makedirs(one)
            os.makedirs(ten)
            open(os.path.join(one, "one.txt"), "w").close()
            tens = [f"f{i:02d}.txt" for i in range(10)]
            for name in tens:
                open(os.path.join(ten, name), "w").close()
            ones, all_ten = Files(one, ["one.txt"]), Files(ten, tens)
            words = ["/t:12:00:00", "/d:01/01/2000"]
            touch = ["touch", "-c", "-m", "-d", TOUCH_DATE]
            cases = [
                Case("start: /bin/true", one, None, ["/bin/true"], check="none"),
                Case("one: mervik", one, None, [self.mervik] + words + ["ONE.TXT"],
                     expect=(1, 0), files=ones),
                Case("one: mervik j=1", one, 1, [self.mervik] + words + ["ONE.TXT"],
                     expect=(1, 0), files=ones),
                Case("one: touch", one, None, touch + ["one.txt"], check="stamp", files=ones),
                Case("ten: mervik", ten, None, [self.mervik] + words + ["*.*"],
                     expect=(10, 0), files=all_ten),
                Case("ten: mervik j=1", ten, 1, [self.mervik] + words + ["*.*"],
                     expect=(10, 0), files=all_ten),
                Case("ten: touch", ten, None, touch + tens, check="stamp", files=all_ten),
            ]
            self.measure("small", cases, runs)

        def group_key(suffix):
            return lambda case: (f"small {case.label.split(':')[0]}: {suffix}"
                                 if not case.label.startswith("start") else None)

        print_table(f"one file and ten files, {fs_type(options.disk)} ({options.disk}), "
                    f"{runs} runs, whole process", self.figures, "small", cases,
                    [median_column("us"), spread_column(),
                     ratio_column("/j=1", self.figures, group_key("mervik j=1")),
                     ratio_column("/touch", self.figures, group_key("touch"))])

    # --- million --------------------------------------------------------------------------

    def part_million(self):
        options = self.options
        lines = options.million_lines
        side = max(1, int(round(lines ** 0.5)))
        cases = []
        for layout in options.million_layout:
            self.goal(f"million {layout}: peak memory", f"list of {lines:,} lines ({layout}): "
                      "peak memory = {} KiB (< 32768)", "million",
                      Figure(f"million {layout}", "peak_kib"), None, 32768, test="<")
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
                    names = []
                    for d in range(1, side + 1):
                        folder = f"d{d:04d}"
                        os.mkdir(os.path.join(sub, folder))
                        for i in range((d - 1) * side + 1, d * side + 1):
                            name = f"{folder}/{file_name(i)}"
                            open(os.path.join(sub, name), "w").close()
                            names.append(name)
                    listed = names
                    description = f"{len(listed):,} files in {side:,} folders"
                else:
                    raise BenchError(f"unknown layout: {layout}")
                with open(os.path.join(top, "list.txt"), "w") as text:
                    text.write("\n".join(listed) + "\n")
                layout_cases = [
                    Case(layout if workers is None else f"{layout} j={workers}", sub, workers,
                         [self.mervik, "/s", "@../list.txt"], expect=(len(listed), 0),
                         files=Files(sub, names)) for workers in (None, 1)]
                cases += layout_cases
                print(f"  {layout}: {description}")
                self.measure("million", layout_cases, 0, top, self.wrappers("memory"),
                             len(listed), top, warm_up=0)
        print_table(f"a list of {lines:,} lines, tmpfs ({options.tmpfs}), /s @list, peak memory "
                    "(maximum resident set)", self.figures, "million", cases,
                    [field_column("peak KiB", "peak_kib"),
                     field_column("seconds", "seconds", "{:.2f}"),
                     field_column("stamped", "stamped")])

    # --- zone -----------------------------------------------------------------------------

    def part_zone(self):
        options = self.options
        count = options.zone_size
        dates = min(1000, count)
        self.goal("zone: TZ unset / TZ=UTC", f"N = {count}: /t *.* with TZ unset = {{}} x with "
                  "TZ=UTC (<= 1.05)", "zone", "zone /t *.* TZ unset", "zone /t *.* TZ=UTC", 1.05)
        with work_folder(options.tmpfs, "zone") as top:
            sub = make_files(top, count)
            # DATES dates, one a day from 2001 on, each on its share of the files.
            first = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc).timestamp()

            def restore_dates(case=None):
                # Every run starts from the thousand dates: a /t /d run before it would have
                # left one date on every file.
                for i in range(count):
                    moment = first + 86400 * (i % dates)
                    os.utime(os.path.join(sub, file_name(i + 1)), (moment, moment))

            unset, utc = {"TZ": None}, {"TZ": "UTC"}
            mine = {"expect": (count, 0), "prepare": restore_dates}
            cases = [
                Case("/t *.* TZ unset", sub, None, [self.mervik, "/t:12:00:00", "*.*"], env=unset,
                     **mine),
                Case("/t *.* TZ=UTC", sub, None, [self.mervik, "/t:12:00:00", "*.*"], env=utc,
                     **mine),
                Case("/t /d *.* TZ unset", sub, None,
                     [self.mervik, "/t:12:00:00", "/d:01/01/2000", "*.*"], env=unset, **mine),
                Case("/t /d *.* TZ=UTC", sub, None,
                     [self.mervik, "/t:12:00:00", "/d:01/01/2000", "*.*"], env=utc, **mine),
            ]
            self.measure("zone", cases, options.runs, top)
            # /t: keeps each file's own date, as read in the case's own zone.
            for case in cases[:2]:
                restore_dates()
                with time_zone_of(case):
                    before = {n: time.localtime(os.stat(os.path.join(sub, n)).st_mtime)[:3]
                              for n in os.listdir(sub)}
                case.prepare = None
                run_checked(case)
                with time_zone_of(case):
                    for name, date in before.items():
                        carried = time.localtime(os.stat(os.path.join(sub, name)).st_mtime)
                        if carried[:3] != date or carried[3:6] != (12, 0, 0):
                            raise BenchError(f"{case.label}: {name} carries {carried[:6]}, "
                                             f"not 12:00:00 on {date}")
        print_table(f"time zone, {fs_type(options.tmpfs)} ({options.tmpfs}), N = {count}, "
                    f"{dates:,} dates", self.figures, "zone", cases,
                    [median_column(), spread_column(), per_file_column(count),
                     ratio_column("/utc", self.figures, "zone /t *.* TZ=UTC")])
        print("stamps checked: every file at 12:00:00 on its own date, with TZ unset and TZ=UTC\n")

    # --- callgrind ------------------------------------------------------------------------

    def part_callgrind(self):
        """The instructions one worker spends on a file, as callgrind counts them: N files of
        one folder on tmpfs, /s *.* with MERVIK_JOBS=1, this build and the baseline. Counted
        instructions do not move with the machine's load, so one run of each is the figure."""
        options = self.options
        count = options.callgrind_size
        if self.baseline:
            self.goal("callgrind: instructions / baseline", f"callgrind, N = {count}: /s *.* j=1 ="
                      " {} x the baseline's instructions per file (<= 1.05)", "callgrind",
                      Figure("callgrind /s *.* j=1", "instructions_per_file"),
                      Figure("callgrind /s *.* base j=1", "instructions_per_file"), 1.05)
        if not shutil.which("valgrind"):
            raise Skipped("valgrind is not installed (apt-get install valgrind)")
        with work_folder(options.tmpfs, "callgrind") as top:
            sub = make_files(top, count)
            files = all_files(sub, count)
            cases = [self.mervik_case("/s *.*", sub, ["/s", "*.*"], 1, expect=(count, 0),
                                      files=files)]
            if self.baseline:
                cases.append(self.mervik_case("/s *.* base", sub, ["/s", "*.*"], 1,
                                              program=self.baseline, expect=(count, 0),
                                              files=files))
            self.measure("callgrind", cases, 0, top, self.wrappers("callgrind"), count, top,
                         warm_up=0)
        base = self.figures.get("callgrind /s *.* base j=1", "instructions_per_file")
        print_table(f"instructions, callgrind, {fs_type(options.tmpfs)} ({options.tmpfs}), "
                    f"N = {count}, one folder, MERVIK_JOBS=1", self.figures, "callgrind", cases,
                    [field_column("instructions", "instructions", "{:,}", 14),
                     field_column("per file", "instructions_per_file", "{:.0f}"),
                     Column("/base", 7, lambda f, case: f"{f['instructions_per_file'] / base:.2f}"
                            if base and f.get("instructions_per_file") else "-")])

    # --- vfat, under the guest kernel -------------------------------------------------------

    VFAT_WORDS = ["/t:12:00:00", "/d:01/01/2000", "*.*"]

    def part_vfat(self):
        """A vfat stick mounted with `flush`, as desktops mount one, under the guest kernel
        (this machine's kernel has no vfat): the benchmark runs its own measuring loop inside
        the guest (run-bench.py --inside-vfat) and leaves its figures in a shared folder."""
        options = self.options
        count = options.vfat_size
        self.goal("vfat flush: default / touch", f"vfat (flush), N = {count}, guest kernel: "
                  "/t /d *.* = {} x touch -c -m -d (<= 2)", "vfat", "vfat default", "vfat touch",
                  2.0)
        tool = options.guest_kernel
        if not shutil.which("qemu-system-x86_64"):
            raise Skipped("qemu-system-x86_64 is not installed (apt-get install qemu-system-x86)")
        if not tool or not os.access(tool, os.X_OK):
            raise Skipped(f"no guest-kernel tool ({tool or 'none'}; --guest-kernel PATH)")
        with work_folder(options.disk, "vfat") as share:
            result = os.path.join(share, "vfat.json")
            inner = [sys.executable, os.path.abspath(__file__), "--inside-vfat", "/tmp/stick",
                     "--mervik", self.mervik, "--vfat-size", str(count),
                     "--vfat-runs", str(options.vfat_runs), "--json", result]
            if options.smoke:
                inner.append("--smoke")
            script = ("set -e; export PATH=$PATH:/usr/sbin:/sbin; truncate -s 64M /tmp/stick.img; "
                      "mkfs.vfat /tmp/stick.img >/dev/null; mkdir /tmp/stick; "
                      "mount -o loop,flush /tmp/stick.img /tmp/stick; "
                      + " ".join(f"'{word}'" for word in inner) + "; umount /tmp/stick")
            guest = subprocess.run([tool, "--modules", "vfat", "--share", share, "--", "bash",
                                    "-c", script], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, errors="replace")
            if guest.returncode == 125:
                raise Skipped(f"the guest kernel did not start: {guest.stdout.strip()[-300:]}")
            if guest.returncode != 0 or not os.path.exists(result):
                raise BenchError(f"the measurement in the guest failed (status "
                                 f"{guest.returncode}): {guest.stdout.strip()[-1500:]}")
            with open(result) as text:
                inside = json.load(text)
        for key, values in inside["figures"].items():
            self.figures.keep(key, **values)
        cases = [Case(label, "", None, []) for label in inside["labels"]]
        print(f"   (inside the guest: {inside['machine']})")
        print_table(f"vfat stick mounted with flush, guest kernel, N = {count}, /t /d *.* "
                    f"against touch -c -m -d, {options.vfat_runs} runs", self.figures, "vfat",
                    cases, [median_column(), spread_column(), per_file_column(count),
                            ratio_column("/touch", self.figures, "vfat touch"),
                            field_column("stamped", "stamped")])

    def inside_vfat(self, point):
        """The measurement inside the guest: COUNT files on the stick at POINT, mervik with the
        default workers against touch, every run checked; the figures to the --json file."""
        options = self.options
        count = options.vfat_size
        with work_folder(point, "vfat") as top:
            sub = make_files(top, count)
            files = all_files(sub, count)
            cases = [self.touch(sub, files),
                     self.mervik_case("default", sub, self.VFAT_WORDS, expect=(count, 0),
                                      files=files)]
            self.measure("vfat", cases, options.vfat_runs, top)
            machine = f"{platform.release()}, {os.cpu_count()} processors, {fs_type(sub)}"
        with open(options.json, "w") as text:
            json.dump({"machine": machine, "labels": [c.label for c in cases],
                       "figures": self.figures.cases}, text, indent=1)
        return 0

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
                    self.part_states[part] = ("ran", "")
                except Skipped as reason:
                    print(f"== {part}: skipped: {reason}\n")
                    self.part_states[part] = ("skipped", str(reason))
                except (BenchError, OSError, subprocess.CalledProcessError) as error:
                    print(f"error: part {part}: {error}\n", file=sys.stderr, flush=True)
                    self.part_states[part] = ("failed", str(error))
                    failed.append(part)
                if options.smoke:
                    print(f"   ({part}: {time.monotonic() - started:.1f} s)\n", flush=True)
        rows = [judge(goal, self.figures, self.part_states, options.smoke) for goal in self.goals]
        print_goals(rows, options.smoke)
        if options.json:
            with open(options.json, "w") as text:
                json.dump({"machine": machine, "options": vars(options),
                           "figures": self.figures.cases, "goals": rows}, text, indent=1,
                          default=str)
            print(f"figures written to {options.json}")
        status = 0
        if failed:
            print(f"error: parts that failed: {' '.join(failed)}", file=sys.stderr)
            status = 1
        unjudged = [r for r in rows if r["fails"]]
        if unjudged:
            print(f"error: goals not judged: {', '.join(r['id'] for r in unjudged)}",
                  file=sys.stderr)
            status = 1
        return status


def compare(old_path, new_path):
    """Two runs' JSON side by side: every figure of both, the new one over the old one, and
    each goal with how it stood before, matched on its id."""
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
    old_goals = {g["id"]: g for g in old["goals"] if "id" in g}
    print("\ngoals:")
    for goal in new["goals"]:
        before = old_goals.get(goal["id"])
        was = "" if before is None else f"   (old: {before['status']})"
        print(f"  {goal['status']:<10}  {goal['id']}: {goal['text']}{was}")
    return 0


def words(text):
    return text.split()


def numbers(text):
    return [int(x) for x in text.split()]


def default_guest_kernel():
    """The guest-kernel tool: GUEST_KERNEL, or guest-kernel on PATH, or the team's tools folder
    beside the clone (../shared/tools)."""
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                          "tools", "guest-kernel")
    for candidate in (os.environ.get("GUEST_KERNEL"), shutil.which("guest-kernel"),
                      os.path.normpath(beside)):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def parse_options(arguments):
    parser = argparse.ArgumentParser(
        description="The mervik benchmark (bench/README.md).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("--parts", type=words, default=words(ALL_PARTS), help=f'the parts to run ("{ALL_PARTS}")')
    add("--sizes", type=numbers, default=[1000, 10000, 100000],
        help="N of the main part; goals are judged on the largest")
    add("--runs", type=int, default=9, help="timed rounds per loop (main, sweep, comments, fuse, zone)")
    add("--locked-runs", type=int, default=3, help="timed rounds of the locked, links and held cases")
    add("--baseline", help="another build run side by side (today's, say)")
    add("--disk", default="/var/tmp", help="where the disk's folders are made")
    add("--tmpfs", default="/dev/shm", help="where the tmpfs folders are made")
    add("--mervik", help="a binary to time instead of build-bench/mervik")
    add("--cases", help="the main part's mervik cases whose label matches (a regular expression)")
    add("--no-strace", dest="strace", action="store_false", help="no system-call counts")
    add("--no-memory", dest="memory", action="store_false", help="no peak memory in the main table")
    add("--sweep-jobs", type=numbers, default=[1, 2, 4, 8, 12, 15])
    add("--sweep-size", type=int, default=100000)
    add("--links", type=int, default=5000, help="hard links to one file of the links part")
    add("--comment-lines", type=int, default=50000, help="names of the commented list")
    add("--deep-files", type=int, default=5000, help="files 100 folders deep")
    add("--fuse-size", type=int, default=20000)
    add("--held-size", type=int, default=64, help="files held of the held part")
    add("--held-release", type=float, default=0.3,
        help="seconds after which the holder lets go in the released cases")
    add("--small-runs", type=int, default=300)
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
    add("--vfat-size", type=int, default=2000, help="files on the vfat stick")
    add("--vfat-runs", type=int, default=3, help="timed rounds on the vfat stick")
    add("--guest-kernel", default=default_guest_kernel(), help="the guest-kernel tool")
    add("--json", help="also write every figure to this file (for --compare)")
    add("--smoke", action="store_true",
        help="every part at tiny sizes, one run, no limit judged: does each part still run?")
    add("--compare", nargs=2, metavar=("OLD", "NEW"), help="two runs' JSON side by side")
    add("--hold", nargs=5, help=argparse.SUPPRESS)
    add("--inside-vfat", help=argparse.SUPPRESS)
    options = parser.parse_args(arguments)
    unknown = set(options.parts) - set(words(ALL_PARTS))
    if unknown:
        parser.error(f"unknown part: {' '.join(sorted(unknown))}")
    if options.smoke:
        for name, value in SMOKE_SIZES.items():
            setattr(options, name, value)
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
    if options.inside_vfat:
        return Bench(options).inside_vfat(options.inside_vfat)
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
