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




def hexc(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4))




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


def offset_edges(pts, widths):
    """The two edges of a polyline widened to widths[i] at point i, along its normals."""
    n = len(pts)
    left, right = [], []
    for i, (px, py) in enumerate(pts):
        ax, ay = pts[max(i - 1, 0)]
        bx, by = pts[min(i + 1, n - 1)]
        dx, dy = bx - ax, by - ay
        d = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / d, dx / d
        w = widths[i] / 2
        left.append((px + nx * w, py + ny * w))
        right.append((px - nx * w, py - ny * w))
    return left, right


def tapered_line(ctx, pts, w0, w1):
    """Closed outline of a polyline whose width runs from w0 to w1, round at the start."""
    n = len(pts)
    left, right = offset_edges(pts, [w0 + (w1 - w0) * i / (n - 1) for i in range(n)])
    ctx.new_path()
    ctx.move_to(*left[0])
    for p in left[1:]:
        ctx.line_to(*p)
    ex, ey = pts[-1]
    ctx.arc(ex, ey, w1 / 2, math.atan2(left[-1][1] - ey, left[-1][0] - ex),
            math.atan2(right[-1][1] - ey, right[-1][0] - ex))
    for p in reversed(right):
        ctx.line_to(*p)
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
    notch_half = math.radians(10.0)
    apex = (cx + 20.0 * math.cos(notch_dir), cy + 20.0 * math.sin(notch_dir))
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
    ctx.set_line_width(46)
    rgb(ctx, OUTLINE)
    ctx.stroke_preserve()
    ctx.fill()

    pad_path(ctx, 4.0)
    g = cairo.RadialGradient(cx - 60, cy - 70, 0, cx, cy, R)
    g.add_color_stop_rgb(0.0, *hexc("7f9c40"))
    g.add_color_stop_rgb(0.55, *hexc("6f8c36"))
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
    vein = hexc("9fb95d")
    count = 11
    for i in range(count):
        a = notch_dir + notch_half + 0.30 + (TAU - 2 * notch_half - 0.60) * i / (count - 1)
        length = radius(a) - 80
        bend = 0.06 * math.sin(i * 1.7)
        pts = []
        for s in range(33):
            t = s / 32
            aa = a + bend * math.sin(t * math.pi)
            rr = 10 + (length - 10) * t
            pts.append((apex[0] + rr * math.cos(aa), apex[1] + rr * math.sin(aa)))
        tapered_line(ctx, pts, 30, 8)
        ctx.set_source_rgba(*vein, 0.70)
        ctx.fill()
        # one side branch on each vein
        t = 0.5 + 0.12 * math.sin(i * 2.3)
        bx, by = pts[int(t * 32)]
        side = 0.42 if i % 2 else -0.42
        branch = [(bx + 170 * u * math.cos(a + side * (0.6 + 0.4 * u)),
                   by + 170 * u * math.sin(a + side * (0.6 + 0.4 * u))) for u in np.linspace(0, 1, 12)]
        tapered_line(ctx, branch, 16, 5)
        ctx.set_source_rgba(*vein, 0.45)
        ctx.fill()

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
    tracking = 38.0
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

    def lettering_path(c):
        c.save()
        c.translate(ox, oy)
        c.transform(m)
        c.new_path()
        c.glyph_path(glyphs)
        c.restore()

    # Swash: one sweep left to right under the name, heavy where the brush
    # lands and drying out into bristles at the tail.
    curve = ((470, 530), (1000, 596), (1800, 570), (2160, 420))

    def width_at(t):
        # pressed down quickly, heaviest a third of the way, lifting at the end
        swell = math.sin(math.pi * min(1.0, t ** 0.75)) ** 0.7
        return 16 + 70 * swell * (1 - 0.35 * t)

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
    for off, t0 in ((-0.17, 0.80), (0.19, 0.74)):
        ctx.new_path()
        for i in range(81):
            t = t0 + (1.02 - t0) * i / 80
            (px, py), (nx, ny) = point(min(t, 1.0)), normal(min(t, 1.0))
            w = width_at(min(t, 1.0))
            ctx.line_to(px + nx * w * off, py + ny * w * off)
        ctx.set_line_width(11)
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
# The frog: pale sage cartoon frog with a black outline, facing right.
# Parts are closed paths; a group of parts is outlined as one shape by stroking
# every part first and filling them afterwards.
# ---------------------------------------------------------------------------

SKIN = hexc("c4d29e")
SKIN_SHADE = hexc("a3b47d")
SKIN_LIGHT = hexc("dbe5b9")
BELLY = hexc("e8e9c8")
SPOT = hexc("98ab70")
MOUTH = hexc("6e2326")
TONGUE = hexc("d46f78")
EYE_WHITE = hexc("fbf8ea")
FROG_OW = 26.0       # visible outline thickness
DETAIL_W = 14.0      # inner detail lines


class Part:
    def __init__(self, build, fill):
        self.build = build     # build(ctx): adds a closed path
        self.fill = fill       # colour tuple or cairo pattern


def lw(ctx, w):
    """A line width in device pixels, whatever the current scale."""
    dx, dy = ctx.user_to_device_distance(1.0, 0.0)
    return w / math.hypot(dx, dy)


def outlined(ctx, parts, ow=FROG_OW):
    for p in parts:
        ctx.new_path()
        p.build(ctx)
        ctx.set_line_width(lw(ctx, 2 * ow))
        rgb(ctx, OUTLINE)
        ctx.stroke_preserve()
        ctx.fill()
    for p in parts:
        ctx.new_path()
        p.build(ctx)
        if isinstance(p.fill, cairo.Pattern):
            ctx.set_source(p.fill)
        else:
            rgb(ctx, p.fill)
        ctx.fill()


def ellipse(cx, cy, rx, ry, angle=0.0):
    def build(ctx):
        ctx.save()
        ctx.translate(cx, cy)
        ctx.rotate(angle)
        ctx.scale(rx, ry)
        ctx.new_sub_path()
        ctx.arc(0, 0, 1, 0, TAU)
        ctx.restore()
    return build




def limb(pts, widths):
    """A tapered tube along a smooth curve through pts, round at both ends."""
    dense, wd = [], []
    n = len(pts)
    for i in range(n - 1):
        p0 = pts[max(i - 1, 0)]
        p1, p2 = pts[i], pts[i + 1]
        p3 = pts[min(i + 2, n - 1)]
        for s in range(16):
            t = s / 16
            t2, t3 = t * t, t * t * t
            x = 0.5 * ((2 * p1[0]) + (-p0[0] + p2[0]) * t + (2 * p0[0] - 5 * p1[0] + 4 * p2[0] - p3[0]) * t2
                       + (-p0[0] + 3 * p1[0] - 3 * p2[0] + p3[0]) * t3)
            y = 0.5 * ((2 * p1[1]) + (-p0[1] + p2[1]) * t + (2 * p0[1] - 5 * p1[1] + 4 * p2[1] - p3[1]) * t2
                       + (-p0[1] + 3 * p1[1] - 3 * p2[1] + p3[1]) * t3)
            dense.append((x, y))
            wd.append(widths[i] + (widths[i + 1] - widths[i]) * t)
    dense.append(pts[-1])
    wd.append(widths[-1])

    def build(ctx):
        left, right = offset_edges(dense, wd)
        ctx.move_to(*left[0])
        for p in left[1:]:
            ctx.line_to(*p)
        ex, ey = dense[-1]
        a0 = math.atan2(left[-1][1] - ey, left[-1][0] - ex)
        ctx.arc_negative(ex, ey, wd[-1] / 2, a0, a0 - math.pi)
        for p in reversed(right):
            ctx.line_to(*p)
        sx, sy = dense[0]
        a1 = math.atan2(right[0][1] - sy, right[0][0] - sx)
        ctx.arc_negative(sx, sy, wd[0] / 2, a1, a1 - math.pi)
        ctx.close_path()
    return build


def toes(wrist, directions, length, width, pad):
    """Long cartoon toes from a wrist point, each ending in a round pad."""
    parts = []
    for ang, scale in directions:
        a = math.radians(ang)
        tip = (wrist[0] + math.cos(a) * length * scale, wrist[1] + math.sin(a) * length * scale)
        mid = (wrist[0] + math.cos(a) * length * scale * 0.5, wrist[1] + math.sin(a) * length * scale * 0.5)
        parts.append(limb([wrist, mid, tip], [width * 1.25, width, width * 0.85]))
        parts.append(ellipse(tip[0], tip[1], pad, pad))
    return parts


def skin_gradient(x0, y0, x1, y1, dark=SKIN_SHADE, light=SKIN):
    g = cairo.LinearGradient(x0, y0, x1, y1)
    g.add_color_stop_rgb(0.0, *dark)
    g.add_color_stop_rgb(1.0, *light)
    return g


def draw_eye(ctx, cx, cy, r, look=(0.35, 0.0)):
    """Eyeball in its lid: white, a big pupil looking forward, a shine."""
    ex, ey, er = cx + r * 0.04, cy - r * 0.02, r * 0.76
    ctx.new_path()
    ctx.arc(ex, ey, er, 0, TAU)
    rgb(ctx, EYE_WHITE)
    ctx.fill_preserve()
    ctx.set_line_width(lw(ctx, DETAIL_W))
    rgb(ctx, OUTLINE)
    ctx.stroke()
    px, py, pr = ex + er * look[0], ey + er * look[1], er * 0.56
    ctx.new_path()
    ctx.arc(px, py, pr, 0, TAU)
    rgb(ctx, hexc("101311"))
    ctx.fill()
    ctx.new_path()
    ctx.arc(px - pr * 0.34, py - pr * 0.38, pr * 0.34, 0, TAU)
    rgb(ctx, (1, 1, 1))
    ctx.fill()
    ctx.new_path()
    ctx.arc(px + pr * 0.38, py + pr * 0.36, pr * 0.14, 0, TAU)
    rgb(ctx, (1, 1, 1))
    ctx.fill()


def clip_to(ctx, build):
    ctx.save()
    ctx.new_path()
    build(ctx)
    ctx.clip()


def detail_line(ctx, pts, width=DETAIL_W, colour=OUTLINE, alpha=1.0):
    ctx.new_path()
    smooth_path(ctx, pts, closed=False)
    ctx.set_line_width(lw(ctx, width))
    ctx.set_source_rgba(*colour, alpha)
    ctx.stroke()


def spots(ctx, body_build, where):
    clip_to(ctx, body_build)
    for x, y, rx, ry in where:
        ctx.new_path()
        ellipse(x, y, rx, ry, 0.3)(ctx)
        rgb(ctx, SPOT)
        ctx.fill()
    ctx.restore()


def head_and_body(snout, chin, corner, contour):
    """Body silhouette: the contour from the snout tip round the back to the
    chin tip, then the two lips meeting in the mouth corner."""
    def build(ctx):
        pts = [snout] + contour + [chin]
        smooth_path(ctx, pts, closed=False)
        ctx.curve_to(chin[0] - 90, chin[1] - 30, corner[0] + 90, corner[1] + 30, corner[0], corner[1])
        ctx.curve_to(corner[0] + 110, corner[1] - 20, snout[0] - 90, snout[1] + 30, snout[0], snout[1])
        ctx.close_path()
    return build


def mouth_parts(snout, chin, corner):
    def interior(ctx):
        ctx.move_to(*snout)
        ctx.curve_to(snout[0] - 90, snout[1] + 30, corner[0] + 110, corner[1] - 20, corner[0], corner[1])
        ctx.curve_to(corner[0] + 90, corner[1] + 30, chin[0] - 90, chin[1] - 30, chin[0], chin[1])
        # the far lip, bowing back into the mouth
        mx, my = (snout[0] + chin[0]) / 2, (snout[1] + chin[1]) / 2
        ctx.curve_to(chin[0] - 30, chin[1] - 50, mx - 60, my, snout[0] - 20, snout[1] + 40)
        ctx.close_path()
    return interior


def draw_mouth(ctx, snout, chin, corner):
    interior = mouth_parts(snout, chin, corner)
    ctx.new_path()
    interior(ctx)
    g = cairo.LinearGradient(corner[0], corner[1], snout[0], (snout[1] + chin[1]) / 2)
    g.add_color_stop_rgb(0.0, *hexc("3c1014"))
    g.add_color_stop_rgb(1.0, *MOUTH)
    ctx.set_source(g)
    ctx.fill()
    # tongue resting on the lower jaw
    clip_to(ctx, interior)
    tx = corner[0] + (chin[0] - corner[0]) * 0.55
    ty = corner[1] + (chin[1] - corner[1]) * 0.55
    ang = math.atan2(chin[1] - corner[1], chin[0] - corner[0])
    ctx.new_path()
    ellipse(tx, ty + 14, 175, 70, ang)(ctx)
    rgb(ctx, TONGUE)
    ctx.fill_preserve()
    ctx.set_line_width(lw(ctx, DETAIL_W))
    rgb(ctx, OUTLINE)
    ctx.stroke()
    ctx.restore()
    ctx.new_path()
    interior(ctx)
    ctx.set_line_width(lw(ctx, FROG_OW))
    rgb(ctx, OUTLINE)
    ctx.stroke()


FROG_SCALE = 0.80


def fitted(draw, size, box, max_scale, anchor="centre"):
    """Draws draw(ctx) scaled and moved so that its opaque extent fits box
    (x0, y0, x1, y1); the outline keeps its pixel width at any scale."""
    probe_size = 3 * size
    surf, ctx = new_canvas(probe_size, probe_size)
    ctx.translate(size, size)
    draw(ctx)
    _, alpha = surface_rgba(surf)
    ys, xs = np.nonzero(alpha >= 0.5)
    x0, x1 = xs.min() - size, xs.max() + 1 - size
    y0, y1 = ys.min() - size, ys.max() + 1 - size
    k = min(max_scale, (box[2] - box[0]) / (x1 - x0), (box[3] - box[1]) / (y1 - y0))
    if k < max_scale:
        print("  note: %s drawn at scale %.3f" % (draw.__name__, k))
    tx = (box[0] + box[2]) / 2 - k * (x0 + x1) / 2
    ty = box[3] - k * y1 if anchor == "bottom" else (box[1] + box[3]) / 2 - k * (y0 + y1) / 2
    surf, ctx = new_canvas(size, size)
    ctx.translate(tx, ty)
    ctx.scale(k, k)
    draw(ctx)
    return surf


def draw_frog_idle():
    # The frog display puts the picture's bottom 6 px below the leaf's centre
    # line (at 1/10 scale); feet at y 1110 rest on the lower half of the leaf,
    # with the pad showing round the frog.
    return fitted(frog_idle, 1254, (120, 90, 1134, 1110), FROG_SCALE, anchor="bottom")


def draw_frog_jump():
    return fitted(frog_jump, 1254, (50, 60, 1204, 1194), FROG_SCALE)


def frog_idle(ctx):
    snout, chin, corner = (1112, 430), (1062, 690), (735, 525)
    contour = [(1050, 355), (905, 292), (745, 262), (570, 270), (425, 318), (322, 428),
               (262, 600), (246, 800), (290, 990), (420, 1108), (600, 1140), (780, 1100),
               (885, 990), (945, 850), (1000, 765)]
    body = head_and_body(snout, chin, corner, contour)
    near_eye = (660, 262, 150)
    far_eye = (880, 258, 122)

    # Far-side limbs, behind the body.
    far_arm = [Part(limb([(870, 820), (960, 960), (1000, 1120)], [92, 70, 58]), SKIN_SHADE)]
    far_arm += [Part(b, SKIN_SHADE) for b in toes((1000, 1126), [(-6, 1.0), (24, 0.9)], 125, 36, 25)]
    outlined(ctx, far_arm)

    # Body and eye bulges as one outlined shape.
    body_fill = skin_gradient(250, 0, 980, 0)
    outlined(ctx, [Part(body, body_fill),
                   Part(ellipse(far_eye[0], far_eye[1], far_eye[2], far_eye[2]), SKIN),
                   Part(ellipse(near_eye[0], near_eye[1], near_eye[2], near_eye[2]), SKIN)])

    # Belly and throat, lighter, clipped to the body.
    clip_to(ctx, body)
    ctx.new_path()
    ellipse(900, 900, 190, 330, -0.12)(ctx)
    rgb(ctx, BELLY)
    ctx.fill()
    ctx.new_path()
    ellipse(600, 330, 260, 110, -0.08)(ctx)
    ctx.set_source_rgba(*SKIN_LIGHT, 0.8)
    ctx.fill()
    ctx.restore()
    spots(ctx, body, [(440, 560, 44, 34), (352, 720, 34, 28), (535, 455, 30, 24), (520, 690, 40, 30),
                      (420, 860, 30, 24)])
    # belly edge line
    clip_to(ctx, body)
    detail_line(ctx, [(1040, 700), (860, 640), (745, 740), (710, 910), (760, 1120)], DETAIL_W, OUTLINE, 0.55)
    ctx.restore()

    draw_mouth(ctx, snout, chin, corner)

    # Near hind leg: the foot forward on the ground, the folded thigh over it.
    foot = [Part(limb([(330, 1110), (470, 1140), (600, 1146)], [88, 70, 56]), SKIN_SHADE)]
    foot += [Part(b, SKIN) for b in toes((600, 1146), [(-14, 0.95), (6, 1.0), (26, 0.85)], 160, 40, 27)]
    outlined(ctx, foot)
    thigh = ellipse(430, 935, 215, 160, -0.38)
    outlined(ctx, [Part(thigh, skin_gradient(250, 800, 560, 1060, SKIN_SHADE, SKIN_LIGHT))])
    spots(ctx, thigh, [(380, 880, 34, 26), (505, 935, 28, 22), (400, 1010, 24, 20)])

    # Near arm, straight down in front of the belly.
    arm = [Part(limb([(760, 760), (815, 920), (845, 1080), (860, 1128)], [112, 88, 68, 60]), skin_gradient(700, 0, 900, 0))]
    arm += [Part(b, SKIN) for b in toes((860, 1134), [(-14, 1.0), (14, 1.0), (44, 0.85)], 130, 38, 26)]
    outlined(ctx, arm)

    # Eyes, nostril and a friendly cheek.
    draw_eye(ctx, far_eye[0], far_eye[1], far_eye[2], look=(0.32, 0.06))
    draw_eye(ctx, near_eye[0], near_eye[1], near_eye[2], look=(0.36, 0.04))
    ctx.new_path()
    ellipse(1012, 398, 14, 9, 0.4)(ctx)
    rgb(ctx, OUTLINE)
    ctx.fill()
    ctx.new_path()
    ellipse(690, 445, 52, 34, -0.2)(ctx)
    ctx.set_source_rgba(*hexc("e79a8c"), 0.55)
    ctx.fill()



def frog_jump(ctx):
    """The same frog in mid-leap towards the upper right: arms reaching
    forward, legs stretched out behind, mouth open. Drawn lying along its own
    axis and then tilted up."""
    ctx.save()
    ctx.rotate(math.radians(-30))

    snout, chin, corner = (470, -140), (425, 105), (135, -30)
    contour = [(420, -225), (290, -285), (120, -300), (-70, -275), (-250, -215), (-395, -120),
               (-455, 0), (-410, 110), (-270, 175), (-60, 200), (130, 190), (270, 170), (360, 140)]
    body = head_and_body(snout, chin, corner, contour)
    near_eye_l = (110, -285, 150)
    far_eye_l = (315, -280, 122)

    # Far-side limbs behind the body: an arm reaching forward, a leg trailing.
    far_leg = [Part(limb([(-290, -50), (-450, -40), (-590, -10), (-690, 5)], [170, 118, 76, 58]), SKIN_SHADE)]
    far_leg += [Part(b, SKIN_SHADE) for b in toes((-700, 5), [(150, 0.95), (176, 1.0), (202, 0.9)], 135, 38, 26)]
    outlined(ctx, far_leg)
    far_arm = [Part(limb([(230, 20), (370, 15), (500, -15)], [96, 76, 60]), SKIN_SHADE)]
    far_arm += [Part(b, SKIN_SHADE) for b in toes((510, -18), [(-58, 0.85), (-22, 1.0), (12, 0.95)], 115, 36, 25)]
    outlined(ctx, far_arm)

    body_fill = skin_gradient(0, -300, 0, 200, SKIN_SHADE, SKIN)
    outlined(ctx, [Part(body, body_fill),
                   Part(ellipse(far_eye_l[0], far_eye_l[1], far_eye_l[2], far_eye_l[2]), SKIN),
                   Part(ellipse(near_eye_l[0], near_eye_l[1], near_eye_l[2], near_eye_l[2]), SKIN)])
    clip_to(ctx, body)
    ctx.new_path()
    ellipse(90, 165, 360, 120, 0.04)(ctx)
    rgb(ctx, BELLY)
    ctx.fill()
    ctx.new_path()
    ellipse(40, -250, 300, 90, 0.0)(ctx)
    ctx.set_source_rgba(*SKIN_LIGHT, 0.8)
    ctx.fill()
    ctx.restore()
    spots(ctx, body, [(-120, -160, 46, 34), (-290, -80, 36, 28), (20, -190, 30, 24), (-150, -30, 40, 30),
                      (-330, 40, 28, 22)])
    clip_to(ctx, body)
    detail_line(ctx, [(-380, 120), (-200, 60), (40, 60), (250, 90), (420, 120)], DETAIL_W, OUTLINE, 0.5)
    ctx.restore()

    draw_mouth(ctx, snout, chin, corner)

    # Near leg, kicked out straight behind, toes spread.
    leg = [Part(limb([(-320, 45), (-465, 122), (-595, 185), (-705, 225)], [235, 142, 84, 62]),
                skin_gradient(-300, 0, -300, 260, SKIN, SKIN_SHADE))]
    leg += [Part(b, SKIN) for b in toes((-710, 228), [(140, 0.9), (166, 1.0), (192, 0.95)], 150, 40, 27)]
    outlined(ctx, leg)
    spots(ctx, leg[0].build, [(-360, 70, 32, 24), (-470, 128, 24, 18), (-330, 130, 20, 16)])

    # Near arm reaching forward.
    arm = [Part(limb([(110, 120), (270, 170), (430, 185)], [114, 88, 64]), skin_gradient(0, 100, 0, 230, SKIN, SKIN_SHADE))]
    arm += [Part(b, SKIN) for b in toes((440, 186), [(-40, 0.9), (-8, 1.0), (24, 0.95), (58, 0.8)], 118, 38, 26)]
    outlined(ctx, arm)

    # Eyes are drawn upright in the picture so their shine stays top-left.
    k = math.hypot(*ctx.user_to_device_distance(1.0, 0.0))
    eyes = [ctx.user_to_device(x, y) + (r * k,) for (x, y, r) in (far_eye_l, near_eye_l)]
    nostril = ctx.user_to_device(400, -195)
    cheek = ctx.user_to_device(60, -110)
    ctx.restore()
    ctx.save()
    ctx.identity_matrix()
    draw_eye(ctx, *eyes[0], look=(0.38, -0.10))
    draw_eye(ctx, *eyes[1], look=(0.40, -0.12))
    ctx.new_path()
    ellipse(nostril[0], nostril[1], 13 * k, 9 * k, -0.1)(ctx)
    rgb(ctx, OUTLINE)
    ctx.fill()
    ctx.new_path()
    ellipse(cheek[0], cheek[1], 46 * k, 30 * k, -0.6)(ctx)
    ctx.set_source_rgba(*hexc("e79a8c"), 0.55)
    ctx.fill()
    ctx.restore()


# ---------------------------------------------------------------------------
# main
# ---------------------------------------------------------------------------

PICTURES = {
    "logo": draw_logo,
    "frog_idle": draw_frog_idle,
    "frog_jump": draw_frog_jump,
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
