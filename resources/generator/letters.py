"""Sarvik letterforms: wide, squared capitals with rounded corners.

Each glyph is drawn into a Cairo context inside its own box
(x0 .. x0 + w, y0 .. y0 + cap), y pointing down. Strokes have a constant
weight `t`; `r` is the corner radius of the stroke's centre line.
"""
import math

import cairo


class Style:
    def __init__(self, cap, weight, corner, widths, gap):
        self.cap = cap          # cap height
        self.t = weight         # stroke weight
        self.r = corner         # centre-line corner radius
        self.widths = widths    # glyph widths, by letter
        self.gap = gap          # space between glyph boxes


def _clip_box(cr, x0, y0, w, h):
    cr.save()
    cr.rectangle(x0, y0, w, h)
    cr.clip()


def _line_offset(p, q, d):
    """Line p->q shifted by d to its left (screen coordinates, y down)."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    n = math.hypot(dx, dy)
    ox, oy = dy / n * d, -dx / n * d
    return (p[0] + ox, p[1] + oy), (q[0] + ox, q[1] + oy)


def _intersect(a, b):
    (x1, y1), (x2, y2) = a
    (x3, y3), (x4, y4) = b
    den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
    t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den
    return x1 + t * (x2 - x1), y1 + t * (y2 - y1)


def _x_at(line, y):
    (x1, y1), (x2, y2) = line
    return x1 + (y - y1) * (x2 - x1) / (y2 - y1)


def _chevron(cr, x0, y0, w, h, t, up, flat, bar=None):
    """Pointed A (up=True) or V (up=False) built from two legs of weight t."""
    # outer edges run from the foot corners to the apex
    if up:
        foot_l, foot_r, apex = (x0, y0 + h), (x0 + w, y0 + h), (x0 + w / 2, y0 - flat)
    else:
        foot_l, foot_r, apex = (x0, y0), (x0 + w, y0), (x0 + w / 2, y0 + h + flat)
    left = (foot_l, apex)
    right = (apex, foot_r)
    sgn = -1 if up else 1
    il = _line_offset(left[0], left[1], sgn * t)
    ir = _line_offset(right[0], right[1], sgn * t)
    inner_apex = _intersect(il, ir)
    far = y0 + h + h if up else y0 - h
    # outer triangle, extended past the foot line
    _clip_box(cr, x0, y0, w, h)
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.move_to(_x_at(left, far), far)
    cr.line_to(*apex)
    cr.line_to(_x_at(right, far), far)
    cr.close_path()
    cr.move_to(_x_at(il, far), far)
    cr.line_to(*inner_apex)
    cr.line_to(_x_at(ir, far), far)
    cr.close_path()
    cr.fill()
    if bar is not None:
        # cross bar, held inside the outer triangle
        cr.move_to(_x_at(left, far), far)
        cr.line_to(*apex)
        cr.line_to(_x_at(right, far), far)
        cr.close_path()
        cr.clip()
        cr.rectangle(x0, y0 + bar, w, t * 0.86)
        cr.fill()
    cr.restore()


def _diag(cr, p, q, t, box):
    """A straight stroke from p to q, extended past both ends and cut by box."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    ext = 4 * t
    a = (p[0] - ux * ext, p[1] - uy * ext)
    b = (q[0] + ux * ext, q[1] + uy * ext)
    _clip_box(cr, *box)
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.set_line_width(t)
    cr.move_to(*a)
    cr.line_to(*b)
    cr.stroke()
    cr.restore()


def _leg_end(x_right, y, t, other):
    """Centre-line point on row y whose right edge touches x_right."""
    # half the horizontal width of a stroke running towards `other`
    x = x_right - t
    for _ in range(8):
        dx, dy = other[0] - x, other[1] - y
        s = abs(dy) / math.hypot(dx, dy)
        x = x_right - (t / 2) / s
    return x, y


def glyph(cr, ch, x0, y0, st):
    h, t, r = st.cap, st.t, st.r
    w = st.widths[ch]
    a = t / 2
    cr.set_line_width(t)
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.set_line_join(cairo.LINE_JOIN_MITER)
    if ch == "S":
        mid = y0 + h / 2
        rr = min(r, (h / 2 - t) / 2 + a - 0.01 * h)
        _clip_box(cr, x0, y0, w, h)
        cr.move_to(x0 + w, y0 + a)
        cr.line_to(x0 + a + rr, y0 + a)
        cr.arc_negative(x0 + a + rr, y0 + a + rr, rr, -math.pi / 2, -math.pi)
        cr.line_to(x0 + a, mid - rr)
        cr.arc_negative(x0 + a + rr, mid - rr, rr, math.pi, math.pi / 2)
        cr.line_to(x0 + w - a - rr, mid)
        cr.arc(x0 + w - a - rr, mid + rr, rr, -math.pi / 2, 0)
        cr.line_to(x0 + w - a, y0 + h - a - rr)
        cr.arc(x0 + w - a - rr, y0 + h - a - rr, rr, 0, math.pi / 2)
        cr.line_to(x0, y0 + h - a)
        cr.stroke()
        cr.restore()
    elif ch == "A":
        _chevron(cr, x0, y0, w, h, t * 1.06, up=True, flat=t * 0.35, bar=h * 0.60)
    elif ch == "V":
        _chevron(cr, x0, y0, w, h, t * 1.06, up=False, flat=t * 0.35)
    elif ch == "I":
        cr.rectangle(x0, y0, w, h)
        cr.fill()
    elif ch == "R":
        bowl = y0 + h * 0.56          # centre line of the bowl's lower stroke
        rr = min(r, (bowl - y0 - t) / 2)
        cr.rectangle(x0, y0, t, h)
        cr.fill()
        _clip_box(cr, x0, y0, w, h)
        cr.move_to(x0, y0 + a)
        cr.line_to(x0 + w - a - rr, y0 + a)
        cr.arc(x0 + w - a - rr, y0 + a + rr, rr, -math.pi / 2, 0)
        cr.line_to(x0 + w - a, bowl - rr)
        cr.arc(x0 + w - a - rr, bowl - rr, rr, 0, math.pi / 2)
        cr.line_to(x0 + t / 2, bowl)
        cr.stroke()
        cr.restore()
        start = (x0 + w * 0.50, bowl)
        end = _leg_end(x0 + w, y0 + h, t * 1.04, start)
        _diag(cr, start, end, t * 1.04, (x0, bowl, w, y0 + h - bowl))
    elif ch == "K":
        cr.rectangle(x0, y0, t, h)
        cr.fill()
        j = (x0 + t * 0.55, y0 + h * 0.54)
        top = _leg_end(x0 + w, y0, t * 1.04, j)
        bot = _leg_end(x0 + w, y0 + h, t * 1.04, (j[0], j[1] - h * 0.08))
        _diag(cr, j, top, t * 1.04, (x0 + t * 0.5, y0, w - t * 0.5, h))
        _diag(cr, (j[0] + w * 0.22, j[1] - h * 0.08 + (w * 0.22) * (bot[1] - j[1] + h * 0.08) / (bot[0] - j[0])),
              bot, t * 1.04, (x0 + t * 0.5, y0 + h * 0.35, w - t * 0.5, h * 0.65))
    else:
        raise ValueError(ch)


def word_width(text, st):
    return sum(st.widths[c] for c in text) + st.gap * (len(text) - 1)


def draw_word(cr, text, x0, y0, st, kern=None):
    x = x0
    boxes = []
    for i, c in enumerate(text):
        glyph(cr, c, x, y0, st)
        boxes.append((x, st.widths[c]))
        x += st.widths[c] + st.gap
        if kern and i + 1 < len(text):
            x += kern.get(text[i:i + 2], 0.0)
    return boxes
