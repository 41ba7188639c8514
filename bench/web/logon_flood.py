#!/usr/bin/env python3
"""Posts logons with wrong passwords from many source addresses at once, as a
flood of clients spread over many machines would; for
bench/web/run_wrk.sh flood.

  logon_flood.py PORT CLIENTS SOURCES SECONDS

CLIENTS threads each post a logon on a new connection, wait for its answer
and post the next, for SECONDS. The logons take their source addresses in
turn from SOURCES addresses on loopback (127.1.0.1, 127.1.0.2, ...), and
each names a login of its own, so that no address and no name comes near a
limit of failed logons. Prints one line:

  logons N busy B refused R other O p50 P ms p99 Q ms
"""
import http.client
import sys
import threading
import time

AGENT = "Mozilla/5.0 (compatible; velmora-bench)"


def source_address(i):
    return "127.1.%d.%d" % (i // 250, i % 250 + 1)


def main():
    port, clients, sources, seconds = (int(arg) for arg in sys.argv[1:5])
    deadline = time.monotonic() + seconds
    lock = threading.Lock()
    counts = {"busy": 0, "refused": 0, "other": 0}
    latencies = []
    turn = [0]

    def client():
        while time.monotonic() < deadline:
            with lock:
                n = turn[0]
                turn[0] += 1
            body = "MfcISAPICommand=LogonUser&LoginName=flood%d&LoginPassword=wrong" % n
            start = time.monotonic()
            kind = "other"
            try:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60,
                                                        source_address=(source_address(n % sources), 0))
                connection.request("POST", "/admin.dll", body, {
                    "Content-Type": "application/x-www-form-urlencoded",
                    "Cookie": "Cookies=Enabled",
                    "User-Agent": AGENT,
                })
                response = connection.getresponse()
                response.read()
                kind = {503: "busy", 200: "refused"}.get(response.status, "other")
                connection.close()
            except OSError:
                pass
            with lock:
                counts[kind] += 1
                latencies.append(time.monotonic() - start)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    latencies.sort()

    def percentile(p):
        return 1000 * latencies[min(len(latencies) - 1, int(len(latencies) * p))] if latencies else 0

    print("logons %d busy %d refused %d other %d p50 %.1f ms p99 %.1f ms" %
          (len(latencies), counts["busy"], counts["refused"], counts["other"], percentile(0.5), percentile(0.99)))


if __name__ == "__main__":
    main()
