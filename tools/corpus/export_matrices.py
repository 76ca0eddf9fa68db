#!/usr/bin/python3
"""Exports module matrices made by segno, an independent encoder, into
tests/data/segno/ so the tests can check the decoder's stages against them
without Python.

Each file holds one symbol:
    line 1: "version V level L mask M mode MODE data HEX"
    then one line per module row of the printed symbol, top row first,
    '1' for a dark module and '0' for a light one (no quiet zone).

Run from the project root: /usr/bin/python3 tools/corpus/export_matrices.py
"""
import os
import sys

import segno

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data", "segno")
LEVELS = "LMQH"




def export(name, content, version, level, mask, mode, encoding=None):
    kwargs = dict(version=version, error=level, mask=mask, boost_error=False, micro=False)
    if mode is not None:
        kwargs["mode"] = mode
    if encoding is not None:
        kwargs["encoding"] = encoding
    qr = segno.make(content, **kwargs)
    assert qr.version == version, (name, qr.version)
    assert qr.error.upper() == level, (name, qr.error)
    assert qr.mask == mask, (name, qr.mask)
    rows = [''.join('1' if m else '0' for m in row) for row in qr.matrix]
    if isinstance(content, str):
        data = content.encode(encoding or ("shift_jis" if mode == "kanji" else "latin-1"))
    else:
        data = content
    path = os.path.join(OUT, name + ".txt")
    with open(path, "w") as f:
        f.write("version %d level %s mask %d mode %s data %s\n"
                % (version, level, mask, mode or "byte", data.hex()))
        f.write("\n".join(rows) + "\n")


def fitting_text(version, level, alphabet, step):
    """The longest prefix (in steps) of a repeated alphabet that still fits."""
    text = ""
    while True:
        candidate = text + alphabet[: step]
        alphabet = alphabet[step:] + alphabet[:step]
        try:
            segno.make(candidate, version=version, error=level, boost_error=False, micro=False)
        except Exception:
            return text
        text = candidate
        if len(text) > 400:
            return text


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        os.remove(os.path.join(OUT, f))
    # Every version, byte mode, levels and masks spread over the versions.
    for v in range(1, 41):
        level = LEVELS[v % 4]
        mask = v % 8
        text = fitting_text(v, level, "Grid line sampling test %d. " % v, 7)
        export("v%02d_byte_%s%d" % (v, level, mask), text, v, level, mask, "byte")
    # Every level with every mask, versions 1, 2 and 7.
    for v in (1, 2, 7):
        for level in LEVELS:
            for mask in range(8):
                text = "V%d %s M%d" % (v, level, mask)
                export("v%02d_alnum_%s%d" % (v, level, mask), text, v, level, mask,
                       "alphanumeric")
    # The other modes at a few versions.
    for v in (1, 5, 10, 27):
        export("v%02d_numeric_M%d" % (v, v % 8), "31415926535897932384626" * v, v, "M",
               v % 8, "numeric")
        export("v%02d_kanji_L%d" % (v, (v + 3) % 8), "漢字テスト点茗" * v, v, "L",
               (v + 3) % 8, "kanji")
    return 0


if __name__ == "__main__":
    sys.exit(main())
