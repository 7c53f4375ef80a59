"""A small RGBA PNG writer (standard library only) for the generated pictures and icons."""
import struct
import zlib


def png_bytes(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def balance_mark(size, ink=(30, 94, 160), paper=None):
    """The product's mark: a ring with a balance beam, anti-aliased by 4x4 supersampling."""
    def pixel(x, y):
        hits = 0
        for sy in range(4):
            for sx in range(4):
                u = (x + (sx + 0.5) / 4) / size * 2 - 1
                v = (y + (sy + 0.5) / 4) / size * 2 - 1
                r = (u * u + v * v) ** 0.5
                ring = 0.78 <= r <= 0.94
                beam = abs(v + 0.12) <= 0.07 and abs(u) <= 0.55
                post = abs(u) <= 0.06 and -0.12 <= v <= 0.5
                base = abs(v - 0.5) <= 0.06 and abs(u) <= 0.3
                pans = any(abs(u - c) <= 0.16 and 0.0 <= v + 0.05 - abs(u - c) * 0.2 <= 0.12 for c in (-0.45, 0.45))
                hits += ring or beam or post or base or pans
        alpha = hits * 255 // 16
        if paper is None:
            return (*ink, alpha)
        t = alpha / 255
        return tuple(round(ink[i] * t + paper[i] * (1 - t)) for i in range(3)) + (255,)
    return png_bytes(size, size, pixel)
