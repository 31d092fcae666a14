#!/usr/bin/env python3
"""A scripted SOCKS 5 proxy for the connector tests (see common.py).

Options (a list of hex bytes applies item by item to successive
connections, the last item to all later ones):
  --record FILE     where received bytes are recorded
  --methods FF,00   METHOD answered to each connection's greeting
  --auth-status 00  STATUS of the user/password reply
  --rep 02,00       REP of the connect reply
  --bound-atyp 01   ATYP of the bound address (01, 03 or 04)
  --split           every answer one byte at a time
  --silent          accept and never answer
  --close-on-greeting  close once the greeting has arrived
  --then echo|relay what follows a successful connect: echo the client's
                    bytes, or relay them to the requested loopback target
"""

import argparse
import asyncio
import ipaddress
import struct

from common import Recorder, connection_handler, send, serve, tunnel, wait_for_close


def hexlist(text):
    return [int(x, 16) for x in text.split(",")]


def pick(items, n):
    return items[min(n, len(items) - 1)]


async def read_greeting(reader):
    head = await reader.readexactly(2)
    return head + await reader.readexactly(head[1])


async def read_userpass(reader):
    ver = await reader.readexactly(1)
    ulen = await reader.readexactly(1)
    user = await reader.readexactly(ulen[0])
    plen = await reader.readexactly(1)
    password = await reader.readexactly(plen[0])
    return ver + ulen + user + plen + password


async def read_connect(reader):
    head = await reader.readexactly(4)
    atyp = head[3]
    if atyp == 1:
        addr = await reader.readexactly(4)
        host = str(ipaddress.IPv4Address(addr))
    elif atyp == 4:
        addr = await reader.readexactly(16)
        host = str(ipaddress.IPv6Address(addr))
    else:
        n = await reader.readexactly(1)
        addr = n + await reader.readexactly(n[0])
        host = addr[1:].decode("latin-1")
    port = await reader.readexactly(2)
    return head + addr + port, host, struct.unpack(">H", port)[0]


def bound_address(atyp):
    if atyp == 1:
        return bytes([1, 127, 0, 0, 1])
    if atyp == 4:
        return bytes([4]) + bytes(15) + bytes([1])
    return bytes([atyp, 9]) + b"localhost"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--methods", default="00")
    ap.add_argument("--auth-status", default="00")
    ap.add_argument("--rep", default="00")
    ap.add_argument("--bound-atyp", default="01")
    ap.add_argument("--split", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--close-on-greeting", action="store_true")
    ap.add_argument("--then", default="echo")
    args = ap.parse_args()

    rec = Recorder(args.record)
    methods = hexlist(args.methods)
    statuses = hexlist(args.auth_status)
    reps = hexlist(args.rep)
    atyps = hexlist(args.bound_atyp)

    async def answer(n, reader, writer):
        rec.add(n, await read_greeting(reader))
        if args.close_on_greeting:
            writer.close()
            return
        method = pick(methods, n)
        await send(writer, bytes([5, method]), args.split)
        if method == 0xFF:
            await wait_for_close(reader, writer)
            return
        if method == 0x02:
            rec.add(n, await read_userpass(reader))
            status = pick(statuses, n)
            await send(writer, bytes([1, status]), args.split)
            if status != 0:
                await wait_for_close(reader, writer)
                return
        request, host, port = await read_connect(reader)
        rec.add(n, request)
        rep = pick(reps, n)
        reply = bytes([5, rep, 0]) + bound_address(pick(atyps, n)) + b"\x04\x38"
        await send(writer, reply, args.split)
        if rep != 0:
            await wait_for_close(reader, writer)
        else:
            await tunnel(args.then, reader, writer, host, port)

    asyncio.run(serve(connection_handler(rec, args.silent, answer)))


if __name__ == "__main__":
    main()
