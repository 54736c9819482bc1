"""The receiver killed with SIGKILL in the middle of an upload, again and again:
each time it comes back, the announced session reports exactly the bytes on
disk, the rest arrives, and the file verifies. CI runs a few kill points of a
modest file; TROVANE_CRASH_MB and TROVANE_CRASH_POINTS choose the full run
(500 MB and 10 points)."""

import hashlib
import http.client
import os
import random
import tempfile
import threading
import unittest

from receiver_harness import PythonClient, Receiver, make_client_identity, wait_for

SIZE = int(os.environ.get("TROVANE_CRASH_MB", "48")) * 1024 * 1024
POINTS = int(os.environ.get("TROVANE_CRASH_POINTS", "3"))
MODIFIED = 1_700_000_000_000


# What the sender sends past a kill point before it holds: more than the
# receiver keeps in memory before writing (its ring of 1 MiB chunks fills), so
# the point reaches the disk, and far less than what is left of the file.
AHEAD = 2 * 1024 * 1024


def upload_from(receiver, cert, key, path, offset, size, outcome, hold_at=None, release=None):
    """Streams the file from `offset` like a sender does; records how it ended.
    With `hold_at`, stops sending there until `release` is set: the upload cannot
    finish before the test kills the receiver, however fast it runs."""
    client = PythonClient(receiver, cert, key)
    try:
        connection = client.connection
        connection.putrequest("POST", "/api/upload/crash/big")
        connection.putheader("x-file-offset", str(offset))
        connection.putheader("Content-Length", str(size - offset))
        connection.endheaders()
        with open(path, "rb") as f:
            f.seek(offset)
            sent = offset
            while True:
                wanted = 1024 * 1024
                if hold_at is not None and sent < hold_at:
                    wanted = min(wanted, hold_at - sent)
                elif hold_at is not None:
                    release.wait()
                block = f.read(wanted)
                if not block:
                    break
                connection.send(block)
                sent += len(block)
        response = connection.getresponse()
        outcome.append(response.status)
    except OSError as error:
        outcome.append(error)
    finally:
        client.close()


class ReceiverCrash(unittest.TestCase):
    def test_killed_receiver_resumes_from_the_bytes_on_disk(self):
        work = tempfile.mkdtemp(prefix="trovane-crash-")
        cert, key, fingerprint = make_client_identity(work, "sender")
        source = os.path.join(work, "big.bin")
        digest = hashlib.sha256()
        rng = random.Random(7)
        with open(source, "wb") as f:
            for _ in range(SIZE // (1024 * 1024)):
                block = rng.randbytes(1024 * 1024)
                digest.update(block)
                f.write(block)
        session = {"sessionId": "crash", "senderDeviceId": "local", "senderDeviceName": "Laptop", "message": "",
                   "folderName": "Laptop", "verifyByMetadata": False,
                   "files": [{"fileId": "big", "fileName": "big.bin", "sizeBytes": SIZE,
                              "sha256": digest.hexdigest(), "modifiedMilliseconds": MODIFIED,
                              "mimeType": "application/bin", "relativePath": None}]}

        receiver = Receiver(os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.42"))
        receiver.pair(fingerprint)
        folder = os.path.join(receiver.root, "Laptop")
        partial = os.path.join(folder, "big.bin.%d.part" % MODIFIED)
        kill_points = sorted(rng.randrange(SIZE // 20, SIZE - SIZE // 20) for _ in range(POINTS))

        def announce_and_check():
            client = PythonClient(receiver, cert, key)
            self.assertEqual(client.call("POST", "/api/session", session)[0], 201)
            status, answer = client.call("GET", "/api/session/crash/status")
            client.close()
            held = answer["files"][0]["bytesReceived"]
            on_disk = os.path.getsize(partial) if os.path.exists(partial) else 0
            self.assertEqual(held, on_disk, "status must report exactly the bytes on disk")
            return held

        try:
            receiver.start()
            for point in kill_points:
                held = announce_and_check()
                outcome = []
                release = threading.Event()
                sender = threading.Thread(target=upload_from,
                                          args=(receiver, cert, key, source, held, SIZE, outcome,
                                                min(max(point, held) + AHEAD, SIZE - 1), release))
                sender.start()
                reached = wait_for(lambda: os.path.exists(partial) and os.path.getsize(partial) >= point, 300)
                receiver.kill()
                release.set()
                sender.join(60)
                self.assertTrue(reached, "the upload did not reach byte %d" % point)
                self.assertTrue(outcome and not outcome[0] == 200, "the upload was cut off: %r" % outcome)
                receiver.start()

            held = announce_and_check()
            self.assertGreater(held, kill_points[-1] - 1)
            outcome = []
            upload_from(receiver, cert, key, source, held, SIZE, outcome)
            self.assertEqual(outcome, [200])
        finally:
            receiver.stop()

        self.assertEqual(os.listdir(folder), ["big.bin"], "no partial file or copy is left behind")
        stored = hashlib.sha256()
        with open(os.path.join(folder, "big.bin"), "rb") as f:
            for block in iter(lambda: f.read(1024 * 1024), b""):
                stored.update(block)
        self.assertEqual(stored.hexdigest(), digest.hexdigest())


if __name__ == "__main__":
    unittest.main(verbosity=2)
