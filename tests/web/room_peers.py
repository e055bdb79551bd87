"""The host binary and raw room clients, for the page's tests."""

import queue
import socket
import subprocess
import threading
import time

from wire_notation import wire


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Host:
    """`oxli --headless` on a port, its transcript read from stdout."""

    def __init__(self, binary, port, nickname="host", arguments=()):
        self.port = port
        self._lines = queue.Queue()
        self.process = subprocess.Popen(
            [binary, "--headless", "--nickname", nickname, "--port", str(port),
             *arguments],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)

    def wait_for_line(self, start, timeout=10):
        """The first transcript line that begins with start."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"host printed no line starting {start!r}")
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("host ended: " + self.process.stderr.read())
            if line.startswith(start):
                return line

    def lines_until(self, start, timeout=10):
        """Every transcript line not read yet, up to the first that begins
        with start."""
        lines = []
        while True:
            line = self.wait_for_line("", timeout)
            lines.append(line)
            if line.startswith(start):
                return lines

    def command(self, line):
        """A line typed on the host's console (/kick NAME, /ban NAME, ...)."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        self.process.stdin.close()


def start_host(binary, port=None, attempts=5, arguments=()):
    """A host serving the page, on port or on a free one."""
    for _ in range(attempts):
        host = Host(binary, port or free_port(), arguments=arguments)
        try:
            host.wait_for_line("> Browsers can join at http://")
            return host
        except RuntimeError:
            # The port was taken between looking and listening.
            host.kill()
            time.sleep(0.2)
        except BaseException:
            host.kill()
            raise
    raise RuntimeError("host could not listen")


def first_piece(port, data):
    """The first piece a host sends after data on a fresh connection, or
    None when it closes first."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as probe:
        probe.sendall(data)
        answer = b""
        while wire("#") not in answer:
            data = probe.recv(4096)
            if not data:
                return None
            answer += data
    return answer.split(wire("#"))[0]


def has_password_rooms(binary, password_file):
    """Whether the host takes a room password (the first line of the file)
    and its answer to the extension says so."""
    try:
        host = start_host(binary, attempts=1,
                          arguments=("--password-file", password_file))
    except RuntimeError:
        return False
    try:
        offer = first_piece(host.port, wire("CON|probe|oxli/1#"))
        # OXL 1 EPOCH FEATURES, maybe more after.
        fields = (offer or b"").split(wire("|"))
        return (len(fields) > 3 and fields[0] == b"OXL" and
                b"password" in fields[3].split(b" "))
    finally:
        host.kill()


class RawClient:
    """A room client over plain TCP, as any program would join; asking fields
    (b"oxli/1") go after the nickname."""

    def __init__(self, port, nickname, asking=b""):
        self.nickname = nickname
        self._socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self._buffer = b""
        self.send(wire(b"CON|" + nickname + (b"|" + asking if asking else b"")
                       + b"#"))
        self.wait_for(lambda piece: piece.startswith(wire("LST|")))

    def send(self, data):
        self._socket.sendall(data)

    def say(self, text):
        # The text may hold the notation's characters: it goes in as it is.
        self.send(wire(b"MSG|" + self.nickname + b"|") + text + wire("#"))

    def wait_for(self, wanted, timeout=10):
        """The next piece (a message without its end) that wanted accepts."""
        deadline = time.monotonic() + timeout
        while True:
            while wire("#") in self._buffer:
                piece, self._buffer = self._buffer.split(wire("#"), 1)
                if wanted(piece):
                    return piece
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no such message came")
            self._socket.settimeout(left)
            data = self._socket.recv(65536)
            if not data:
                raise ConnectionError("the host closed the connection")
            self._buffer += data

    def next_chat_from(self, nickname):
        head = wire(b"MSG|" + nickname + b"|")
        return self.wait_for(lambda piece: piece.startswith(head))

    def close(self):
        self._socket.close()
