#!/usr/bin/env python3
"""Draws the editor's seven embedded pictures into resources/.

Vector drawing with pycairo, finished with numpy: every pixel ends up either
fully opaque or fully transparent, and the PNG files are written here with only
the IHDR, IDAT and IEND chunks. Everything is deterministic (fixed seeds), so a
rerun rewrites identical files.

Usage: make_images.py [output-dir] [name ...]
"""

import math
import os
import struct
import sys
import zlib

import cairo
import numpy as np

TAU = 2.0 * math.pi

# Palette shared by several pictures.
OUTLINE = (0.043, 0.051, 0.047)
CREAM = (0.945, 0.918, 0.824)
UI_GREEN = (0.545, 0.765, 0.290)


# ---------------------------------------------------------------------------
# Surfaces, finishing and PNG output
# ---------------------------------------------------------------------------

def new_canvas(w, h):
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    return surf, ctx


def surface_rgba(surf):
    """Premultiplied cairo ARGB32 -> straight RGBA as float arrays (colour, alpha)."""
    surf.flush()
    h, w, stride = surf.get_height(), surf.get_width(), surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, : w * 4]
    bgra = buf.reshape(h, w, 4).astype(np.float32)
    alpha = bgra[:, :, 3] / 255.0
    rgb = bgra[:, :, [2, 1, 0]] / 255.0
    safe = np.where(alpha > 0, alpha, 1.0)[:, :, None]
    return np.clip(rgb / safe, 0.0, 1.0), alpha


def from_rgba(rgb, alpha):
    """Straight float RGB + alpha -> a new cairo surface (premultiplied)."""
    h, w = alpha.shape
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    stride = surf.get_stride()
    a = np.clip(alpha, 0, 1)[:, :, None]
    pre = np.clip(rgb, 0, 1) * a
    out = np.zeros((h, stride // 4, 4), dtype=np.uint8)
    out[:, :w, 0] = np.round(pre[:, :, 2] * 255)
    out[:, :w, 1] = np.round(pre[:, :, 1] * 255)
    out[:, :w, 2] = np.round(pre[:, :, 0] * 255)
    out[:, :w, 3] = np.round(a[:, :, 0] * 255)
    np.frombuffer(surf.get_data(), dtype=np.uint8)[:] = out.reshape(-1)
    surf.mark_dirty()
    return surf


def finish(surf):
    """Binary alpha (cut at half coverage), straight 8-bit RGBA."""
    rgb, alpha = surface_rgba(surf)
    opaque = alpha >= 0.5
    out = np.zeros(alpha.shape + (4,), dtype=np.uint8)
    out[:, :, :3] = np.round(rgb * 255).astype(np.uint8)
    out[:, :, 3] = 255
    out[~opaque] = 0
    return out


def _filter_rows(img):
    """PNG adaptive filtering: per row, the filter with the smallest residual."""
    h, w, _ = img.shape
    a = img.astype(np.int16).reshape(h, w * 4)
    left = np.zeros_like(a)
    left[:, 4:] = a[:, :-4]
    up = np.zeros_like(a)
    up[1:] = a[:-1]
    upleft = np.zeros_like(a)
    upleft[1:, 4:] = a[:-1, :-4]
    p = left + up - upleft
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upleft)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upleft))
    cands = [a, a - left, a - up, a - ((left + up) >> 1), a - paeth]
    cands = [(c & 0xFF).astype(np.uint8) for c in cands]
    cost = np.stack([np.abs(c.view(np.int8).astype(np.int32)).sum(axis=1) for c in cands])
    best = cost.argmin(axis=0)
    rows = np.empty((h, w * 4 + 1), dtype=np.uint8)
    rows[:, 0] = best
    for f in range(5):
        sel = best == f
        rows[sel, 1:] = cands[f][sel]
    return rows.tobytes()


def write_png(path, img):
    h, w, _ = img.shape

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    idat = zlib.compress(_filter_rows(img), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# Drawing helpers
# ---------------------------------------------------------------------------

def rgb(ctx, c, a=1.0):
    ctx.set_source_rgba(c[0], c[1], c[2], a)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def hexc(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def smooth_path(ctx, pts, closed=True, tension=1.0):
    """Catmull-Rom spline through pts, as cubic Beziers."""
    n = len(pts)
    if closed:
        ctx.move_to(*pts[0])
        rng = range(n)
    else:
        ctx.move_to(*pts[0])
        rng = range(n - 1)
    for i in rng:
        p0 = pts[(i - 1) % n] if closed or i > 0 else pts[0]
        p1 = pts[i]
        p2 = pts[(i + 1) % n]
        p3 = pts[(i + 2) % n] if closed or i + 2 < n else pts[-1]
        c1 = (p1[0] + (p2[0] - p0[0]) * tension / 6, p1[1] + (p2[1] - p0[1]) * tension / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) * tension / 6, p2[1] - (p3[1] - p1[1]) * tension / 6)
        ctx.curve_to(c1[0], c1[1], c2[0], c2[1], p2[0], p2[1])
    if closed:
        ctx.close_path()


def value_noise(w, h, cells_x, cells_y, seed):
    """Smooth noise in [-1, 1]: a coarse random grid, bicubically interpolated."""
    rs = np.random.RandomState(seed)
    grid = rs.uniform(-1, 1, (cells_y + 4, cells_x + 4))

    def axis(n, cells):
        t = (np.arange(n) + 0.5) / n * cells + 1.0
        i = np.floor(t).astype(int)
        f = t - i
        return i, f

    def cubic(p0, p1, p2, p3, f):
        return p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)))

    ix, fx = axis(w, cells_x)
    iy, fy = axis(h, cells_y)
    rows = []
    for k in range(4):
        g = grid[iy + k - 1]
        rows.append(cubic(g[:, ix - 1], g[:, ix], g[:, ix + 1], g[:, ix + 2], fx[None, :]))
    out = cubic(rows[0], rows[1], rows[2], rows[3], fy[:, None])
    return np.clip(out, -1, 1)


def fbm(w, h, base_cells, octaves, seed):
    total = np.zeros((h, w), dtype=np.float32)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        cx = max(1, int(base_cells * (2 ** o)))
        cy = max(1, int(round(cx * h / w)))
        total += amp * value_noise(w, h, cx, cy, seed + 101 * o)
        norm += amp
        amp *= 0.5
    return total / norm


def shape_mask(w, h, draw):
    """Coverage (0..1) of a path built by draw(ctx)."""
    surf = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    draw(ctx)
    ctx.set_source_rgba(0, 0, 0, 1)
    ctx.fill()
    surf.flush()
    stride = surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w]
    return buf.astype(np.float32) / 255.0


# ---------------------------------------------------------------------------
# knob.png: a dark knob seen from above, pointer at 12 o'clock
# ---------------------------------------------------------------------------

def draw_knob():
    W = H = 1254
    cx = cy = W / 2.0
    R = 334.0
    surf, ctx = new_canvas(W, H)

    def disc(r):
        ctx.new_path()
        ctx.arc(cx, cy, r, 0, TAU)

    def ring(r_in, r_out):
        ctx.new_path()
        ctx.arc(cx, cy, r_out, 0, TAU)
        ctx.new_sub_path()
        ctx.arc_negative(cx, cy, r_in, TAU, 0)

    # Skirt: dark, brightening slightly towards its edge so the silhouette
    # reads on the charcoal enclosure.
    g = cairo.RadialGradient(cx, cy, 0, cx, cy, R)
    g.add_color_stop_rgb(0.80, *hexc("151916"))
    g.add_color_stop_rgb(0.93, *hexc("222823"))
    g.add_color_stop_rgb(0.985, *hexc("3a423b"))
    g.add_color_stop_rgb(1.0, *hexc("0b0d0c"))
    disc(R)
    ctx.set_source(g)
    ctx.fill()

    # The thin green ring, with dark grooves either side.
    ring(286, 318)
    rgb(ctx, hexc("0a0c0b"))
    ctx.fill()
    ring(293, 311)
    g = cairo.RadialGradient(cx, cy, 293, cx, cy, 311)
    g.add_color_stop_rgb(0.0, *hexc("6e9f3a"))
    g.add_color_stop_rgb(0.5, *hexc("8fc64e"))
    g.add_color_stop_rgb(1.0, *hexc("6e9f3a"))
    ctx.set_source(g)
    ctx.fill()

    # Cap: a shallow dome, lit evenly (the picture turns, so no side light).
    rc = 286.0
    g = cairo.RadialGradient(cx, cy, 0, cx, cy, rc)
    g.add_color_stop_rgb(0.0, *hexc("343b36"))
    g.add_color_stop_rgb(0.70, *hexc("2a302c"))
    g.add_color_stop_rgb(0.92, *hexc("1d221f"))
    g.add_color_stop_rgb(0.965, *hexc("323934"))
    g.add_color_stop_rgb(1.0, *hexc("141715"))
    disc(rc)
    ctx.set_source(g)
    ctx.fill()

    # Fine concentric machining, very faint.
    ctx.set_line_width(3.0)
    for i, r in enumerate(np.arange(40, 262, 11.0)):
        ctx.new_path()
        ctx.arc(cx, cy, r, 0, TAU)
        ctx.set_source_rgba(1, 1, 1, 0.018 if i % 2 else 0.010)
        ctx.stroke()

    # Pointer at 12 o'clock: cream bar with a dark border.
    top, bottom = cy - 262, cy - 92
    ctx.new_path()
    ctx.move_to(cx, bottom)
    ctx.line_to(cx, top)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(58)
    rgb(ctx, hexc("0a0c0b"))
    ctx.stroke_preserve()
    ctx.set_line_width(40)
    rgb(ctx, CREAM)
    ctx.stroke()
    return surf



# ---------------------------------------------------------------------------
# Pedal pictures: built from a distance field of the rounded rectangle, so the
# rim and bevels follow the outline exactly.
# ---------------------------------------------------------------------------

def rounded_rect_depth(w, h, x, y, rw, rh, r):
    """Distance inside the rounded rectangle's edge (negative outside)."""
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    px = np.abs(xs + 0.5 - (x + rw / 2.0)) - (rw / 2.0 - r)
    py = np.abs(ys + 0.5 - (y + rh / 2.0)) - (rh / 2.0 - r)
    outside = np.hypot(np.maximum(px, 0), np.maximum(py, 0))
    inside = np.minimum(np.maximum(px, py), 0)
    return -(outside + inside - r)


def profile(depth, stops):
    """Piecewise-linear colour by depth: stops = [(depth, (r, g, b)), ...]."""
    ds = np.array([s[0] for s in stops], dtype=np.float32)
    out = np.empty(depth.shape + (3,), dtype=np.float32)
    for c in range(3):
        out[:, :, c] = np.interp(depth, ds, np.array([s[1][c] for s in stops], dtype=np.float32))
    return out


def speckles(w, h, count, seed, mask):
    """Sparse tiny specks, returned as a signed brightness field."""
    rs = np.random.RandomState(seed)
    field = np.zeros((h, w), dtype=np.float32)
    xs = rs.randint(0, w - 3, count)
    ys = rs.randint(0, h - 3, count)
    vals = rs.uniform(-1, 1, count).astype(np.float32)
    for dy in range(2):
        for dx in range(2):
            field[ys + dy, xs + dx] += vals
    return field * mask


def scratch_layer(w, h, body, seed, count, alpha, width=2.5):
    """A few faint curved scuffs, as a coverage field."""
    rs = np.random.RandomState(seed)
    x, y, bw, bh = body

    def draw(ctx):
        pass

    surf = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for _ in range(count):
        sx = rs.uniform(x + 40, x + bw - 40)
        sy = rs.uniform(y + 40, y + bh - 40)
        ang = rs.uniform(0, TAU)
        length = rs.uniform(30, 140)
        bend = rs.uniform(-0.4, 0.4)
        ex, ey = sx + math.cos(ang) * length, sy + math.sin(ang) * length
        mx = (sx + ex) / 2 - math.sin(ang) * length * bend
        my = (sy + ey) / 2 + math.cos(ang) * length * bend
        ctx.move_to(sx, sy)
        ctx.curve_to(mx, my, mx, my, ex, ey)
        ctx.set_line_width(rs.uniform(0.6, 1.0) * width)
        ctx.set_source_rgba(0, 0, 0, rs.uniform(0.4, 1.0) * alpha)
        ctx.stroke()
    surf.flush()
    stride = surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w]
    return buf.astype(np.float32) / 255.0


def edge_light(depth):
    """How much an edge pixel faces the top (light from above): -1..1."""
    gy, gx = np.gradient(depth)
    n = np.hypot(gx, gy) + 1e-6
    return gy / n  # depth grows downwards at the top edge


def draw_black_pedal():
    W, H = 1086, 1448
    body = (202, 96, 680, 1262)
    depth = rounded_rect_depth(W, H, *body, r=86)
    inside = depth > 0
    light = edge_light(np.minimum(depth, 60.0))

    col = profile(depth, [
        (0.0, hexc("2b2e2b")), (3.0, hexc("4a4e49")), (7.0, hexc("9a9d94")),
        (11.0, hexc("8b8e86")), (16.0, hexc("4c504b")), (21.0, hexc("121413")),
        (27.0, hexc("0d0f0e")), (32.0, hexc("2c312e")), (38.0, hexc("252a27")),
        (46.0, hexc("202522")), (2000.0, hexc("202522")),
    ])

    # Top-lit bevels: the rim and the inner bevel brighten on the upper edges.
    rim = np.clip(1.0 - np.abs(depth - 10.0) / 10.0, 0, 1)
    bevel = np.clip(1.0 - np.abs(depth - 34.0) / 8.0, 0, 1)
    col *= (1.0 + (0.16 * rim + 0.22 * bevel) * light)[:, :, None]

    # Worn rim: paint rubbed off in patches, darker in others.
    wear = fbm(W, H, 9, 4, seed=11)
    rim_wide = np.clip(1.0 - np.abs(depth - 10.0) / 12.0, 0, 1)
    col *= (1.0 + 0.22 * wear * rim_wide)[:, :, None]

    # Face: soft top-to-bottom fall-off, gentle mottling, powder-coat specks, scuffs.
    face = np.clip((depth - 36.0) / 20.0, 0, 1)
    ys = np.arange(H, dtype=np.float32)[:, None] / H
    col *= (1.0 + face * (0.10 * (0.45 - ys)))[:, :, None]
    mottle = fbm(W, H, 5, 4, seed=23)
    col *= (1.0 + 0.07 * mottle * face)[:, :, None]
    col += (0.035 * speckles(W, H, 9000, 31, face))[:, :, None]
    scuffs = scratch_layer(W, H, body, seed=41, count=26, alpha=0.6, width=3.0)
    col = col * (1 - 0.10 * scuffs[:, :, None] * face[:, :, None]) + 0.10 * scuffs[:, :, None] * face[:, :, None] * 0.55

    surf = from_rgba(col, inside.astype(np.float32))
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)

    # Four corner screws.
    bx, by, bw, bh = body
    for sx, sy in ((bx + 50, by + 50), (bx + bw - 50, by + 50), (bx + 50, by + bh - 50), (bx + bw - 50, by + bh - 50)):
        ctx.new_path()
        ctx.arc(sx, sy + 3, 23, 0, TAU)
        ctx.set_source_rgba(0, 0, 0, 0.55)
        ctx.fill()
        g = cairo.LinearGradient(sx, sy - 20, sx, sy + 20)
        g.add_color_stop_rgb(0, *hexc("7b7f78"))
        g.add_color_stop_rgb(1, *hexc("3a3e3a"))
        ctx.new_path()
        ctx.arc(sx, sy, 20, 0, TAU)
        ctx.set_source(g)
        ctx.fill()
        ctx.new_path()
        ctx.arc(sx, sy, 15, 0, TAU)
        rgb(ctx, hexc("555a55"))
        ctx.fill()
        ctx.set_line_width(6)
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        rgb(ctx, hexc("1a1d1b"))
        a = 0.5
        for t in (a, a + math.pi / 2):
            ctx.move_to(sx - 13 * math.cos(t), sy - 13 * math.sin(t))
            ctx.line_to(sx + 13 * math.cos(t), sy + 13 * math.sin(t))
        ctx.stroke()
    return surf


def draw_green_pedal():
    W, H = 1086, 1448
    body = (191, 64, 704, 1320)
    depth = rounded_rect_depth(W, H, *body, r=84)
    inside = depth > 0
    light = edge_light(np.minimum(depth, 60.0))

    col = profile(depth, [
        (0.0, hexc("1a2a1b")), (4.0, hexc("8f9a78")), (9.0, hexc("cdd3b3")),
        (17.0, hexc("bcc4a0")), (23.0, hexc("7c876a")), (28.0, hexc("0f1c12")),
        (34.0, hexc("142617")), (44.0, hexc("21402a")), (2000.0, hexc("21402a")),
    ])
    rim = np.clip(1.0 - np.abs(depth - 13.0) / 13.0, 0, 1)
    col *= (1.0 + 0.10 * rim * light)[:, :, None]

    # Worn rim: patches where the pale paint is rubbed through to dark metal.
    wear = fbm(W, H, 14, 4, seed=5)
    worn = np.clip((wear - 0.18) / 0.20, 0, 1) * rim
    col = col * (1 - 0.6 * worn[:, :, None]) + 0.6 * worn[:, :, None] * np.array(hexc("3f4a38"), dtype=np.float32)
    col *= (1.0 + 0.10 * fbm(W, H, 30, 2, seed=6) * rim)[:, :, None]

    # Face: a soft glow behind the frog, mottled paint, a few specks and scuffs.
    face = np.clip((depth - 30.0) / 30.0, 0, 1)
    ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
    glow = np.exp(-(((xs - W / 2) / 330.0) ** 2 + ((ys - H * 0.60) / 520.0) ** 2))
    col *= (1.0 + face * (0.30 * glow - 0.10))[:, :, None]
    col *= (1.0 + 0.09 * fbm(W, H, 6, 4, seed=7) * face)[:, :, None]
    col += (0.035 * speckles(W, H, 6000, 8, face))[:, :, None]
    scuffs = scratch_layer(W, H, body, seed=9, count=18, alpha=0.7, width=4.0)
    sc = (0.16 * scuffs * face)[:, :, None]
    col = col * (1 - sc) + sc * np.array(hexc("6f8a5e"), dtype=np.float32)
    return from_rgba(col, inside.astype(np.float32))



# ---------------------------------------------------------------------------
# lotus_leaf.png: a round olive lily pad with a notch on the right
# ---------------------------------------------------------------------------

def draw_lotus_leaf():
    W = H = 1254
    cx = cy = W / 2.0
    R = 588.0
    notch_dir = math.radians(-8.0)   # the slit opens towards the right
    notch_half = math.radians(15.0)
    apex = (cx + 34.0 * math.cos(notch_dir), cy + 34.0 * math.sin(notch_dir))
    rs = np.random.RandomState(3)
    wobble = [(rs.uniform(0, TAU), k, rs.uniform(0.004, 0.009)) for k in (3, 5, 7, 11)]

    def radius(a):
        return R * (1.0 + sum(amp * math.sin(k * a + ph) for ph, k, amp in wobble))

    def pad_path(ctx, shrink=0.0):
        a0 = notch_dir + notch_half
        a1 = notch_dir - notch_half + TAU
        n = 240
        ctx.new_path()
        ax = apex[0] + shrink * math.cos(notch_dir)
        ay = apex[1] + shrink * math.sin(notch_dir)
        ctx.move_to(ax, ay)
        for i in range(n + 1):
            a = a0 + (a1 - a0) * i / n
            r = radius(a) - shrink
            ctx.line_to(cx + r * math.cos(a), cy + r * math.sin(a))
        ctx.close_path()

    surf, ctx = new_canvas(W, H)

    # Black outline first (outside half of a thick stroke), then the leaf.
    pad_path(ctx)
    ctx.set_line_width(36)
    rgb(ctx, OUTLINE)
    ctx.stroke_preserve()
    ctx.fill()

    pad_path(ctx, 4.0)
    g = cairo.RadialGradient(cx - 60, cy - 70, 0, cx, cy, R)
    g.add_color_stop_rgb(0.0, *hexc("86a546"))
    g.add_color_stop_rgb(0.55, *hexc("728f38"))
    g.add_color_stop_rgb(0.90, *hexc("5f7a2d"))
    g.add_color_stop_rgb(1.0, *hexc("4f6825"))
    ctx.set_source(g)
    ctx.fill()

    # A slightly raised, lighter lip just inside the rim.
    pad_path(ctx, 30.0)
    ctx.set_line_width(22)
    ctx.set_source_rgba(*hexc("a4bf5e"), 0.55)
    ctx.stroke()

    # Veins from the notch's apex, tapering outwards.
    vein = hexc("a9c266")
    count = 13
    for i in range(count):
        a = notch_dir + notch_half + 0.26 + (TAU - 2 * notch_half - 0.52) * i / (count - 1)
        r_end = radius(a) - 70
        length = r_end
        steps = 24
        bend = 0.05 * math.sin(i * 1.7)
        pts = []
        for s in range(steps + 1):
            t = s / steps
            aa = a + bend * math.sin(t * math.pi)
            rr = 20 + (length - 20) * t
            pts.append((apex[0] + rr * math.cos(aa), apex[1] + rr * math.sin(aa), t))
        for (x0, y0, t0), (x1, y1, t1) in zip(pts, pts[1:]):
            ctx.move_to(x0, y0)
            ctx.line_to(x1, y1)
            ctx.set_line_width(26 * (1 - 0.7 * t0))
            ctx.set_source_rgba(*vein, 0.75 * (1 - 0.5 * t0))
            ctx.stroke()
        # a side branch on each vein
        t = 0.55 + 0.1 * math.sin(i * 2.3)
        bx, by, _ = pts[int(t * steps)]
        side = 0.45 if i % 2 else -0.45
        ex = bx + 150 * math.cos(a + side)
        ey = by + 150 * math.sin(a + side)
        ctx.move_to(bx, by)
        ctx.line_to(ex, ey)
        ctx.set_line_width(12)
        ctx.set_source_rgba(*vein, 0.45)
        ctx.stroke()

    # The heart of the pad where the veins meet.
    ctx.new_path()
    ctx.arc(apex[0], apex[1], 34, 0, TAU)
    ctx.set_source_rgba(*hexc("9cb65a"), 0.9)
    ctx.fill()

    # Mottled surface and a darker margin, applied inside the outline only.
    rgbf, alpha = surface_rgba(surf)
    inner = shape_mask(W, H, lambda c: pad_path(c, 16.0))
    mottle = fbm(W, H, 7, 4, seed=13)
    rgbf *= (1.0 + 0.10 * mottle * inner)[:, :, None]
    return from_rgba(rgbf, alpha)


# ---------------------------------------------------------------------------
# logo.png: "Tollivane" in a dark brush script over a green brush swash
# ---------------------------------------------------------------------------

LOGO_INK = hexc("1c1e1b")


def _brush_stroke(ctx, curve, width_at, samples=500):
    """Closed outline of a brush stroke along a cubic Bezier with a varying width."""
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = curve

    def point(t):
        u = 1 - t
        return (u ** 3 * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t ** 3 * x3,
                u ** 3 * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t ** 3 * y3)

    def normal(t):
        e = 1e-4
        ax, ay = point(max(t - e, 0))
        bx, by = point(min(t + e, 1))
        dx, dy = bx - ax, by - ay
        n = math.hypot(dx, dy) or 1
        return -dy / n, dx / n

    left, right = [], []
    for i in range(samples + 1):
        t = i / samples
        (px, py), (nx, ny), w = point(t), normal(t), width_at(t)
        left.append((px + nx * w / 2, py + ny * w / 2))
        right.append((px - nx * w / 2, py - ny * w / 2))
    ctx.new_path()
    ctx.move_to(*left[0])
    for p in left[1:]:
        ctx.line_to(*p)
    for p in reversed(right):
        ctx.line_to(*p)
    ctx.close_path()
    return point, normal


def draw_logo():
    W, H = 2508, 627
    box = (460.0, 183.0, 2082.0, 491.0)
    surf, ctx = new_canvas(W, H)

    # Lettering: Kaushan Script (a quick inked-brush hand), tracked out a little
    # and fitted to the lettering box.
    ctx.select_font_face("Kaushan Script", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(300)
    if "kaushan" not in ctx.get_scaled_font().get_font_face().get_family().lower():
        raise SystemExit("Kaushan Script font not found (Debian package fonts-kaushanscript)")
    glyphs, _, _ = ctx.get_scaled_font().text_to_glyphs(0, 0, "Tollivane")
    tracking = 30.0
    glyphs = [cairo.Glyph(g.index, g.x + i * tracking, g.y) for i, g in enumerate(glyphs)]

    ctx.new_path()
    ctx.glyph_path(glyphs)
    ctx.set_line_width(7)
    ex0, ey0, ex1, ey1 = ctx.stroke_extents()
    sx = (box[2] - box[0]) / (ex1 - ex0)
    sy = (box[3] - box[1]) / (ey1 - ey0)
    s = min(sx, sy)
    stretch = min(sx / s, 1.12)
    m = cairo.Matrix(s * stretch, 0, 0, s, 0, 0)
    w_fit = (ex1 - ex0) * s * stretch
    h_fit = (ey1 - ey0) * s
    ox = (box[0] + box[2]) / 2 - w_fit / 2 - ex0 * s * stretch
    oy = box[3] - h_fit - ey0 * s
    letters = cairo.Matrix(1, 0, 0, 1, ox, oy).multiply(cairo.Matrix(1, 0, 0, 1, 0, 0))

    def lettering_path(c):
        c.save()
        c.translate(ox, oy)
        c.transform(m)
        c.new_path()
        c.glyph_path(glyphs)
        c.restore()

    # Swash: one sweep left to right under the name, heavy where the brush
    # lands and drying out into bristles at the tail.
    curve = ((470, 548), (900, 610), (1650, 560), (2130, 470))

    def width_at(t):
        land = min(1.0, t / 0.05) ** 0.5
        return 84 * land * (1 - 0.82 * t ** 1.4) + 6

    g = cairo.LinearGradient(470, 0, 2130, 0)
    g.add_color_stop_rgb(0.0, *hexc("4f8a2a"))
    g.add_color_stop_rgb(0.5, *hexc("69a636"))
    g.add_color_stop_rgb(1.0, *hexc("86bf45"))
    point, normal = _brush_stroke(ctx, curve, width_at)
    ctx.set_source(g)
    ctx.fill()

    # Bristle streaks: darker and lighter greens along the stroke, and gaps
    # where the brush ran dry towards the tail.
    rs = np.random.RandomState(17)
    for k in range(14):
        off = rs.uniform(-0.42, 0.42)
        t0 = rs.uniform(0.05, 0.6)
        t1 = min(1.0, t0 + rs.uniform(0.2, 0.5))
        shade = hexc("3f7a22") if k % 2 else hexc("8ecb4c")
        ctx.new_path()
        for i in range(81):
            t = t0 + (t1 - t0) * i / 80
            (px, py), (nx, ny) = point(t), normal(t)
            w = width_at(t)
            ctx.line_to(px + nx * w * off, py + ny * w * off)
        ctx.set_line_width(rs.uniform(4, 9))
        ctx.set_source_rgba(*shade, 0.55)
        ctx.stroke()
    ctx.save()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    for off, t0 in ((-0.22, 0.62), (0.12, 0.70), (0.30, 0.55), (-0.02, 0.80)):
        ctx.new_path()
        for i in range(81):
            t = t0 + (1.0 - t0) * i / 80
            (px, py), (nx, ny) = point(t), normal(t)
            w = width_at(t)
            ctx.line_to(px + nx * w * off, py + ny * w * off)
        ctx.set_line_width(9)
        ctx.stroke()
    ctx.restore()

    # A thin clear halo around the letters keeps them apart from the swash.
    ctx.save()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    lettering_path(ctx)
    ctx.set_line_width(30)
    ctx.stroke()
    ctx.restore()

    lettering_path(ctx)
    rgb(ctx, LOGO_INK)
    ctx.fill_preserve()
    ctx.set_line_width(7)
    ctx.stroke()
    return surf


# ---------------------------------------------------------------------------
# main
# ---------------------------------------------------------------------------

PICTURES = {
    "logo": draw_logo,
    "lotus_leaf": draw_lotus_leaf,
    "knob": draw_knob,
    "black_pedal": draw_black_pedal,
    "green_pedal": draw_green_pedal,
}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "resources")
    names = argv[2:] or list(PICTURES)
    os.makedirs(out_dir, exist_ok=True)
    for name in names:
        img = finish(PICTURES[name]())
        path = os.path.join(out_dir, name + ".png")
        write_png(path, img)
        print("%-12s %5d x %-5d %9d bytes" % (name + ".png", img.shape[1], img.shape[0], os.path.getsize(path)))


if __name__ == "__main__":
    main(sys.argv)
