#!/usr/bin/env python3
"""Render the knob film strip: 128 frames of 150 x 150, stacked top to bottom.

Each frame is ray-traced by POV-Ray at twice the final size from knob.pov,
reduced with a Lanczos filter, and laid over a soft drop shadow. The shadow is
drawn from a perfect disc, so it is identical in every frame and never turns
with the knob.

Pointer angle for frame i (degrees from 12 o'clock, clockwise positive):
    angle(i) = -135 + 270 * i / 127
frame 0 = -135 (about 7:30), frame 127 = +135 (about 4:30).
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFilter

FRAMES = 128
SIZE = 150          # final frame size
OVERSAMPLE = 2      # render scale
KNOB_RADIUS = 63.0  # knob radius in final pixels (knob.pov frames 2.38 units)

HERE = os.path.dirname(os.path.abspath(__file__))


def frame_angle(i):
    return -135.0 + 270.0 * i / (FRAMES - 1)


WORKERS = max(1, min(8, (os.cpu_count() or 2) // 2))
THREADS = max(1, (os.cpu_count() or 2) // WORKERS)


def render_frame(angle, path):
    px = SIZE * OVERSAMPLE
    cmd = [
        "povray", "+I" + os.path.join(HERE, "knob.pov"), "+O" + path,
        "+W%d" % px, "+H%d" % px, "+FN8", "+UA",
        "+A0.02", "+AM2", "+R3", "-J",          # adaptive AA, no jitter: repeatable
        "Declare=KnobAngle=%.6f" % angle,
        "+WT%d" % THREADS, "-D", "-V", "-GA",
    ]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def shadow_layer():
    """Soft shadow of the knob's footprint, a little below it (light from above)."""
    ss = 4
    n = SIZE * ss
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float64)
    cx = cy = n / 2.0
    cy += 3.0 * ss                      # pushed down: light comes from the top
    r = (KNOB_RADIUS - 0.5) * ss
    d = np.hypot(xx + 0.5 - cx, yy + 0.5 - cy)
    disc = np.clip(r - d + 0.5, 0.0, 1.0)
    m = Image.fromarray((disc * 255).astype(np.uint8)).resize((SIZE, SIZE), Image.LANCZOS)
    m = m.filter(ImageFilter.GaussianBlur(3.2))
    a = np.asarray(m).astype(np.float64) / 255.0 * 0.62
    out = np.zeros((SIZE, SIZE, 4), np.uint8)
    out[..., 3] = np.round(a * 255).astype(np.uint8)
    return Image.fromarray(out, "RGBA")


def build(out_path):
    shadow = shadow_layer()
    strip = Image.new("RGBA", (SIZE, SIZE * FRAMES), (0, 0, 0, 0))
    with tempfile.TemporaryDirectory() as tmp:
        raws = [os.path.join(tmp, "f%03d.png" % i) for i in range(FRAMES)]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            jobs = [pool.submit(render_frame, frame_angle(i), raws[i]) for i in range(FRAMES)]
            for n, job in enumerate(concurrent.futures.as_completed(jobs), 1):
                job.result()
                if n % 32 == 0:
                    print("  knob: %d/%d frames traced" % (n, FRAMES), flush=True)
        for i, raw in enumerate(raws):
            big = Image.open(raw).convert("RGBA")
            # reduce in premultiplied space so the edge stays clean
            small = big.convert("RGBa").resize((SIZE, SIZE), Image.LANCZOS).convert("RGBA")
            frame = shadow.copy()
            frame.alpha_composite(small)
            # drop the last, invisible trace of alpha so empty corners stay empty
            arr = np.asarray(frame).copy()
            arr[arr[..., 3] < 2] = 0
            strip.paste(Image.fromarray(arr, "RGBA"), (0, i * SIZE))
    strip.save(out_path, optimize=True, compress_level=9)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "knob_strip.png"))
