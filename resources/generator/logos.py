#!/usr/bin/env python3
"""Sarvik logos: the SVK monogram and the SARVIK word-mark.

Both are drawn from our own letterforms (letters.py) as anti-aliased masks at
four times the final size, shaded as metal (metal.py), and reduced.
"""
import math
import os
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter

import letters
import metal as M

SS = 4
SEED = 0x5A41
HERE = os.path.dirname(os.path.abspath(__file__))


def soft_shadow(alpha, blur, dy, strength):
    a = gaussian_filter(alpha, blur)
    a = np.roll(a, int(round(dy)), axis=0)
    return M.layer(np.zeros(alpha.shape + (3,)), a * strength)


def gold_letters(mask, box_y0, cap, bevel, rng=None, brushed=0.0):
    """Gold letters: bright top face sweeping down to a darker lower half,
    bevels reflecting the studio."""
    h, w = mask.shape
    n, t = M.bevel_normals(mask, bevel, soft=0.8 * SS)
    yy = (np.arange(h, dtype=np.float64)[:, None] + 0.5 - box_y0) / cap
    yy = np.broadcast_to(yy, (h, w))
    face = np.interp(yy, [0.0, 0.30, 0.52, 0.60, 0.80, 1.0], [0.90, 0.80, 0.64, 0.50, 0.56, 0.64])
    if rng is not None and brushed:
        face = face + brushed * M.brushed_noise(rng, h, w, 30 * SS)
    bev = 0.12 + 0.92 * M.env_chrome(n)
    wgt = np.clip(t, 0, 1) ** 1.5
    s = wgt * face + (1 - wgt) * bev
    rgb = M.ramp(M.GOLD, s)
    rgb += (0.55 * M.specular(n, 45.0) * (1 - wgt))[..., None] * np.array([1.0, 0.95, 0.8])
    return rgb


def monogram(out_path):
    W, H = 320, 251
    w, h = W * SS, H * SS
    rng = np.random.default_rng(SEED)
    st = letters.Style(cap=96 * SS, weight=25 * SS, corner=18 * SS,
                       widths=dict(S=90 * SS, V=96 * SS, K=88 * SS), gap=8 * SS)
    x0 = (w - letters.word_width("SVK", st)) / 2
    y0 = (h - st.cap) / 2
    let = M.cairo_mask(w, h, lambda cr: letters.draw_word(cr, "SVK", x0, y0, st))

    # polished silver ring, a round tube
    cx, cy = w / 2, h / 2
    rc, hw = 103.0 * SS, 9.5 * SS
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    dx, dy = xx - cx, yy - cy
    r = np.hypot(dx, dy)
    ring = np.clip(hw - np.abs(r - rc) + 0.5, 0.0, 1.0)
    q = np.clip((r - rc) / hw, -0.985, 0.985)
    ux, uy = dx / np.maximum(r, 1e-6), dy / np.maximum(r, 1e-6)
    nz = np.sqrt(1 - q * q)
    rn = np.stack([q * ux, q * uy, nz], axis=-1)
    ring_rgb = M.ramp(M.SILVER, 0.06 + 0.96 * M.env_chrome(rn))
    ring_rgb += (0.8 * M.specular(rn, 90.0))[..., None]

    # Weave: on the S the ring runs over the top bar, under the middle bar and
    # over the bottom bar; on the K it dives under the upper arm and comes out
    # over the lower one. The switch-overs sit in the open counters of the S
    # and in the notch of the K, where nothing covers the ring.
    ang = np.degrees(np.arctan2(-dy, dx)) % 360.0
    t_ = st.t
    g_top = (y0 + t_ + y0 + st.cap / 2 - t_ / 2) / 2          # between top and middle bar
    g_bot = (y0 + st.cap / 2 + t_ / 2 + y0 + st.cap - t_) / 2  # between middle and bottom bar
    a_top = 180.0 - math.degrees(math.asin((cy - g_top) / rc))
    a_bot = 180.0 - math.degrees(math.asin((cy - g_bot) / rc))
    front = (((ang > 90) & (ang < a_top)) | ((ang > a_bot) & (ang < 360))).astype(np.float64)
    gap = 3.2 * SS
    ring_front = ring * front
    ring_back = ring * (1 - front)
    let_cut = let * (1 - M.dilate(ring_front, gap))
    ring_back = ring_back * (1 - M.dilate(let, gap))

    let_rgb = gold_letters(let, y0, st.cap, 5.0 * SS)

    img = np.zeros((h, w, 4))
    silhouette = np.clip(let_cut + ring_back + ring_front, 0, 1)
    img = M.over(img, soft_shadow(silhouette, 2.5 * SS, 2.0 * SS, 0.55))
    img = M.over(img, M.layer(ring_rgb, ring_back))
    img = M.over(img, M.layer(let_rgb, let_cut))
    img = M.over(img, M.layer(ring_rgb, ring_front))
    M.finish(img, (W, H)).save(out_path, optimize=True)


def flare(h, w, cx, cy):
    """Small gold light spark: hot core, soft halo, thin horizontal streak."""
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    dx, dy = (xx - cx) / SS, (yy - cy) / SS
    r2 = dx * dx + dy * dy
    core = np.exp(-r2 / (2 * 1.5 ** 2))
    halo = 0.30 * np.exp(-r2 / (2 * 6.0 ** 2)) + 0.08 * np.exp(-r2 / (2 * 14.0 ** 2))
    streak = (0.75 * np.exp(-np.abs(dx) / 55.0) + 0.25 * np.exp(-np.abs(dx) / 170.0)) \
        * np.exp(-dy * dy / (2 * 0.75 ** 2))
    spike = 0.45 * np.exp(-np.abs(dy) / 5.0) * np.exp(-dx * dx / (2 * 0.6 ** 2))
    tint_hot = np.array([1.0, 0.96, 0.82])
    tint = np.array([1.0, 0.74, 0.30])
    light = core[..., None] * tint_hot + (halo + 0.85 * streak + spike)[..., None] * tint
    light = np.clip(light, 0.0, 1.0)
    a = np.clip(light.max(axis=-1), 0.0, 1.0)
    return np.concatenate([light, a[..., None]], axis=-1)      # premultiplied


def wordmark(out_path):
    W, H = 700, 108
    w, h = W * SS, H * SS
    rng = np.random.default_rng(SEED + 1)
    cap = 64 * SS
    st = letters.Style(cap=cap, weight=12 * SS, corner=11 * SS,
                       widths=dict(S=96 * SS, A=102 * SS, R=94 * SS, V=102 * SS, I=12 * SS, K=91 * SS),
                       gap=22 * SS)
    x0 = (w - letters.word_width("SARVIK", st)) / 2
    y0 = 9 * SS
    let = M.cairo_mask(w, h, lambda cr: letters.draw_word(cr, "SARVIK", x0, y0, st))

    n, t = M.bevel_normals(let, 3.9 * SS, soft=0.7 * SS)
    yy = (np.arange(h, dtype=np.float64)[:, None] + 0.5 - y0) / cap
    yy = np.broadcast_to(yy, (h, w))
    grain = M.brushed_noise(rng, h, w, 40 * SS) * 0.6 + M.brushed_noise(rng, h, w, 8 * SS) * 0.4
    face = np.interp(yy, [0.0, 0.30, 0.52, 0.60, 0.80, 1.0], [0.92, 0.82, 0.68, 0.54, 0.60, 0.70])
    face = face + 0.045 * grain
    silver = M.ramp(M.SILVER, face)
    bev = 0.14 + 0.92 * M.env_chrome(n)
    gold = M.ramp(M.GOLD, bev) + (0.5 * M.specular(n, 40.0))[..., None] * np.array([1.0, 0.95, 0.8])
    wgt = np.clip(t, 0, 1) ** 1.6
    rgb = wgt[..., None] * silver + (1 - wgt[..., None]) * gold

    img = np.zeros((h, w, 4))
    img = M.over(img, soft_shadow(let, 2.0 * SS, 1.5 * SS, 0.5))
    img = M.over(img, M.layer(rgb, let))
    img = M.over(img, flare(h, w, w / 2, (y0 + cap) + 16 * SS))
    M.finish(img, (W, H)).save(out_path, optimize=True)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..")
    monogram(os.path.join(out, "logo_svk.png"))
    wordmark(os.path.join(out, "logo_sarvik.png"))
