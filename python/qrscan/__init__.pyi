import os
from typing import Any, List, NamedTuple, Optional, Tuple, Union

import numpy
from PIL import Image

__version__: str

Point = Tuple[float, float]
Picture = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview,
                Image.Image, numpy.ndarray[Any, numpy.dtype[numpy.uint8]]]

class Error(Exception):
    status: str
    text: str
    source: str
    def __init__(self, status: str, text: str, source: str = ...) -> None: ...

class StructuredAppend(NamedTuple):
    position: int
    total: int
    parity: int

class Result:
    bytes: bytes
    text: str
    version: int
    level: str
    mask: int
    corners: Tuple[Point, Point, Point, Point]
    finders: Tuple[Point, Point, Point]
    module_size: float
    erased_modules: int
    deskewed: bool
    eci: Optional[int]
    structured_append: Optional[StructuredAppend]
    fnc1: int
    fnc1_application: int
    def __init__(self, raw: tuple) -> None: ...

def text_of(data: bytes, eci: Optional[int] = ...) -> str: ...
def decode(picture: Picture, strict: bool = ..., try_invert: Optional[bool] = ...,
           max_symbols: int = ...) -> List[Result]: ...
def decode_one(picture: Picture, strict: bool = ...,
               try_invert: Optional[bool] = ...) -> Optional[Result]: ...
