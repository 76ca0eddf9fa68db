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
    return 0


if __name__ == "__main__":
    sys.exit(main())
