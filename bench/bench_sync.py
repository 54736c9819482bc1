"""Sync of many small files next to rsync over ssh, on the same tree in one run:
N files of 1 KiB in folders of 1,000 (100,000 by default), copied first by
`trovane-cli sync run` to a receiver on loopback and by `rsync -a` to 127.0.0.1
over ssh, then again by each with nothing changed. Prints each side's rate, the
ratio ours/rsync, our rate per tenth of the files, the checkpoint bytes written
per file and the peak memory of every process taking part, next to the targets.
Each figure is the median of `--repeat` runs (3 by default), ours and rsync
taking turns. Prints figures; asserts nothing about speed.

    python3 bench/bench_sync.py [FILES] [--repeat N]        (TROVANE_CLI names the
                                                              program; build/cli/trovane-cli by default)
    taskset -c 0,1 python3 bench/bench_sync.py 20000        (two cores: every process
                                                              started inherits the set)

It runs in a private network namespace of its own: started outside one, it starts
itself again under `unshare -n` (as root; `unshare -rn` otherwise) with lo up, so
its receiver and sshd can clash with nobody's. sshd runs as the current user on a
free loopback port, with a host key, a client key and authorized_keys made for the
run in a temporary folder, and is stopped by its process id. Without sshd, ssh or
rsync the comparison is skipped with a message. The machine may be shared: the
figures are noisy, and the load average is printed with them.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

NAMESPACE_MARK = "TROVANE_BENCH_SYNC_NAMESPACE"
SKIPPED = 77  # what ctest is told a skip is


def in_private_namespace():
    """Starts this script again in a network namespace of its own, once."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    try:
        probe = subprocess.run(unshare + [sys.executable, "-c", ""], capture_output=True, text=True)
    except OSError as error:
        probe = subprocess.CompletedProcess(unshare, 1, "", str(error))
    if probe.returncode != 0:
        print("bench_sync skipped: no network namespace of its own (%s)" % probe.stderr.strip())
        sys.exit(SKIPPED)
    command = unshare + ["sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable] + sys.argv
    os.execvpe(command[0], command, env)


if __name__ == "__main__":
    in_private_namespace()  # before the harness makes its temporary folder

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CLI = os.path.join(HERE, "..", "build", "cli", "trovane-cli")
os.environ["TROVANE_CLI"] = os.path.abspath(os.environ.get("TROVANE_CLI", DEFAULT_CLI))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from receiver_harness import CLI  # noqa: E402
from sync_pair import SyncPair  # noqa: E402

DEST_ADDRESS = "127.0.0.61"
SOURCE_ADDRESS = "127.0.0.62"
FILE_SIZE = 1024
FILES_PER_FOLDER = 1000
TARGETS = {"first": 1.1, "again": 1.0}
MEMORY_TARGET_MB = 60


def make_files(root, count):
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // FILES_PER_FOLDER))
        if i % FILES_PER_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as handle:
            handle.write(os.urandom(FILE_SIZE))


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_peak(pid):
    """Starts a long-lived process's peak memory afresh from its present size."""
    with open("/proc/%d/clear_refs" % pid, "w") as refs:
        refs.write("5")


class PeakWatch:
    """Follows a process's own peak resident memory (VmHWM) until it exits.

    Not the ru_maxrss of wait4: Linux folds the peak of the address space a child
    replaced at exec into it, and that is this script's own (which grows with the
    receiver's event lines), not the measured process's."""

    def __init__(self, pid):
        self.pid = pid
        self.kib = 0
        self.thread = threading.Thread(target=self._follow, daemon=True)
        self.thread.start()

    def _follow(self):
        while True:
            kib = peak_kib(self.pid)  # 0 once it has exited
            if kib == 0:
                return
            self.kib = max(self.kib, kib)
            time.sleep(0.01)

    def result(self):
        self.thread.join()
        return self.kib


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as listed:
                found += [int(child) for child in listed.read().split()]
    except OSError:
        pass
    return found


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as comm:
            return comm.read().strip()
    except OSError:
        return ""


class DescendantsPeak:
    """The largest peak memory among the processes named `name` below `root`
    (the rsync an sshd started for a client), followed until stopped."""

    def __init__(self, root, name):
        self.root = root
        self.name = name
        self.kib = 0
        self.seen = set()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._follow, daemon=True)
        self.thread.start()

    def _follow(self):
        while not self.done.is_set():
            pending = [self.root]
            while pending:
                pid = pending.pop()
                if pid != self.root and process_name(pid) == self.name:
                    self.seen.add(pid)
                    self.kib = max(self.kib, peak_kib(pid))
                pending += children(pid)
            time.sleep(0.01)

    def result(self):
        self.done.set()
        self.thread.join()
        return self.kib


def free_port(address):
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


class LoopbackSsh:
    """sshd on a free port of 127.0.0.1, as the current user, with keys of its own."""

    OPTIONS = ("-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
               "-o LogLevel=ERROR -o GSSAPIAuthentication=no")

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="trovane-bench-ssh-")
        self.process = None
        self.port = 0

    def start(self):
        """None when it answers; otherwise why it could not start."""
        sshd = "/usr/sbin/sshd" if os.path.exists("/usr/sbin/sshd") else shutil.which("sshd")
        for tool in ("ssh", "ssh-keygen", "rsync"):
            if not shutil.which(tool):
                return "%s is not installed" % tool
        if not sshd:
            return "sshd is not installed"
        # sshd wants its privilege-separation folder; Debian's service makes it at boot.
        try:
            os.makedirs("/run/sshd", exist_ok=True)
        except OSError as error:
            return "/run/sshd is missing and cannot be made: %s" % error
        for key in ("host_key", "user_key"):
            if subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.path(key)]).returncode:
                return "ssh-keygen failed"
        shutil.copy(self.path("user_key.pub"), self.path("authorized_keys"))
        self.port = free_port("127.0.0.1")
        with open(self.path("sshd_config"), "w") as config:
            config.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\nPidFile %s\n"
                         "StrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                         "UsePAM no\nPermitRootLogin prohibit-password\nUseDNS no\nLogLevel ERROR\nPrintMotd no\n"
                         % (self.port, self.path("host_key"), self.path("authorized_keys"), self.path("sshd.pid")))
        self.process = subprocess.Popen([sshd, "-D", "-e", "-f", self.path("sshd_config")])
        for _ in range(50):
            if subprocess.run("ssh %s 127.0.0.1 true" % self.options(), shell=True,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return None
            if self.process.poll() is not None:
                return "sshd exited with %d" % self.process.returncode
            time.sleep(0.1)
        return "sshd did not answer on 127.0.0.1:%d" % self.port

    def path(self, name):
        return os.path.join(self.folder, name)

    def options(self):
        # One connection kept open and shared: rsync is measured without ssh's own
        # connection set-up, which takes seconds on a busy machine.
        return "-p %d -i %s %s -o ControlMaster=auto -o ControlPath=%s -o ControlPersist=600" % (
            self.port, self.path("user_key"), self.OPTIONS, self.path("control"))

    def stop(self):
        if self.process and self.process.poll() is None:
            # The shared connection first: its session outlives a stopped listener.
            subprocess.run("ssh %s -O exit 127.0.0.1 2>/dev/null" % self.options(), shell=True)
            self.process.send_signal(signal.SIGTERM)  # the sshd started here, by its pid
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, True)


def timed_sync(pair, profile_id, count):
    """One `sync run`: seconds, the times each tenth of the files was reached, the
    syncing process's and the receiver's peak memory in KiB, and the exit status."""
    reset_peak(pair.dest.process.pid)
    start = time.monotonic()
    process = subprocess.Popen([CLI, "--profile", pair.source, "sync", "run", profile_id],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    peak = PeakWatch(process.pid)
    step = max(1, count // 10)
    marks = []
    for line in process.stdout:
        position = line.split("/", 1)[0]
        # The command line prints a line per file uploaded and, between them, one
        # every 100 ms: one line may pass several tenths.
        while position.isdigit() and len(marks) < 10 and int(position) >= (len(marks) + 1) * step:
            marks.append(time.monotonic() - start)
    # Waited for only after the watch has read its last figure (a zombie has none).
    seconds = time.monotonic() - start
    sender = peak.result()
    process.wait()
    return {"seconds": seconds, "marks": marks, "sender": sender, "receiver": peak_kib(pair.dest.process.pid),
            "code": process.returncode}


def timed_rsync(ssh, source, target):
    """One `rsync -a` over the shared ssh connection: seconds, the sender's peak and
    the largest peak of the rsync processes sshd ran for it, in KiB, and the exit status."""
    remote = DescendantsPeak(ssh.process.pid, "rsync")
    start = time.monotonic()
    process = subprocess.Popen(["rsync", "-a", "-e", "ssh " + ssh.options(), source + "/", "127.0.0.1:%s/" % target])
    peak = PeakWatch(process.pid)
    sender = peak.result()
    seconds = time.monotonic() - start
    process.wait()
    return {"seconds": seconds, "sender": sender, "receiver": remote.result(), "code": process.returncode,
            "remote_processes": len(remote.seen)}


def checkpoint_bytes_per_file(pair, profile_id):
    record, entries = pair.checkpoint(profile_id)
    header = json.dumps({k: v for k, v in record.items() if k != "confirmedFiles"}, separators=(",", ":"))
    mean_entry = sum(len(k.encode()) + 8 for k, _ in entries) / max(1, len(entries))
    whole = len(header) + sum(len(json.dumps(k)) + len(str(v)) + 2 for k, v in entries)
    return len(header) + mean_entry, whole


def files_below(root):
    return sum(len(names) for _, _, names in os.walk(root))


def ours_once(root, count):
    """A fresh pair of profiles: the first Sync of the tree, then the same with nothing changed."""
    pair = SyncPair(DEST_ADDRESS, SOURCE_ADDRESS, keep_events=False)
    try:
        profile_id = pair.add(root)
        first = timed_sync(pair, profile_id, count)
        first["arrived"] = files_below(pair.dest.root)
        again = timed_sync(pair, profile_id, count)
        first["checkpoint"] = checkpoint_bytes_per_file(pair, profile_id)
        return first, again
    finally:
        pair.stop()
        shutil.rmtree(pair.source, True)
        shutil.rmtree(pair.dest.profile, True)


def rsync_once(ssh, root):
    target = tempfile.mkdtemp(prefix="trovane-bench-rsync-")
    try:
        first = timed_rsync(ssh, root, target)
        first["arrived"] = files_below(target)
        again = timed_rsync(ssh, root, target)
        return first, again
    finally:
        shutil.rmtree(target, True)


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def rate(count, seconds):
    return count / seconds if seconds > 0 else float("inf")


def mb(kib):
    return kib / 1024


def tenth_rates(runs, count):
    """Files per second in each tenth of the files, the median over the runs."""
    step = max(1, count // 10)
    per_run = []
    for run in runs:
        marks = run["marks"]
        per_run.append([rate(step, b - a) for a, b in zip([0.0] + marks, marks)])
    tenths = min(len(rates) for rates in per_run)
    return [statistics.median(rates[i] for rates in per_run) for i in range(tenths)]


def cpus():
    allowed = sorted(os.sched_getaffinity(0))
    return "%d (%s)" % (len(allowed), ",".join(map(str, allowed)))


def report(count, repeat, ours, theirs, skipped):
    with open("/proc/loadavg") as load:
        loadavg = " ".join(load.read().split()[:3])
    print("Sync of %d files of %d bytes in folders of %d; median of %d; cpus %s; load average %s"
          % (count, FILE_SIZE, FILES_PER_FOLDER, repeat, cpus(), loadavg))
    print("(a shared machine makes these figures noisy; compare them on a quiet one)")
    for phase, title in (("first", "first copy"), ("again", "nothing changed")):
        ours_runs = [run[phase] for run in ours]
        ours_rate = rate(count, median(ours_runs, "seconds"))
        codes = sorted({run["code"] for run in ours_runs})
        line = "%-16s ours %8.0f files/s (%.2f s, exit %s)" % (title, ours_rate, median(ours_runs, "seconds"),
                                                               ",".join(map(str, codes)))
        if theirs:
            their_runs = [run[phase] for run in theirs]
            their_rate = rate(count, median(their_runs, "seconds"))
            line += "   rsync %8.0f files/s (%.2f s, exit %s)   ours/rsync %.2f (target >= %.1f)" % (
                their_rate, median(their_runs, "seconds"), ",".join(sorted({str(r["code"]) for r in their_runs})),
                ours_rate / their_rate, TARGETS[phase])
        print(line)
    firsts = [run["first"] for run in ours]
    print("ours, first copy, files/s per tenth: " + " ".join("%.0f" % r for r in tenth_rates(firsts, count)))
    print("files at the destination after the first copy: ours %s%s (of %d)" % (
        ",".join(sorted({str(r["arrived"]) for r in firsts})),
        ", rsync " + ",".join(sorted({str(r["first"]["arrived"]) for r in theirs})) if theirs else "", count))
    per_file, whole = firsts[-1]["checkpoint"]
    print("checkpoint bytes written per file: %.0f (the whole record would be %d)" % (per_file, whole))
    print("peak memory, MB (target <= %d for each process):  first copy / nothing changed" % MEMORY_TARGET_MB)
    rows = [("ours: syncing process", ours, "sender"), ("ours: receiver", ours, "receiver")]
    if theirs:
        rows += [("rsync: sender", theirs, "sender"),
                 ("rsync: receiving side (largest of its %d processes)" % theirs[0]["first"]["remote_processes"],
                  theirs, "receiver")]
    for title, runs, key in rows:
        print("  %-52s %6.1f / %6.1f" % (title, mb(median([r["first"] for r in runs], key)),
                                         mb(median([r["again"] for r in runs], key))))
    if skipped:
        print("rsync comparison skipped: %s (the setup script installs openssh-server and rsync)" % skipped)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="?", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    base = tempfile.mkdtemp(prefix="trovane-bench-sync-")
    ssh = LoopbackSsh()
    try:
        root = os.path.join(base, "Bench")
        make_files(root, args.files)
        skipped = ssh.start()
        ours, theirs = [], []
        for _ in range(args.repeat):
            first, again = ours_once(root, args.files)
            ours.append({"first": first, "again": again})
            if not skipped:
                first, again = rsync_once(ssh, root)
                theirs.append({"first": first, "again": again})
        report(args.files, args.repeat, ours, theirs, skipped)
        # Figures of a run that did not copy the tree would mean nothing.
        broken = [run for side in ours + theirs for run in side.values() if run["code"] != 0] + \
                 [side["first"] for side in ours + theirs if side["first"]["arrived"] != args.files]
        return 1 if broken else 0
    finally:
        ssh.stop()
        shutil.rmtree(base, True)


if __name__ == "__main__":
    sys.exit(main())
