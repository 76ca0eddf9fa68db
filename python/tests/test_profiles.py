# Strict against tolerant on photo-like pictures, and the negative.
import numpy as np
import pytest
from PIL import Image, ImageFilter

import qrscan
from conftest import CORPUS


def perspective_coefficients(corners, size):
    # PIL maps each output pixel back into the input: solve for the map from
    # the picture's corners as seen to its corners as they were.
    w, h = size
    a, b = [], []
    for (x, y), (u, v) in zip(corners, [(0, 0), (w, 0), (w, h), (0, h)]):
        a += [[x, y, 1, 0, 0, 0, -u * x, -u * y], [0, 0, 0, x, y, 1, -v * x, -v * y]]
        b += [u, v]
    return np.linalg.solve(np.array(a, float), np.array(b, float)).tolist()


def photo_like(path, tilt, transform):
    """The symbol on a page seen from the side and slightly out of focus,
    then turned or mirrored: strong perspective, then blur."""
    symbol = Image.open(path).convert("L")
    w, h = symbol.size
    page = Image.new("L", (2 * w, 2 * h), 255)
    page.paste(symbol, (w // 2, h // 2))
    W, H = page.size
    seen = [(W * tilt, H * tilt * 0.6), (W * (1 - tilt * 0.2), 0), (W, H), (0, H * (1 - tilt * 0.5))]
    picture = page.transform(page.size, Image.PERSPECTIVE, perspective_coefficients(seen, page.size),
                             Image.BILINEAR, fillcolor=255).filter(ImageFilter.GaussianBlur(1.0))
    a = np.asarray(picture)
    return {"as_seen": a, "turned": np.rot90(a), "half_turn": a[::-1, ::-1]}[transform]


@pytest.mark.parametrize("transform", ["as_seen", "turned", "half_turn"])
@pytest.mark.parametrize("path,tilt", [("versions/v03_M.png", 0.2), ("versions/v03_M.png", 0.25),
                                       ("versions/v05_H.png", 0.2), ("versions/v05_H.png", 0.25)])
def test_tolerant_reads_what_strict_does_not(manifest, path, tilt, transform):
    expected = dict((p, b) for p, b, _ in manifest)[path]
    a = photo_like(CORPUS / path, tilt, transform)
    assert qrscan.decode(a, strict=True) == []
    assert [r.bytes for r in qrscan.decode(a)] == [expected]


def test_strict_gives_what_tolerant_gives_where_both_read(manifest):
    for path, expected, category in manifest:
        if category not in ("perspective", "damaged", "rotations"):
            continue
        strict = qrscan.decode(CORPUS / path, strict=True)
        if strict:
            assert strict == qrscan.decode(CORPUS / path), path
            assert strict[0].bytes == expected


@pytest.mark.parametrize("kind", ["array", "path"])
def test_try_invert(tmp_path, manifest, kind):
    path = "versions/v03_M.png"
    expected = dict((p, b) for p, b, _ in manifest)[path]
    negative = 255 - np.asarray(Image.open(CORPUS / path).convert("L"))
    picture = negative
    if kind == "path":
        picture = tmp_path / "negative.png"
        Image.fromarray(negative).save(picture)
    assert qrscan.decode(picture, try_invert=False) == []
    assert qrscan.decode(picture, strict=True) == []  # the strict profile reads the picture as it is
    for options in ({}, {"strict": True, "try_invert": True}):
        assert [r.bytes for r in qrscan.decode(picture, **options)] == [expected], options


def test_no_symbol_corpus():
    # Pictures without a symbol give nothing, even through their negative; the
    # inverted symbols give nothing unless the negative is asked for, and then
    # their own bytes (the tolerant profile every one).
    folder = CORPUS / "no_symbol"
    rows = [line.split("\t") for line in (folder / "manifest.tsv").read_text().splitlines() if line]
    assert len(rows) > 150
    strict_decoded = 0
    for path, data, _ in rows:
        expected = bytes.fromhex(data)
        for strict in (False, True):
            assert qrscan.decode(folder / path, strict=strict, try_invert=False) == [], path
            got = [r.bytes for r in qrscan.decode(folder / path, strict=strict, try_invert=True)]
            if not expected:
                assert got == [], path
            elif strict:
                assert got in ([], [expected]), path
                strict_decoded += bool(got)
            else:
                assert got == [expected], path
    assert strict_decoded > 100


def test_photo_like_corpus():
    # Where the strict profile reads a picture the tolerant one reads the same
    # bytes; the tolerant one reads more, and neither reads a wrong text.
    # Inverted symbols come in through the negative, which only the tolerant
    # profile tries unless asked, mirrored ones through the mirror image.
    folder = CORPUS / "photo_like"
    rows = [line.split("\t") for line in (folder / "manifest.tsv").read_text().splitlines() if line]
    assert len(rows) >= 90
    tolerant_only = 0
    inverted = mirrored = 0
    for path, data, category in rows:
        expected = bytes.fromhex(data)
        try:
            strict = [r.bytes for r in qrscan.decode(folder / path, strict=True)]
        except qrscan.Error as e:
            assert e.status == "not_supported", path  # a grey JPEG, which the strict reader refuses
            strict = []
        tolerant = [r.bytes for r in qrscan.decode(folder / path)]
        assert strict in ([], [expected]) and tolerant in ([], [expected]), path
        assert not strict or tolerant == strict, path
        tolerant_only += bool(tolerant) and not strict
        if category == "inverted":
            assert tolerant == [expected] and strict == [], path
            assert qrscan.decode(folder / path, try_invert=False) == []
            inverted += 1
        if category == "mirrored":  # the tolerant profile also reads the mirror image
            assert tolerant == [expected] and strict == [], path
            mirrored += 1
    assert inverted >= 8 and mirrored >= 8 and tolerant_only >= 28
