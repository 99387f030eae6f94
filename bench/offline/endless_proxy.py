#!/usr/bin/env python3
"""In front of the local backend: passes connections through, or answers every request with a JSON
list that never ends.

    endless_proxy.py <port file> <mode file> <backend port> <request log>

Listens on a free loopback port (written to <port file>) and reads <mode file> at every new
connection: "good" passes the connection through to the backend as it is; "endless" answers each
request on it with a chunked 200 whose JSON list goes on as fast as the client takes it, until the
client hangs up. Every endless answer adds a line to <request log> once the client has gone:
"<seconds since the epoch at the request> <path> <bytes sent>".
"""
import os
import socket
import sys
import threading
import time

port_file, mode_file, backend_port, request_log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
log_lock = threading.Lock()

ITEM = b'{"id":"n","title":"endless"},'
BODY = ITEM * (1024 * 1024 // len(ITEM))
CHUNK = b"%x\r\n" % len(BODY) + BODY + b"\r\n"
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n[\r\n"


def mode():
    try:
        with open(mode_file) as f:
            return f.read().strip() or "good"
    except OSError:
        return "good"


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pass_through(conn):
    try:
        upstream = socket.create_connection(("127.0.0.1", backend_port))
    except OSError:
        conn.close()
        return
    threading.Thread(target=pipe, args=(upstream, conn), daemon=True).start()
    pipe(conn, upstream)


def endless(conn):
    head = b""
    try:
        while b"\r\n\r\n" not in head:
            data = conn.recv(65536)
            if not data:
                return
            head += data
        started = time.time()
        parts = head.split(b"\r\n", 1)[0].split(b" ")
        path = parts[1].split(b"?", 1)[0].decode(errors="replace") if len(parts) == 3 else "?"
        sent = 0
        try:
            conn.sendall(HEAD)
            while True:
                conn.sendall(CHUNK)
                sent += len(CHUNK)
        except OSError:
            pass
        with log_lock, open(request_log, "a") as log:
            log.write("%.3f %s %d\n" % (started, path, sent))
    finally:
        conn.close()


def serve(conn):
    if mode() == "endless":
        endless(conn)
    else:
        pass_through(conn)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
