"""Shared parts of the scripted proxies used by the connector tests.

Each proxy listens on a loopback port chosen by the system, prints
"PORT <n>" on its standard output once it listens, and appends what it
receives to a record file, one line per read: "<connection> <hex>". The
record of a read is written before the proxy answers it, so once the client
has seen an answer the bytes that led to it are on file. The proxy ends
when its standard input closes (the test ends) or on SIGTERM.
"""

import asyncio
import os
import socket
import sys


class Recorder:
    def __init__(self, path):
        self.path = path
        self.count = 0

    def next_id(self):
        n = self.count
        self.count += 1
        return n

    def add(self, conn, data):
        with open(self.path, "a") as f:
            f.write("%d %s\n" % (conn, data.hex()))
            f.flush()


async def send(writer, data, split):
    """Writes data at once, or one byte per TCP segment when split."""
    if not split:
        writer.write(data)
        await writer.drain()
        return
    for i in range(len(data)):
        writer.write(data[i:i + 1])
        await writer.drain()
        # A pause so that each byte is read on its own.
        await asyncio.sleep(0.005)


async def pump(src, dst):
    """Copies src to dst until src ends, then closes dst."""
    try:
        while True:
            data = await src.read(65536)
            if not data:
                break
            dst.write(data)
            await dst.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            dst.close()
        except OSError:
            pass


async def relay(reader, writer, host, port):
    """Joins the client's connection to host:port (loopback only)."""
    if host not in ("127.0.0.1", "::1", "localhost"):
        writer.close()
        return
    try:
        treader, twriter = await asyncio.open_connection(host, port)
    except OSError:
        writer.close()
        return
    await asyncio.gather(pump(reader, twriter), pump(treader, writer))


async def tunnel(then, reader, writer, host, port):
    """What follows an accepted connect request: with then == "relay" the
    client is joined to host:port, otherwise its bytes are echoed."""
    if then == "relay":
        await relay(reader, writer, host, port)
    else:
        await pump(reader, writer)


async def wait_for_close(reader, writer):
    """Answers nothing; returns when the client closes."""
    try:
        while await reader.read(65536):
            pass
    except (ConnectionError, OSError):
        pass
    writer.close()


async def stay_silent(rec, conn, reader, writer):
    """Records the first read of the connection, answers nothing and returns
    when the client closes."""
    data = await reader.read(65536)
    if data:
        rec.add(conn, data)
    await wait_for_close(reader, writer)


def connection_handler(rec, silent, body):
    """The handler of each connection: numbers it, sends without delay and,
    unless the proxy is to stay silent, runs body(conn, reader, writer). A
    connection that breaks or sends something unreadable is closed."""

    async def handle(reader, writer):
        n = rec.next_id()
        nodelay(writer)
        try:
            if silent:
                await stay_silent(rec, n, reader, writer)
            else:
                await body(n, reader, writer)
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError, OSError):
            writer.close()

    return handle


def nodelay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass


async def serve(handler, host="127.0.0.1"):
    server = await asyncio.start_server(handler, host, 0)
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    loop = asyncio.get_running_loop()
    # The end of standard input (the test closed its side or ended) stops us.
    stdin_closed = loop.run_in_executor(None, sys.stdin.buffer.read)
    async with server:
        await stdin_closed
    os._exit(0)
