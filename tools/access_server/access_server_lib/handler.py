"""Requests answered from the route script."""

import base64
import gzip
import json
import re
import select
import socket
import ssl
import struct
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

from .shared import STOP, _pattern, _pattern_at


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AccessServerStandIn/1.0"
    # Headers and body go out in separate writes: with Nagle's algorithm the
    # body could wait for the client's delayed ACK, a stall no real server has.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self._serve()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = do_GET

    # --- request ---------------------------------------------------------
    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self):
        server = self.server
        if server.scheme == "https" and server.stale(self.connection):
            # A request on a connection kept from before the certificate
            # changed: closed unanswered, the client sends it again on a new one.
            self.close_connection = True
            return
        app = server.app
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path, split.query
        body = self._read_body()
        index, route = app.routes.match(server.name, self.command, path, query)
        headers = {}
        for name, value in self.headers.items():
            headers[name] = headers[name] + ", " + value if name in headers else value
        record = {
            "time": time.time(),
            "listener": server.name,
            "scheme": server.scheme,
            "method": self.command,
            "target": self.path,
            "path": path,
            "query": query,
            "headers": headers,
            "header_list": [[n, v] for n, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "body_length": len(body),
            "route": index,
            "client_port": self.client_address[1],
        }
        app.log.write(dict(record))
        if route is None:
            route = {"status": 404, "headers": {"Content-Type": "text/plain"}, "body": "no route\n"}
        self.body_sent = 0
        try:
            self._respond(route, record)
        except (ConnectionError, BrokenPipeError, ssl.SSLError, socket.timeout):
            self.close_connection = True
        # How much of the body left before the answer ended or the client went.
        app.sent.write({"path": path, "query": query, "sent": self.body_sent})

    # --- response --------------------------------------------------------
    def _expand(self, text):
        app = self.server.app

        def port(m):
            name = m.group(1) or self.server.name
            return str(app.ports.get(name, 0))

        return re.sub(r"\{port(?::([A-Za-z0-9_-]+))?\}", port, text)

    def _wait(self, seconds):
        """Sleeps, but returns early when the server stops or the peer hangs up."""
        end = time.monotonic() + seconds
        while not STOP.is_set():
            left = end - time.monotonic()
            if left <= 0:
                return True
            try:
                readable, _, _ = select.select([self.connection], [], [], min(left, 0.05))
                if readable and not socket.socket.recv(self.connection, 1, socket.MSG_PEEK):
                    return False
            except (OSError, ValueError):
                return False
        return False

    def _body(self, route, record):
        if route.get("echo"):
            return json.dumps(record, ensure_ascii=False, sort_keys=True).encode("utf-8")
        if "body_base64" in route:
            return base64.b64decode(route["body_base64"])
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                return f.read()
        if "body_size" in route:
            return None  # generated while sending
        return self._expand(route.get("body", "")).encode("utf-8")

    def _respond(self, route, record):
        if route.get("delay_ms"):
            if not self._wait(route["delay_ms"] / 1000.0):
                self.close_connection = True
                return
        if route.get("drop"):
            self.close_connection = True
            return
        if route.get("silence"):
            # Never answer; hold the connection until the client gives up.
            self._wait(float("inf"))
            self.close_connection = True
            return

        if route.get("endless_header"):
            self._endless_header(route["endless_header"])
            return
        if route.get("reset"):
            # An abortive close: the client sees a reset, not an end.
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        if "raw" in route:
            # Heads no well-behaved server writes: the bytes as given, then the close.
            self.close_connection = True
            self.wfile.write(self._expand(route["raw"]).encode("latin-1"))
            self.wfile.flush()
            return

        status = int(route.get("status", 302 if "redirect" in route else 200))
        body = self._body(route, record)
        size = len(body) if body is not None else int(route["body_size"])
        if route.get("gzip"):
            if body is None:
                body = _pattern(size)
            body = gzip.compress(body)
            size = len(body)
        elif route.get("gzip_invalid"):
            body = b"this is not gzip data" if body is None or not body else body
            size = len(body)

        headers = route.get("headers", {})
        pairs = list(headers.items()) if isinstance(headers, dict) else [tuple(p) for p in headers]
        pairs = [(n, self._expand(str(v))) for n, v in pairs]
        if "redirect" in route:
            pairs.append(("Location", self._expand(route["redirect"])))
        if route.get("gzip") or route.get("gzip_invalid"):
            pairs.append(("Content-Encoding", "gzip"))
        chunked = bool(route.get("chunked"))
        close = bool(route.get("close")) or bool(route.get("no_content_length"))
        if chunked:
            pairs.append(("Transfer-Encoding", "chunked"))
        elif not route.get("no_content_length"):
            length = route.get("content_length", size)
            pairs.append(("Content-Length", str(length)))
        if close:
            pairs.append(("Connection", "close"))

        self.send_response(status, route.get("reason"))
        for name, value in pairs:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            self.close_connection = close
            return

        limit = size
        if "cut_after" in route:
            limit = min(size, int(route["cut_after"]))
        trickle = route.get("trickle")
        piece = int(trickle.get("bytes", 1)) if trickle else 65536
        interval = trickle.get("interval_ms", 100) / 1000.0 if trickle else 0
        sent = 0
        while sent < limit:
            n = min(piece, limit - sent)
            data = body[sent:sent + n] if body is not None else _pattern_at(sent, n)
            if chunked:
                self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
            else:
                self.wfile.write(data)
            self.wfile.flush()
            sent += n
            self.body_sent = sent
            if trickle and sent < limit and not self._wait(interval):
                self.close_connection = True
                return
        if "cut_after" in route and limit < size:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if chunked:
            # A trickled body's last chunk comes in pieces too.
            last = b"0\r\n\r\n"
            step = piece if trickle else len(last)
            for at in range(0, len(last), step):
                if at and not self._wait(interval):
                    self.close_connection = True
                    return
                self.wfile.write(last[at:at + step])
                self.wfile.flush()
        self.close_connection = close

    def _endless_header(self, kind):
        """A status line, then one header line that never ends ("line") or
        header lines without end ("lines"), until the client closes."""
        self.close_connection = True
        self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        if kind == "line":
            self.wfile.write(b"X-Endless: ")
            piece = b"x" * 65536
        else:
            piece = b"X-Endless: x\r\n" * 4096
        while not STOP.is_set():
            self.wfile.write(piece)
            self.wfile.flush()
            self.body_sent += len(piece)
