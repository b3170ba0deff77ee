"""What every part shares: the stop flag and the generated body's pattern."""

import threading

STOP = threading.Event()
PATTERN = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\n"

_BLOCK = PATTERN * (65536 // len(PATTERN) + 2)


def _pattern_at(offset, n):
    out = bytearray()
    while n > 0:
        start = offset % len(PATTERN)
        take = min(n, 65536)
        out += _BLOCK[start:start + take]
        offset += take
        n -= take
    return bytes(out)


def _pattern(n):
    return _pattern_at(0, n)
