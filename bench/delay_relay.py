#!/usr/bin/env python3
"""A TCP relay on loopback that holds every chunk for a fixed time in each direction, so that a
server on this machine answers as one a network away would: each request and each answer waits
DELAY milliseconds, in order, while the connection goes on carrying others.

Usage: delay_relay.py LISTEN_PORT TARGET_PORT DELAY_MS [READY_FILE]
Listens on 127.0.0.1:LISTEN_PORT and relays each connection to 127.0.0.1:TARGET_PORT. READY_FILE,
when given, is created once the relay listens."""
import asyncio
import collections
import socket
import sys


class Direction:
    """One direction of one connection: chunks read from one side, written to the other once
    their time has come, in the order they came."""

    def __init__(self, loop, delay, writer):
        self.loop = loop
        self.delay = delay
        self.writer = writer
        self.held = collections.deque()
        self.timer = None
        self.ended = False

    def hold(self, data):
        self.held.append((self.loop.time() + self.delay, data))
        if self.timer is None:
            self.schedule()

    def end(self):
        self.ended = True
        if self.timer is None:
            self.schedule()

    def schedule(self):
        if self.held:
            self.timer = self.loop.call_at(self.held[0][0], self.release)
        elif self.ended:
            self.timer = None
            if not self.writer.is_closing():
                try:
                    self.writer.write_eof()
                except OSError:
                    self.writer.close()
        else:
            self.timer = None

    def release(self):
        now = self.loop.time()
        while self.held and self.held[0][0] <= now:
            if not self.writer.is_closing():
                self.writer.write(self.held.popleft()[1])
            else:
                self.held.popleft()
        self.schedule()


async def carry(reader, direction):
    try:
        while True:
            data = await reader.read(1 << 16)
            if not data:
                break
            direction.hold(data)
    except (ConnectionError, OSError):
        pass
    direction.end()


async def relay(client_reader, client_writer, target_port, delay):
    loop = asyncio.get_running_loop()
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    for writer in (client_writer, server_writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    upstream = Direction(loop, delay, server_writer)
    downstream = Direction(loop, delay, client_writer)
    await asyncio.gather(carry(client_reader, upstream), carry(server_reader, downstream))
    # Whatever is still held goes out before the connection is closed.
    while upstream.timer is not None or downstream.timer is not None:
        await asyncio.sleep(delay)
    client_writer.close()
    server_writer.close()


async def main():
    listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = delay_ms / 1000.0
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, target_port, delay), "127.0.0.1", listen_port
    )
    if len(sys.argv) > 4:
        open(sys.argv[4], "w").close()
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        sys.exit(2)
    asyncio.run(main())
