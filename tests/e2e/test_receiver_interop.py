"""Clients that nobody here wrote can use the receiver: curl and Python's ssl."""

import hashlib
import os
import subprocess
import tempfile
import unittest

from receiver_harness import CLI, PythonClient, Receiver, curl, make_client_identity


class ReceiverInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="trovane-keys-")
        cls.cert, cls.key, fingerprint = make_client_identity(cls.keys, "paired")
        cls.stranger_cert, cls.stranger_key, _ = make_client_identity(cls.keys, "stranger")
        cls.receiver = Receiver(os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.41"))
        cls.receiver.pair(fingerprint)
        cls.record = cls.receiver.start()
        cls.fingerprint = fingerprint

    @classmethod
    def tearDownClass(cls):
        cls.receiver.stop()

    def test_curl_session_status_upload_cancel(self):
        content = os.urandom(300_000)
        digest = hashlib.sha256(content).hexdigest()
        body_file = os.path.join(self.keys, "part.bin")
        session = ('{"sessionId":"curl-1","senderDeviceId":"local","senderDeviceName":"curl box","message":"",'
                   '"folderName":"curl box","verifyByMetadata":false,"files":[{"fileId":"a","fileName":"photo.jpg",'
                   '"sizeBytes":300000,"sha256":"%s","modifiedMilliseconds":1700000000000,'
                   '"mimeType":"application/jpg","relativePath":null}]}' % digest)
        status, answer = curl(self.receiver, "POST", "/api/session", self.cert, self.key, session,
                              ["Content-Type: application/json"])
        self.assertEqual(status, 201)
        self.assertEqual(answer["uploadUrls"], [{"fileId": "a", "url": "/api/upload/curl-1/a"}])

        # The first part, then the rest from where the receiver says it stands.
        with open(body_file, "wb") as f:
            f.write(content[:120_000])
        status, answer = curl(self.receiver, "POST", "/api/upload/curl-1/a", self.cert, self.key, "@" + body_file,
                              ["x-file-offset: 0"])
        self.assertEqual((status, answer["status"], answer["bytesReceived"]), (409, "error", 120_000))
        status, answer = curl(self.receiver, "GET", "/api/session/curl-1/status", self.cert, self.key)
        self.assertEqual((status, answer["files"][0]["bytesReceived"]), (200, 120_000))
        with open(body_file, "wb") as f:
            f.write(content[120_000:])
        status, answer = curl(self.receiver, "POST", "/api/upload/curl-1/a", self.cert, self.key, "@" + body_file,
                              ["x-file-offset: 120000"])
        self.assertEqual((status, answer["status"]), (200, "ok"))
        with open(os.path.join(self.receiver.root, "curl box", "photo.jpg"), "rb") as f:
            self.assertEqual(f.read(), content)

        status, answer = curl(self.receiver, "POST", "/api/session/curl-1/cancel", self.cert, self.key)
        self.assertEqual((status, answer), (200, {"sessionId": "curl-1", "status": "ok", "errorMessage": ""}))
        status, _ = curl(self.receiver, "GET", "/api/session/curl-1/status", self.cert, self.key)
        self.assertEqual(status, 404)

    def test_curl_chunked_upload(self):
        content = b"chunked body " * 1000
        session = {"sessionId": "curl-2", "files": [{"fileId": "c", "fileName": "c.txt", "sizeBytes": len(content),
                                                      "sha256": hashlib.sha256(content).hexdigest()}]}
        client = PythonClient(self.receiver, self.cert, self.key)
        self.assertEqual(client.call("POST", "/api/session", session)[0], 201)
        client.close()
        body_file = os.path.join(self.keys, "chunked.txt")
        with open(body_file, "wb") as f:
            f.write(content)
        status, answer = curl(self.receiver, "POST", "/api/upload/curl-2/c", self.cert, self.key, "@" + body_file,
                              ["Transfer-Encoding: chunked", "x-file-offset: 0"])
        self.assertEqual((status, answer["status"]), (200, "ok"))

    def test_python_session_status_upload_cancel(self):
        content = os.urandom(1_000_000)
        client = PythonClient(self.receiver, self.cert, self.key)
        session = {"sessionId": "py-1", "senderDeviceId": "local", "senderDeviceName": "py", "message": "",
                   "folderName": "py", "verifyByMetadata": False,
                   "files": [{"fileId": "f", "fileName": "data.bin", "sizeBytes": len(content),
                              "sha256": hashlib.sha256(content).hexdigest(), "modifiedMilliseconds": None,
                              "mimeType": "application/octet-stream", "relativePath": "deep/er/data.bin"}]}
        status, answer = client.call("POST", "/api/session", session, {"Content-Type": "application/json"})
        self.assertEqual(status, 201)
        self.assertEqual(client.call("GET", "/api/session/py-1/status")[1]["overallStatus"], "in_progress")
        status, answer = client.call("POST", "/api/upload/py-1/f", content, {"x-file-offset": "0"})
        self.assertEqual((status, answer["status"], answer["bytesReceived"]), (200, "ok", len(content)))
        self.assertEqual(client.call("GET", "/api/session/py-1/status")[1]["overallStatus"], "completed")
        self.assertEqual(client.call("POST", "/api/session/py-1/cancel")[0], 200)
        client.close()
        with open(os.path.join(self.receiver.root, "py", "deep", "er", "data.bin"), "rb") as f:
            self.assertEqual(f.read(), content)

    def send_one(self, receiver, session_id, name, content):
        client = PythonClient(receiver, self.cert, self.key)
        session = {"sessionId": session_id, "folderName": "box",
                   "files": [{"fileId": "f", "fileName": name, "sizeBytes": len(content),
                              "sha256": hashlib.sha256(content).hexdigest()}]}
        self.assertEqual(client.call("POST", "/api/session", session)[0], 201)
        status, answer = client.call("POST", "/api/upload/%s/f" % session_id, content, {"x-file-offset": "0"})
        client.close()
        self.assertEqual((status, answer["status"]), (200, "ok"))

    def test_receiving_folder_changed_by_another_process(self):
        # The command line changes the folder of a profile whose receiver runs in
        # another process: what was received moves, and the next session lands there.
        receiver = Receiver(self.receiver.address, port=self.receiver.port + 1)
        receiver.pair(self.fingerprint)
        receiver.start()
        try:
            self.send_one(receiver, "before", "first.txt", b"first")
            chosen = os.path.join(tempfile.mkdtemp(prefix="trovane-chosen-"), "Chosen")
            changed = subprocess.run([CLI, "--profile", receiver.profile, "receiving-folder", chosen, "--yes"],
                                     capture_output=True, text=True, timeout=60)
            self.assertEqual(changed.returncode, 0, changed.stderr)
            self.send_one(receiver, "after", "second.txt", b"second")
        finally:
            receiver.stop()
        for name, content in (("first.txt", b"first"), ("second.txt", b"second")):
            with open(os.path.join(chosen, "box", name), "rb") as f:
                self.assertEqual(f.read(), content)
        self.assertFalse(os.path.exists(os.path.join(receiver.root, "box", "second.txt")))

    def test_unpaired_clients_are_refused(self):
        guarded = [("POST", "/api/sync/verify"), ("POST", "/api/session"), ("POST", "/api/upload/s/f"),
                   ("GET", "/api/session/s/status"), ("POST", "/api/session/s/cancel")]
        for cert, key in ((None, None), (self.stranger_cert, self.stranger_key)):
            for method, path in guarded:
                with self.subTest(cert=bool(cert), path=path):
                    client = PythonClient(self.receiver, cert, key)
                    status, answer = client.call(method, path, {})
                    client.close()
                    self.assertEqual(status, 403)
                    self.assertEqual(answer["error"], "forbidden")
                    self.assertEqual(curl(self.receiver, method, path, cert, key, "{}")[0], 403)
            client = PythonClient(self.receiver, cert, key)
            status, record = client.call("GET", "/api/info")
            self.assertEqual((status, record["fingerprint"]), (200, self.record["fingerprint"]))
            self.assertEqual(client.call("POST", "/api/pair", {"any": "object"}), (200, {"status": "paired"}))
            client.close()

    def test_served_certificate_is_the_pinned_one(self):
        # Read from the handshake itself: a client without a paired certificate
        # gets one request per connection, after which the connection is closed.
        client = PythonClient(self.receiver)
        client.connection.connect()
        der = client.connection.sock.getpeercert(binary_form=True)
        client.close()
        self.assertEqual(hashlib.sha256(der).hexdigest(), self.record["fingerprint"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
