"""A TCP relay on loopback that passes at most a given number of bytes from its
clients to the target, then holds them until it is opened. A sender behind it
stops at a point the test chooses, on every machine alike: however fast it
runs, it cannot get more than the budget across, and the test acts while it
waits instead of racing it."""

import select
import socket
import threading


def _shut(sockets):
    for sock in sockets:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


class ByteGate:
    def __init__(self, address, port, target_address, target_port, budget=None):
        self.address = address
        self.port = port
        self._target = (target_address, target_port)
        self._budget = budget
        self._lock = threading.Condition()
        self._sockets = []
        self._closed = False
        self._sending = 0  # connections whose client may still send
        self._cut = set()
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

    def sending(self):
        """How many connections are still open from their clients' side."""
        with self._lock:
            return self._sending

    def cut(self):
        """Ends every connection through the gate now, dropping what it holds.

        After a test killed the sender: the bytes that sender had written beyond
        the budget wait in the kernel in front of the gate, and so does its
        connection's end, which the receiver would never see."""
        with self._lock:
            sockets, self._sockets = self._sockets, []
            self._cut.update(sockets)
            self._lock.notify_all()
        _shut(sockets)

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
        _shut(sockets)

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
                self._sending += 1
            threading.Thread(target=self._pump, args=(client, target, True), daemon=True).start()
            threading.Thread(target=self._pump, args=(target, client, False), daemon=True).start()

    def _allowance(self, wanted, source):
        """How many bytes `source` may pass now; 0 when it was cut while held."""
        with self._lock:
            while self._budget == 0 and not self._closed:
                if source in self._cut:
                    return 0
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
                if counted and not self._has_bytes(source):
                    break
                wanted = self._allowance(65536, source) if counted else 65536
                if wanted == 0:
                    break
                data = b""
                try:
                    data = source.recv(wanted)
                finally:
                    if counted:
                        self._give_back(wanted - len(data))
                if not data:
                    break
                sink.sendall(data)
        except (OSError, ValueError):  # ValueError: select on a socket cut meanwhile
            pass
        finally:
            if counted:
                with self._lock:
                    self._sending -= 1
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    @staticmethod
    def _has_bytes(source):
        """Waits until the client sent something; false once it closed instead. A
        client that went away (killed) ends here without taking any budget, and
        only one with bytes to pass waits for budget."""
        select.select([source], [], [])
        return bool(source.recv(1, socket.MSG_PEEK))
