"""A listener: TLS with its certificate reloaded when the files change, and
answers sent before the client asks."""

import os
import select
import socket
import socketserver
import ssl
import sys
import threading

from .handler import Handler
from .proxy import ProxyHandler
from .shared import STOP, _pattern


class Listener(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    block_on_close = False

    def __init__(self, name, scheme, port, cert, key, app, unasked=None):
        self.name = name
        self.scheme = scheme
        self.unasked = unasked
        self.tunnel = None  # a proxy's CONNECT to 443 reaches this listener
        self.auth = None  # a proxy's Basic credentials, USER:PASSWORD
        self.connect_answer = None  # a proxy's answer to CONNECT: "endless"
        self.cert = cert
        self.key = key
        self.app = app
        self.tls_lock = threading.Lock()
        self.tls_stamp = None
        self.tls_context = None
        self.connections = {}  # connection -> the context it was made with
        super().__init__(("127.0.0.1", port), ProxyHandler if scheme == "proxy" else Handler)

    def _context(self):
        # Reload the certificate when its files change, so a test can make the
        # server present another certificate on the same port. While the pair
        # is half written the previous certificate stays in use.
        with self.tls_lock:
            stamp = tuple(os.stat(p).st_mtime_ns for p in (self.cert, self.key))
            if stamp != self.tls_stamp:
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                try:
                    try:
                        ctx.load_cert_chain(self.cert, self.key)
                    except ssl.SSLError:
                        # A weak certificate (small key, SHA-1) that the
                        # client is to refuse: served at the lowest level.
                        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
                        ctx.load_cert_chain(self.cert, self.key)
                except (ssl.SSLError, OSError):
                    if self.tls_context is None:
                        raise
                    return self.tls_context
                self.tls_context = ctx
                self.tls_stamp = stamp
                # Connections made with the previous certificate end, idle
                # ones a client keeps included: what comes next meets the new one.
                for conn in list(self.connections):
                    try:
                        socket.socket.shutdown(conn, socket.SHUT_RDWR)
                    except OSError:
                        pass
            return self.tls_context

    def stale(self, conn):
        """True when conn was made with a certificate no longer served."""
        try:
            current = self._context()
        except (ssl.SSLError, OSError):
            return False
        with self.tls_lock:
            return self.connections.get(conn) is not current

    def watch_certificate(self):
        while not STOP.wait(0.05):
            try:
                self._context()
            except (ssl.SSLError, OSError):
                pass

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread: a client that
        # keeps a certificate question open must not hold up other clients.
        if self.scheme != "https":
            self.RequestHandlerClass(request, client_address, self)
            return
        ctx = self._context()
        if self.unasked:
            self._answer_unasked(request, ctx)
            return
        conn = ctx.wrap_socket(request, server_side=True)
        with self.tls_lock:
            self.connections[conn] = ctx
            stale = ctx is not self.tls_context
        try:
            if not stale:
                self.RequestHandlerClass(conn, client_address, self)
        finally:
            with self.tls_lock:
                self.connections.pop(conn, None)
            conn.close()

    def _answer_unasked(self, request, ctx):
        """Answers before any request: the route of path "/unasked" right
        after the handshake ("after"), the same in the handshake's last
        flight under TLS 1.2 ("flight"), or a redirection whose body never
        ends ("endless"). Holds the connection until the client closes it;
        the sent log's `sent` counts the bytes written."""
        _, route = self.app.routes.match(self.name, "GET", "/unasked", "")
        route = route or {}
        sent = 0
        try:
            if self.unasked == "flight":
                flight = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                flight.maximum_version = ssl.TLSVersion.TLSv1_2
                flight.load_cert_chain(self.cert, self.key)
                incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
                tls = flight.wrap_bio(incoming, outgoing, server_side=True)
                while True:
                    try:
                        tls.do_handshake()
                        break
                    except ssl.SSLWantReadError:
                        request.sendall(outgoing.read())
                        data = request.recv(65536)
                        if not data:
                            return
                        incoming.write(data)
                # The server's Finished and the answer leave in one write.
                tls.write(_unasked_answer(route))
                request.sendall(outgoing.read())
                sent = len(_unasked_answer(route))
                conn = request
            else:
                conn = ctx.wrap_socket(request, server_side=True)
                if self.unasked == "endless":
                    conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /unasked\r\n"
                                 b"Content-Length: 1099511627776\r\n\r\n")
                    piece = _pattern(65536)
                    while not STOP.is_set():
                        conn.sendall(piece)
                        sent += len(piece)
                else:
                    conn.sendall(_unasked_answer(route))
                    sent = len(_unasked_answer(route))
            while not STOP.is_set():
                readable, _, _ = select.select([request], [], [], 0.05)
                if readable and not socket.socket.recv(request, 65536):
                    break
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            self.app.sent.write({"path": "/unasked", "query": "", "sent": sent})
            request.close()

    def handle_error(self, request, client_address):
        err = sys.exc_info()[1]
        if isinstance(err, (ssl.SSLError, OSError)):
            return
        super().handle_error(request, client_address)


def _unasked_answer(route):
    body = route.get("body", "").encode("utf-8")
    head = "HTTP/1.1 %d OK\r\n" % int(route.get("status", 200))
    for name, value in route.get("headers", {}).items():
        head += "%s: %s\r\n" % (name, value)
    head += "Content-Length: %d\r\n\r\n" % len(body)
    return head.encode("latin-1") + body
