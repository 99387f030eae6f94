#!/usr/bin/env python3
"""A backend that misbehaves on cue, in front of the real local backend.

    bad_backend.py <port file> <mode file> <backend port>

Listens on a free loopback port (written to <port file>) and reads <mode file> for every new
connection and every request a passed-through connection carries: "good" passes the connection
through to the backend; every other mode answers each request itself and closes (a connection the
app keeps open from a good moment too): "wrong" (JSON of the wrong types), "empty" (200 with no body), "500",
"malformed" (broken JSON), "closed" (closes without an answer), "stall" (never answers) and
"down" (nothing listens on the port). "nosync" passes everything through but the session's sync
(its read of the capture configuration), which gets a 500: whatever recovers then, the sync did not.
"onlysync" is the other way round: the sync goes through, every other request gets a 500, so what
loads again whenever the sync succeeds fails again. Each request answered by a misbehaving mode
is told on the output as "<mode> <path>".
"""
import os
import socket
import sys
import threading
import time

port_file, mode_file, backend_port = sys.argv[1], sys.argv[2], int(sys.argv[3])


PASSING = ("good", "nosync", "onlysync")
SYNC_PATH = b"/api/v1/me/capture-config"


def target(data):
    """The path a request's first line names, without its query."""
    parts = data.split(b"\r\n", 1)[0].split(b" ")
    return parts[1].split(b"?", 1)[0] if len(parts) == 3 else b""


def mode():
    try:
        with open(mode_file) as f:
            return f.read().strip() or "good"
    except OSError:
        return "good"


def shut(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(conn):
    """Passes a connection through while the mode stays good. A request the app sends on it once the
    mode has changed gets the mode's answer instead, as on a new connection: a client keeps its
    connections open between requests and would otherwise never see the backend fail."""
    upstream = socket.create_connection(("127.0.0.1", backend_port))
    taken = threading.Event()

    def back():
        try:
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        except OSError:
            pass
        if not taken.is_set():
            shut(conn, upstream)

    threading.Thread(target=back, daemon=True).start()
    try:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            current = mode()
            if current == "nosync" and target(data) == SYNC_PATH:
                current = "500"
            elif current == "onlysync" and target(data) != SYNC_PATH:
                current = "500"
            if current not in PASSING:
                taken.set()
                shut(upstream)
                misbehave(conn, current, data)
                return
            upstream.sendall(data)
    except OSError:
        pass
    shut(conn, upstream)


def read_request(conn, data=b""):
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head


def answer(conn, status, body, content_type=b"application/json"):
    reason = {200: b"OK", 500: b"Internal Server Error"}[status]
    conn.sendall(b"HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                 % (status, reason, content_type, len(body), body))


def misbehave(conn, current, data=b""):
    head = read_request(conn, data)
    if head is None:
        return
    print(current, target(head).decode(errors="replace"), flush=True)
    if current == "wrong":
        answer(conn, 200, b'{"id":7,"title":["x"],"items":"none","data":12}')
    elif current == "empty":
        answer(conn, 200, b"")
    elif current == "500":
        answer(conn, 500, b'{"error":{"message":"Internal error","status":500}}')
    elif current == "malformed":
        answer(conn, 200, b'[{"id":"n1","title":')
    elif current == "stall":
        deadline = time.time() + 120
        while time.time() < deadline and mode() == "stall":
            time.sleep(0.2)
    # "closed", "down" and anything unknown: no answer at all.


def serve(conn, current):
    try:
        if current in PASSING:
            relay(conn)
        else:
            misbehave(conn, current)
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def listen(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(64)
    server.settimeout(0.2)
    return server


server = listen(0)
port = server.getsockname()[1]
with open(port_file + ".tmp", "w") as f:
    f.write(str(port))

os.rename(port_file + ".tmp", port_file)

while True:
    current = mode()
    if current == "down":
        if server is not None:
            server.close()
            server = None
        time.sleep(0.2)
        continue
    if server is None:
        server = listen(port)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        continue
    # The mode as the connection comes, not as the wait for it began.
    threading.Thread(target=serve, args=(conn, mode()), daemon=True).start()
