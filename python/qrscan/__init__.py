"""Decode QR Code symbols in pictures.

    import qrscan
    for r in qrscan.decode("label.jpg"):
        print(r.text, r.version, r.level, r.corners)

``decode`` takes a path, the bytes of a picture file (PNG, JPEG or BMP), a
``PIL.Image.Image`` or a NumPy array of unsigned bytes (H x W grey,
H x W x 3 RGB, H x W x 4 RGBA, any strides) and returns a list of
``Result``; ``decode_one`` returns the first result or None. A picture that
holds no readable symbol gives an empty list; a file that cannot be read
raises ``qrscan.Error``. The decoder runs without the GIL, so threads decode
in parallel.
"""

from __future__ import annotations

import operator
import os
import sys
import tempfile
from typing import Any, NamedTuple, Optional, Tuple

from . import _qrscan

__all__ = [
    "Error",
    "Result",
    "StructuredAppend",
    "decode",
    "decode_one",
    "text_of",
]

__version__ = _qrscan.library_version

Point = Tuple[float, float]


class Error(Exception):
    """A picture that could not be read: missing, not a picture, damaged.

    ``status`` is the library's status as a stable lower-case code:
    ``"cannot_open"`` (missing or unreadable file, a folder),
    ``"not_supported"`` (not a PNG, JPEG or BMP, or a kind of one not read),
    ``"corrupt_picture"``, ``"too_large"`` (more than 2**28 pixels) or
    ``"invalid_argument"``; ``text`` is the library's own words for it and
    ``source`` what was being decoded (a path, ``"<bytes>"`` or
    ``"<pixels>"``). Memory that runs short raises MemoryError instead.
    """

    def __init__(self, status: str, text: str, source: str = "") -> None:
        super().__init__(f"{source}: {text}" if source else text)
        self.status = status
        self.text = text
        self.source = source


class StructuredAppend(NamedTuple):
    """The structured-append header of a symbol that is part of a sequence."""

    position: int  #: 0-based position of this symbol in the sequence
    total: int  #: number of symbols in the sequence
    parity: int  #: parity byte of the whole sequence's data


# ECI designators and the codecs of their character sets.
_ECI_CODECS = {
    0: "cp437",
    1: "latin-1",
    2: "cp437",
    3: "latin-1",
    4: "iso8859-2",
    5: "iso8859-3",
    6: "iso8859-4",
    7: "iso8859-5",
    8: "iso8859-6",
    9: "iso8859-7",
    10: "iso8859-8",
    11: "iso8859-9",
    12: "iso8859-10",
    13: "iso8859-11",
    15: "iso8859-13",
    16: "iso8859-14",
    17: "iso8859-15",
    18: "iso8859-16",
    20: "shift_jis",
    21: "cp1250",
    22: "cp1251",
    23: "cp1252",
    24: "cp1256",
    25: "utf-16-be",
    26: "utf-8",
    27: "ascii",
    28: "big5",
    29: "gb18030",
    30: "euc-kr",
}


def _is_kanji_pairs(data: bytes) -> bool:
    """Whether data is nothing but the Shift JIS pairs Kanji mode produces."""
    if not data or len(data) % 2:
        return False
    for i in range(0, len(data), 2):
        code = data[i] << 8 | data[i + 1]
        if not (0x8140 <= code <= 0x9FFC or 0xE040 <= code <= 0xEBBF):
            return False
    return True


def text_of(data: bytes, eci: Optional[int] = None) -> str:
    """The text of a symbol's bytes: in the character set its ECI announces,
    else UTF-8, else Shift JIS for Kanji-only data, else Latin-1 (which
    takes any bytes)."""
    codec = _ECI_CODECS.get(eci) if eci is not None else None
    if codec is not None:
        try:
            return data.decode(codec)
        except UnicodeDecodeError:
            pass
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    if _is_kanji_pairs(data):
        for codec in ("shift_jis", "cp932"):
            try:
                return data.decode(codec)
            except UnicodeDecodeError:
                pass
    return data.decode("latin-1")


_LEVELS = "LMQH"


class Result:
    """One decoded symbol. Positions are picture coordinates: x to the right,
    y down from the top row, in pixels."""

    __slots__ = (
        "bytes",
        "text",
        "version",
        "level",
        "mask",
        "corners",
        "finders",
        "module_size",
        "erased_modules",
        "deskewed",
        "eci",
        "structured_append",
        "fnc1",
        "fnc1_application",
    )

    bytes: bytes  #: the decoded bytes, raw
    text: str  #: the bytes as text (see ``text_of``)
    version: int  #: 1..40
    level: str  #: error correction level: "L", "M", "Q" or "H"
    mask: int  #: 0..7
    #: the symbol's four outer corners: the top-left module's, then clockwise
    #: as the symbol reads (anticlockwise on the picture when it is mirrored)
    corners: Tuple[Point, Point, Point, Point]
    #: top-left, top-right, bottom-left finder centres (of the picture turned
    #: upright when ``deskewed``)
    finders: Tuple[Point, Point, Point]
    module_size: float  #: pixels per module
    erased_modules: int  #: modules that lay outside the picture
    deskewed: bool  #: the decoder turned the picture upright first
    eci: Optional[int]  #: designator of the first ECI header
    structured_append: Optional[StructuredAppend]
    fnc1: int  #: 0 none, 1 FNC1 in first position, 2 in second
    fnc1_application: int  #: application indicator of FNC1 in second position

    def __init__(self, raw: tuple) -> None:
        (
            self.bytes,
            self.version,
            level,
            self.mask,
            self.corners,
            self.finders,
            self.module_size,
            self.erased_modules,
            self.deskewed,
            self.eci,
            sa,
            self.fnc1,
            self.fnc1_application,
        ) = raw
        self.level = _LEVELS[level]
        self.structured_append = StructuredAppend(*sa) if sa is not None else None
        self.text = text_of(self.bytes, self.eci)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Result):
            return NotImplemented
        return all(getattr(self, k) == getattr(other, k) for k in self.__slots__)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return (
            f"Result(text={self.text!r}, version={self.version}, level={self.level!r}, "
            f"mask={self.mask}, corners={self.corners!r})"
        )


def _results(raw: tuple, source: str) -> list:
    status, text, unreadable, symbols = raw
    if unreadable:
        if status == "out_of_memory":
            raise MemoryError(f"{source}: {text}" if source else text)
        raise Error(status, text, source)
    return [Result(s) for s in symbols]


_SIGNATURES = ((b"\x89PNG\r\n\x1a\n", ".png"), (b"\xff\xd8\xff", ".jpg"), (b"BM", ".bmp"))


def _decode_file_bytes(data: bytes, options: tuple) -> list:
    # The readers take files: the bytes go to a private file named with the
    # ending their signature announces, so the strict profile reads them too.
    suffix = next((end for sig, end in _SIGNATURES if data.startswith(sig)), ".bin")
    fd, name = tempfile.mkstemp(prefix="qrscan-", suffix=suffix)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return _results(_qrscan.decode_file(os.fsencode(name), *options), "<bytes>")
    finally:
        os.unlink(name)


def _pil_pixels(image: Any) -> memoryview:
    mode = image.mode
    if mode in ("L", "RGB", "RGBA"):
        pass
    elif mode in ("P", "PA"):
        transparent = mode == "PA" or "transparency" in image.info
        image = image.convert("RGBA" if transparent else "RGB")
    elif mode == "1":
        image = image.convert("L")
    elif mode.startswith("I;16"):
        image = image.convert("I").point(lambda v: v * (1 / 256)).convert("L")
    elif mode in ("LA", "La", "RGBa"):
        image = image.convert("RGBA")
    elif mode in ("I", "F"):
        image = image.convert("L")
    else:
        image = image.convert("RGB")
    width, height = image.size
    if width < 1 or height < 1:
        raise ValueError(f"pixels must not be empty ({height} x {width})")
    channels = len(image.mode)
    return memoryview(image.tobytes()).cast("B", (height, width, channels))


def _is_instance_of(x: Any, module: str, name: str) -> bool:
    # Looks only at modules already imported: a caller holding such an object
    # has imported them, and decode() need import neither.
    mod = sys.modules.get(module)
    cls = getattr(mod, name, None) if mod is not None else None
    return cls is not None and isinstance(x, cls)


def decode(
    picture: Any,
    strict: bool = False,
    try_invert: Optional[bool] = None,
    max_symbols: int = 0,
) -> list:
    """Decodes the QR Code symbols in a picture, top to bottom.

    picture: a path (str or os.PathLike), the bytes of a PNG, JPEG or BMP
    file, a PIL.Image.Image (L, RGB and RGBA as they are, P through its
    palette, others converted), or a NumPy array (or any buffer) of unsigned bytes shaped
    H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA, alpha over white),
    in any memory order.

    strict: decode exactly as the strict profile defines (a file read by
    its name's ending) instead of the tolerant profile for photos, which
    also tries the picture mirrored and at half size.
    try_invert: when nothing decodes, decode the picture's negative (light
    symbols on a dark ground) as well; None means on for the tolerant
    profile, off for the strict one.
    max_symbols: at most this many results (which ones, when there are
    more, is the library's choice); 0 for every symbol found, up to 256.
    With 1 the decode stops at the first symbol and costs no more than a
    single decode; with more it searches on after each symbol it finds.

    Returns a list of Result, top to bottom, then left to right, each
    symbol once; empty when the picture holds no readable symbol. Raises qrscan.Error when the picture cannot be read, TypeError
    for an argument of the wrong type and ValueError for an array of the
    wrong shape or with no pixels.
    """
    if try_invert is None:
        try_invert = not strict
    max_symbols = operator.index(max_symbols)
    if max_symbols < 0:
        raise ValueError("max_symbols must be 0 (no limit) or more")
    options = (bool(strict), bool(try_invert), max_symbols)

    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(picture, numpy.ndarray):
        return _results(_qrscan.decode_array(picture, *options), "<pixels>")
    if isinstance(picture, (str, os.PathLike)):
        path = os.fspath(picture)
        return _results(_qrscan.decode_file(os.fsencode(path), *options), os.fsdecode(path))
    if isinstance(picture, (bytes, bytearray)):
        return _decode_file_bytes(bytes(picture), options)
    if isinstance(picture, memoryview) and picture.ndim <= 1:
        return _decode_file_bytes(picture.tobytes(), options)
    if _is_instance_of(picture, "PIL.Image", "Image"):
        return _results(_qrscan.decode_array(_pil_pixels(picture), *options), "<pixels>")
    if isinstance(picture, memoryview):
        return _results(_qrscan.decode_array(picture, *options), "<pixels>")
    if numpy is not None and hasattr(picture, "__array_interface__"):
        return _results(_qrscan.decode_array(numpy.asarray(picture), *options), "<pixels>")
    raise TypeError(
        "decode() takes a path, the bytes of a picture file, a PIL.Image or a numpy array, "
        f"not {type(picture).__name__}"
    )


def decode_one(
    picture: Any,
    strict: bool = False,
    try_invert: Optional[bool] = None,
) -> Optional[Result]:
    """The first symbol decode() finds in the picture, or None."""
    results = decode(picture, strict=strict, try_invert=try_invert, max_symbols=1)
    return results[0] if results else None
