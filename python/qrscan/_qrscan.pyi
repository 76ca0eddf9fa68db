# The compiled decoder under the qrscan package.
from typing import List, Optional, Tuple, Union

_Point = Tuple[float, float]
_Symbol = Tuple[
    bytes,  # bytes
    int,  # version
    int,  # level, 0..3 for L, M, Q, H
    int,  # mask
    Tuple[_Point, _Point, _Point, _Point],  # corners
    Tuple[_Point, _Point, _Point],  # finder centres
    float,  # module size
    int,  # erased modules
    bool,  # deskewed
    Optional[int],  # eci
    Optional[Tuple[int, int, int]],  # structured append
    int,  # fnc1
    int,  # fnc1 application
]
# status, text, unreadable, symbols
_Decoded = Tuple[str, str, bool, List[_Symbol]]

library_version: str

def decode_file(path: Union[str, bytes], strict: bool, try_invert: bool, max_symbols: int) -> _Decoded: ...
def decode_array(pixels: memoryview, strict: bool, try_invert: bool, max_symbols: int) -> _Decoded: ...
