#!/usr/bin/env python3
"""Times the answers a browser on one address gets, for bench/web/run_wrk.sh
cap, where wrk cannot choose the address its connections come from.

  probe.py PORT SOURCE SECONDS AGENT PATH...

Keeps CONNECTIONS (4) connections from SOURCE to 127.0.0.1:PORT, each asking
the PATHs in turn, one request at a time, for SECONDS, and prints

  requests N p50 MS p99 MS max MS errors E

over every answer (a connection the server closes or resets, or an answer
that takes more than 5 s, is an error and is opened anew). Each connection
runs in a thread of its own; the GIL is let go while a thread waits.
"""
import socket
import sys
import threading
import time

CONNECTIONS = 4
ANSWER_TIMEOUT_S = 5


def answer_length(received):
    """The length of the answer at the front of `received`, once it is all there."""
    end = received.find(b"\r\n\r\n")
    if end < 0:
        return 0
    length = 0
    for line in received[:end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    whole = end + 4 + length
    return whole if len(received) >= whole else 0


def connect(port, source):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(ANSWER_TIMEOUT_S)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def browse(port, source, until, requests, took, errors, lock):
    sock = None
    received = b""
    i = 0
    while time.monotonic() < until:
        request = requests[i % len(requests)]
        i += 1
        start = time.monotonic()
        try:
            if sock is None:
                sock = connect(port, source)
                received = b""
            sock.sendall(request)
            while not answer_length(received):
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                received += chunk
            received = received[answer_length(received):]
            with lock:
                took.append(time.monotonic() - start)
        except OSError:
            with lock:
                errors[0] += 1
            if sock is not None:
                sock.close()
            sock = None
    if sock is not None:
        sock.close()


def main():
    port, source, seconds, agent = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]
    requests = [
        f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: {agent}\r\n\r\n".encode() for path in sys.argv[5:]
    ]
    took, errors, lock = [], [0], threading.Lock()
    until = time.monotonic() + seconds
    threads = [
        threading.Thread(target=browse, args=(port, source, until, requests, took, errors, lock))
        for _ in range(CONNECTIONS)
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    took.sort()

    def ms(fraction):
        return took[min(len(took) - 1, int(len(took) * fraction))] * 1000 if took else 0

    print(f"requests {len(took)} p50 {ms(0.5):.2f} p99 {ms(0.99):.2f} max {ms(1.0):.2f} errors {errors[0]}")


if __name__ == "__main__":
    main()
