"""Ctrl-C ends a `sync run` and a `send` promptly even when the file in flight
cannot finish: the receiver is stopped (SIGSTOP) before the large file, so
waiting for that file would wait for the request deadlines and their retries.
The paused Sync then resumes where it stopped and every file arrives intact."""

import os
import signal
import subprocess
import sys
import tempfile

from receiver_harness import CLI, tree_digests, wait_for, write_random
from sync_pair import SyncPair

ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.61")
SOURCE_ADDRESS = ADDRESS.rsplit(".", 1)[0] + "." + str(int(ADDRESS.rsplit(".", 1)[1]) + 1)
# Far beyond the pause's own grace, far below what a stalled upload takes to give up.
PROMPT = 90


def stored(receiver, name):
    return [e for e in receiver.events if e.get("event") == "stored" and e.get("fileName", "").endswith(name)]


def interrupt_while_stalled(pair, command, stall_when=None):
    """Starts `command`, stops the receiver (at once, or once `stall_when` holds),
    sends SIGINT and returns the command's exit status and error output."""
    if stall_when is None:
        pair.dest.process.send_signal(signal.SIGSTOP)
    run = subprocess.Popen([CLI, "--profile", pair.source] + command, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        if stall_when is not None:
            assert wait_for(stall_when, 120), "the run never reached the point to stall at"
            pair.dest.process.send_signal(signal.SIGSTOP)
        run.send_signal(signal.SIGINT)
        _, err = run.communicate(timeout=PROMPT)
        return run.returncode, err
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        pair.dest.process.send_signal(signal.SIGCONT)


def main():
    pair = SyncPair(ADDRESS, SOURCE_ADDRESS)
    try:
        root = os.path.join(tempfile.mkdtemp(prefix="trovane-interrupt-"), "Stalled")
        os.makedirs(root)
        expected = {"a-small.txt": write_random(os.path.join(root, "a-small.txt"), 1000),
                    "big.bin": write_random(os.path.join(root, "big.bin"), 256 << 20),
                    "z-small.txt": write_random(os.path.join(root, "z-small.txt"), 1000)}
        profile_id = pair.add(root)

        # Stopped once the first file is stored, the receiver leaves the large one
        # (or its announcement) hanging: the run cannot finish it.
        code, err = interrupt_while_stalled(pair, ["sync", "run", profile_id],
                                            lambda: stored(pair.dest, "a-small.txt"))
        assert code == 130, (code, err[-800:])
        assert "Sync will pause after the current file finishes." in err, err[-800:]

        result = pair.cli("sync", "run", profile_id, timeout=600)
        assert result.returncode == 0, (result.returncode, result.stderr[-800:])
        got = {}
        for current, dirs, _ in os.walk(pair.dest.root):
            if "Stalled" in dirs:
                got = tree_digests(os.path.join(current, "Stalled"))
                break
        assert got == expected, (sorted(got), sorted(expected))

        # A plain send stops at once on Ctrl-C as well; what it sent resumes later.
        sent = os.path.join(tempfile.mkdtemp(prefix="trovane-interrupt-send-"), "huge.bin")
        write_random(sent, 256 << 20)
        code, _ = interrupt_while_stalled(pair, ["send", "--to", pair.dest.record["deviceId"], sent])
        assert code in (130, -signal.SIGINT), code
        print("1 passed, 0 failed")
    finally:
        pair.stop()


if __name__ == "__main__":
    sys.exit(main())
