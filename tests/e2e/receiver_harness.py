"""Starts `trovane-cli receive` on one loopback address and talks to it the way
other people's HTTPS clients do (Python's ssl and http.client, curl)."""

import atexit
import hashlib
import http.client
import json
import os
import shutil
import signal
import sqlite3
import ssl
import subprocess
import tempfile
import threading
import time

CLI = os.environ["TROVANE_CLI"]

# Every temporary folder of the process (profiles, received trees, large test files)
# goes into one of its own, removed when the process ends: repeated runs would fill
# the disk otherwise.
tempfile.tempdir = tempfile.mkdtemp(prefix="trovane-e2e-")
atexit.register(shutil.rmtree, tempfile.tempdir, True)


def make_client_identity(folder, name):
    """A self-signed certificate and key as any client could make them."""
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=" + name, "-days", "2"], check=True, capture_output=True)
    der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True, capture_output=True).stdout
    return cert, key, hashlib.sha256(der).hexdigest()


def peer_record(device_id, fingerprint, host="127.0.0.1"):
    return {"deviceId": device_id, "deviceName": device_id, "platform": "linux", "host": host, "hosts": [host],
            "port": 42443, "fingerprint": fingerprint, "expiresAt": "2099-01-01T00:00:00.000Z"}


class Receiver:
    """One receiver process with its own profile, bound to one loopback address."""

    def __init__(self, address, port=42443, profile=None):
        self.address = address
        self.port = port
        self.profile = profile or tempfile.mkdtemp(prefix="trovane-receiver-")
        self.process = None
        self.record = None

    @property
    def root(self):
        return os.path.join(self.profile, "Documents", "Trovane Receipts")

    def pair(self, *fingerprints):
        """Stores paired devices in the receiver's profile, as the pair verb would."""
        records = [peer_record("device-%d" % i, fp) for i, fp in enumerate(fingerprints)]
        os.makedirs(self.profile, exist_ok=True)
        db = sqlite3.connect(os.path.join(self.profile, "settings.sqlite"), timeout=10)
        db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
                   "value TEXT NOT NULL)")
        db.execute("INSERT OR REPLACE INTO settings VALUES ('saved_peers', 0, ?)", (json.dumps(records),))
        db.commit()
        db.close()
        os.chmod(os.path.join(self.profile, "settings.sqlite"), 0o600)

    def start(self):
        self.process = subprocess.Popen([CLI, "--profile", self.profile, "receive", "--bind", self.address,
                                         "--port", str(self.port)], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the receiver did not start")
        self.record = json.loads(line)
        # Keep reading the event lines, or a full pipe would stall the receiver.
        self.events = []
        self.reader = threading.Thread(target=self._read_events, args=(self.process.stdout,), daemon=True)
        self.reader.start()
        return self.record

    def _read_events(self, stream):
        for line in stream:
            self.events.append(json.loads(line))

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.reader.join(10)


class PythonClient:
    """http.client over ssl, presenting a client certificate when given one."""

    def __init__(self, receiver, cert=None, key=None):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        if cert:
            context.load_cert_chain(cert, key)
        self.connection = http.client.HTTPSConnection(receiver.address, receiver.port, context=context, timeout=30)

    def call(self, method, path, body=None, headers=None):
        payload = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
        self.connection.request(method, path, body=payload, headers=headers or {})
        response = self.connection.getresponse()
        data = response.read()
        return response.status, (json.loads(data) if data else None)

    def close(self):
        self.connection.close()


def curl(receiver, method, path, cert=None, key=None, data=None, headers=()):
    command = ["curl", "-sk", "--max-time", "30", "-X", method, "-w", "\n%{http_code}"]
    if cert:
        command += ["--cert", cert, "--key", key]
    for header in headers:
        command += ["-H", header]
    if data is not None:
        command += ["--data-binary", data]
    command.append("https://%s:%d%s" % (receiver.address, receiver.port, path))
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    body, _, status = output.rpartition("\n")
    return int(status), (json.loads(body) if body else None)


def wait_for(predicate, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def write_random(path, size):
    """Writes `size` random bytes to `path` (making its folder) and returns their SHA-256."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    digest = hashlib.sha256()
    with open(path, "wb") as handle:
        left = size
        while left:
            block = os.urandom(min(left, 4 << 20))
            handle.write(block)
            digest.update(block)
            left -= len(block)
    return digest.hexdigest()


def digest_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(4 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def tree_digests(root):
    """Every file below `root`, by its path relative to it, with its SHA-256."""
    found = {}
    for current, _, names in os.walk(root):
        for name in names:
            path = os.path.join(current, name)
            found[os.path.relpath(path, root)] = digest_of(path)
    return found
