#!/usr/bin/env python3
"""A scripted HTTP CONNECT proxy for the connector tests (see common.py).

Options:
  --record FILE   where received requests are recorded
  --reply TEXT    the answer to one request; repeat the option for the
                  requests that follow (counted over all connections), the
                  last answering every later one. Lines of the head end in
                  "\\n" (sent as CR LF); what follows the empty line is sent
                  as it is (a body, then the tunnel's first bytes). A head
                  with "Connection: close" closes the connection after it.
  --split         every answer one byte at a time
  --pad N         N more header lines of 8000 bytes each in every answer's
                  head (a proxy that sends megabytes before its tunnel)
  --silent        accept and never answer
  --close-on-request  close once a request has arrived
  --then echo|relay   after a 2xx: echo the client's bytes, or relay them to
                  the requested loopback target
"""

import argparse
import asyncio

from common import Recorder, connection_handler, send, serve, tunnel


def encode(reply, pad=0):
    head, sep, rest = reply.partition("\n\n")
    if pad:
        head += "".join("\nX-Pad-%d: %s" % (i, "p" * 8000) for i in range(pad))
    data = head.replace("\n", "\r\n") + "\r\n\r\n"
    return data.encode("latin-1") + rest.encode("latin-1")


def target_of(request):
    line = request.split(b"\r\n", 1)[0].decode("latin-1")
    parts = line.split(" ")
    if len(parts) < 2:
        return None, 0
    authority = parts[1]
    host, _, port = authority.rpartition(":")
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    try:
        return host, int(port)
    except ValueError:
        return None, 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--reply", action="append", default=[])
    ap.add_argument("--split", action="store_true")
    ap.add_argument("--pad", type=int, default=0)
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--close-on-request", action="store_true")
    ap.add_argument("--then", default="echo")
    args = ap.parse_args()
    if not args.reply:
        args.reply = ["HTTP/1.1 200 Connection established\n\n"]

    rec = Recorder(args.record)
    counter = {"requests": 0}

    async def answer(n, reader, writer):
        while True:
            request = await reader.readuntil(b"\r\n\r\n")
            rec.add(n, request)
            if args.close_on_request:
                writer.close()
                return
            i = counter["requests"]
            counter["requests"] += 1
            reply = args.reply[min(i, len(args.reply) - 1)]
            await send(writer, encode(reply, args.pad), args.split)
            status = reply.split(" ", 2)[1] if " " in reply else ""
            if "\nconnection: close" in reply.partition("\n\n")[0].lower():
                writer.close()
                return
            if status.startswith("2"):
                host, port = target_of(request)
                await tunnel(args.then, reader, writer, host, port)
                return

    asyncio.run(serve(connection_handler(rec, args.silent, answer)))


if __name__ == "__main__":
    main()
