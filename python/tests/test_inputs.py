# Every kind of picture decode() takes gives the same symbol.
import pathlib

import numpy as np
import pytest
from PIL import Image

import qrscan
from conftest import CORPUS, DATA, SAMPLE, SAMPLE_TEXT

# A version 3 symbol at 3 pixels per module, decoded by both profiles.
PICTURE = CORPUS / "versions" / "v03_M.png"


@pytest.fixture(scope="module")
def expected(manifest):
    r = qrscan.decode_one(PICTURE)
    assert r is not None
    assert r.bytes == dict((p, b) for p, b, _ in manifest)["versions/v03_M.png"]
    return r


def grey():
    return np.asarray(Image.open(PICTURE).convert("L"))


def same_symbol(results, expected):
    assert len(results) == 1
    r = results[0]
    assert (r.bytes, r.text, r.version, r.level, r.mask) == (
        expected.bytes, expected.text, expected.version, expected.level, expected.mask)
    return r


@pytest.mark.parametrize("make", [
    str,
    pathlib.Path,
    lambda p: str(p).encode(),  # not a path: the file's name as bytes is no picture
], ids=["str", "Path", "bytes-name"])
def test_paths(make, expected):
    x = make(PICTURE)
    if isinstance(x, bytes):
        with pytest.raises(qrscan.Error) as e:
            qrscan.decode(x)
        assert e.value.status == "not_supported"
    else:
        r = same_symbol(qrscan.decode(x), expected)
        assert r == expected


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview], ids=lambda w: w.__name__)
@pytest.mark.parametrize("strict", [False, True])
def test_bytes_of_files(wrap, strict, expected):
    data = PICTURE.read_bytes()
    same_symbol(qrscan.decode(wrap(data), strict=strict), expected)


def test_bytes_of_every_file_kind():
    # A camera name, grey, CMYK and progressive JPEGs, 16-bit and palette PNGs.
    pictures = sorted(p for p in (DATA / "pictures").iterdir() if p.name != "README.md")
    assert len(pictures) >= 8
    for p in pictures:
        assert [r.text for r in qrscan.decode(p.read_bytes())] == ["File variant test"], p.name
        assert [r.text for r in qrscan.decode(p)] == ["File variant test"], p.name


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "P", "1", "LA", "CMYK", "I;16", "I", "F"])
def test_pil_modes(mode, expected):
    image = Image.open(PICTURE).convert("L")
    if mode == "I;16":
        converted = Image.fromarray(np.asarray(image).astype(np.uint16) * 257)
        assert converted.mode.startswith("I;16")
    else:
        converted = image.convert(mode)
    same_symbol(qrscan.decode(converted), expected)


def test_pil_alpha_over_white(expected):
    # The symbol drawn in the alpha channel alone: dark where opaque black,
    # white where transparent. Dropping alpha would leave a black picture.
    a = 255 - grey()
    rgba = np.zeros(a.shape + (4,), np.uint8)
    rgba[..., 3] = a
    same_symbol(qrscan.decode(Image.fromarray(rgba, "RGBA")), expected)
    same_symbol(qrscan.decode(rgba), expected)
    p = Image.fromarray(grey()).convert("P")
    p.info["transparency"] = 0  # palette index 0 (black) is transparent: nothing to see
    assert p.convert("RGBA").getextrema()[3][0] == 0
    assert qrscan.decode(p, try_invert=False) == []


@pytest.mark.parametrize("shape", ["grey", "rgb", "rgba"])
@pytest.mark.parametrize("layout", ["c", "fortran", "strided", "flipped", "readonly", "padded"])
def test_numpy_layouts(shape, layout, expected):
    g = grey()
    a = {"grey": g, "rgb": np.stack([g] * 3, -1), "rgba": np.dstack([g] * 3 + [np.full_like(g, 255)])}[shape]
    if layout == "fortran":
        a = np.asfortranarray(a)
        assert not a.flags.c_contiguous
    elif layout == "strided":
        # Every second pixel of a picture enlarged twice is the picture again.
        a = np.repeat(np.repeat(a, 2, axis=0), 2, axis=1)[::2, ::2]
        assert not a.flags.c_contiguous
    elif layout == "flipped":
        a = a[::-1, ::-1]  # a half turn, through negative strides
    elif layout == "readonly":
        a = a.copy()
        a.flags.writeable = False
    elif layout == "padded":
        # Rows farther apart than their pixels: a window of a larger picture.
        big = np.full((a.shape[0] + 10, a.shape[1] + 13) + a.shape[2:], 255, np.uint8)
        big[5:-5, 7:-6] = a
        a = big[5:-5, 7:-6]
    r = same_symbol(qrscan.decode(a), expected)
    if layout != "flipped":
        assert r.finders == expected.finders


def test_colour_channels_are_read_in_order(expected):
    # The symbol in the green channel only (red and blue light): read as RGB
    # the grey weights still show it; a channel view of RGBA is RGB too.
    g = grey()
    rgb = np.stack([np.full_like(g, 255), g, np.full_like(g, 255)], -1)
    same_symbol(qrscan.decode(rgb), expected)
    rgba = np.dstack([rgb, np.zeros_like(g)])
    view = rgba[..., :3]
    assert view.strides[1] == 4
    same_symbol(qrscan.decode(view), expected)


def test_other_buffers(expected):
    g = grey()
    same_symbol(qrscan.decode(memoryview(np.ascontiguousarray(g))), expected)

    class ArrayLike:
        __array_interface__ = g.__array_interface__

    same_symbol(qrscan.decode(ArrayLike()), expected)


def test_sample_and_decode_one():
    r = qrscan.decode_one(str(SAMPLE))
    assert r.text == SAMPLE_TEXT and r.bytes == SAMPLE_TEXT.encode()
    assert qrscan.decode_one(np.full((60, 80), 255, np.uint8)) is None
