# python3 -m qrscan prints as the reader does.
import os
import subprocess
import sys

import pytest

from conftest import CORPUS, SAMPLE, SAMPLE_TEXT


def run(*args, stdin=None):
    return subprocess.run([sys.executable, "-m", "qrscan", *args], input=stdin, capture_output=True,
                          env=os.environ, timeout=120)


def test_one_picture():
    p = run(str(SAMPLE))
    assert (p.returncode, p.stdout, p.stderr) == (0, SAMPLE_TEXT.encode() + b"\n", b"")


def test_several_pictures_with_names_and_raw_bytes(tmp_path):
    kanji = CORPUS / "modes" / "kanji_L.png"
    missing = tmp_path / "missing.png"
    blank = tmp_path / "blank.png"
    from PIL import Image
    Image.new("L", (40, 40), 255).save(blank)
    p = run(str(SAMPLE), str(kanji), str(missing), str(blank))
    assert p.returncode == 1
    assert p.stdout == (f"{SAMPLE}: {SAMPLE_TEXT}\n".encode() +
                        f"{kanji}: ".encode() + "漢字のテスト点検".encode("shift_jis") + b"\n")
    failures = p.stderr.decode().splitlines()
    assert len(failures) == 2
    assert failures[0].startswith(f"{missing}: cannot open")
    assert failures[1] == f"{blank}: no QR Code decoded"
    assert run("-q", str(missing)).stderr == b""


def test_standard_input_and_strict():
    p = run("-", stdin=SAMPLE.read_bytes())
    assert (p.returncode, p.stdout) == (0, SAMPLE_TEXT.encode() + b"\n")
    p = run("--strict", str(CORPUS / "versions" / "v39_M.png"))
    assert (p.returncode, p.stdout) == (1, b"")


@pytest.mark.parametrize("args,code", [((), 2), (("--bogus", "x.png"), 2), (("--help",), 0),
                                        (("--version",), 0)])
def test_usage(args, code):
    p = run(*args)
    assert p.returncode == code
    if code == 2:
        assert b"see python3 -m qrscan --help" in p.stderr


def test_every_symbol_with_all(tmp_path):
    import numpy as np
    from PIL import Image
    parts = [np.asarray(Image.open(CORPUS / "modes" / name).convert("L"))
             for name in ("numeric_L.png", "alphanumeric_L.png")]
    page = np.full((sum(p.shape[0] for p in parts), max(p.shape[1] for p in parts)), 255, np.uint8)
    page[:parts[0].shape[0], :parts[0].shape[1]] = parts[0]
    page[parts[0].shape[0]:, :parts[1].shape[1]] = parts[1]
    picture = tmp_path / "two.png"
    Image.fromarray(page).save(picture)
    first = run(str(picture)).stdout.splitlines()
    every = run("--all", str(picture)).stdout.splitlines()
    assert len(first) == 1 and len(every) == 2 and first[0] in every
    assert every[0].isdigit() and not every[1].isdigit()  # top to bottom
