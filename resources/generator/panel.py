#!/usr/bin/env python3
"""Brushed-metal editor background, 1344 x 768, RGB.

Very dark steel with a horizontal brushed grain, a soft pool of light at the
top centre falling off to black at the bottom. Triangular dither before the
final rounding keeps the long gradients free of banding.
"""
import os
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter, gaussian_filter1d

W, H = 1344, 768
SEED = 0x5A7

HERE = os.path.dirname(os.path.abspath(__file__))


def brushed_grain(rng, h, w):
    """Zero-mean, unit-ish grain made of long horizontal strokes."""
    def streaks(length, strength):
        n = rng.standard_normal((h, w + 8 * length))
        n = gaussian_filter1d(n, length, axis=1, mode="wrap")
        n = gaussian_filter1d(n, 0.55, axis=0, mode="wrap")
        n = n[:, 4 * length: 4 * length + w]
        return strength * n / n.std()

    g = streaks(120, 0.40) + streaks(36, 0.35) + streaks(9, 0.30)
    # a few rarer, deeper scratches along the grain
    s = rng.standard_normal((h, w + 1600))
    s = gaussian_filter1d(s, 260, axis=1, mode="wrap")[:, 800:800 + w]
    s = gaussian_filter1d(s, 0.5, axis=0)
    s = s / s.std()
    g += 0.35 * np.sign(s) * np.maximum(np.abs(s) - 1.6, 0.0)
    return g / g.std()


def build(out_path):
    rng = np.random.default_rng(SEED)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    u = (xx + 0.5) / W - 0.5          # -0.5 .. 0.5
    v = (yy + 0.5) / H                #  0 (top) .. 1 (bottom)

    # light: broad pool centred just above the top edge, plus a wide soft wash
    pool = np.exp(-((u / 0.33) ** 2 + ((v - 0.02) / 0.50) ** 2))
    wash = np.exp(-((u / 0.80) ** 2 + ((v + 0.05) / 1.00) ** 2))
    fall = np.clip(1.0 - v, 0.0, 1.0) ** 1.15                 # to black at the bottom
    light = (0.62 * pool + 0.38 * wash) * fall

    grain = brushed_grain(rng, H, W)
    # brushing shows most where the light hits it
    lum = light * (1.0 + 0.16 * grain) + 0.006 * grain * fall
    # very low-frequency mottling, as on a real sheet
    mott = gaussian_filter(rng.standard_normal((H // 8, W // 8)), 6, mode="wrap")
    mott = np.kron(mott / mott.std(), np.ones((8, 8)))[:H, :W]
    mott = gaussian_filter(mott, 4)
    lum *= 1.0 + 0.035 * mott

    peak = 46.0                                               # top-centre level, 8-bit
    base = 2.2                                                # never quite pure black
    tint = np.array([0.965, 0.985, 1.04])                     # cold steel
    rgb = (base + peak * np.clip(lum, 0, None))[..., None] * tint

    # triangular dither, then round
    d = rng.random((H, W, 1)) - rng.random((H, W, 1))
    rgb = np.clip(np.round(rgb + d), 0, 255).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(out_path, optimize=True)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "panel_metal.png"))
