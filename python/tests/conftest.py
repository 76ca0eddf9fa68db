# Shared fixtures: the project's folders and the corpus manifest.
import os
import pathlib

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QRSCAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BINARY_DIR = pathlib.Path(os.environ.get("QRSCAN_BINARY_DIR", SOURCE_DIR / "build"))
CORPUS = SOURCE_DIR / "tests" / "corpus"
DATA = SOURCE_DIR / "tests" / "data"
SAMPLE = SOURCE_DIR / "examples" / "sample.png"
SAMPLE_TEXT = "Hello from qrscan! https://example.org/qrscan"


def corpus_manifest():
    """[(relative path, expected bytes, category)] of the corpus."""
    rows = []
    for line in (CORPUS / "manifest.tsv").read_text().splitlines():
        if line and not line.startswith("#"):
            path, data, category = line.split("\t")[:3]
            rows.append((path, bytes.fromhex(data), category))
    return rows


@pytest.fixture(scope="session")
def manifest():
    return corpus_manifest()
