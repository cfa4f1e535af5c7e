#!/usr/bin/env python3
"""Draws the systray's state icons: 64x64 RGBA PNG files, a dark drawing
("-b", for light panels) and a pale one ("-w", for dark panels) of each.
  make_systray_icons.py <output folder>"""
import math
import struct
import sys
import zlib

SIZE = 64
SAMPLES = 4  # per axis, for smooth edges

INK = {'b': (32, 32, 32), 'w': (240, 240, 240)}
GREEN, AMBER, RED, GREY = (46, 160, 67), (235, 150, 20), (210, 45, 45), (140, 140, 140)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
        return hit
    return inside


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def render(layers):
    """layers: (shape, (r, g, b)) painted in order; returns RGBA rows."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SAMPLES * SAMPLES
            row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def battery(ink, level):
    """A battery lying down, its five cells filled up to level (0 to 5)."""
    body = minus(rect(4, 16, 54, 48), rect(9, 21, 49, 43))
    layers = [(body, ink), (rect(54, 26, 60, 38), ink)]
    colour = RED if level <= 1 else AMBER if level <= 2 else GREEN
    for cell in range(level):
        x0 = 12 + cell * 7.4
        layers.append((rect(x0, 24, x0 + 5.6, 40), colour))
    if level == 0:
        layers.append((segment(20, 40, 38, 24, 4), RED))
    return layers


def plug(ink):
    """Mains present: a plug with its cord, a green lightning mark on it."""
    return [(rect(20, 8, 25, 22), ink), (rect(39, 8, 44, 22), ink),
            (polygon([(12, 20), (52, 20), (52, 34), (40, 46), (24, 46), (12, 34)]), ink),
            (rect(29, 46, 35, 58), ink),
            (polygon([(35, 23), (25, 35), (31, 35), (28, 44), (39, 31), (33, 31)]), GREEN)]


def alert(ink):
    """A warning triangle with an exclamation mark."""
    return [(polygon([(32, 4), (61, 56), (3, 56)]), AMBER),
            (minus(polygon([(32, 4), (61, 56), (3, 56)]), polygon([(32, 11), (55, 52), (9, 52)])), ink),
            (rect(29, 20, 35, 40), ink), (circle(32, 47, 3.5), ink)]


def unknown(ink):
    """State not known: a ring with three dots."""
    return [(ring(32, 32, 27, 5), ink), (circle(19, 32, 4.5), GREY), (circle(32, 32, 4.5), GREY),
            (circle(45, 32, 4.5), GREY)]


def unreachable(ink):
    """No answer: a plug crossed out."""
    return plug(ink)[:4] + [(segment(8, 58, 56, 6, 6), RED)]


def icons():
    for variant, ink in INK.items():
        yield 'alarm_alert', variant, alert(ink)
        yield 'alarm_unknown', variant, unknown(ink)
        yield 'alarm_unreachable', variant, unreachable(ink)
        yield 'status_acpresent', variant, plug(ink)
        for percent in range(0, 101, 20):
            yield 'status_onbat-%03d' % percent, variant, battery(ink, percent // 20)


def main():
    folder = sys.argv[1]
    for name, variant, layers in icons():
        with open('%s/%s-%s.png' % (folder, name, variant), 'wb') as out:
            out.write(png(render(layers)))


if __name__ == '__main__':
    main()
