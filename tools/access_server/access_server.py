#!/usr/bin/env python3
"""Stand-in for the access server, used by the tests.

Serves HTTP and HTTPS on 127.0.0.1 from a route script (JSON) that the test
may rewrite at any time, and writes every request it receives as one JSON
line to a request log. See README.md beside this file for the formats.
"""

import argparse
import json
import os
import signal
import sys
import threading

from access_server_lib.listener import Listener
from access_server_lib.request_log import RequestLog
from access_server_lib.routes import RouteBook
from access_server_lib.shared import STOP


class App:
    def __init__(self, routes, log, sent=None):
        self.routes = routes
        self.log = log
        self.sent = sent or RequestLog(None)
        self.ports = {}


def parse_listener(text):
    # name=scheme[,port=N][,cert=FILE,key=FILE][,unasked=after|flight|endless][,tunnel=NAME]
    # [,auth=USER:PASSWORD][,connect=endless]
    name, _, rest = text.partition("=")
    fields = rest.split(",")
    scheme = fields[0] or "http"
    opts = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
    if scheme not in ("http", "https", "proxy"):
        raise SystemExit("access_server: unknown scheme in --listen %s" % text)
    if scheme == "https" and not ("cert" in opts and "key" in opts):
        raise SystemExit("access_server: https listener %s needs cert= and key=" % name)
    if opts.get("unasked") not in (None, "after", "flight", "endless") or (opts.get("unasked") and scheme != "https"):
        raise SystemExit("access_server: bad unasked= in --listen %s" % text)
    if opts.get("connect") not in (None, "endless") or ((opts.get("auth") or opts.get("connect")) and scheme != "proxy"):
        raise SystemExit("access_server: bad auth= or connect= in --listen %s" % text)
    return (name, scheme, int(opts.get("port", "0")), opts.get("cert"), opts.get("key"), opts.get("unasked"),
            opts.get("tunnel"), opts.get("auth"), opts.get("connect"))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--listen", action="append", default=[],
                    help="name=http|https[,port=N][,cert=PEM,key=PEM]; repeatable")
    ap.add_argument("--routes", help="route script (JSON), read again when it changes")
    ap.add_argument("--log", help="request log, one JSON object per line")
    ap.add_argument("--sent-log", help="one JSON line per answer: the body bytes it sent")
    ap.add_argument("--port-file", help="written with {name: port} once every listener is up")
    ap.add_argument("--watch-stdin", action="store_true",
                    help="stop when standard input closes (the test that started us is gone)")
    args = ap.parse_args()
    if not args.listen:
        args.listen = ["http=http"]

    app = App(RouteBook(args.routes), RequestLog(args.log), RequestLog(args.sent_log))
    servers = []
    for text in args.listen:
        name, scheme, port, cert, key, unasked, tunnel, auth, connect = parse_listener(text)
        srv = Listener(name, scheme, port, cert, key, app, unasked)
        srv.tunnel = tunnel
        srv.auth = auth
        srv.connect_answer = connect
        if scheme == "https":
            srv._context()  # fail now on bad certificate files
        app.ports[name] = srv.server_address[1]
        servers.append(srv)

    for srv in servers:
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        if srv.scheme == "https":
            threading.Thread(target=srv.watch_certificate, daemon=True).start()

    # Every thread of its own is running before the ports are told: whoever
    # counts its threads from then on counts only the connections'.
    signal.signal(signal.SIGTERM, lambda *_: STOP.set())
    signal.signal(signal.SIGINT, lambda *_: STOP.set())
    if args.watch_stdin:
        def watch():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            STOP.set()
        threading.Thread(target=watch, daemon=True).start()

    ports = json.dumps(app.ports, sort_keys=True)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(ports + "\n")
        os.replace(tmp, args.port_file)
    sys.stdout.write(ports + "\n")
    sys.stdout.flush()

    while not STOP.wait(0.05):
        pass
    # Every log line is already on disk; connections still held open
    # (silent routes) need no goodbye.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
