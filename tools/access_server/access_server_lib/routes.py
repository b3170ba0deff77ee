"""The route script and how a request finds its route."""

import json
import os
import re
import sys
import threading


class RouteBook:
    """The route script, read again whenever its file changes."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.routes = []
        self.used = {}

    def _load(self):
        if not self.path:
            return
        try:
            st = os.stat(self.path)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except FileNotFoundError:
            stamp = None
        if stamp == self.stamp:
            return
        routes = []
        if stamp is not None:
            with open(self.path, "r", encoding="utf-8") as f:
                text = f.read()
            doc = json.loads(text) if text.strip() else []
            routes = doc.get("routes", []) if isinstance(doc, dict) else doc
        self.stamp = stamp
        self.routes = routes
        self.used = {}

    def match(self, listener, method, path, query):
        with self.lock:
            try:
                self._load()
            except (OSError, ValueError) as e:
                sys.stderr.write("access_server: bad route script: %s\n" % e)
                return None, None
            for index, route in enumerate(self.routes):
                if not _route_matches(route, listener, method, path, query):
                    continue
                times = route.get("times")
                if times is not None and self.used.get(index, 0) >= times:
                    continue
                self.used[index] = self.used.get(index, 0) + 1
                return index, route
        return None, None


def _route_matches(route, listener, method, path, query):
    if "listener" in route and route["listener"] != listener:
        return False
    if "method" in route and route["method"].upper() != method:
        return False
    if "path" in route and route["path"] != path:
        return False
    if "path_prefix" in route and not path.startswith(route["path_prefix"]):
        return False
    if "path_regex" in route and not re.fullmatch(route["path_regex"], path):
        return False
    if "query" in route and route["query"] != query:
        return False
    return True
