#!/usr/bin/env python3
"""A network shaper for the benchmarks: a TCP proxy on 127.0.0.1 between a client and a server
on this machine that makes the loopback behave like a real link. Every byte leaves no earlier than
DELAY_MS after it arrived, in each direction, and each direction carries at most MBIT megabits per
second, shared by all connections (bytes queue behind those sent before them, as on the link's
bottleneck). At most 1 MiB waits in the proxy per connection and direction; beyond that the proxy
stops reading, so the sender's own flow control takes over.

    bench/shaper.py TARGET_PORT DELAY_MS MBIT

Listens on a free port and prints "ready PORT" once it does; runs until it is stopped.
"""
import asyncio
import sys
import time

CHUNK = 16 * 1024
WAITING = 64  # chunks: 1 MiB


class Direction:
    """One direction of the link, shared by every connection through it."""

    def __init__(self, delay, bytes_per_second):
        self.delay = delay
        self.rate = bytes_per_second
        self.free_at = 0.0

    def departure(self, arrival, size):
        start = max(self.free_at, arrival)
        self.free_at = start + size / self.rate
        return self.free_at + self.delay


async def pump(reader, writer, direction):
    queue = asyncio.Queue(WAITING)

    async def take():
        while True:
            data = await reader.read(CHUNK)
            now = time.monotonic()
            due = direction.departure(now, len(data)) if data else now + direction.delay
            await queue.put((due, data))
            if not data:
                return

    async def give():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(take(), give())
    except (ConnectionError, OSError):
        pass


async def main():
    target_port, delay_ms, mbit = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    upstream = Direction(delay_ms / 1000, mbit * 1e6 / 8)
    downstream = Direction(delay_ms / 1000, mbit * 1e6 / 8)

    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, upstream),
                             pump(server_reader, client_writer, downstream))
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: shaper.py TARGET_PORT DELAY_MS MBIT")
    asyncio.run(main())
