#!/usr/bin/env python3
"""Asks for banners on keep-alive connections, each connection's requests
sent at once (pipelined), and counts the answers with markup and those
without; for bench/web/run_wrk.sh stall.

  pipelined_banners.py PORT PATH CONNECTIONS EACH [STOP_PID STOP_SECONDS]

Opens CONNECTIONS connections to 127.0.0.1:PORT and sends EACH requests for
PATH on every one; with STOP_PID, stops that process (SIGSTOP) just before
and continues it (SIGCONT) STOP_SECONDS later. Prints "DELIVERED EMPTY"
once every connection has had its answers (or closed, or two minutes
passed).
"""
import os
import resource
import selectors
import signal
import socket
import sys
import threading
import time

GIVE_UP_S = 120
SPARE_DESCRIPTORS = 256


def whole_answers(buffer):
    """The bodies of the whole answers at the start of `buffer`, and the
    bytes they take."""
    bodies, used = [], 0
    while True:
        end = buffer.find(b"\r\n\r\n", used)
        if end < 0:
            return bodies, used
        head = buffer[used:end].decode("latin-1").lower()
        at = end + 4
        if "transfer-encoding: chunked" in head:
            body = b""
            while True:
                line_end = buffer.find(b"\r\n", at)
                if line_end < 0:
                    return bodies, used
                size = int(buffer[at:line_end].split(b";")[0], 16)
                if len(buffer) < line_end + 2 + size + 2:
                    return bodies, used
                body += buffer[line_end + 2:line_end + 2 + size]
                at = line_end + 2 + size + 2
                if size == 0:
                    break
        else:
            length = 0
            for line in head.split("\r\n"):
                if line.startswith("content-length:"):
                    length = int(line.split(":", 1)[1])
            if len(buffer) < at + length:
                return bodies, used
            body = buffer[at:at + length]
            at += length
        bodies.append(body)
        used = at


def stop_wholly(pid):
    """Stops `pid` and returns once all its threads have stopped: the
    kernel stops them one after another, and a call that comes meanwhile is
    served."""
    os.kill(pid, signal.SIGSTOP)
    tasks = "/proc/%d/task" % pid
    for _ in range(500):
        states = []
        for task in os.listdir(tasks):
            with open(os.path.join(tasks, task, "status")) as status:
                states += [line for line in status if line.startswith("State:")]
        if all("stopped" in state for state in states):
            return
        time.sleep(0.01)


def main():
    port, path, connections, each = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    stop_pid = int(sys.argv[5]) if len(sys.argv) > 6 else 0
    stop_seconds = float(sys.argv[6]) if len(sys.argv) > 6 else 0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, connections + SPARE_DESCRIPTORS)), hard))
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 (velmora-bench)\r\n\r\n"
               % path).encode()
    if stop_pid:
        stop_wholly(stop_pid)
        threading.Timer(stop_seconds, os.kill, (stop_pid, signal.SIGCONT)).start()
    selector = selectors.DefaultSelector()
    pending = {}
    for _ in range(connections):
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall(request * each)
        sock.setblocking(False)
        pending[sock] = [b"", 0]
        selector.register(sock, selectors.EVENT_READ)
    delivered = empty = 0
    give_up = time.monotonic() + GIVE_UP_S
    while pending and time.monotonic() < give_up:
        for key, _ in selector.select(1):
            sock = key.fileobj
            entry = pending[sock]
            data = sock.recv(65536)
            entry[0] += data
            bodies, used = whole_answers(entry[0])
            entry[0] = entry[0][used:]
            entry[1] += len(bodies)
            for body in bodies:
                if body.strip():
                    delivered += 1
                else:
                    empty += 1
            if not data or entry[1] >= each:
                selector.unregister(sock)
                sock.close()
                del pending[sock]
    print(delivered, empty)


if __name__ == "__main__":
    main()
