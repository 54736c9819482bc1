"""Two Trovane profiles on loopback for Sync: a receiving destination and a
syncing source paired with each other through the command line."""

import json
import os
import sqlite3
import subprocess
import tempfile
import threading

from byte_gate import ByteGate
from receiver_harness import CLI, Receiver


def _drain(stream):
    while stream.read(65536):
        pass


class SyncPair:
    """With `gate_address`, the source reaches the destination through a ByteGate
    there (`gate`), open until the test limits it. Without `keep_events` the
    destination's event lines are read and dropped unparsed: a benchmark of many
    files would otherwise measure this script's JSON parsing beside the receiver."""

    def __init__(self, dest_address, source_address, gate_address=None, keep_events=True):
        self.source_address = source_address
        self.source = tempfile.mkdtemp(prefix="trovane-sync-source-")
        self.keep_events = keep_events
        self.dest = Receiver(dest_address)
        self.restart_dest(accept_all=True)
        record = dict(self.dest.record)
        self.gate = None
        if gate_address:
            self.gate = ByteGate(gate_address, self.dest.port, self.dest.address, self.dest.port)
            record["host"] = gate_address
            record["hosts"] = [gate_address]
        subprocess.run([CLI, "--profile", self.source, "pair", "--bind", source_address,
                        json.dumps(record)], check=True, capture_output=True, timeout=60)

    def restart_dest(self, accept_all=False, address=None):
        self.dest.stop()
        if address:
            self.dest.address = address
        command = [CLI, "--profile", self.dest.profile, "receive", "--bind", self.dest.address,
                   "--port", str(self.dest.port)]
        if accept_all:
            command.append("--accept-all")
        self.dest.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.dest.record = json.loads(self.dest.process.stdout.readline())
        self.dest.events = []
        read = self.dest._read_events if self.keep_events else _drain
        self.dest.reader = threading.Thread(target=read, args=(self.dest.process.stdout,), daemon=True)
        self.dest.reader.start()

    def cli(self, *args, **kwargs):
        return subprocess.run([CLI, "--profile", self.source] + list(args), capture_output=True, text=True,
                              **kwargs)

    def add(self, folder):
        result = self.cli("sync", "add", folder, "--to", self.dest.record["deviceId"], check=True, timeout=60)
        return result.stdout.split("\t")[0]

    def checkpoint(self, profile_id):
        db = sqlite3.connect(os.path.join(self.source, "settings.sqlite"), timeout=10)
        try:
            row = db.execute("SELECT value FROM settings WHERE key = ?",
                             ("sync_checkpoint_" + profile_id,)).fetchone()
            entries = db.execute("SELECT key, value FROM entries WHERE list = ?",
                                 ("sync_confirmed_" + profile_id,)).fetchall()
        finally:
            db.close()
        return (json.loads(row[0]) if row else None), entries

    def stop(self):
        if self.gate:
            self.gate.close()
        self.dest.stop()
