"""A TCP relay on loopback that passes at most a given number of bytes from its
clients to the target, then holds them until it is opened. A sender behind it
stops at a point the test chooses, on every machine alike: however fast it
runs, it cannot get more than the budget across, and the test acts while it
waits instead of racing it."""

import socket
import threading


class ByteGate:
    def __init__(self, address, port, target_address, target_port, budget=None):
        self.address = address
        self.port = port
        self._target = (target_address, target_port)
        self._budget = budget
        self._lock = threading.Condition()
        self._sockets = []
        self._closed = False
        # Set once a client waits for bytes the budget does not allow.
        self.held = threading.Event()
        self._listener = socket.create_server((address, port))
        threading.Thread(target=self._accept, daemon=True).start()

    def limit(self, budget):
        """Lets `budget` more bytes through from now on, then holds again."""
        with self._lock:
            self._budget = budget
            self.held.clear()
            self._lock.notify_all()

    def open(self):
        with self._lock:
            self._budget = None
            self._lock.notify_all()

    def close(self):
        with self._lock:
            self._closed = True
            self._budget = None
            self._lock.notify_all()
            sockets = list(self._sockets)
        self._listener.close()
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                target = socket.create_connection(self._target)
            except OSError:
                client.close()
                continue
            with self._lock:
                self._sockets += [client, target]
            threading.Thread(target=self._pump, args=(client, target, True), daemon=True).start()
            threading.Thread(target=self._pump, args=(target, client, False), daemon=True).start()

    def _allowance(self, wanted):
        with self._lock:
            while self._budget == 0 and not self._closed:
                self.held.set()
                self._lock.wait()
            if self._budget is None:
                return wanted
            granted = min(wanted, self._budget)
            self._budget -= granted
            return granted

    def _give_back(self, count):
        with self._lock:
            if self._budget is not None and count > 0:
                self._budget += count

    def _pump(self, source, sink, counted):
        try:
            while True:
                wanted = self._allowance(65536) if counted else 65536
                data = source.recv(wanted)
                if counted:
                    self._give_back(wanted - len(data))
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
