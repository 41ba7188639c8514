#!/usr/bin/env python3
"""Holds many idle connections to a web server, as a client that opens them
and never sends a request would; for bench/web/run_wrk.sh idle and headers.

  idle_connections.py [--unfinished-header BYTES] PORT COUNT [SOURCE...]

Opens COUNT connections to 127.0.0.1:PORT, spread over the SOURCE addresses
(127.0.0.2 by default), and keeps that many open: a connection the server
closes is opened again five seconds later, as a client that means to hold
the server's descriptors does. With --unfinished-header each connection
first sends a request line and BYTES of one header line that never ends,
then nothing more, as a client that means to hold the server's memory
does. The connections are split over as many processes
as the descriptor limit asks. Prints "ready PARTS" once every connection has
been tried once (one the server never takes counts as failed after 10
seconds); on SIGUSR1 each part prints "part I open N closed M failed F"
(closed and failed count every time since the start); runs until SIGTERM.
"""
import errno
import os
import resource
import selectors
import signal
import socket
import sys
import time

CONNECT_TIMEOUT_S = 10
REOPEN_AFTER_S = 5
SPARE_DESCRIPTORS = 256
LEAST_PARTS = 4  # several processes open the connections faster
# Lets bind() leave the port to connect(), which picks one by the whole
# address pair at once instead of searching the bound ports.
IP_BIND_ADDRESS_NO_PORT = 24


def unfinished_request(header_bytes):
    """A request line and `header_bytes` of a header line without its end."""
    if not header_bytes:
        return b""
    return b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Unfinished: " + b"a" * header_bytes


def hold(part, port, count, sources, ready_fd, request):
    """One part: opens `count` connections, sends each `request` and keeps them."""
    selector = selectors.DefaultSelector()
    pending = {}  # socket -> connect deadline
    unsent = {}  # socket -> what of `request` it has still to send
    reopen = []  # times at which a lost connection is opened again
    state = {"open": 0, "closed": 0, "failed": 0}

    def connect(i):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
            sock.bind((sources[i % len(sources)], 0))
            result = sock.connect_ex(("127.0.0.1", port))
        except OSError:
            result = -1
        if result not in (0, errno.EINPROGRESS):
            sock.close()
            state["failed"] += 1
            reopen.append(time.monotonic() + REOPEN_AFTER_S)
            return
        pending[sock] = time.monotonic() + CONNECT_TIMEOUT_S
        selector.register(sock, selectors.EVENT_WRITE)

    for i in range(count):
        connect(i)

    def report(*_):
        print("part %d open %d closed %d failed %d" % (part, state["open"], state["closed"], state["failed"]),
              flush=True)

    stopping = []
    signal.signal(signal.SIGUSR1, report)
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    ready = False
    next_sweep = time.monotonic()
    while not stopping:
        for key, _ in selector.select(timeout=0.1):
            sock = key.fileobj
            if sock in pending:
                del pending[sock]
                if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    selector.unregister(sock)
                    sock.close()
                    state["failed"] += 1
                    reopen.append(time.monotonic() + REOPEN_AFTER_S)
                    continue
                state["open"] += 1
                if request:
                    unsent[sock] = request
                else:
                    selector.modify(sock, selectors.EVENT_READ)
                continue
            if sock in unsent:
                try:
                    sent = sock.send(unsent[sock])
                except BlockingIOError:
                    sent = 0
                except OSError:
                    sent = len(unsent[sock])  # closed: the read below finds out
                unsent[sock] = unsent[sock][sent:]
                if not unsent[sock]:
                    del unsent[sock]
                    selector.modify(sock, selectors.EVENT_READ)
                continue
            # Readable: the server has answered (what comes is dropped) or closed it.
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()
                state["open"] -= 1
                state["closed"] += 1
                reopen.append(time.monotonic() + REOPEN_AFTER_S)
        now = time.monotonic()
        if now < next_sweep:
            continue
        next_sweep = now + 0.5
        for sock in [s for s, deadline in pending.items() if deadline < now]:
            del pending[sock]
            selector.unregister(sock)
            sock.close()
            state["failed"] += 1
            reopen.append(now + REOPEN_AFTER_S)
        if not pending and not ready:
            ready = True
            os.write(ready_fd, b"r")
        if ready:
            due = [t for t in reopen if t <= now]
            reopen[:] = [t for t in reopen if t > now]
            for i in range(len(due)):
                connect(i)


def main():
    args = sys.argv[1:]
    header_bytes = 0
    if args[:1] == ["--unfinished-header"] and len(args) > 1:
        header_bytes = int(args[1])
        args = args[2:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    port, count = int(args[0]), int(args[1])
    sources = args[2:] or ["127.0.0.2"]
    request = unfinished_request(header_bytes)
    share = max(min(resource.getrlimit(resource.RLIMIT_NOFILE)[0] - SPARE_DESCRIPTORS,
                    (count + LEAST_PARTS - 1) // LEAST_PARTS), 1)
    parts = (count + share - 1) // share
    ready_read, ready_write = os.pipe()
    children = []
    for part in range(parts):
        pid = os.fork()
        if pid == 0:
            os.close(ready_read)
            hold(part, port, min(share, count - part * share), sources, ready_write, request)
            os._exit(0)
        children.append(pid)
    os.close(ready_write)

    signal.signal(signal.SIGUSR1, lambda *_: [os.kill(child, signal.SIGUSR1) for child in children])
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    readies = 0
    while readies < parts and not stopping:
        try:
            chunk = os.read(ready_read, parts)
        except InterruptedError:
            continue
        if not chunk:
            break  # every part has ended
        readies += len(chunk)
    print("ready %d" % parts, flush=True)
    while not stopping:
        signal.pause()
    for child in children:
        os.kill(child, signal.SIGTERM)
    for child in children:
        os.waitpid(child, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
