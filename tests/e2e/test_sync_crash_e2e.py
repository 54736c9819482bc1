"""A folder Sync killed (SIGKILL) at ten points and resumed each time, then
paused with Ctrl-C and resumed to its end: every file arrives byte-identical,
each is stored once under its own name, nothing the checkpoint confirmed is lost
or sent again, and nothing is left over at the destination.

Each kill point is a number of bytes a relay lets through before it holds the
sender: the run stops there whatever the machine's speed, and the kill comes
while it waits. The points are drawn from a seeded generator over the tree's
size; TROVANE_CRASH_SEED draws another sequence (it is printed with a failure)."""

import os
import random
import signal
import subprocess
import sys
import tempfile
import threading

from receiver_harness import CLI, digest_of, tree_digests, wait_for
from sync_pair import SyncPair

ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.81")
_NET, _HOST = ADDRESS.rsplit(".", 1)
SOURCE_ADDRESS = "%s.%d" % (_NET, int(_HOST) + 1)
GATE_ADDRESS = "%s.%d" % (_NET, int(_HOST) + 2)
SEED = int(os.environ.get("TROVANE_CRASH_SEED", "20270105"))
KILLS = 10
PAUSE_NOTICES = ("Sync will pause after the current file finishes.", "Sync paused. Click Resume Sync to continue.")


def make_tree(root, rng):
    """About three hundred files in nested folders: empty ones, small ones, a few
    of some hundred KiB and four of several MiB spread through the listing's order.
    Every name is unique in the tree, so the receiver's events (which carry the
    name, not the folder) tell the files apart."""
    folders = ["", "a", "a/b", "a/b/c", "m", "z"]
    sizes = [0] * 4 + [rng.randint(1, 64 << 10) for _ in range(270)] + \
            [rng.randint(64 << 10, 512 << 10) for _ in range(20)] + [rng.randint(2 << 20, 5 << 20) for _ in range(4)]
    rng.shuffle(sizes)
    files = {}
    for i, size in enumerate(sizes):
        relative = os.path.join(folders[i % len(folders)], "n%03d.bin" % i)
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(rng.randbytes(size))
        files[relative] = digest_of(path)
    return files


def kill_budgets(total, rng):
    """Bytes each killed run may send: ten points spread over 5..85 % of the tree,
    so every run but the last stops short of the end."""
    points = sorted(rng.uniform(0.05, 0.85) * total for _ in range(KILLS))
    return [max(64 << 10, int(b - a)) for a, b in zip([0.0] + points, points)]


class Run:
    """A `sync run` whose error output is read as it comes (the notices)."""

    def __init__(self, pair, profile_id):
        self.process = subprocess.Popen([CLI, "--profile", pair.source, "sync", "run", profile_id],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.err = []
        self.reader = threading.Thread(target=lambda: self.err.extend(self.process.stderr), daemon=True)
        self.reader.start()

    def text(self):
        return "".join(self.err)

    def end(self, sig=None, timeout=60):
        if sig is not None:
            self.process.send_signal(sig)
        code = self.process.wait(timeout)
        self.reader.join(10)
        return code


def confirmed_keys(pair, profile_id):
    return {key for key, _ in pair.checkpoint(profile_id)[1]}


def held_or_ended(pair, run):
    return lambda: pair.gate.held.is_set() or run.process.poll() is not None


def uploads_by_file(events):
    """For each file name, its uploads (event ids, one per upload of one run) in the
    order the receiver first reported them, and the ids that ended stored."""
    uploads, stored = {}, {}
    for event in events:
        if event.get("event") not in ("progress", "stored"):
            continue
        ids = uploads.setdefault(event["fileName"], [])
        if event["id"] not in ids:
            ids.append(event["id"])
        if event["event"] == "stored":
            stored.setdefault(event["fileName"], []).append(event["id"])
    return uploads, stored


def destination_tree(pair, folder_name):
    for current, dirs, _ in os.walk(pair.dest.root):
        if folder_name in dirs:
            return tree_digests(os.path.join(current, folder_name))
    return {}


def main():
    rng = random.Random(SEED)
    pair = SyncPair(ADDRESS, SOURCE_ADDRESS, GATE_ADDRESS)
    try:
        root = os.path.join(tempfile.mkdtemp(prefix="trovane-sync-crash-"), "Crash")
        files = make_tree(root, rng)
        total = sum(os.path.getsize(os.path.join(root, path)) for path in files)
        profile_id = pair.add(root)
        print("seed %d: %d files, %d bytes" % (SEED, len(files), total))

        confirmed = set()
        for budget in kill_budgets(total, rng):
            pair.gate.limit(budget)
            run = Run(pair, profile_id)
            assert wait_for(held_or_ended(pair, run), 120), "the run neither sent its %d bytes nor ended" % budget
            assert run.process.poll() is None, "the run ended before its kill point: %s" % run.text()[-800:]
            run.end(signal.SIGKILL)
            # The kill took effect where the budget ran out: what the sender wrote
            # beyond it is dropped, and the next run's budget is its own.
            pair.gate.cut()
            assert wait_for(lambda: pair.gate.sending() == 0, 30), "the killed run's connections stay open"
            now = confirmed_keys(pair, profile_id)
            assert confirmed <= now, "confirmed files lost by a kill: %s" % sorted(confirmed - now)[:5]
            print("killed after %d more bytes: %d files confirmed" % (budget, len(now)))
            confirmed = now
        assert 0 < len(confirmed) < len(files), len(confirmed)

        # Ctrl-C while the run is held mid-way: it pauses after the files in
        # flight, which the opened relay lets finish, and ends with 130.
        left = total - sum(int(size) for _, size in pair.checkpoint(profile_id)[1])
        pair.gate.limit(max(64 << 10, left // 4))
        run = Run(pair, profile_id)
        assert wait_for(held_or_ended(pair, run), 120), "the run to pause never got going"
        assert run.process.poll() is None, "the run ended before its pause: %s" % run.text()[-800:]
        run.process.send_signal(signal.SIGINT)
        assert wait_for(lambda: any(notice in run.text() for notice in PAUSE_NOTICES), 60), run.text()[-800:]
        pair.gate.open()
        code = run.end()
        assert code == 130, (code, run.text()[-800:])
        now = confirmed_keys(pair, profile_id)
        assert confirmed <= now, "confirmed files lost by the pause: %s" % sorted(confirmed - now)[:5]
        # The files in flight when the pause came may have been all that was left:
        # then the run finished instead of parking, and the next run only checks.
        state = pair.checkpoint(profile_id)[0]["state"]
        assert state in ("paused", "stopped", "complete"), pair.checkpoint(profile_id)[0]
        print("paused (%s) with %d files confirmed" % (state, len(now)))

        result = pair.cli("sync", "run", profile_id, timeout=300)
        assert result.returncode == 0, (result.returncode, result.stderr[-800:])
        if state != "complete":
            assert "Resuming Sync from " in result.stderr, result.stderr[-800:]
        assert "Sync complete: " in result.stderr, result.stderr[-800:]

        # Every file once, byte-identical, under its own name; no partial file or
        # renamed copy ("x (1).bin") beside them.
        got = destination_tree(pair, "Crash")
        assert got == files, ("missing", sorted(set(files) - set(got))[:5], "extra", sorted(set(got) - set(files))[:5],
                              "differing", sorted(p for p in files if p in got and got[p] != files[p])[:5])
        by_name = {os.path.basename(path): path for path in files}
        assert wait_for(lambda: sum(1 for e in pair.dest.events if e.get("event") == "stored") >= len(files), 30)
        uploads, stored = uploads_by_file(list(pair.dest.events))
        twice = {name: ids for name, ids in stored.items() if len(ids) != 1}
        assert not twice, "stored more than once: %s" % sorted(twice)[:5]
        assert set(stored) == set(by_name), sorted(set(by_name) ^ set(stored))[:5]
        # An upload of a file begun after the receiver had stored it would be a
        # second copy sent: every upload of a file comes before the one that stored it.
        again = {name: ids for name, ids in uploads.items() if ids[-1] != stored[name][0]}
        assert not again, "uploaded again after it was stored: %s" % sorted(again)[:5]
        resumed = sum(1 for ids in uploads.values() if len(ids) > 1)
        print("%d files stored once each; %d of them resumed after an interrupted upload" % (len(stored), resumed))
        print("1 passed, 0 failed")
    except AssertionError:
        print("failed with TROVANE_CRASH_SEED=%d" % SEED, file=sys.stderr)
        raise
    finally:
        pair.stop()


if __name__ == "__main__":
    sys.exit(main())
