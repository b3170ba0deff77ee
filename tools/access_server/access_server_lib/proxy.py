"""The proxy scheme: an HTTP proxy as companies run them."""

import base64
import select
import socket
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

from .shared import STOP


class ProxyHandler(BaseHTTPRequestHandler):
    """An HTTP proxy as companies run them: requests in absolute form are
    forwarded, CONNECT is allowed to port 443 only. Every host is 127.0.0.1;
    a tunnel to port 443 reaches the listener named by the proxy's `tunnel`
    option. Each request is logged as the others are, its target as sent.
    With `auth=USER:PASSWORD` a request without those Basic credentials gets
    407; with `connect=endless` CONNECT is answered "200" and header lines
    without end, until the client closes (the sent log's `sent` counts them)."""

    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def _log(self):
        self.server.app.log.write({"time": time.time(), "listener": self.server.name, "scheme": "proxy",
                                   "method": self.command, "target": self.path, "path": "", "query": "",
                                   "headers": dict(self.headers.items())})

    def _refuse(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _relay(self, upstream):
        peers = [self.connection, upstream]
        try:
            while not STOP.is_set():
                readable, _, _ = select.select(peers, [], [], 0.05)
                for conn in readable:
                    data = conn.recv(65536)
                    if not data:
                        return
                    (upstream if conn is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()
            self.close_connection = True

    def _authorized(self):
        if not self.server.auth:
            return True
        wanted = "Basic " + base64.b64encode(self.server.auth.encode("latin-1")).decode("ascii")
        if self.headers.get("Proxy-Authorization", "") == wanted:
            return True
        body = b"<html><body>Proxy credentials needed</body></html>"
        self.send_response(407, "Proxy Authentication Required")
        self.send_header("Proxy-Authenticate", 'Basic realm="stand-in proxy"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return False

    def _endless_answer(self):
        self.close_connection = True
        sent = 0
        try:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n")
            piece = b"X-Endless: x\r\n" * 4096
            while not STOP.is_set():
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
        except OSError:
            pass
        finally:
            self.server.app.sent.write({"path": "CONNECT " + self.path, "query": "", "sent": sent})

    def do_CONNECT(self):
        self._log()
        if not self._authorized():
            return
        if self.server.connect_answer == "endless":
            self._endless_answer()
            return
        port = self.path.rpartition(":")[2]
        target = self.server.app.ports.get(self.server.tunnel)
        if port != "443" or target is None:
            self._refuse(403)
            return
        upstream = socket.create_connection(("127.0.0.1", target))
        self.send_response(200, "Connection established")
        self.end_headers()
        self._relay(upstream)

    def do_GET(self):
        self._log()
        if not self._authorized():
            return
        split = urllib.parse.urlsplit(self.path)
        if split.scheme != "http":
            self._refuse(400)
            return
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        head = "%s %s HTTP/1.1\r\n" % (self.command, urllib.parse.urlunsplit(("", "", split.path or "/",
                                                                                split.query, "")))
        for name, value in self.headers.items():
            if not name.lower().startswith("proxy-") and name.lower() != "connection":
                head += "%s: %s\r\n" % (name, value)
        head += "Connection: close\r\n\r\n"
        upstream = socket.create_connection(("127.0.0.1", split.port or 80))
        upstream.sendall(head.encode("latin-1") + body)
        self._relay(upstream)

    do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = do_GET
