"""The request log and the sent log: one JSON line per record."""

import json
import threading


class RequestLog:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.seq = 0

    def write(self, record):
        with self.lock:
            self.seq += 1
            record["seq"] = self.seq
            if not self.path:
                return
            line = json.dumps(record, ensure_ascii=False, sort_keys=True) + "\n"
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()
