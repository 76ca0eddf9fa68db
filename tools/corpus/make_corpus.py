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
from PIL import Image, ImageFilter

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
    print("%d pictures" % len(c.rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
