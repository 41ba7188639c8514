#!/usr/bin/env python3
"""Holds many idle connections to a web server, as a client that opens them
and never sends a request would; for bench/web/run_wrk.sh idle.

  idle_connections.py PORT COUNT [SOURCE...]

Opens COUNT connections to 127.0.0.1:PORT, spread over the SOURCE addresses
(127.0.0.2 by default), and keeps them. Prints "open N closed M failed F"
once every connection has been tried (a connection the server never takes
counts as failed after 10 seconds), then again whenever asked by SIGUSR1, and
runs until SIGTERM. Needs a descriptor limit above COUNT: it raises its own,
which takes root when the hard limit is lower.
"""
import errno
import resource
import selectors
import signal
import socket
import sys
import time

CONNECT_TIMEOUT_S = 10


def raise_descriptor_limit(count):
    wanted = count + 256
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= wanted:
        return
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, max(hard, wanted)))


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    port, count = int(sys.argv[1]), int(sys.argv[2])
    sources = sys.argv[3:] or ["127.0.0.2"]
    raise_descriptor_limit(count)

    selector = selectors.DefaultSelector()
    pending = {}  # socket -> connect deadline
    state = {"open": 0, "closed": 0, "failed": 0}
    for i in range(count):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.bind((sources[i % len(sources)], 0))
            result = sock.connect_ex(("127.0.0.1", port))
        except OSError:
            sock.close()
            state["failed"] += 1
            continue
        if result not in (0, errno.EINPROGRESS):
            sock.close()
            state["failed"] += 1
            continue
        pending[sock] = time.monotonic() + CONNECT_TIMEOUT_S
        selector.register(sock, selectors.EVENT_WRITE)

    def report(*_):
        print("open %d closed %d failed %d" % (state["open"], state["closed"], state["failed"]), flush=True)

    stopping = []
    signal.signal(signal.SIGUSR1, report)
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    reported = False
    while not stopping:
        for key, events in selector.select(timeout=0.5):
            sock = key.fileobj
            if sock in pending:
                del pending[sock]
                if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    selector.unregister(sock)
                    sock.close()
                    state["failed"] += 1
                    continue
                state["open"] += 1
                selector.modify(sock, selectors.EVENT_READ)
                continue
            # Readable: the server has closed it (this client never sends).
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()
                state["open"] -= 1
                state["closed"] += 1
        now = time.monotonic()
        for sock in [s for s, deadline in pending.items() if deadline < now]:
            del pending[sock]
            selector.unregister(sock)
            sock.close()
            state["failed"] += 1
        if not pending and not reported:
            reported = True
            report()
    return 0


if __name__ == "__main__":
    sys.exit(main())
