"""A folder Sync between two processes on loopback: a tree with nested folders,
non-ASCII and hostile names and empty files arrives byte-identical; a source
killed mid-run resumes with its notice and sends nothing twice; Ctrl-C pauses a
run and the next one resumes it. Where each run stops is set by how many bytes
a relay lets through, not by how fast the machine is."""

import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading

from receiver_harness import CLI, wait_for
from sync_pair import SyncPair

ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.43")
SOURCE_ADDRESS = ADDRESS.rsplit(".", 1)[0] + "." + str(int(ADDRESS.rsplit(".", 1)[1]) + 1)
GATE_ADDRESS = ADDRESS.rsplit(".", 1)[0] + "." + str(int(ADDRESS.rsplit(".", 1)[1]) + 2)


def make_tree(root):
    names = ["plain.txt", "résumé – été.txt", "日本語.bin", "space name .txt", "semi;colon&amp.txt",
             "quote'single.txt", "percent%20.txt", "hash#1.txt", "empty.txt"]
    folders = ["", "a", "a/b", "a/b/c", "ünï/çödé"]
    random.seed(7)
    files = {}
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name in names:
            relative = os.path.join(folder, name) if folder else name
            data = b"" if name == "empty.txt" else os.urandom(random.randint(1, 70_000))
            with open(os.path.join(root, relative), "wb") as handle:
                handle.write(data)
            files[relative] = hashlib.sha256(data).hexdigest()
    for i in range(60):
        relative = os.path.join("many", "f%03d.dat" % i)
        os.makedirs(os.path.join(root, "many"), exist_ok=True)
        data = os.urandom(2048)
        with open(os.path.join(root, relative), "wb") as handle:
            handle.write(data)
        files[relative] = hashlib.sha256(data).hexdigest()
    return files


def received_tree(dest_root, folder_name):
    for current, dirs, _ in os.walk(dest_root):
        if folder_name in dirs:
            base = os.path.join(current, folder_name)
            found = {}
            for inner, _, names in os.walk(base):
                for name in names:
                    if name.endswith(".partial") or name.startswith("."):
                        continue
                    path = os.path.join(inner, name)
                    with open(path, "rb") as handle:
                        found[os.path.relpath(path, base)] = hashlib.sha256(handle.read()).hexdigest()
            return found
    return {}


def receiver_name(path):
    """The receiver keeps ASCII letters, digits, ".", "_", " " and "-" of each name
    and turns every other UTF-16 code unit into "_"."""
    def segment(name):
        units = name.encode("utf-16-le")
        chars = [units[i:i + 2].decode("utf-16-le", "surrogatepass") for i in range(0, len(units), 2)]
        return "".join(c if (c.isascii() and (c.isalnum() or c in "._ -")) else "_" for c in chars).strip()
    return "/".join(segment(part) for part in path.split("/"))


def stored_events(receiver):
    return [e for e in receiver.events if e.get("event") == "stored"]


def total_bytes(root):
    return sum(os.path.getsize(os.path.join(folder, name)) for folder, _, names in os.walk(root) for name in names)


def reader(stream, lines):
    thread = threading.Thread(target=lambda: lines.extend(stream), daemon=True)
    thread.start()
    return thread


def main():
    # The source reaches the destination through a gate that passes a chosen
    # number of bytes: each run below stops part-way because it cannot send the
    # rest, never because the test was quick enough to catch it.
    pair = SyncPair(ADDRESS, SOURCE_ADDRESS, GATE_ADDRESS)
    try:
        source_root = os.path.join(tempfile.mkdtemp(prefix="trovane-sync-tree-"), "Tree")
        files = make_tree(source_root)
        profile_id = pair.add(source_root)

        # Kill the syncing side once three quarters of the tree's bytes went out:
        # short of all of it, and far more than the files a few lanes hold open.
        pair.gate.limit(total_bytes(source_root) * 3 // 4)
        run = subprocess.Popen([CLI, "--profile", pair.source, "sync", "run", profile_id],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert wait_for(lambda: pair.gate.held.is_set() and len(pair.checkpoint(profile_id)[1]) > 0, 120), \
            "no progress"
        run.send_signal(signal.SIGKILL)
        run.wait()
        run.stdout.close()
        run.stderr.close()
        checkpoint, confirmed = pair.checkpoint(profile_id)
        done_before = {key for key, _ in confirmed}
        assert 0 < len(done_before) < len(files), len(done_before)
        print("killed after %d confirmed files; checkpoint %s" % (len(done_before), checkpoint["state"]))

        pair.gate.open()
        result = pair.cli("sync", "run", profile_id, timeout=300)
        print(result.stdout[-2000:], result.stderr[-2000:])
        assert result.returncode == 0, result.returncode
        assert "Resuming Sync from " in result.stderr + result.stdout, "no resume notice"
        # Every file is stored exactly once over both runs: what had completed
        # before the kill is found at the destination, not uploaded again.
        assert wait_for(lambda: len(stored_events(pair.dest)) >= len(files), 30)
        stored = stored_events(pair.dest)
        assert len(stored) == len(files), (len(stored), len(files))
        got = received_tree(pair.dest.root, "Tree")
        expected = {receiver_name(path): digest for path, digest in files.items()}
        assert got == expected, (len(got), len(files), sorted(set(files) ^ set(got))[:5])

        # Ctrl-C pauses after the files in flight; the next run resumes from there.
        # The gate holds the run at half of its bytes; it opens once the pause was
        # taken in, so the files in flight can finish.
        paused_root = os.path.join(tempfile.mkdtemp(prefix="trovane-sync-pause-"), "Paused")
        os.makedirs(paused_root)
        for i in range(200):
            with open(os.path.join(paused_root, "p%03d" % i), "wb") as handle:
                handle.write(os.urandom(16 * 1024))
        paused_id = pair.add(paused_root)
        pair.gate.limit(total_bytes(paused_root) // 2)
        run = subprocess.Popen([CLI, "--profile", pair.source, "sync", "run", paused_id],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out_lines, err_lines = [], []
        readers = [reader(run.stdout, out_lines), reader(run.stderr, err_lines)]
        assert wait_for(lambda: pair.gate.held.is_set() and len(pair.checkpoint(paused_id)[1]) >= 20, 120), \
            "no progress"
        run.send_signal(signal.SIGINT)
        pause = "Sync will pause after the current file finishes."
        assert wait_for(lambda: any(pause in line for line in err_lines), 60), "".join(err_lines)[-500:]
        pair.gate.open()
        run.wait(60)
        for thread in readers:
            thread.join(10)
        err = "".join(err_lines)
        assert run.returncode == 130, (run.returncode, err[-500:])
        done = len(pair.checkpoint(paused_id)[1])
        assert 20 <= done < 200, done
        result = pair.cli("sync", "run", paused_id, timeout=300)
        assert result.returncode == 0, result.stderr[-500:]
        assert "Resuming Sync from p%03d." % (done - 1) in result.stderr, result.stderr[-500:]
        assert "Sync complete: %d files transferred" % (200 - done) in result.stderr, result.stderr[-500:]
        print("1 passed, 0 failed")
    finally:
        pair.stop()


if __name__ == "__main__":
    sys.exit(main())
