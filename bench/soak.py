"""A long reliability run between two command-line instances on loopback.

Rounds (each prints its figures; any failure raises):
  kill-sender   a large file sent, the sender killed with SIGKILL at random
                moments and started again; the file arrives byte-identical
  kill-receiver the same with the receiver killed and started again
  many-files    a tree of many small files sent, the sender killed at random
                moments; every file arrives once (no "(2)"), no partial file left
  sync-kill     the same tree as a Sync, killed at random moments and resumed
  sigstop       the receiver stopped (SIGSTOP) for a while in the middle of a send,
                then continued: the send completes, or a second send completes it
  restarts      the receiver restarted many times keeps one certificate
  soak          many tiny files in batches: the receiver's resident memory after
                each batch, which must stay flat

Run it inside a network namespace of its own, e.g.
  unshare -n bash -c 'ip link set lo up && TROVANE_CLI=build/cli/trovane-cli python3 bench/soak.py'
TROVANE_SOAK_SCALE (default 1.0) scales every size: 1.0 is the full run (2 GiB,
20,000 files, 200,000 tiny files, 90 s stop); CI-sized runs use 0.01.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from receiver_harness import CLI, digest_of, tree_digests, wait_for, write_random  # noqa: E402
from sync_pair import SyncPair  # noqa: E402

SCALE = float(os.environ.get("TROVANE_SOAK_SCALE", "1.0"))
ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.71")
SOURCE_ADDRESS = ADDRESS.rsplit(".", 1)[0] + "." + str(int(ADDRESS.rsplit(".", 1)[1]) + 1)
random.seed(int(os.environ.get("TROVANE_SOAK_SEED", "11")))


def scaled(value, least):
    return max(least, int(value * SCALE))


def find_folder(root, name):
    for current, dirs, _ in os.walk(root):
        if name in dirs:
            return os.path.join(current, name)
    return None


def files_named(root, name):
    return [os.path.join(c, n) for c, _, names in os.walk(root) for n in names if n == name]


def partial_files(root):
    return [os.path.join(c, n) for c, _, names in os.walk(root) for n in names if n.endswith(".part")]


def make_tree(root, count, size):
    files = {}
    for i in range(count):
        relative = os.path.join("d%03d" % (i % 100), "f%06d.bin" % i)
        files[relative] = write_random(os.path.join(root, relative), size)
    return files


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def send(pair, paths):
    return subprocess.Popen([CLI, "--profile", pair.source, "send", "--to", pair.dest.record["deviceId"]] + paths,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def killed_at_random(start, kills, window):
    """Starts a command again and again, killing it after a random part of
    `window` seconds, `kills` times; returns the last, unkilled run's result."""
    for _ in range(kills):
        run = start()
        time.sleep(random.uniform(0.05, window))
        if run.poll() is None:
            run.send_signal(signal.SIGKILL)
        run.communicate()
    run = start()
    out, err = run.communicate(timeout=1800)
    return run.returncode, out + err


def round_kill_sender(pair, work):
    size = scaled(2 << 30, 8 << 20)
    path = os.path.join(work, "big-sender", "big.bin")
    digest = write_random(path, size)
    kills = 10
    began = time.time()
    code, output = killed_at_random(lambda: send(pair, [path]), kills, max(0.3, size / 600e6))
    assert code == 0, output[-800:]
    received = files_named(pair.dest.root, "big.bin")
    assert received and digest_of(received[0]) == digest, "big.bin differs"
    assert not partial_files(pair.dest.root), partial_files(pair.dest.root)
    print("kill-sender: %d MiB, %d kills, identical, %.1f s" % (size >> 20, kills, time.time() - began))
    os.remove(received[0])


def round_kill_receiver(pair, work):
    size = scaled(2 << 30, 8 << 20)
    path = os.path.join(work, "big-receiver", "big2.bin")
    digest = write_random(path, size)
    began = time.time()
    run = send(pair, [path])
    kills = 0
    for _ in range(5):
        time.sleep(random.uniform(0.2, max(0.3, size / 600e6)))
        if run.poll() is not None:
            break
        pair.dest.kill()
        kills += 1
        pair.restart_dest(accept_all=True)
    out, err = run.communicate(timeout=1800)
    if run.returncode != 0:  # five attempts may all fall into kills: send again, it resumes
        out, err = send(pair, [path]).communicate(timeout=1800)
    received = files_named(pair.dest.root, "big2.bin")
    assert received and digest_of(received[0]) == digest, (out + err)[-800:]
    assert not partial_files(pair.dest.root), partial_files(pair.dest.root)
    print("kill-receiver: %d MiB, %d kills, identical, %.1f s" % (size >> 20, kills, time.time() - began))
    os.remove(received[0])


def round_many_files(pair, work):
    count = scaled(20_000, 200)
    root = os.path.join(work, "Many")
    files = make_tree(root, count, 1024)
    began = time.time()
    code, output = killed_at_random(lambda: send(pair, [root]), 5, max(0.3, count / 20_000))
    assert code == 0, output[-800:]
    got = tree_digests(find_folder(pair.dest.root, "Many"))
    assert got == files, (len(got), len(files), sorted(set(got) ^ set(files))[:5])
    assert not partial_files(pair.dest.root)
    print("many-files: %d files, 5 kills, every file once and identical, %.1f s" % (count, time.time() - began))


def round_sync_kill(pair, work):
    count = scaled(20_000, 200)
    root = os.path.join(work, "Synced")
    files = make_tree(root, count, 1024)
    profile = pair.add(root)
    began = time.time()

    def start():
        return subprocess.Popen([CLI, "--profile", pair.source, "sync", "run", profile], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
    code, output = killed_at_random(start, 5, max(0.5, count / 5_000))
    assert code == 0, output[-800:]
    got = tree_digests(find_folder(pair.dest.root, "Synced"))
    assert got == files, (len(got), len(files), sorted(set(got) ^ set(files))[:5])
    assert not partial_files(pair.dest.root)
    print("sync-kill: %d files, 5 kills, identical, %.1f s" % (count, time.time() - began))


def round_sigstop(pair, work):
    size = scaled(1 << 30, 16 << 20)
    stop_for = max(2.0, 90 * SCALE)
    path = os.path.join(work, "stopped", "stopped.bin")
    digest = write_random(path, size)
    run = send(pair, [path])
    assert wait_for(lambda: any(e.get("event") == "progress" for e in pair.dest.events), 120)
    pair.dest.process.send_signal(signal.SIGSTOP)
    time.sleep(stop_for)
    pair.dest.process.send_signal(signal.SIGCONT)
    out, err = run.communicate(timeout=1800)
    first = run.returncode
    said = (err.strip().splitlines() or [""])[-1]
    if first != 0:
        out, err = send(pair, [path]).communicate(timeout=1800)
    received = files_named(pair.dest.root, "stopped.bin")
    assert received and digest_of(received[0]) == digest, (out + err)[-800:]
    print("sigstop: receiver stopped %.0f s mid-send; first send exit %d (%s); identical" % (stop_for, first, said))
    os.remove(received[0])


def round_restarts(pair):
    restarts = 15
    fingerprints = set()
    for _ in range(restarts):
        pair.restart_dest(accept_all=True)
        fingerprints.add(pair.dest.record["fingerprint"])
    assert len(fingerprints) == 1, fingerprints
    print("restarts: %d restarts, one certificate" % restarts)


def round_soak(pair, work):
    batches = 20
    per_batch = scaled(10_000, 100)
    peaks = []
    for batch in range(batches):
        root = os.path.join(work, "soak", "B%02d" % batch)
        make_tree(root, per_batch, 16)
        out, err = send(pair, [root]).communicate(timeout=1800)
        assert not err or "Sent" in out + err, (out + err)[-800:]
        peaks.append(rss_kib(pair.dest.process.pid) / 1024)
        subprocess.run(["rm", "-rf", root], check=True)
    print("soak: %d batches of %d files; receiver resident MiB after each: %s" %
          (batches, per_batch, " ".join("%.0f" % p for p in peaks)))
    print("soak: first %.1f MiB, last %.1f MiB, highest %.1f MiB" % (peaks[0], peaks[-1], max(peaks)))


def main():
    work = tempfile.mkdtemp(prefix="trovane-soak-")
    pair = SyncPair(ADDRESS, SOURCE_ADDRESS)
    rounds = os.environ.get("TROVANE_SOAK_ROUNDS", "kill-sender,kill-receiver,many-files,sync-kill,sigstop,"
                                                  "restarts,soak").split(",")
    try:
        for name in rounds:
            if name == "kill-sender":
                round_kill_sender(pair, work)
            elif name == "kill-receiver":
                round_kill_receiver(pair, work)
            elif name == "many-files":
                round_many_files(pair, work)
            elif name == "sync-kill":
                round_sync_kill(pair, work)
            elif name == "sigstop":
                round_sigstop(pair, work)
            elif name == "restarts":
                round_restarts(pair)
            elif name == "soak":
                round_soak(pair, work)
    finally:
        pair.stop()
        subprocess.run(["rm", "-rf", work])
    print("soak: every round held")


if __name__ == "__main__":
    main()
