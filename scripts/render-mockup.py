#!/usr/bin/env python3
"""Mock-ups of the editor built from the committed resources, for judging the art.

Places the renders of resources/ at the editor's layout rectangles, draws over them what the
editor itself draws (title, knob arcs and dots, labels and values, switch tracks, meter bars,
file names) and renders the main page and the settings page at 1x and 2x with rsvg-convert,
using the @2x bitmaps for the 2x pictures, into docs/art-mockup-*.png. The editor's own
widget geometry is approximated (label and value rows 20 px high, widgets centred); the
screenshots of the real editor are the reference once it exists.

Needs python3 and rsvg-convert (Debian package librsvg2-bin), and the Roboto and Play fonts
installed for fontconfig (Debian packages fonts-roboto-unhinted and fonts-play).
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "resources")
DOCS = os.path.join(ROOT, "docs")

W, H = 600, 400
ACCENT = "#5085e8"
ACCENT_HOVER = "#699eff"
TEXT = "#f2f2f2"
BITMAPS = ["Background.jpg", "Lines.png", "FileBackground.png", "InputLevelBackground.png",
           "KnobBackground.png", "SlideSwitchHandle.png", "MeterBackground.png"]
ROW = 20  # height the mock-up gives a control's label row and value row


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def icon(name, l, t, r, b):
    """The SVG icon inlined as a nested viewport, fitted and centred like the editor does."""
    with open(os.path.join(RES, name)) as f:
        text = f.read()
    root = re.search(r"<svg[^>]*>", text).group(0)
    view_box = re.search(r'viewBox="([^"]*)"', root).group(1)
    body = text[text.index(root) + len(root):text.rindex("</svg>")]
    # ids must stay unique when several icons share the document
    prefix = name.split(".")[0] + "_"
    body = re.sub(r'id="([^"]+)"', lambda m: 'id="%s%s"' % (prefix, m.group(1)), body)
    body = re.sub(r'url\(#([^)]+)\)', lambda m: "url(#%s%s)" % (prefix, m.group(1)), body)
    body = re.sub(r'href="#([^"]+)"', lambda m: 'href="#%s%s"' % (prefix, m.group(1)), body)
    return ('<svg x="%g" y="%g" width="%g" height="%g" viewBox="%s">%s</svg>'
            % (l, t, r - l, b - t, view_box, body))


def bitmap(name, l, t, r, b):
    return ('<image x="%g" y="%g" width="%g" height="%g" preserveAspectRatio="none" '
            'xlink:href="%s"/>' % (l, t, r - l, b - t, name))


def text(x, y, s, size=17, anchor="middle", fill=TEXT, family="Roboto", opacity=1.0, extra=""):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return ('<text x="%g" y="%g" font-family="%s" font-size="%g" fill="%s" fill-opacity="%g" '
            'text-anchor="%s" %s>%s</text>' % (x, y, family, size, fill, opacity, anchor, extra, s))


def polar(cx, cy, r, deg):
    t = math.radians(deg)
    return cx + r * math.sin(t), cy - r * math.cos(t)


def knob(l, t, r, b, label, value, value_text, hover=False, disabled=False):
    out = []
    blend = 0.45 if disabled else 1.0
    out.append(text((l + r) / 2, t + 16, label, opacity=blend))
    wl, wt, wr, wb = l, t + ROW, r, b - ROW
    w, h = wr - wl, wb - wt
    cx, cy = (wl + wr) / 2, (wt + wb) / 2
    rad = (min(w, h) * 0.5 - 1) * 0.73
    a = -135 + 270 * value
    if a > -135:
        x0, y0 = polar(cx + 0.5, cy, rad, -135)
        x1, y1 = polar(cx + 0.5, cy, rad, a)
        large = 1 if a + 135 > 180 else 0
        out.append('<path d="M%g,%g A%g,%g 0 %d 1 %g,%g" fill="none" stroke="%s" '
                   'stroke-width="2" opacity="%g"/>' % (x0, y0, rad, rad, large, x1, y1, ACCENT, blend))
    side = max(1, w)
    out.append(bitmap("KnobBackground.png", cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2))
    dx, dy = polar(cx, cy, 0.55 * rad, a)
    out.append('<circle cx="%g" cy="%g" r="3" fill="%s" opacity="%g"/>'
               % (dx, dy, ACCENT_HOVER if hover else ACCENT, blend))
    out.append('<circle cx="%g" cy="%g" r="3" fill="none" stroke="#000" stroke-opacity="0.5" '
               'stroke-width="1" opacity="%g"/>' % (dx, dy, blend))
    out.append(text((l + r) / 2, b - 4, value_text, opacity=blend))
    return out


def switch(l, t, r, b, label, on, handle_size):
    bw, hb = handle_size
    out = []
    wl, wt, wr, wb = l, t, r, b - ROW
    cx = (wl + wr) / 2
    half = (wr - wl) * 0.5 / 2
    L, T, R = cx - half + 0.25, wt + 0.25, cx + half - 0.25
    o = 1.5
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="7" fill="%s" fill-opacity="%g"/>'
               % (L, T, R - L, hb, ACCENT, 76 / 255))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="7" fill="#000" fill-opacity="%g"/>'
               % (L + o, T + o, R - L, hb, 60 / 255))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="7" fill="%s"/>'
               % (L + o, T + o, R - L - 2 * o, hb - 2 * o, ACCENT if on else "#000"))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="7" fill="none" stroke="#000" '
               'stroke-width="0.5"/>' % (L, T, R - L, hb))
    hx = R - bw if on else L
    out.append(bitmap("SlideSwitchHandle.png", hx, T, hx + bw, T + hb))
    out.append(text((l + r) / 2, b - 4, label))
    return out


def meter(l, t, r, b, levels):
    out = [bitmap("MeterBackground.png", l, t, r, b)]
    c = (l + r) / 2
    wt, wb = t + (b - t) * 0.1, b - (b - t) * 0.1
    bt, bb = wt - 10, wb + 10
    n = len(levels)
    if n == 2 and levels[0] == levels[1]:
        levels = levels[:1]
        n = 1
    tw = 10.0 / n
    for i, v in enumerate(levels):
        x0 = c - 5 + i * tw
        top = bb - (bb - bt) * v
        if bb - top > 2:
            out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                       % (x0, top, tw, bb - top, ACCENT))
        y = bt
        lines = []
        while y <= bb:
            lines.append("M%g,%g H%g" % (x0, y + 0.5, x0 + tw))
            y += 2
        out.append('<path d="%s" stroke="#000" stroke-width="1"/>' % " ".join(lines))
        out.append('<rect x="%g" y="%g" width="%g" height="1" fill="#699eff"/>' % (x0, top - 1, tw))
    return out


def browser(l, t, r, b, name, loaded):
    s = (b - t) - 12
    y0, y1 = t + 6, b - 6
    out = [bitmap("FileBackground.png", l, t, r, b)]
    x = l + 8
    for img in ("File.svg", "ArrowLeft.svg", "ArrowRight.svg"):
        out.append(icon(img, x, y0, x + s, y1))
        x += s
    out.append('<svg x="%g" y="%g" width="%g" height="%g">%s</svg>'
               % (x, y0, r - 8 - s - x, s, text((r - 8 - s - x) / 2, s / 2 + 6, name)))
    out.append(icon("Cross.svg" if loaded else "Globe.svg", r - 8 - s, y0, r - 8, y1))
    return out


def main_page(handle_size):
    F = (W - 100) / 6.0

    def column(i):
        return 50 + i * F - 2, 50 + (i + 1) * F + 2

    out = [bitmap("Background.jpg", 0, 0, W, H), bitmap("Lines.png", 0, 0, W, H)]
    out.append(text(W / 2 + 2, 55 + 11 + 2, "KESTRANE", size=30, family="Play", fill="#000",
                    opacity=60 / 255))
    out.append(text(W / 2, 55 + 11, "KESTRANE", size=30, family="Play", fill="#fff"))
    out.append(icon("ModelIcon.svg", W / 2 - 240, H - 81, W / 2 - 210, H - 51))
    out += browser(W / 2 - 200, H - 91, W / 2 + 200, H - 61, "Warm Crunch 2.qor", True)
    out.append(icon("SlimmableIcon.svg", W / 2 + 206, H - 90, W / 2 + 262, H - 62))
    out.append(icon("IRIconOn.svg", W / 2 - 234, H - 47, W / 2 - 216, H - 29))
    out += browser(W / 2 - 200, H - 53, W / 2 + 200, H - 23, "Closed Back 2x12 - Room.wav", True)
    l, r = column(1)
    out += switch(l, 237, r, 289, "Noise Gate", True, handle_size)
    l, r = column(3)
    out += switch(l, 237, r, 289, "EQ", True, handle_size)
    knobs = [("Input", 0.5625, "2.5 dB"), ("Threshold", 0.2, "-80.0 dB"), ("Bass", 0.6, "6.0"),
             ("Middle", 0.45, "4.5"), ("Treble", 0.7, "7.0"), ("Output", 0.45, "-4.0 dB")]
    for i, (label, v, vt) in enumerate(knobs):
        l, r = column(i)
        out += knob(l, 103, r, 227, label, v, vt, hover=(i == 4))
    out += meter(10, H / 2 - 125, 40, H / 2 + 75, [0.64])
    out += meter(W - 40, H / 2 - 125, W - 10, H / 2 + 75, [0.58, 0.55])
    out.append(icon("Gear.svg", W - 55, 35, W - 35, 55))
    return out


def settings_page(handle_size):
    out = [bitmap("Background.jpg", 0, 0, W, H)]
    out.append(text(W / 2 + 2, 55 + 11 + 2, "SETTINGS", size=30, family="Play", fill="#000",
                    opacity=60 / 255))
    out.append(text(W / 2, 55 + 11, "SETTINGS", size=30, family="Play", fill="#fff"))
    cl = 30 + (W - 60) / 4
    out.append(bitmap("InputLevelBackground.png", cl - 43.5, 175, cl + 43.5, 200))
    out.append(text(cl, 187.5 + 5, "12 dBu", size=14, fill="#fff"))
    out += switch(cl - 43.5, 210, cl + 43.5, 260, "Calibrate Input", False, handle_size)
    out.append(text((W / 2 + W - 30) / 2, 177.5 + 16, "Output Mode"))
    for i, opt in enumerate(["Raw", "Normalized", "Calibrated [Not supported by model]"]):
        y = 177.5 + ROW + 10 + i * 20
        sel = i == 1
        out.append('<circle cx="%g" cy="%g" r="5" fill="%s" fill-opacity="%g" stroke="%s" '
                   'stroke-opacity="0.4"/>' % (W / 2 + 15, y, ACCENT, 1 if sel else 0.1, ACCENT))
        out.append(text(W / 2 + 30, y + 5, opt, anchor="start"))
    out.append(text(20, 302 + 15 + 5, "Model information:", size=14, anchor="start", fill="#fff"))
    out.append(text(20, 302 + 30 + 5 + 5, "Sample rate: 48000 Hz", size=14, anchor="start", fill="#fff"))
    about = ["Kestrane", "By Tollmere", "Version v1.1.1 x86-64 VST3", "Based on CorvalisPlugin",
             "www.example.com", "Third party notices"]
    for i, s in enumerate(about):
        out.append(text(W - 300, 302 + i * 12.5 + 10.5, s, size=14, anchor="start", fill="#fff"))
    out.append(icon("Cross.svg", W - 55, 35, W - 35, 55))
    return out


def render(elements, scale, target, work):
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
           'width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n'
           % (W, H, W, H, "\n".join(elements)))
    path = os.path.join(work, "mockup.svg")
    with open(path, "w") as f:
        f.write(svg)
    subprocess.run(["rsvg-convert", "--zoom=%d" % scale, "-f", "png", "-o", target, path], check=True)


def main():
    handle = png_size(os.path.join(RES, "SlideSwitchHandle.png"))
    os.makedirs(DOCS, exist_ok=True)
    for scale in (1, 2):
        # rsvg-convert reads images only beside the document, so each scale gets a folder holding
        # that scale's renders under the 1x names
        with tempfile.TemporaryDirectory() as work:
            for name in BITMAPS:
                stem, ext = os.path.splitext(name)
                source = name if scale == 1 else "%s@%dx%s" % (stem, scale, ext)
                shutil.copy(os.path.join(RES, source), os.path.join(work, name))
            render(main_page(handle), scale, os.path.join(DOCS, "art-mockup-%dx.png" % scale), work)
            render(settings_page(handle), scale,
                   os.path.join(DOCS, "art-mockup-settings-%dx.png" % scale), work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
