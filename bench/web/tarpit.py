#!/usr/bin/env python3
"""An image host that never answers, as a slow or stuck advertiser's image
server would; for bench/web/run_wrk.sh tarpit.

  tarpit.py PORT

Listens on 127.0.0.1:PORT, takes every connection and reads what comes,
but never answers; a connection stays until the client closes it. Prints
"listening" once it takes connections, and runs until SIGTERM.
"""
import asyncio
import signal
import sys


async def hold(reader, writer):
    try:
        while await reader.read(4096):
            pass
    except ConnectionError:
        pass
    writer.close()


async def main(port):
    server = await asyncio.start_server(hold, "127.0.0.1", port, backlog=1024)
    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    print("listening", flush=True)
    async with server:
        await stop


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1])))
