#!/usr/bin/env python3
"""A fake cloud service for the cloud client tests: HTTPS and plain HTTP on
loopback ports it chooses, answering from a scenario file and logging every
request.

fakecloud.py --scenario FILE --log FILE [--cert PEM --key PEM] [--client-ca PEM]

It prints "PORT <https port>" (only with --cert/--key) and "PLAIN <http
port>", then "READY". With --client-ca a client certificate is requested
but optional; one that does not verify against that CA fails the handshake.

The scenario file (JSON, read again for every request) maps "<METHOD>
<path>" (the path without its query) to an answer:
  {"status": 200, "reason": "OK", "headers": {"Content-Type": "..."},
   "body_file": "path" | "body": "text", "delay": seconds, "close": true}
"close" ends the connection without any answer. In header values and in
"body", "{query:NAME}" becomes the request's query parameter NAME
(decoded; empty when absent), so a portal page can redirect with the
state it was given:
  "GET /portal/auth/download_first": {"status": 302, "headers":
    {"Location": "scheme://install?state={query:state}&server=T"}}
A request without an entry gets 404. An entry may be a list of answers: the n-th request for
its key (counted from 0 until the scenario file is written again)
gets answer n, the last answering every later request. Every answer
carries Content-Length and the connection is closed after it when the
request asked for "Connection: close".

Each request appends one JSON object (one line) to the log: "method",
"path", "headers" (a list of [name, value] in the order received), "body"
(text, bytes as Latin-1), "client" (the client certificate's subject as
"CN=...", or null), "tls" (true for the HTTPS port).
"""

import argparse
import asyncio
import json
import os
import re
import ssl
import sys
import urllib.parse


def fill_query(text, path):
    """text with every "{query:NAME}" replaced by the query value NAME of path."""
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query, keep_blank_values=True)
    return re.sub(r"\{query:([^}]*)\}", lambda m: query.get(m.group(1), [""])[0], text)


def subject_of(writer):
    sslobj = writer.get_extra_info("ssl_object")
    if sslobj is None:
        return None
    cert = sslobj.getpeercert()
    if not cert:
        return None
    parts = []
    for rdn in cert.get("subject", ()):
        for key, value in rdn:
            parts.append("%s=%s" % ({"commonName": "CN", "organizationName": "O"}.get(key, key),
                                    value))
    return ",".join(parts)


class Cloud:
    def __init__(self, scenario, log):
        self.scenario = scenario
        self.log = log
        self.scenario_version = None
        self.counts = {}

    def answer_for(self, method, path):
        try:
            with open(self.scenario) as f:
                st = os.fstat(f.fileno())
                text = f.read()
            table = json.loads(text)
            version = (st.st_ino, st.st_mtime_ns, text)
        except (OSError, ValueError):
            version, table = None, {}
        if version != self.scenario_version:
            self.scenario_version = version
            self.counts = {}
        key = "%s %s" % (method, path.split("?", 1)[0])
        ans = table.get(key)
        if isinstance(ans, list):
            n = self.counts.get(key, 0)
            self.counts[key] = n + 1
            ans = ans[min(n, len(ans) - 1)] if ans else None
        return ans

    def record(self, entry):
        with open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    async def serve(self, reader, writer, tls):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    return
                parts = line.decode("latin-1").rstrip("\r\n").split(" ")
                if len(parts) != 3:
                    return
                method, path, _ = parts
                headers = []
                while True:
                    h = await reader.readline()
                    if not h or h in (b"\r\n", b"\n"):
                        break
                    name, _, value = h.decode("latin-1").rstrip("\r\n").partition(":")
                    headers.append([name.strip(), value.strip()])
                lower = {n.lower(): v for n, v in headers}
                length = int(lower.get("content-length", "0") or 0)
                body = await reader.readexactly(length) if length else b""
                self.record({"method": method, "path": path, "headers": headers,
                             "body": body.decode("latin-1"), "client": subject_of(writer),
                             "tls": tls})
                ans = self.answer_for(method, path)
                if ans and ans.get("delay"):
                    await asyncio.sleep(float(ans["delay"]))
                if ans and ans.get("close"):
                    return
                if ans is None:
                    ans = {"status": 404, "body": "not found"}
                if "body_file" in ans:
                    with open(ans["body_file"], "rb") as f:
                        data = f.read()
                else:
                    data = fill_query(ans.get("body", ""), path).encode("latin-1")
                status = int(ans.get("status", 200))
                out = ["HTTP/1.1 %d %s" % (status, ans.get("reason", "Status"))]
                for n, v in ans.get("headers", {}).items():
                    out.append("%s: %s" % (n, fill_query(v, path)))
                no_body = status in (204, 304) or 100 <= status < 200
                if not no_body:
                    out.append("Content-Length: %d" % len(data))
                closing = lower.get("connection", "").lower() == "close"
                if closing:
                    out.append("Connection: close")
                writer.write(("\r\n".join(out) + "\r\n\r\n").encode("latin-1"))
                if not no_body and method != "HEAD":
                    writer.write(data)
                await writer.drain()
                if closing:
                    return
        except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
            return
        finally:
            try:
                writer.close()
            except Exception:
                pass


async def main(args):
    cloud = Cloud(args.scenario, args.log)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        if args.client_ca:
            ctx.load_verify_locations(args.client_ca)
            ctx.verify_mode = ssl.CERT_OPTIONAL
        tls_server = await asyncio.start_server(
            lambda r, w: cloud.serve(r, w, True), "127.0.0.1", 0, ssl=ctx)
        print("PORT %d" % tls_server.sockets[0].getsockname()[1], flush=True)
    plain = await asyncio.start_server(lambda r, w: cloud.serve(r, w, False), "127.0.0.1", 0)
    print("PLAIN %d" % plain.sockets[0].getsockname()[1], flush=True)
    print("READY", flush=True)
    # Ends when the test closes our standard input.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--client-ca")
    asyncio.run(main(p.parse_args()))
