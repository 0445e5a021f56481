#!/usr/bin/env python3
# Draws the application's interface pictures into app/resources/images: small geometric
# glyphs on plain shapes, written as PNG (with their "@2x" twins) and SVG, standard library
# only. Run it again after changing a glyph; the files are committed.

import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources", "images")
SS = 4  # supersampling per axis


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


class Canvas:
    """Shapes in a unit square (0..1 on both axes), rasterised with supersampling."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        self.shapes = []

    def add(self, inside, colour):
        self.shapes.append((inside, colour))

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 + 1e-9
        self.add(inside, colour)

    def circle(self, cx, cy, r, colour, ring=0.0):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            return d <= r and (ring == 0.0 or d >= r - ring)
        self.add(inside, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1e-9
        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
        self.add(inside, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        self.add(inside, colour)

    def render(self):
        pixels = []
        for py in range(self.h):
            for px in range(self.w):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SS):
                    for sx in range(SS):
                        x = (px + (sx + 0.5) / SS) / self.w
                        y = (py + (sy + 0.5) / SS) / self.h
                        colour = None
                        for inside, c in self.shapes:
                            if inside(x, y):
                                colour = c
                        if colour:
                            a = colour[3] / 255.0
                            for k in range(3):
                                acc[k] += colour[k] * a
                            acc[3] += a
                n = SS * SS
                alpha = acc[3] / n
                if alpha > 0:
                    rgb = [int(round(acc[k] / acc[3])) for k in range(3)]
                else:
                    rgb = [0, 0, 0]
                pixels.append(bytes(rgb + [int(round(alpha * 255))]))
        return pixels


def rgb(text, alpha=255):
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


GREY, DARK, WHITE = rgb("6e6e6e"), rgb("3c3c3c"), rgb("ffffff")
GREEN, RED, AMBER, BLUE = rgb("2e9b57"), rgb("d23c3c"), rgb("e0a020"), rgb("2f78c4")


def glyph(name):
    """Shapes of one picture, as a function that fills a canvas."""
    def arrows(direction, bar):
        def draw(c):
            pts = [(0.3, 0.2), (0.3, 0.8), (0.75, 0.5)] if direction > 0 else [(0.7, 0.2), (0.7, 0.8), (0.25, 0.5)]
            c.polygon(pts, DARK)
            if bar:
                x = 0.8 if direction > 0 else 0.2
                c.line(x, 0.2, x, 0.8, 0.1, DARK)
        return draw

    def badge(colour, mark):
        def draw(c):
            c.circle(0.5, 0.5, 0.46, colour)
            mark(c)
        return draw

    def tick(c):
        c.line(0.28, 0.52, 0.44, 0.68, 0.12, WHITE)
        c.line(0.44, 0.68, 0.74, 0.34, 0.12, WHITE)

    def cross(c):
        c.line(0.32, 0.32, 0.68, 0.68, 0.12, WHITE)
        c.line(0.68, 0.32, 0.32, 0.68, 0.12, WHITE)

    def bang(c):
        c.line(0.5, 0.26, 0.5, 0.58, 0.12, WHITE)
        c.circle(0.5, 0.74, 0.07, WHITE)

    def plus(colour):
        def draw(c):
            c.line(0.5, 0.18, 0.5, 0.82, 0.16, colour)
            c.line(0.18, 0.5, 0.82, 0.5, 0.16, colour)
        return draw

    def disk(colour, overlay=None):
        def draw(c):
            c.rect(0.12, 0.2, 0.88, 0.8, colour, 0.08)
            c.rect(0.2, 0.3, 0.8, 0.45, WHITE, 0.03)
            if overlay:
                overlay(c)
        return draw

    def state(base, colour):
        def mark(c):
            c.circle(0.74, 0.74, 0.22, colour)
        return disk(base, mark)

    def folder(colour):
        def draw(c):
            c.rect(0.1, 0.22, 0.45, 0.35, colour, 0.04)
            c.rect(0.1, 0.3, 0.9, 0.8, colour, 0.05)
        return draw

    def page(colour):
        def draw(c):
            c.polygon([(0.22, 0.1), (0.62, 0.1), (0.8, 0.28), (0.8, 0.9), (0.22, 0.9)], colour)
            c.line(0.32, 0.45, 0.7, 0.45, 0.06, WHITE)
            c.line(0.32, 0.6, 0.7, 0.6, 0.06, WHITE)
            c.line(0.32, 0.75, 0.6, 0.75, 0.06, WHITE)
        return draw

    def gear(c):
        for k in range(8):
            a = k * math.pi / 4
            c.line(0.5, 0.5, 0.5 + 0.4 * math.cos(a), 0.5 + 0.4 * math.sin(a), 0.16, GREY)
        c.circle(0.5, 0.5, 0.3, GREY)
        c.circle(0.5, 0.5, 0.12, (0, 0, 0, 0))

    def bucket(c):
        c.polygon([(0.14, 0.28), (0.86, 0.28), (0.74, 0.9), (0.26, 0.9)], BLUE)
        c.rect(0.1, 0.16, 0.9, 0.3, rgb("5a9ad8"), 0.06)

    def history(colour):
        def draw(c):
            c.circle(0.5, 0.5, 0.42, colour, 0.12)
            c.line(0.5, 0.5, 0.5, 0.26, 0.1, colour)
            c.line(0.5, 0.5, 0.68, 0.6, 0.1, colour)
        return draw

    def trash(c):
        c.rect(0.22, 0.3, 0.78, 0.9, GREY, 0.06)
        c.rect(0.14, 0.18, 0.86, 0.28, GREY, 0.03)
        c.rect(0.4, 0.1, 0.6, 0.2, GREY, 0.02)

    def down(colour):
        def draw(c):
            c.polygon([(0.1, 0.25), (0.9, 0.25), (0.5, 0.8)], colour)
        return draw

    def smile(c):
        c.circle(0.5, 0.5, 0.44, AMBER)
        c.circle(0.36, 0.4, 0.06, DARK)
        c.circle(0.64, 0.4, 0.06, DARK)
        c.line(0.32, 0.62, 0.5, 0.72, 0.07, DARK)
        c.line(0.5, 0.72, 0.68, 0.62, 0.07, DARK)

    def grid(c):
        for gx in (0.15, 0.55):
            for gy in (0.15, 0.55):
                c.rect(gx, gy, gx + 0.3, gy + 0.3, GREY, 0.04)

    def rows(c):
        for gy in (0.2, 0.45, 0.7):
            c.rect(0.12, gy, 0.88, gy + 0.14, GREY, 0.03)

    def copy(c):
        c.rect(0.12, 0.12, 0.6, 0.66, GREY, 0.05)
        c.rect(0.36, 0.34, 0.88, 0.88, DARK, 0.05)

    def transfer(direction):
        def draw(c):
            if direction > 0:
                c.line(0.12, 0.5, 0.66, 0.5, 0.14, DARK)
                c.polygon([(0.6, 0.25), (0.92, 0.5), (0.6, 0.75)], DARK)
            else:
                c.line(0.34, 0.5, 0.88, 0.5, 0.14, DARK)
                c.polygon([(0.4, 0.25), (0.08, 0.5), (0.4, 0.75)], DARK)
        return draw

    def new_folder(c):
        folder(rgb("8aa9c8"))(c)
        c.line(0.5, 0.4, 0.5, 0.72, 0.1, WHITE)
        c.line(0.34, 0.56, 0.66, 0.56, 0.1, WHITE)

    def properties(c):
        c.circle(0.5, 0.5, 0.44, GREY)
        c.circle(0.5, 0.28, 0.07, WHITE)
        c.line(0.5, 0.44, 0.5, 0.76, 0.12, WHITE)

    def eject(c):
        c.polygon([(0.15, 0.6), (0.85, 0.6), (0.5, 0.18)], GREY)
        c.rect(0.15, 0.7, 0.85, 0.84, GREY, 0.02)

    def logo(colour):
        def draw(c):
            c.rect(0.04, 0.04, 0.96, 0.96, colour, 0.18)
            c.circle(0.5, 0.5, 0.22, WHITE)
        return draw

    table = {
        "to_first": arrows(-1, True), "to_previous": arrows(-1, False), "to_next": arrows(1, False),
        "to_last": arrows(1, True), "historyByPlan": history(BLUE), "historyByFile": history(GREY),
        "add-button": plus(GREY), "settings": gear, "add": plus(GREEN), "remove": lambda c: c.line(0.18, 0.5, 0.82, 0.5, 0.16, RED),
        "down_arrow": down(DARK), "cancel_button": badge(GREY, cross), "bucket": bucket,
        "backup": disk(BLUE), "backup-failed": state(BLUE, RED), "backup-run": state(BLUE, AMBER),
        "backup-warning": state(BLUE, rgb("f0c030")), "backup-ok": state(BLUE, GREEN),
        "restore": disk(GREEN), "restore-failed": state(GREEN, RED), "restore-run": state(GREEN, AMBER),
        "restore-warning": state(GREEN, rgb("f0c030")), "restore-ok": state(GREEN, BLUE),
        "garbage": trash, "action-success": badge(GREEN, tick), "action-warning": badge(AMBER, bang),
        "action-failed": badge(RED, cross), "ok": badge(GREEN, tick), "back": arrows(-1, False),
        "next": arrows(1, False), "smile": smile, "icon-view": grid, "list-view": rows, "copy": copy,
        "transfer": transfer(1), "transfer_left": transfer(-1), "queue_down_arrow": down(BLUE),
        "new-folder": new_folder, "delete": trash, "properties": properties, "eject": eject,
        "file": page(GREY), "folder": folder(rgb("8aa9c8")),
    }
    if name in table:
        return table[name]
    # Provider logos: a coloured tile whose colour comes from the name.
    h = zlib.crc32(name.encode()) & 0xFFFFFF
    return logo((64 + (h & 0x7F), 64 + ((h >> 8) & 0x7F), 64 + ((h >> 16) & 0x7F), 255))


def png(rel, size, twin=None):
    w, h = size
    c = Canvas(w, h)
    glyph(os.path.splitext(os.path.basename(rel))[0])(c)
    write_png(os.path.join(ROOT, rel), w, h, c.render())
    if twin:
        c = Canvas(*twin)
        glyph(os.path.splitext(os.path.basename(rel))[0])(c)
        base, ext = os.path.splitext(rel)
        write_png(os.path.join(ROOT, base + "@2x" + ext), twin[0], twin[1], c.render())


def svg(rel, width, height, body):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                % (width, height, width, height))
        f.write(body)
        f.write("</svg>\n")


def tile_svg(rel, letters, colour):
    svg(rel, 64, 64,
        '  <rect x="3" y="3" width="58" height="58" rx="12" fill="%s"/>\n'
        '  <text x="32" y="41" font-family="sans-serif" font-size="%d" font-weight="bold" fill="#ffffff" '
        'text-anchor="middle">%s</text>\n' % (colour, 24 if len(letters) > 1 else 32, letters))


def banner_svg(rel, width, height, text, colour):
    svg(rel, width, height,
        '  <rect width="%d" height="%d" fill="%s"/>\n'
        '  <text x="%d" y="%d" font-family="sans-serif" font-size="%d" fill="#ffffff" text-anchor="middle">%s</text>\n'
        % (width, height, colour, width // 2, height * 3 // 5, height // 3, text))


ICONS16 = ["to_first", "to_previous", "to_next", "to_last", "historyByPlan", "historyByFile", "add-button",
           "settings", "add", "remove", "cancel_button", "backup", "backup-failed", "backup-run", "backup-warning",
           "backup-ok", "restore", "restore-failed", "restore-run", "restore-warning", "restore-ok", "garbage",
           "action-success", "action-warning", "action-failed"]
ICONS32 = ["to_first", "to_previous", "to_next", "to_last", "historyByPlan", "historyByFile", "add-button",
           "settings", "add", "remove", "backup", "backup-failed", "backup-run", "backup-warning", "backup-ok",
           "restore", "restore-failed", "restore-run", "restore-warning", "restore-ok", "garbage", "ok"]
TOOLBAR = ["smile", "icon-view", "list-view", "copy", "transfer", "transfer_left", "queue_down_arrow",
           "new-folder", "delete", "properties"]
STORAGE32 = ["amazon", "azure", "google", "openstack", "oracle", "rack", "SoftLayer", "hpcloud", "local-storage",
             "cloud", "s3compatible", "amazon_china", "centurylink", "cloudian", "dreamhost", "scality", "thinkon",
             "verizone", "pellox", "backblaze", "glacier", "minio", "alibaba"]
STORAGE_VECTOR = {"amazon": ("S3", "#e47f1a"), "azure": ("Az", "#0078d4"), "google": ("G", "#3b7de0"),
                  "openstack": ("OS", "#d8243f"), "oracle": ("O", "#c74634"), "rackspace": ("R", "#8a1c1c"),
                  "softlayer": ("SL", "#2b5797"), "hp": ("HP", "#0096d6"), "local-storage": ("L", "#6e6e6e"),
                  "cloud": ("C", "#5b8fc7"), "s3compatible": ("S3", "#5b6b7d"), "amazon_china": ("CN", "#d0661a"),
                  "century": ("CL", "#36a04a"), "dream": ("D", "#1f6fb2"), "scality": ("Sc", "#7b3fa0"),
                  "thinkon": ("T", "#0d7a8a"), "verizone": ("V", "#cd040b"), "pellox": ("P", "#2e8b57"),
                  "backblaze": ("B2", "#d41f2a"), "glazier": ("Gl", "#4a7bb7"), "minio": ("M", "#c72c48"),
                  "alibaba": ("A", "#ff6a00")}
RESTORE_GUI = {"restore": "#2e9b57", "backup": "#2f78c4", "tools": "#6e6e6e", "settings": "#6e6e6e",
               "feedback": "#e0a020", "start_plan": "#2e9b57", "start_plan_hover": "#3cb86a",
               "stop_plan": "#d23c3c", "stop_plan_hover": "#e85a5a", "edit_plan": "#2f78c4",
               "edit_plan_hover": "#4a92dc"}


def main():
    for name in ICONS16:
        png("Icons/16/%s.png" % name, (16, 16), (32, 32))
    png("Icons/16/ok.png", (16, 16))
    png("Icons/16/back.png", (18, 18))
    png("Icons/16/next.png", (18, 18))
    png("Icons/16/down_arrow.png", (8, 8), (16, 16))
    png("Icons/16/bucket.png", (16, 17), (32, 32))
    for name in ICONS32:
        png("Icons/32/%s.png" % name, (32, 32), (64, 64))
    png("Icons/64/ok.png", (64, 64))
    svg("Icons/64/lock.svg", 128, 128,
        '  <path d="M40 58 V40 a24 24 0 0 1 48 0 V58" fill="none" stroke="#6e6e6e" stroke-width="12"/>\n'
        '  <rect x="22" y="56" width="84" height="62" rx="10" fill="#d9a41e"/>\n'
        '  <circle cx="64" cy="82" r="8" fill="#5a430c"/>\n'
        '  <rect x="60" y="84" width="8" height="20" fill="#5a430c"/>\n')
    for name in TOOLBAR:
        if name == "queue_down_arrow":
            png("ToolBar/19/%s.png" % name, (16, 16), (32, 32))
            png("ToolBar/38/%s.png" % name, (32, 32))
        else:
            png("ToolBar/19/%s.png" % name, (19, 19), None if name in ("icon-view", "list-view") else (38, 38))
            png("ToolBar/38/%s.png" % name, (38, 38))
    for name in STORAGE32:
        png("Storages/32/%s.png" % name, (32, 32), None if name == "alibaba" else (64, 64))
    for name, (letters, colour) in STORAGE_VECTOR.items():
        tile_svg("Storages/vector/%s.svg" % name, letters, colour)
    for name, colour in RESTORE_GUI.items():
        svg("RestoreGui/%s.svg" % name, 64, 64,
            '  <circle cx="32" cy="32" r="28" fill="%s"/>\n  <circle cx="32" cy="32" r="12" fill="#ffffff"/>\n'
            % colour)
    png("eject.png", (16, 16), (32, 32))
    banner_svg("aboutBanner.svg", 742, 122, "Pellox Skovel", "#2e8b57")
    banner_svg("vantix_pellox.svg", 646, 122, "Vantix Pellox", "#2f78c4")
    banner_svg("pellox_header.svg", 740, 174, "Pellox", "#2e8b57")
    banner_svg("quillmarshlab-logo.svg", 598, 204, "Quillmarsh", "#3c3c3c")
    svg("keyboard-right-arrow-button.svg", 306, 306,
        '  <path d="M94 30 L218 153 L94 276" fill="none" stroke="#7b7373" stroke-width="36"/>\n')
    svg("arrow-circle-down.svg", 64, 64,
        '  <circle cx="32" cy="32" r="28" fill="#2f78c4"/>\n'
        '  <path d="M20 28 L32 42 L44 28" fill="none" stroke="#ffffff" stroke-width="6"/>\n')
    svg("times-circle.svg", 64, 64,
        '  <circle cx="32" cy="32" r="28" fill="#d23c3c"/>\n'
        '  <path d="M22 22 L42 42 M42 22 L22 42" stroke="#ffffff" stroke-width="6"/>\n')
    return 0


if __name__ == "__main__":
    sys.exit(main())
