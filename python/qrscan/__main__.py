"""python3 -m qrscan [--strict] [--all] [-q] FILE...

Prints each picture's decoded bytes and a newline, as the qrscan reader does:
with several pictures each line starts with the picture's name and ": ";
a picture that gives nothing is named on standard error with the reason.
"-" is the picture on standard input. Exit status 0 when every picture
decoded, 1 when one or more did not, 2 for a usage error.
"""

from __future__ import annotations

import sys
from typing import List, Optional

import qrscan

_USAGE = """usage: python3 -m qrscan [OPTION]... FILE...
Prints the text of the QR Code symbols in each picture (PNG, JPEG or BMP).

  --strict     the strict profile only
  --all        every symbol of a picture, one line each (else the first)
  -q, --quiet  nothing but usage errors on standard error
  -h, --help   this text
  --version    the library's version
  -            the picture on standard input
"""


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    strict = every = quiet = False
    files: List[str] = []
    options_done = False
    for arg in args:
        if options_done or arg == "-" or not arg.startswith("-"):
            files.append(arg)
        elif arg == "--":
            options_done = True
        elif arg == "--strict":
            strict = True
        elif arg == "--all":
            every = True
        elif arg in ("-q", "--quiet"):
            quiet = True
        elif arg in ("-h", "--help"):
            sys.stdout.write(_USAGE)
            return 0
        elif arg == "--version":
            print(f"qrscan {qrscan.__version__}")
            return 0
        else:
            sys.stderr.write(f"qrscan: unknown option {arg} (see python3 -m qrscan --help)\n")
            return 2
    if not files:
        sys.stderr.write("qrscan: no picture given (see python3 -m qrscan --help)\n")
        return 2

    out = sys.stdout.buffer
    prefix = len(files) > 1
    status = 0
    for name in files:
        try:
            picture = sys.stdin.buffer.read() if name == "-" else name
            results = qrscan.decode(picture, strict=strict, max_symbols=0 if every else 1)
            reason = "no QR Code decoded"
        except qrscan.Error as e:
            results, reason = [], e.text
        except (OSError, MemoryError) as e:
            results, reason = [], str(e)
        if not results:
            if not quiet:
                sys.stderr.write(f"{name}: {reason}\n")
            status = 1
            continue
        for r in results:
            if prefix:
                out.write(f"{name}: ".encode(errors="surrogateescape"))
            out.write(r.bytes + b"\n")
        out.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
