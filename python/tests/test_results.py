# What a result holds: bytes, text in the right character set, the details.
import numpy as np
import pytest
from PIL import Image

import qrscan
from conftest import CORPUS


@pytest.mark.parametrize("path,text,eci", [
    ("modes/numeric_L.png", None, None),
    ("modes/byte_L.png", "Bytes: café, naïve, \x01\x02 end", None),  # not UTF-8: Latin-1
    ("modes/kanji_L.png", "漢字のテスト点検", None),     # Kanji mode: Shift JIS pairs
    ("modes/hanzi_L.png", "\u00ba\u00ba\u00d7\u00d6\u00bd\u00e2\u00c2\u00eb\u00b2\u00e2\u00ca\u00d4\u00b3\u00cc\u00d0\u00f2", None),  # GB 2312 pairs: no rule names them, Latin-1
    ("headers/eci_utf8_M.png", "héllo wörld", 26),
])
def test_text_and_eci(manifest, path, text, eci):
    expected = dict((p, b) for p, b, _ in manifest)[path]
    r = qrscan.decode_one(CORPUS / path)
    assert r.bytes == expected
    assert r.eci == eci
    assert r.text == (text if text is not None else expected.decode("ascii"))


@pytest.mark.parametrize("data,eci,text", [
    (b"caf\xc3\xa9", None, "café"),          # UTF-8
    (b"caf\xe9", None, "café"),              # not UTF-8: Latin-1
    (b"caf\xe9", 3, "café"),                 # ECI 3, ISO 8859-1
    (b"\xc1\xc2", 7, "СТ"),                  # ECI 7, ISO 8859-5
    (b"\x82\xa0", 20, "あ"),                 # ECI 20, Shift JIS, whatever else it might be
    (b"\x82\xa0\x88\x9f", None, "あ亜"),     # Kanji-only data: Shift JIS
    (b"\x82\xa0A", None, "\x82\xa0A"),       # odd length: not Kanji-only, Latin-1
    (b"\xff\xfe", 26, "ÿþ"),                 # announced UTF-8 that is not: Latin-1
    (b"\x00A", 25, "A"),                     # ECI 25, UTF-16BE
    (b"", None, ""),
])
def test_text_of(data, eci, text):
    assert qrscan.text_of(data, eci) == text


def test_details(manifest):
    # Level, mask and version as the corpus names them, finders where the
    # symbol is: top-left above and left of the others.
    for path, expected, _ in manifest:
        if not path.startswith("levels_masks/"):
            continue
        r = qrscan.decode_one(CORPUS / path)
        name = path.split("/")[1]          # v03_H_mask0.png
        version, level, mask = name[:-4].split("_")
        assert (r.bytes, r.version, r.level, r.mask) == (expected, int(version[1:]), level, int(mask[4:]))
        (tlx, tly), (trx, try_), (blx, bly) = r.finders
        assert trx > tlx and abs(try_ - tly) < 2 and bly > tly and abs(blx - tlx) < 2
        assert r.module_size == pytest.approx(3, abs=0.5)
        assert r.structured_append is None and r.fnc1 == 0 and r.erased_modules == 0


def test_structured_append():
    seen = []
    for i in range(3):
        r = qrscan.decode_one(CORPUS / "sequence" / f"part{i}.png")
        assert r.structured_append.position == i and r.structured_append.total == 3
        seen.append(r)
    assert len({r.structured_append.parity for r in seen}) == 1
    whole = b"".join(r.bytes for r in seen)
    parity = 0
    for b in whole:
        parity ^= b
    assert parity == seen[0].structured_append.parity


def test_result_equality_and_repr():
    a = qrscan.decode_one(CORPUS / "modes" / "byte_L.png")
    b = qrscan.decode_one(CORPUS / "modes" / "byte_L.png")
    c = qrscan.decode_one(CORPUS / "modes" / "byte_H.png")
    assert a == b and a != c
    assert repr(a).startswith("Result(text=")
    with pytest.raises(AttributeError):
        a.colour = 1  # slots only


def place(canvas, picture, x, y, turns=0):
    a = np.rot90(np.asarray(Image.open(picture).convert("L")), turns)
    canvas[y:y + a.shape[0], x:x + a.shape[1]] = a
    return a.shape


@pytest.mark.parametrize("kind", ["array", "file"])
def test_several_symbols_with_corners(manifest, tmp_path, kind):
    # Three symbols of different sizes and turns on one page.
    expected = dict((p, b) for p, b, _ in manifest)
    page = np.full((700, 600), 255, np.uint8)
    layout = [("versions/v02_Q.png", 40, 30, 0), ("modes/byte_L.png", 330, 220, 1),
              ("versions/v05_H.png", 60, 420, 2)]
    for path, x, y, turns in layout:
        place(page, CORPUS / path, x, y, turns)
    picture = page
    if kind == "file":
        picture = tmp_path / "page.png"
        Image.fromarray(page).save(picture)
    results = qrscan.decode(picture)
    texts = [r.bytes for r in results]
    assert texts == [expected[p] for p, *_ in layout]  # top to bottom
    two = [r.bytes for r in qrscan.decode(picture, max_symbols=2)]
    assert len(two) == 2 and two == [t for t in texts if t in two]
    assert qrscan.decode_one(picture).bytes in texts
    for r, (path, x, y, turns) in zip(results, layout):
        w = np.asarray(Image.open(CORPUS / path)).shape[1]  # the corpus pictures are square
        quiet = (w - (17 + 4 * r.version) * r.module_size) / 2
        # The top-left module's outer corner first, then clockwise, in the
        # upright picture; np.rot90 turns a point (x, y) to (y, width - x).
        truth = [(quiet, quiet), (w - quiet, quiet), (w - quiet, w - quiet), (quiet, w - quiet)]
        for _ in range(turns):
            truth = [(py, w - px) for px, py in truth]
        truth = [(x + px, y + py) for px, py in truth]
        for corner, (tx, ty) in zip(r.corners, truth):
            assert corner == pytest.approx((tx, ty), abs=r.module_size), (path, r.corners)


def test_a_structured_append_sequence_on_one_page(manifest):
    parts = [np.asarray(Image.open(CORPUS / "sequence" / f"part{i}.png").convert("L")) for i in range(3)]
    side = max(p.shape[0] for p in parts)
    page = np.full((side, 3 * side), 255, np.uint8)
    for i in (2, 0, 1):  # out of order, left to right
        page[:parts[i].shape[0], [2, 0, 1].index(i) * side:][:, :parts[i].shape[1]] = parts[i]
    results = qrscan.decode(page)
    assert [r.structured_append.position for r in results] == [2, 0, 1]
    whole = b"".join(r.bytes for r in sorted(results, key=lambda r: r.structured_append.position))
    rows = [line.split("\t") for line in (CORPUS / "sequence.tsv").read_text().splitlines() if line]
    assert whole == bytes.fromhex(rows[0][1])
