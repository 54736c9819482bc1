"""Sync at scale, two processes on loopback: the first Sync of N files of 1 KiB
(rate per tenth of the files), the same Sync again with nothing changed, the
checkpoint bytes written per file, and each process's peak memory. Prints
figures; asserts nothing about speed.

    TROVANE_CLI=build/cli/trovane-cli python3 bench/bench_sync.py [FILES]
"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from receiver_harness import CLI  # noqa: E402
from sync_pair import SyncPair  # noqa: E402


def make_files(root, count):
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as handle:
            handle.write(os.urandom(1024))


class PeakWatch:
    """Follows a process's own peak resident memory (VmHWM) until it exits.

    Not the ru_maxrss of wait4: Linux folds the peak of the address space a child
    replaced at exec into it, and that is this script's own (which grows with the
    receiver's event lines), not the syncing process's."""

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


def timed_run(pair, profile_id, count):
    """Runs `sync run`; returns seconds, the times each tenth was reached, and peak RSS in KiB."""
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
    rss = peak.result()
    process.wait()
    return seconds, marks, rss, process.returncode


def checkpoint_bytes_per_file(pair, profile_id):
    record, entries = pair.checkpoint(profile_id)
    header = json.dumps({k: v for k, v in record.items() if k != "confirmedFiles"}, separators=(",", ":"))
    mean_entry = sum(len(k.encode()) + 8 for k, _ in entries) / max(1, len(entries))
    whole = len(header) + sum(len(json.dumps(k)) + len(str(v)) + 2 for k, v in entries)
    return len(header) + mean_entry, whole


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    pair = SyncPair("127.0.0.61", "127.0.0.62")
    try:
        for size in sorted({min(1000, count), count}):
            root = os.path.join(tempfile.mkdtemp(prefix="trovane-bench-sync-"), "Bench%d" % size)
            make_files(root, size)
            profile_id = pair.add(root)
            seconds, marks, rss, code = timed_run(pair, profile_id, size)
            tenths = [b - a for a, b in zip([0.0] + marks, marks)]
            print("first Sync of %d files: %.1f s (%.0f files/s), exit %d" % (size, seconds, size / seconds, code))
            print("  seconds per tenth: " + " ".join("%.1f" % t for t in tenths))
            print("  syncing process peak memory: %.1f MB" % (rss / 1024))
            again, _, rss_again, code = timed_run(pair, profile_id, size)
            print("same Sync, nothing changed: %.2f s, exit %d, peak %.1f MB" % (again, code, rss_again / 1024))
            per_file, whole = checkpoint_bytes_per_file(pair, profile_id)
            print("checkpoint bytes written per file at %d files: %.0f (the whole record would be %d)"
                  % (size, per_file, whole))
        print("receiver peak memory: %.1f MB" % (peak_kib(pair.dest.process.pid) / 1024))
    finally:
        pair.stop()


if __name__ == "__main__":
    main()
