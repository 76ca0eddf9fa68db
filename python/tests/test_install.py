# The package installed into a scratch prefix is found through PYTHONPATH
# and needs nothing else of the build.
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import BINARY_DIR, SAMPLE, SAMPLE_TEXT

CMAKE = os.environ.get("QRSCAN_CMAKE", "cmake")
INSTALL_DIR = os.environ.get("QRSCAN_PYTHON_INSTALL_DIR")


@pytest.mark.skipif(INSTALL_DIR is None, reason="run through ctest, which names the install folder")
def test_installed_package(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([CMAKE, "--install", str(BINARY_DIR), "--prefix", str(prefix), "--component", "python"],
                   check=True, capture_output=True)
    site = prefix / INSTALL_DIR
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    names = sorted(pathlib.Path(p).name for p in installed)
    assert all(pathlib.Path(p).parent == pathlib.Path(INSTALL_DIR) / "qrscan" for p in installed), installed
    module = [n for n in names if n.startswith("_qrscan.") and n.endswith(".so")]
    assert len(module) == 1
    assert sorted(set(names) - set(module)) == ["__init__.py", "__init__.pyi", "__main__.py", "_qrscan.pyi",
                                                "py.typed"]
    # Linked statically: the module needs no libqrscan.
    needed = subprocess.run(["readelf", "-d", str(site / "qrscan" / module[0])], capture_output=True,
                            text=True, check=True).stdout
    assert "libqrscan" not in needed and "NEEDED" in needed

    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    script = ("import qrscan, sys; print(qrscan.__file__); "
              "print(qrscan.decode_one(sys.argv[1]).text)")
    p = subprocess.run([sys.executable, "-c", script, str(SAMPLE)], capture_output=True, text=True,
                       env=env, cwd=tmp_path, check=True)
    where, text = p.stdout.splitlines()
    assert pathlib.Path(where).is_relative_to(prefix) and text == SAMPLE_TEXT
    p = subprocess.run([sys.executable, "-m", "qrscan", str(SAMPLE)], capture_output=True, env=env,
                       cwd=tmp_path)
    assert (p.returncode, p.stdout) == (0, SAMPLE_TEXT.encode() + b"\n")
