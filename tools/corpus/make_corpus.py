#!/usr/bin/python3
"""Makes the end-to-end picture corpus in tests/corpus/ with segno, an
independent encoder, and PIL / numpy for the picture transforms.

Every picture is listed in tests/corpus/manifest.tsv: its path relative to the
corpus folder, a tab, the expected decoded bytes in hexadecimal, a tab, its
category. The output is deterministic (fixed seeds), so running it again
reproduces the committed files.

Run from the project root: /usr/bin/python3 tools/corpus/make_corpus.py
"""
import io
import os
import random
import shutil
import sys

import numpy as np
import segno
from PIL import Image, ImageDraw, ImageFilter, ImageFont, ImageOps

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OUT = os.path.join(ROOT, "tests", "corpus")
LEVELS = "LMQH"


class Corpus:
    def __init__(self):
        self.rows = []

    def add(self, category, name, image, expected, fmt="png", **save):
        folder = os.path.join(OUT, category)
        os.makedirs(folder, exist_ok=True)
        rel = "%s/%s.%s" % (category, name, fmt)
        path = os.path.join(OUT, rel)
        if fmt == "png":
            image.save(path, optimize=True, **save)
        elif fmt == "jpg":
            image.convert("RGB").save(path, quality=save.pop("quality", 90), **save)
        elif fmt == "bmp":
            image.save(path, **save)
        else:
            raise ValueError(fmt)
        self.rows.append((rel, expected.hex(), category))

    def write_manifest(self):
        with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
            for row in self.rows:
                f.write("\t".join(row) + "\n")


def symbol(content, **kwargs):
    kwargs.setdefault("micro", False)
    kwargs.setdefault("boost_error", False)
    return segno.make(content, **kwargs)


def picture(qr, module_px=4, border=4, dark=0, light=255):
    m = np.array([[1 if v else 0 for v in row] for row in qr.matrix], dtype=np.uint8)
    m = np.pad(m, border)
    grey = np.where(m == 1, dark, light).astype(np.uint8)
    grey = np.kron(grey, np.ones((module_px, module_px), dtype=np.uint8))
    return Image.fromarray(grey, "L")


def fitting_text(version, level, unit_text):
    """The longest repetition of unit_text (by whole characters) that fits."""
    lo, hi = 1, 3000
    best = unit_text[:1]
    source = (unit_text * (3000 // len(unit_text) + 1))[:3000]
    while lo <= hi:
        mid = (lo + hi) // 2
        try:
            symbol(source[:mid], version=version, error=level, mode="byte")
            best = source[:mid]
            lo = mid + 1
        except segno.DataOverflowError:
            hi = mid - 1
    return best


def versions(c):
    for v in range(1, 41):
        level = LEVELS[(v * 3) % 4]
        text = fitting_text(v, level, "Version %d symbol, level %s: data fills it. " % (v, level))
        qr = symbol(text, version=v, error=level, mode="byte")
        c.add("versions", "v%02d_%s" % (v, level), picture(qr, module_px=3), text.encode("latin-1"))


def levels_masks(c):
    for v in (3, 9):
        for level in LEVELS:
            for mask in range(8):
                text = "Level %s mask %d version %d" % (level, mask, v)
                qr = symbol(text, version=v, error=level, mask=mask, mode="byte")
                c.add("levels_masks", "v%02d_%s_mask%d" % (v, level, mask), picture(qr, 3),
                      text.encode("ascii"))


def modes(c):
    cases = [
        ("numeric", "0123456789" * 7 + "12", "numeric", None, None),
        ("alphanumeric", "HELLO WORLD $%*+-./: 0123456789 QRSCAN", "alphanumeric", None, None),
        ("byte", "Bytes: caf\xe9, na\xefve, \x01\x02 end", "byte", None, "latin-1"),
        ("kanji", "漢字のテスト点検", "kanji", None, "shift_jis"),
        ("hanzi", "汉字解码测试程序", "hanzi", None, "gb2312"),
    ]
    for name, text, mode, version, enc in cases:
        for level in "LH":
            qr = symbol(text, error=level, mode=mode, version=version)
            expected = text.encode(enc or "ascii")
            c.add("modes", "%s_%s" % (name, level), picture(qr, 4), expected)
    # Mixed segments chosen by the encoder.
    text = "ORDER 12345678901234567890 for caf\xe9"
    qr = symbol(text, error="M")
    c.add("modes", "mixed_M", picture(qr, 4), text.encode("latin-1"))


def module_sizes(c):
    for px in range(2, 10):
        text = "Module size %d pixels" % px
        qr = symbol(text, version=4, error="M")
        c.add("module_sizes", "px%d" % px, picture(qr, px), text.encode("ascii"))


def quarter_turns(c):
    for v in (1, 5, 12, 25):
        text = "TURN V%d" % v
        qr = symbol(text, version=v, error="Q")
        base = picture(qr, 4 if v < 20 else 3)
        for turn in range(4):
            img = base.rotate(90 * turn, expand=True)
            c.add("quarter_turns", "v%02d_t%d" % (v, turn * 90), img, text.encode("ascii"))


def rotations(c):
    for angle in (2, 5, 10, 17, 25, 33, 45, 60, 75):
        for v in (2, 7):
            text = "Rotated %d deg" % angle
            qr = symbol(text, version=v, error="M")
            img = picture(qr, 5).rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
            c.add("rotations", "v%02d_r%02d" % (v, angle), img, text.encode("ascii"))


def perspective(c):
    rng = random.Random(7)
    for i, v in enumerate((2, 4, 7, 10, 15)):
        text = "Mild perspective %d" % i
        qr = symbol(text, version=v, error="M")
        img = picture(qr, 5)
        w, h = img.size
        d = 0.06 * w
        src = [(rng.uniform(0, d), rng.uniform(0, d)), (w - rng.uniform(0, d), rng.uniform(0, d)),
               (w - rng.uniform(0, d), h - rng.uniform(0, d)), (rng.uniform(0, d), h - rng.uniform(0, d))]
        dst = [(0, 0), (w, 0), (w, h), (0, h)]
        coeffs = perspective_coeffs(dst, src)
        out = img.transform((w, h), Image.PERSPECTIVE, coeffs, Image.BICUBIC, fillcolor=255)
        c.add("perspective", "v%02d_p%d" % (v, i), out, text.encode("ascii"))


def perspective_coeffs(dst, src):
    rows = []
    for (x, y), (u, v) in zip(dst, src):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    a = np.array(rows, dtype=float)
    b = np.array([p for uv in src for p in uv], dtype=float)
    return np.linalg.solve(a, b).tolist()


def damaged(c):
    rng = np.random.default_rng(11)
    for v in (3, 8):
        text = "Damaged picture v%d" % v
        qr = symbol(text, version=v, error="H")
        base = picture(qr, 5)
        arr = np.asarray(base, dtype=np.float32)
        variants = {
            "blur1": base.filter(ImageFilter.GaussianBlur(1.0)),
            "blur2": base.filter(ImageFilter.GaussianBlur(1.8)),
            "lowcontrast": Image.fromarray((100 + arr * (60.0 / 255)).astype(np.uint8), "L"),
        }
        noisy = np.asarray(base).copy()
        mask = rng.random(noisy.shape)
        noisy[mask < 0.02] = 0
        noisy[mask > 0.98] = 255
        variants["saltpepper"] = Image.fromarray(noisy, "L")
        h, w = arr.shape
        gx = np.linspace(0.35, 1.0, w, dtype=np.float32)[None, :]
        gy = np.linspace(1.0, 0.7, h, dtype=np.float32)[:, None]
        variants["uneven"] = Image.fromarray(np.clip(arr * gx * gy + 20, 0, 255).astype(np.uint8), "L")
        for name, img in variants.items():
            c.add("damaged", "v%02d_%s" % (v, name), img, text.encode("ascii"))
        c.add("damaged", "v%02d_jpeg_q12" % v, base, text.encode("ascii"), fmt="jpg", quality=12)


def cut_off(c):
    """Symbols turned by 20 degrees so that the corner without a finder pattern
    sticks out furthest, then cut by the picture's edge there: the modules of
    that corner fall outside the picture."""
    for v, keep in ((2, 1.14), (5, 1.12), (10, 1.16)):
        text = "Edge cut %d" % v
        qr = symbol(text, version=v, error="H")
        px = 4
        half = qr.symbol_size(scale=1, border=0)[0] * px / 2.0
        for side, angle in (("right", 20), ("bottom", -20)):
            img = picture(qr, px).rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
            w, h = img.size
            if side == "right":
                box = (0, 0, int(w / 2.0 + keep * half), h)
            else:
                box = (0, 0, w, int(h / 2.0 + keep * half))
            c.add("cut_off", "v%02d_%s" % (v, side), img.crop(box), text.encode("ascii"))


NO_SYMBOL = "no_symbol"
# Categories whose pictures are clean renders; each comes back inverted, light
# on dark, which the decoder must read as the symbol's bytes or as nothing.
NO_SYMBOL_INVERTED = ("versions", "levels_masks", "modes", "module_sizes", "quarter_turns",
                      "files", "headers")
# Of the blurred, noisy, inverted version 9-H pictures made by inverted_photo_like,
# those that an earlier decoder read as other bytes.
NO_SYMBOL_PHOTO_SEEDS = (237, 310, 552)


def save_small(image, path):
    """PNG, one bit per pixel when the picture holds only black and white."""
    grey = image.convert("L")
    if set(np.unique(np.asarray(grey)).tolist()) <= {0, 255}:
        grey = grey.convert("1")
    grey.save(path, optimize=True)


def inverted_photo_like(i):
    """A version 9-H symbol holding a 91-byte URL, as a small photo would show
    it (scaled, a little turned, blurred, noisy), then inverted."""
    rng = random.Random(9000 + i)
    nrng = np.random.default_rng(9000 + i)
    tail = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789/") for _ in range(91 - 24))
    url = "https://www.example.com/" + tail
    qr = symbol(url, version=9, error="H")
    m = np.array([[1 if v else 0 for v in row] for row in qr.matrix], dtype=np.uint8)
    m = np.pad(m, rng.randint(1, 4))
    dark, light = rng.randint(0, 60), rng.randint(170, 255)
    grey = np.where(m == 1, dark, light).astype(np.uint8)
    w = rng.randint(190, 240)
    h = w + rng.randint(-6, 6)
    img = Image.fromarray(grey, "L").resize((w, h), Image.BILINEAR)
    img = img.rotate(rng.uniform(-4, 4), resample=Image.BICUBIC, fillcolor=light)
    img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.3)))
    arr = np.asarray(img).astype(np.float32) + nrng.normal(0, rng.uniform(0, 6), (h, w))
    arr = 255 - np.clip(arr, 0, 255)
    return Image.fromarray(arr.astype(np.uint8), "L"), url.encode("ascii")


def finder_square(grid, top, left):
    grid[top:top + 7, left:left + 7] = 1
    grid[top + 1:top + 6, left + 1:left + 6] = 0
    grid[top + 2:top + 5, left + 2:left + 5] = 1


def no_symbol_pictures():
    """Pictures that hold no symbol, by name: textures, noise, text-like
    strokes, checkerboards, pages of squares and finder-like squares."""
    rng = np.random.default_rng(20)
    out = {}
    n = 160
    y, x = np.mgrid[0:n, 0:n].astype(np.float32)
    # Textures: wood rings, a woven grating, blotches of smoothed noise.
    rings = np.sin(np.hypot(x - 40, y - 70) * 0.55 + np.sin(x * 0.05) * 3)
    out["texture_rings"] = Image.fromarray(((rings + 1) * 3.5).astype(np.uint8) * 36, "L")
    weave = np.sign(np.sin(x * 0.9)) * np.sign(np.sin(y * 0.9)) + np.sin((x + y) * 0.3)
    out["texture_weave"] = Image.fromarray(((weave + 2) * 63.75).astype(np.uint8), "L")
    noise = Image.fromarray(rng.integers(0, 256, (n // 8, n // 8), dtype=np.uint8), "L")
    blotch = noise.resize((n, n), Image.BICUBIC).filter(ImageFilter.GaussianBlur(2))
    out["texture_blotches"] = blotch.point(lambda v: 0 if v < 128 else 255)
    # Noise: binary, grey, and salt and pepper on a grey page.
    out["noise_binary"] = Image.fromarray(
        (rng.random((n, n)) < 0.5).astype(np.uint8) * 255, "L")
    out["noise_binary_coarse"] = Image.fromarray(
        (rng.random((n // 4, n // 4)) < 0.5).astype(np.uint8) * 255, "L").resize((n, n), Image.NEAREST)
    out["noise_grey"] = Image.fromarray(rng.integers(0, 256, (96, 96), dtype=np.uint8), "L")
    page = np.full((n, n), 200, dtype=np.uint8)
    mask = rng.random((n, n))
    page[mask < 0.05] = 0
    page[mask > 0.95] = 255
    out["noise_salt_pepper"] = Image.fromarray(page, "L")
    # Text-like strokes: lines of short bars and hooks, and the bitmap font.
    img = Image.new("L", (240, 160), 255)
    draw = ImageDraw.Draw(img)
    for line in range(8):
        xpos = 6
        while xpos < 228:
            h = int(rng.integers(6, 13))
            draw.rectangle((xpos, 8 + line * 19, xpos + 1, 8 + line * 19 + h), fill=0)
            if rng.random() < 0.5:
                draw.line((xpos, 8 + line * 19, xpos + 5, 8 + line * 19), fill=0, width=2)
            xpos += int(rng.integers(4, 9)) + (8 if rng.random() < 0.2 else 0)
    out["strokes"] = img
    text = Image.new("L", (120, 60), 255)
    tdraw = ImageDraw.Draw(text)
    for k, words in enumerate(("The quick brown fox", "jumps over 12 lazy", "dogs; QR [] #@%&",
                               "lllIII|||OOO000")):
        tdraw.text((4, 3 + k * 14), words, fill=0, font=ImageFont.load_default())
    out["text_font"] = text.resize((360, 180), Image.NEAREST)
    # Checkerboards of several cell sizes, one of them turned.
    for cell in (1, 2, 3, 5, 8):
        board = ((x // cell + y // cell) % 2 * 255).astype(np.uint8)
        out["checker_%d" % cell] = Image.fromarray(board, "L")
    turned = Image.fromarray(((x // 6 + y // 6) % 2 * 255).astype(np.uint8), "L")
    out["checker_turned"] = turned.rotate(17, resample=Image.NEAREST, fillcolor=255)
    # Pages of squares: a grid of filled squares, squares in squares of other
    # proportions than a finder pattern's, and squares of random sizes.
    grid = np.zeros((40, 40), dtype=np.uint8)
    grid[1::3, 1::3] = 1
    out["page_grid"] = Image.fromarray((1 - grid) * 255, "L").resize((200, 200), Image.NEAREST)
    nested = np.zeros((60, 60), dtype=np.uint8)
    for top in range(2, 52, 12):
        for left in range(2, 52, 12):
            nested[top:top + 9, left:left + 9] = 1
            nested[top + 2:top + 7, left + 2:left + 7] = 0
            nested[top + 3:top + 6, left + 3:left + 6] = 1
    out["page_nested"] = Image.fromarray((1 - nested) * 255, "L").resize((240, 240), Image.NEAREST)
    sizes = Image.new("L", (240, 240), 255)
    sdraw = ImageDraw.Draw(sizes)
    for _ in range(60):
        side = int(rng.integers(3, 24))
        left, top = (int(v) for v in rng.integers(0, 240 - side, 2))
        sdraw.rectangle((left, top, left + side, top + side), fill=0)
    out["page_sizes"] = sizes
    # Finder-like squares alone: three where a symbol would have them, four in
    # a square, a row of five; and three with random modules between them.
    for name, places, size in (("finders_three", ((0, 0), (0, 14), (14, 0)), 21),
                               ("finders_four", ((0, 0), (0, 30), (30, 0), (30, 30)), 37),
                               ("finders_row", tuple((0, 9 * k) for k in range(5)), 43)):
        g = np.zeros((size, size), dtype=np.uint8)
        for top, left in places:
            finder_square(g, top, left)
        g = np.pad(g, 4)
        out[name] = Image.fromarray((1 - g) * 255, "L").resize(((size + 8) * 4,) * 2, Image.NEAREST)
    for version in (1, 2, 3):
        size = 4 * version + 17
        g = (rng.random((size, size)) < 0.5).astype(np.uint8)
        for top, left in ((0, 0), (0, size - 7), (size - 7, 0)):
            g[max(top - 1, 0):top + 8, max(left - 1, 0):left + 8] = 0
            finder_square(g, top, left)
        g[6, 8:size - 8] = np.arange(size - 16) % 2 == 0
        g[8:size - 8, 6] = np.arange(size - 16) % 2 == 0
        g = np.pad(g, 4)
        out["finders_random_v%d" % version] = Image.fromarray(
            (1 - g) * 255, "L").resize(((size + 8) * 4,) * 2, Image.NEAREST)
    return out


def no_symbol(c):
    """Pictures where the decoder must find no symbol, or, for inverted
    symbols, the symbol's own bytes or nothing: the clean pictures above
    inverted, a few inverted photo-like symbols, and pictures without a symbol.
    They have a manifest of their own in their folder (path relative to it,
    expected bytes in hexadecimal or nothing, kind), outside the corpus
    manifest, since most of them have no expected bytes."""
    folder = os.path.join(OUT, NO_SYMBOL)
    os.makedirs(folder, exist_ok=True)
    rows = []
    for rel, expected, category in c.rows:
        if category not in NO_SYMBOL_INVERTED:
            continue
        grey = Image.open(os.path.join(OUT, rel)).convert("L")
        stem, ext = os.path.splitext(rel)
        name = "inverted_%s%s.png" % (stem.replace("/", "_"), "" if ext == ".png" else "_" + ext[1:])
        save_small(ImageOps.invert(grey), os.path.join(folder, name))
        rows.append((name, expected, "inverted"))
    for i in NO_SYMBOL_PHOTO_SEEDS:
        img, expected = inverted_photo_like(i)
        name = "inverted_photo_v09_H_%03d.png" % i
        img.save(os.path.join(folder, name), optimize=True)
        rows.append((name, expected.hex(), "inverted"))
    for name, img in no_symbol_pictures().items():
        save_small(img, os.path.join(folder, name + ".png"))
        rows.append((name + ".png", "", "none"))
    with open(os.path.join(folder, "manifest.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def file_variants(c):
    text = "File variant test"
    qr = symbol(text, version=3, error="M")
    grey = picture(qr, 4)
    rgb = grey.convert("RGB")
    expected = text.encode("ascii")
    c.add("files", "grey8", grey, expected)
    c.add("files", "grey1", grey.convert("1"), expected)
    c.add("files", "rgb", rgb, expected)
    c.add("files", "rgba", grey.convert("RGBA"), expected)
    c.add("files", "grey_alpha", grey.convert("LA"), expected)
    c.add("files", "palette", rgb.convert("P", palette=Image.ADAPTIVE, colors=4), expected)
    c.add("files", "grey16", Image.fromarray(np.asarray(grey).astype(np.uint16) * 257), expected)
    c.add("files", "rgb", rgb, expected, fmt="jpg", quality=92)
    c.add("files", "bmp24", rgb, expected, fmt="bmp")
    c.add("files", "bmp8", grey, expected, fmt="bmp")
    c.add("files", "bmp1", grey.convert("1"), expected, fmt="bmp")
    c.add("files", "bmp_palette", rgb.convert("P", palette=Image.ADAPTIVE, colors=4), expected, fmt="bmp")


SEQUENCE_TEXT = "Structured append splits this text over three symbols, in order."


def headers(c):
    """Data-stream headers: ECI announcing UTF-8, and a structured-append
    sequence. The sequence's pictures are listed in sequence.tsv (path, the
    whole text in hexadecimal, number of symbols) rather than in the manifest,
    since each symbol holds a part of the text that the encoder chooses."""
    for text, level in (("h\xe9llo w\xf6rld", "M"), ("\u6f22\u5b57 UTF-8 \u00fc\u00f1\u00ee", "Q")):
        qr = symbol(text, error=level, eci=True, encoding="utf-8")
        c.add("headers", "eci_utf8_%s" % level, picture(qr, 4), text.encode("utf-8"))
    seq = segno.make_sequence(SEQUENCE_TEXT, symbol_count=3, error="M", boost_error=False)
    folder = os.path.join(OUT, "sequence")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(OUT, "sequence.tsv"), "w") as f:
        for i, qr in enumerate(seq):
            rel = "sequence/part%d.png" % i
            picture(qr, 4).save(os.path.join(OUT, rel), optimize=True)
            f.write("%s\t%s\t%d\n" % (rel, SEQUENCE_TEXT.encode("ascii").hex(), len(seq)))


# --- Photo-like pictures ----------------------------------------------------
# One category per way a photo of a symbol departs from a clean print, each
# picture on a light "paper" with uneven light, written to
# tests/corpus/photo_like/ with a manifest of its own.

PHOTO_LIKE = os.path.join(OUT, "photo_like")


class PhotoLikeCorpus(Corpus):
    def add(self, category, name, image, expected, fmt="png", **save):
        folder = os.path.join(PHOTO_LIKE, category)
        os.makedirs(folder, exist_ok=True)
        rel = "%s/%s.%s" % (category, name, fmt)
        path = os.path.join(PHOTO_LIKE, rel)
        if fmt == "png":
            image.save(path, optimize=True)
        else:
            # Colour, as cameras write them, unless a grey file is asked for.
            mode = "L" if save.get("grey") else "RGB"
            image.convert(mode).save(path, quality=save.get("quality", 90))
        self.rows.append((rel, expected.hex(), category))

    def write_manifest(self):
        with open(os.path.join(PHOTO_LIKE, "manifest.tsv"), "w") as f:
            for row in self.rows:
                f.write("\t".join(row) + "\n")


def paper(w, h, rng, light=None):
    """A light background whose brightness falls off across the picture."""
    light = rng.uniform(205, 240) if light is None else light
    fall = rng.uniform(10, 30)
    ax, ay = rng.uniform(-1, 1), rng.uniform(-1, 1)
    norm = max(abs(ax) + abs(ay), 1e-6)
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    t = (ax * (x / w - 0.5) + ay * (y / h - 0.5)) / norm
    return light - fall * (t + 0.5)


def print_symbol(canvas, sym, left, top):
    """Dark ink on the paper: the symbol picture (255 white) darkens it."""
    s = np.asarray(sym, dtype=np.float32) / 255.0
    h, w = s.shape
    canvas[top:top + h, left:left + w] *= s
    return canvas


def to_image(arr):
    return Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "L")


def photo(sym, rng, margin=24, blur=0.6):
    """The symbol picture printed on paper with a margin, softened a little."""
    w, h = sym.size
    canvas = paper(w + 2 * margin, h + 2 * margin, rng)
    out = to_image(print_symbol(canvas, sym, margin, margin))
    return out.filter(ImageFilter.GaussianBlur(blur)) if blur > 0 else out


def photo_text(category, i):
    return ("PL %s %d" % (category, i)).encode("ascii")


def warp(img, inverse, size=None):
    """Resamples img through inverse (output x, y -> source x, y arrays),
    bilinear, white outside."""
    src = np.asarray(img, dtype=np.float32)
    sh, sw = src.shape
    w, h = size if size else img.size
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    sx, sy = inverse(x + 0.5, y + 0.5)
    sx, sy = sx - 0.5, sy - 0.5
    x0, y0 = np.floor(sx), np.floor(sy)
    fx, fy = sx - x0, sy - y0
    padded = np.pad(src, 2, constant_values=255.0)
    def at(ix, iy):
        ix = np.clip(ix + 2, 0, sw + 3).astype(np.int64)
        iy = np.clip(iy + 2, 0, sh + 3).astype(np.int64)
        return padded[iy, ix]
    out = (at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) +
           at(x0, y0 + 1) * (1 - fx) * fy + at(x0 + 1, y0 + 1) * fx * fy)
    return to_image(out)


def pl_inverted(c, rng):
    for i, (v, px, angle) in enumerate([(1, 5, 0), (2, 4, 3), (3, 4, -6), (4, 3, 0), (5, 4, 12),
                                        (6, 3, 0), (7, 3, -25), (3, 6, 90)]):
        text = photo_text("inverted", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, px).rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
        light_on_dark = Image.eval(photo(sym, rng), lambda p: 255 - p)
        c.add("inverted", "v%02d_%d" % (v, i), light_on_dark, text)


def pl_mirrored(c, rng):
    for i, (v, px, angle) in enumerate([(1, 5, 0), (2, 4, 0), (3, 4, 90), (4, 4, 180), (5, 3, 7),
                                        (6, 3, -15), (8, 3, 0), (10, 3, 270)]):
        text = photo_text("mirrored", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, px).transpose(Image.FLIP_LEFT_RIGHT)
        sym = sym.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
        c.add("mirrored", "v%02d_%d" % (v, i), photo(sym, rng), text)


def pl_tiny_modules(c, rng):
    """1 to 2 pixels per module: exact one-pixel modules, and symbols shrunk
    by area from larger ones to fractional sizes."""
    cases = [(2, 1.0), (4, 1.0), (3, 1.25), (2, 1.5), (5, 1.5), (6, 1.75), (3, 2.0), (8, 2.0),
             (10, 2.0)]
    for i, (v, px) in enumerate(cases):
        text = photo_text("tiny modules", i)
        qr = symbol(text, version=v, error="L")
        if px == int(px):
            sym = picture(qr, int(px))
            img = to_image(print_symbol(paper(sym.size[0] + 16, sym.size[1] + 16, rng), sym, 8, 8))
        else:
            big = picture(qr, 8)
            n = round(big.size[0] * px / 8)
            sym = big.resize((n, n), Image.BOX)
            img = to_image(print_symbol(paper(n + 16, n + 16, rng), sym, 8, 8))
        c.add("tiny_modules", "v%02d_px%03d" % (v, round(px * 100)), img, text)


def pl_shear(c, rng):
    for i, (v, k, axis) in enumerate([(2, 0.5, "x"), (3, -0.55, "x"), (4, 0.6, "y"), (5, -0.5, "y"),
                                      (6, 0.7, "x"), (3, 0.8, "y"), (7, -0.65, "x"), (2, 0.75, "x")]):
        text = photo_text("shear", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, 4)
        w, h = sym.size
        # The transform maps output to source positions: x_source = x - k y
        # (+ k h for a negative k, so that the picture starts at x = 0).
        if axis == "x":
            size = (int(w + abs(k) * h) + 1, h)
            coeffs = (1, -k, k * h if k < 0 else 0.0, 0, 1, 0)
        else:
            size = (w, int(h + abs(k) * w) + 1)
            coeffs = (1, 0, 0, -k, 1, k * w if k < 0 else 0.0)
        img = sym.transform(size, Image.AFFINE, coeffs, Image.BICUBIC, fillcolor=255)
        c.add("shear", "v%02d_k%+03d%s" % (v, round(k * 100), axis), photo(img, rng), text)


def pl_diagonal(c, rng):
    for i, (v, angle) in enumerate([(2, 45), (2, 135), (2, 225), (2, 315), (6, 45), (6, 135),
                                    (6, 225), (6, 315)]):
        text = photo_text("diagonal", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, 4).rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
        c.add("diagonal", "v%02d_r%03d" % (v, angle), photo(sym, rng), text)


def pl_keystone(c, rng):
    """The far side of the symbol at 40 to 60 per cent of the near side's
    length, as when the camera looks at the print at a steep angle."""
    for i, (v, far, side) in enumerate([(2, 0.6, "top"), (3, 0.5, "top"), (2, 0.4, "top"),
                                        (2, 0.45, "bottom"), (5, 0.55, "left"), (3, 0.5, "right"),
                                        (6, 0.6, "left"), (3, 0.45, "bottom")]):
        text = photo_text("keystone", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, 6)
        w, h = sym.size
        inset = (1 - far) / 2
        # Corners of the output (top left, top right, bottom right, bottom left)
        # where the picture's corners land; the far side is also nearer the
        # middle, foreshortened.
        quad = {"top": [(inset * w, 0.15 * h), ((1 - inset) * w, 0.15 * h), (w, h), (0, h)],
                "bottom": [(0, 0), (w, 0), ((1 - inset) * w, 0.85 * h), (inset * w, 0.85 * h)],
                "left": [(0.15 * w, inset * h), (w, 0), (w, h), (0.15 * w, (1 - inset) * h)],
                "right": [(0, 0), (0.85 * w, inset * h), (0.85 * w, (1 - inset) * h), (0, h)]}[side]
        corners = [(0, 0), (w, 0), (w, h), (0, h)]
        coeffs = perspective_coeffs(quad, corners)
        img = sym.transform((w, h), Image.PERSPECTIVE, coeffs, Image.BICUBIC, fillcolor=255)
        c.add("keystone", "v%02d_%s%02d" % (v, side, round(far * 100)), photo(img, rng), text)


def pl_logo(c, rng):
    """A logo over the centre: a white plate with a dark mark, covering the
    modules beneath (level H or Q absorbs them)."""
    from PIL import ImageDraw
    for i, (v, level, share) in enumerate([(5, "H", 0.22), (6, "H", 0.26), (7, "H", 0.3),
                                           (8, "H", 0.24), (10, "H", 0.28), (4, "Q", 0.18),
                                           (6, "Q", 0.2), (9, "H", 0.32)]):
        text = photo_text("logo", i)
        qr = symbol(text, version=v, error=level)
        px = 4
        sym = picture(qr, px)
        w, h = sym.size
        side = qr.symbol_size(scale=1, border=0)[0] * px * share
        x0, y0 = (w - side) / 2, (h - side) / 2
        draw = ImageDraw.Draw(sym)
        draw.rounded_rectangle((x0, y0, x0 + side, y0 + side), radius=side * 0.15, fill=255)
        m = side * 0.2
        if i % 2 == 0:
            draw.ellipse((x0 + m, y0 + m, x0 + side - m, y0 + side - m), fill=40)
        else:
            draw.polygon([(x0 + side / 2, y0 + m), (x0 + side - m, y0 + side - m),
                          (x0 + m, y0 + side - m)], fill=60)
        c.add("logo", "v%02d_%s_%02d" % (v, level, round(share * 100)), photo(sym, rng), text)


def dot_picture(qr, px, dot, border=4):
    """Modules drawn as dots, finder patterns as rounded rings and a rounded
    centre, rendered large and shrunk for smooth edges."""
    from PIL import ImageDraw
    scale = 4
    u = px * scale
    n = len(qr.matrix)
    size = (n + 2 * border) * u
    img = Image.new("L", (size, size), 255)
    draw = ImageDraw.Draw(img)
    finders = [(0, 0), (n - 7, 0), (0, n - 7)]
    def in_finder(r, col):
        return any(fr <= r < fr + 7 and fc <= col < fc + 7 for fc, fr in finders)
    for r, row in enumerate(qr.matrix):
        for col, val in enumerate(row):
            if val and not in_finder(r, col):
                cx, cy = (col + border + 0.5) * u, (r + border + 0.5) * u
                rad = dot * u / 2
                draw.ellipse((cx - rad, cy - rad, cx + rad, cy + rad), fill=0)
    for fc, fr in finders:
        x, y = (fc + border) * u, (fr + border) * u
        draw.rounded_rectangle((x, y, x + 7 * u - 1, y + 7 * u - 1), radius=2 * u, fill=0)
        draw.rounded_rectangle((x + u, y + u, x + 6 * u - 1, y + 6 * u - 1), radius=1.4 * u, fill=255)
        draw.rounded_rectangle((x + 2 * u, y + 2 * u, x + 5 * u - 1, y + 5 * u - 1), radius=0.9 * u,
                               fill=0)
    return img.resize((size // scale, size // scale), Image.LANCZOS)


def pl_dots(c, rng):
    for i, (v, px, dot) in enumerate([(2, 6, 0.8), (3, 6, 0.7), (4, 5, 0.85), (5, 5, 0.75),
                                      (6, 5, 0.65), (7, 4, 0.8), (3, 8, 0.6), (8, 4, 0.75)]):
        text = photo_text("dots", i)
        qr = symbol(text, version=v, error="Q")
        c.add("dots", "v%02d_d%02d" % (v, round(dot * 100)), photo(dot_picture(qr, px, dot), rng),
              text)


def pl_cylinder(c, rng):
    """Printed on a bottle or a can: the symbol wraps round a cylinder, seen
    from the front, so modules narrow towards the sides, and light falls off
    there."""
    for i, (v, turn, axis) in enumerate([(2, 0.6, "v"), (3, 0.8, "v"), (4, 1.0, "v"),
                                         (3, 1.2, "v"), (3, 0.9, "h"), (6, 0.7, "h"),
                                         (4, 1.1, "v"), (7, 0.8, "h")]):
        text = photo_text("cylinder", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, 5)
        if axis == "h":
            sym = sym.transpose(Image.TRANSPOSE)
        w, h = sym.size
        # turn: the angle, in radians, from the axis to each side of the symbol.
        radius = (w / 2) / turn
        out_w = int(2 * radius * np.sin(turn)) + 2
        def inverse(x, y):
            d = np.clip((x - out_w / 2) / radius, -1, 1)
            return w / 2 + radius * np.arcsin(d), y
        img = warp(sym, inverse, (out_w, h))
        xs = (np.arange(out_w, dtype=np.float32) - out_w / 2) / radius
        shade = 0.75 + 0.25 * np.sqrt(np.clip(1 - xs * xs, 0, 1))
        out = photo(img, rng, margin=16)
        a = np.asarray(out, dtype=np.float32)
        pad = np.pad(shade, (16, a.shape[1] - out_w - 16), constant_values=shade[0])
        out = to_image(a * pad[None, :])
        if axis == "h":
            out = out.transpose(Image.TRANSPOSE)
        c.add("cylinder", "v%02d_%s%03d" % (v, axis, round(turn * 100)), out, text)


def pl_large_scene(c, rng):
    """A 4000 x 3000 picture with one small symbol somewhere in it, among flat
    shapes (kept flat so that the files stay small)."""
    from PIL import ImageDraw
    for i, (v, px) in enumerate([(2, 4), (3, 3), (4, 4), (5, 3), (3, 5), (6, 4)]):
        text = photo_text("large scene", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, px)
        canvas = paper(4000, 3000, rng)
        shapes = Image.new("L", (4000, 3000), 255)
        draw = ImageDraw.Draw(shapes)
        for _ in range(6):
            x, y = rng.uniform(0, 3600), rng.uniform(0, 2600)
            draw.rectangle((x, y, x + rng.uniform(200, 900), y + rng.uniform(150, 700)),
                           fill=int(rng.uniform(120, 230)))
        canvas *= np.asarray(shapes, dtype=np.float32) / 255.0
        canvas = np.round(canvas)
        left, top = int(rng.uniform(100, 3800 - sym.size[0])), int(rng.uniform(100, 2800 - sym.size[1]))
        # The symbol goes on a white label, so that no shape runs through it.
        canvas[top - 10:top + sym.size[1] + 10, left - 10:left + sym.size[0] + 10] = 225
        print_symbol(canvas, sym.filter(ImageFilter.GaussianBlur(0.5)), left, top)
        c.add("large_scene", "v%02d_%d" % (v, i), to_image(canvas), text)


def pl_light(c, rng):
    """Low contrast, with a glare spot or a shadow edge across the symbol."""
    for i, (v, contrast, kind) in enumerate([(2, 60, "glare"), (3, 50, "glare"), (4, 70, "glare"),
                                             (5, 45, "shadow"), (3, 60, "shadow"),
                                             (6, 80, "shadow"), (2, 40, "plain"),
                                             (4, 55, "glare")]):
        text = photo_text("light", i)
        qr = symbol(text, version=v, error="M")
        sym = picture(qr, 5)
        w, h = sym.size
        margin = 24
        base = rng.uniform(150, 190)
        s = np.asarray(sym, dtype=np.float32) / 255.0
        arr = np.full((h + 2 * margin, w + 2 * margin), base, dtype=np.float32)
        arr[margin:margin + h, margin:margin + w] = base - contrast * (1 - s)
        y, x = np.mgrid[0:arr.shape[0], 0:arr.shape[1]].astype(np.float32)
        if kind == "glare":
            gx, gy = rng.uniform(0.3, 0.7) * arr.shape[1], rng.uniform(0.3, 0.7) * arr.shape[0]
            r = rng.uniform(0.15, 0.3) * arr.shape[1]
            arr = arr + 110 * np.exp(-((x - gx) ** 2 + (y - gy) ** 2) / (2 * r * r))
        elif kind == "shadow":
            # A straight edge across the symbol, darker on one side.
            a = rng.uniform(0, np.pi)
            d = (x - arr.shape[1] / 2) * np.cos(a) + (y - arr.shape[0] / 2) * np.sin(a)
            arr = arr * np.where(d > rng.uniform(-10, 10), 0.55, 1.0)
        img = to_image(arr).filter(ImageFilter.GaussianBlur(0.7))
        c.add("light", "v%02d_%s_c%02d" % (v, kind, contrast), img, text)


def pl_blur_jpeg(c, rng):
    for i, (v, px, sigma, quality) in enumerate([(2, 5, 0.8, 40), (3, 5, 1.0, 30), (4, 6, 1.2, 35),
                                                 (5, 5, 1.5, 25), (6, 6, 1.8, 45), (3, 4, 1.4, 50),
                                                 (7, 5, 2.0, 30), (2, 6, 2.5, 40)]):
        text = photo_text("blur jpeg", i)
        qr = symbol(text, version=v, error="M")
        img = photo(picture(qr, px), rng, blur=sigma)
        c.add("blur_jpeg", "v%02d_s%02d_q%02d" % (v, round(sigma * 10), quality), img, text,
              fmt="jpg", quality=quality)
    # One-component JPEG files exist too (scanners, converted pictures).
    text = photo_text("blur jpeg", 8)
    img = photo(picture(symbol(text, version=3, error="M"), 5), rng, blur=1.0)
    c.add("blur_jpeg", "v03_s10_q40_grey", img, text, fmt="jpg", quality=40, grey=True)


def pl_small_turned(c, rng):
    """Modules of 1.6 to 2 pixels turned well off the axes: the finder runs
    span too few pixels for the run scan at the picture's own size."""
    for i, (v, px, angle) in enumerate([(2, 1.75, 50), (3, 1.7, 45), (4, 1.65, 70), (5, 1.6, 27),
                                        (6, 1.75, 48), (7, 1.65, 42), (8, 1.7, 56),
                                        (10, 1.9, 40)]):
        text = photo_text("small turned", i)
        qr = symbol(text, version=v, error="L")
        big = picture(qr, 8)
        n = round(big.size[0] * px / 8)
        sym = big.resize((n, n), Image.BOX).rotate(angle, resample=Image.BICUBIC, expand=True,
                                                   fillcolor=255)
        img = to_image(print_symbol(paper(sym.size[0] + 24, sym.size[1] + 24, rng), sym, 12, 12))
        img = img.filter(ImageFilter.GaussianBlur(0.5))
        c.add("small_turned", "v%02d_px%03d_a%02d" % (v, round(px * 100), angle), img, text)


def photo_like():
    if os.path.isdir(PHOTO_LIKE):
        shutil.rmtree(PHOTO_LIKE)
    c = PhotoLikeCorpus()
    rng = random.Random(22)
    for make in (pl_inverted, pl_mirrored, pl_tiny_modules, pl_shear, pl_diagonal, pl_keystone,
                 pl_logo, pl_dots, pl_cylinder, pl_large_scene, pl_light, pl_blur_jpeg,
                 pl_small_turned):
        make(c, rng)
    c.write_manifest()
    print("%d photo-like pictures" % len(c.rows))


def main():
    if os.path.isdir(OUT):
        for entry in os.listdir(OUT):
            path = os.path.join(OUT, entry)
            if os.path.isdir(path):
                shutil.rmtree(path)
    os.makedirs(OUT, exist_ok=True)
    c = Corpus()
    for make in (versions, levels_masks, modes, module_sizes, quarter_turns, rotations, perspective,
                 damaged, cut_off, file_variants, headers):
        make(c)
    c.write_manifest()
    no_symbol(c)
    print("%d pictures" % len(c.rows))
    photo_like()
    return 0


if __name__ == "__main__":
    sys.exit(main())
