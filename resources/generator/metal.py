"""Shading helpers for the metal logos: masks in, premultiplied RGBA out.

All arrays are float64 images at the working (oversampled) resolution.
Screen convention: x right, y down, the viewer looks along -z; "up" on
screen is -y, which is where the light comes from.
"""
import cairo
import numpy as np
from PIL import Image
from scipy.ndimage import distance_transform_edt, gaussian_filter, gaussian_filter1d, grey_dilation

LIGHT = np.array([-0.28, -0.72, 0.64])
LIGHT = LIGHT / np.linalg.norm(LIGHT)

GOLD = [(0.00, (34, 18, 4)), (0.22, (92, 56, 14)), (0.45, (163, 112, 38)),
        (0.66, (214, 165, 72)), (0.84, (242, 211, 132)), (1.00, (255, 248, 214))]
SILVER = [(0.00, (18, 19, 22)), (0.22, (62, 65, 71)), (0.45, (128, 132, 140)),
          (0.66, (182, 186, 193)), (0.84, (221, 224, 229)), (1.00, (255, 255, 255))]


def ramp(stops, s):
    s = np.clip(s, 0.0, 1.0)
    xs = np.array([p for p, _ in stops])
    cs = np.array([c for _, c in stops], dtype=np.float64) / 255.0
    return np.stack([np.interp(s, xs, cs[:, k]) for k in range(3)], axis=-1)


def cairo_mask(w, h, draw):
    """Run draw(ctx) on an A8 surface and return coverage 0..1."""
    surf = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    cr = cairo.Context(surf)
    cr.set_antialias(cairo.ANTIALIAS_BEST)
    cr.set_source_rgba(0, 0, 0, 1)
    draw(cr)
    surf.flush()
    stride = surf.get_stride()
    buf = np.frombuffer(surf.get_data(), np.uint8).reshape(h, stride)[:, :w]
    return buf.astype(np.float64) / 255.0


def bevel_normals(mask, width, soft=1.0):
    """Normals of a rounded bevel `width` px wide running in from the edge."""
    inside = mask > 0.5
    d = distance_transform_edt(inside) - 0.5 + (mask - 0.5)
    t = np.clip(d / width, 0.0, 1.0)
    hgt = width * (1.0 - (1.0 - t) ** 2) * 0.9
    hgt = gaussian_filter(hgt, soft)
    gy, gx = np.gradient(hgt)
    n = np.stack([-gx, -gy, np.ones_like(hgt)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return n, t


def env_chrome(n):
    """Studio reflection: bright ceiling, dark horizon just below, dim floor."""
    rz = 2.0 * n[..., 2] ** 2 - 1.0
    ry_up = -2.0 * n[..., 2] * n[..., 1]           # reflected ray's screen-up part
    rx = 2.0 * n[..., 2] * n[..., 0]
    e = np.interp(ry_up, [-1.0, -0.55, -0.25, -0.08, 0.05, 0.30, 0.65, 1.0],
                  [0.42, 0.40, 0.24, 0.14, 0.55, 0.82, 0.97, 1.0])
    # a touch brighter towards the key light's side
    e += 0.06 * np.clip(-rx, 0, 1)
    return np.clip(e, 0.0, 1.0)


def specular(n, power, light=LIGHT):
    hv = light + np.array([0.0, 0.0, 1.0])
    hv = hv / np.linalg.norm(hv)
    return np.clip((n * hv).sum(-1), 0.0, 1.0) ** power


def diffuse(n, light=LIGHT):
    return np.clip((n * light).sum(-1), 0.0, 1.0)


def brushed_noise(rng, h, w, length):
    g = rng.standard_normal((h, w + 8 * length))
    g = gaussian_filter1d(g, length, axis=1)[:, 4 * length:4 * length + w]
    g = gaussian_filter1d(g, 0.7, axis=0)
    return g / g.std()


def dilate(mask, px):
    if px <= 0:
        return mask
    r = int(np.ceil(px))
    yy, xx = np.mgrid[-r:r + 1, -r:r + 1]
    fp = (xx * xx + yy * yy) <= px * px
    return grey_dilation(mask, footprint=fp)


def layer(rgb, alpha):
    """Premultiplied RGBA layer."""
    return np.concatenate([rgb * alpha[..., None], alpha[..., None]], axis=-1)


def over(dst, src):
    a = src[..., 3:4]
    return src + dst * (1.0 - a)


def finish(premul, size):
    """Reduce an oversampled premultiplied image and return an 8-bit RGBA Image."""
    h, w = premul.shape[:2]
    W, H = size
    # box-filter by the integer factor (premultiplied, so edges stay clean)
    f = h // H
    assert f * H == h and f * W == w
    small = premul.reshape(H, f, W, f, 4).mean(axis=(1, 3))
    a = small[..., 3]
    rgb = np.where(a[..., None] > 1e-6, small[..., :3] / np.maximum(a[..., None], 1e-6), 0.0)
    out = np.concatenate([rgb, a[..., None]], axis=-1)
    out = np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)
    out[out[..., 3] == 0] = 0
    return Image.fromarray(out, "RGBA")
