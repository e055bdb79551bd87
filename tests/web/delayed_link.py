"""A TCP forwarder on loopback that delays everything it carries, so a test
can see what a browser does over a slow link (the kernel here has no netem).

Each connection is opened upstream half a round trip after it was accepted,
and every chunk arrives half a round trip after it was sent, in both
directions, so the host sees what it would see over a link with that round
trip: a browser's request arrives well after its connection did. The link
can also be taken down and up again, as a network that drops for a while.
"""

import queue
import socket
import threading
import time


class DelayedLink:
    """Listens on a free loopback port and forwards to target_port."""

    def __init__(self, target_port, round_trip_seconds):
        self._target = ("127.0.0.1", target_port)
        self._half = round_trip_seconds / 2
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._closed = threading.Event()
        self._down = threading.Event()
        self._sockets = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._closed.is_set():
            try:
                near, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._connect, args=(near,),
                             daemon=True).start()

    def _connect(self, near):
        if self._down.is_set():
            near.close()
            return
        time.sleep(self._half)
        try:
            far = socket.create_connection(self._target, timeout=10)
        except OSError:
            near.close()
            return
        far.settimeout(None)
        with self._lock:
            # Taken down while this one was on its way.
            if self._down.is_set():
                near.close()
                far.close()
                return
            self._sockets += [near, far]
        for source, sink in ((near, far), (far, near)):
            chunks = queue.Queue()
            threading.Thread(target=self._read, args=(source, chunks),
                             daemon=True).start()
            threading.Thread(target=self._deliver, args=(chunks, sink),
                             daemon=True).start()

    def _read(self, source, chunks):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            chunks.put((time.monotonic() + self._half, data))
            if not data:
                return

    def _deliver(self, chunks, sink):
        while True:
            due, data = chunks.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                if data:
                    sink.sendall(data)
                else:
                    sink.shutdown(socket.SHUT_WR)
                    return
            except OSError:
                return

    def down(self):
        """Ends every connection it carries and refuses new ones until up."""
        self._down.set()
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for each in sockets:
            try:
                each.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            each.close()

    def up(self):
        self._down.clear()

    def close(self):
        self._closed.set()
        self._listener.close()
        with self._lock:
            for each in self._sockets:
                each.close()
