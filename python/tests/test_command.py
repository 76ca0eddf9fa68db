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
