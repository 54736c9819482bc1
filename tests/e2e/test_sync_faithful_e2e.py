"""A folder Sync keeps the destination faithful to the source where names and
times could deceive it: names the receiver stores alike arrive as distinct
files, a source file replaced by a same-size copy with an older time is sent
again, a destination copy edited to the same size is restored, and a file the
source cannot read is skipped by name while the rest goes through, with an exit
status that says so."""

import os
import sys
import tempfile
import time

from sync_pair import SyncPair

ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.51")
SOURCE_ADDRESS = ADDRESS.rsplit(".", 1)[0] + "." + str(int(ADDRESS.rsplit(".", 1)[1]) + 1)
DAY = 24 * 3600


def write(path, data, mtime=None):
    with open(path, "wb") as handle:
        handle.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def received_folder(dest_root, folder_name):
    for current, dirs, _ in os.walk(dest_root):
        if folder_name in dirs:
            return os.path.join(current, folder_name)
    return None


def main():
    pair = SyncPair(ADDRESS, SOURCE_ADDRESS)
    try:
        root = os.path.join(tempfile.mkdtemp(prefix="trovane-sync-faithful-"), "Faith")
        os.makedirs(root)
        camera_time = time.time() - 2 * DAY
        write(os.path.join(root, "same.txt"), b"A" * 100, camera_time)
        write(os.path.join(root, "r_sum_.txt"), b"plain")
        write(os.path.join(root, "r\u00e8sum\u00e8.txt"), b"grave")
        write(os.path.join(root, "r\u00e9sum\u00e9.txt"), b"acute")
        bad = os.fsencode(root) + b"/n\xff.txt"  # a name that is not UTF-8
        write(bad, b"unreadable by name")
        profile_id = pair.add(root)

        first = pair.cli("sync", "run", profile_id, timeout=300)
        output = first.stdout + first.stderr
        assert first.returncode == 2, (first.returncode, output[-1500:])
        assert "Sync skipped n\ufffd.txt: it could not be read on this device." in output, output[-1500:]
        assert "Sync complete, 1 file skipped: n\ufffd.txt." in output, output[-1500:]
        assert "couldn't reach" not in output, output[-1500:]
        dest = received_folder(pair.dest.root, "Faith")
        assert dest, "nothing arrived"
        expected = {"same.txt": b"A" * 100, "r_sum_.txt": b"plain", "r_sum_ 2.txt": b"grave",
                    "r_sum_ 3.txt": b"acute"}
        got = {name: read(os.path.join(dest, name)) for name in os.listdir(dest)}
        assert got == expected, got

        # A copy that kept an older time replaces the source file (cp -p, tar,
        # unzip), and someone edits a destination copy in place; both keep their size.
        write(os.path.join(root, "same.txt"), b"B" * 100, camera_time - DAY)
        write(os.path.join(dest, "r_sum_ 2.txt"), b"GRAVE")
        os.remove(bad)
        second = pair.cli("sync", "run", profile_id, timeout=300)
        output = second.stdout + second.stderr
        assert second.returncode == 0, (second.returncode, output[-1500:])
        assert "Sync complete: 2 files transferred" in output, output[-1500:]
        expected["same.txt"] = b"B" * 100
        got = {name: read(os.path.join(dest, name)) for name in os.listdir(dest)}
        assert got == expected, got

        # Nothing changed: a third run sends nothing.
        third = pair.cli("sync", "run", profile_id, timeout=300)
        assert third.returncode == 0, third.stderr[-1500:]
        assert "Sync complete: 0 files transferred" in third.stdout + third.stderr, third.stderr[-1500:]
        print("1 passed, 0 failed")
    finally:
        pair.stop()


if __name__ == "__main__":
    sys.exit(main())
