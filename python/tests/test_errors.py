# Failures: the exception, its status and its message.
import numpy as np
import pytest

import qrscan
from conftest import CORPUS, DATA, SAMPLE

HOSTILE = DATA / "hostile"


# The status codes are the package's; the texts the library's own words, of
# which the tests hold a word that must be there.
@pytest.mark.parametrize("path,status,word,strict", [
    ("missing.png", "cannot_open", "open", False),
    ("missing.png", "cannot_open", "open", True),
    (str(HOSTILE / "bad_signature.png"), "not_supported", "supported", False),
    (str(HOSTILE / "empty.png"), "not_supported", "supported", False),
    (str(HOSTILE / "truncated_33.png"), "corrupt_picture", "corrupt", False),
    (str(HOSTILE / "bmp_rle8.bmp"), "not_supported", "supported", False),
    (str(HOSTILE / "huge_65535.png"), "too_large", "large", False),
    (str(DATA / "pictures" / "IMG_0001.JPG"), "not_supported", "supported", True),
    (str(CORPUS), "cannot_open", "open", False),  # a folder
])
def test_unreadable_files(tmp_path, path, status, word, strict):
    if path == "missing.png":
        path = str(tmp_path / path)
    with pytest.raises(qrscan.Error) as e:
        qrscan.decode(path, strict=strict)
    assert (e.value.status, e.value.source) == (status, path)
    assert word in e.value.text
    assert str(e.value) == f"{path}: {e.value.text}"
    with pytest.raises(qrscan.Error):
        qrscan.decode_one(path, strict=strict)


@pytest.mark.parametrize("data,status", [
    (b"", "not_supported"),
    (b"hello, world", "not_supported"),
    ((HOSTILE / "truncated_20.png").read_bytes(), "corrupt_picture"),
])
def test_unreadable_bytes(data, status):
    with pytest.raises(qrscan.Error) as e:
        qrscan.decode(data)
    assert e.value.status == status and e.value.source == "<bytes>"
    assert str(e.value).startswith("<bytes>: ")


@pytest.mark.parametrize("picture", [None, 42, 1.5, ["a.png"], {"path": "a.png"}, object()],
                         ids=lambda p: type(p).__name__)
def test_wrong_types(picture):
    with pytest.raises(TypeError, match="takes a path, the bytes of a picture file"):
        qrscan.decode(picture)


@pytest.mark.parametrize("array,error,message", [
    (np.zeros((20, 20), np.float32), TypeError, "unsigned 8-bit"),
    (np.zeros((20, 20), np.uint16), TypeError, "unsigned 8-bit"),
    (np.zeros((20, 20), bool), TypeError, "unsigned 8-bit"),
    (np.zeros((20, 20), np.int8), TypeError, "unsigned 8-bit"),
    (np.zeros((20,), np.uint8), ValueError, "not 1 dimensions"),
    (np.zeros((2, 20, 20, 3), np.uint8), ValueError, "not 4 dimensions"),
    (np.zeros((20, 20, 2), np.uint8), ValueError, "not 2"),
    (np.zeros((20, 20, 5), np.uint8), ValueError, "not 5"),
    (np.zeros((0, 0), np.uint8), ValueError, "must not be empty"),
    (np.zeros((0, 20), np.uint8), ValueError, "must not be empty"),
    (np.zeros((20, 0, 3), np.uint8), ValueError, "must not be empty"),
    (np.zeros((5, 0, 4), np.uint8)[:, :, :0], ValueError, "not 0"),
])
def test_wrong_arrays(array, error, message):
    with pytest.raises(error, match=message):
        qrscan.decode(array)


def test_empty_pil_image():
    from PIL import Image
    with pytest.raises(ValueError, match="must not be empty"):
        qrscan.decode(Image.new("L", (0, 0)))


def test_too_many_pixels_refused_before_any_copy():
    # 2^40 pixels that take no memory: broadcast, so every stride is 0.
    huge = np.broadcast_to(np.uint8(255), (1 << 20, 1 << 20))
    with pytest.raises(qrscan.Error) as e:
        qrscan.decode(huge)
    assert (e.value.status, e.value.source) == ("too_large", "<pixels>")


@pytest.mark.parametrize("options,error", [
    ({"max_symbols": -1}, ValueError),
    ({"max_symbols": "2"}, TypeError),
    ({"max_symbols": 1.0}, TypeError),
])
def test_wrong_options(options, error):
    with pytest.raises(error):
        qrscan.decode(str(SAMPLE), **options)


def test_path_with_null_byte():
    with pytest.raises(ValueError, match="null"):
        qrscan.decode("sample\0.png")


def test_nothing_to_find_is_no_error():
    assert qrscan.decode(np.full((50, 50), 255, np.uint8)) == []
    assert qrscan.decode(np.zeros((1, 1), np.uint8)) == []
    assert qrscan.decode_one(np.zeros((3, 7, 3), np.uint8)) is None
