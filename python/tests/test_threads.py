# Eight threads decoding the corpus at once give what one thread gives.
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

import qrscan
from conftest import CORPUS


def outcome(picture, strict):
    try:
        return [(r.bytes, r.version, r.level, r.mask, r.finders) for r in qrscan.decode(picture, strict=strict)]
    except qrscan.Error as e:
        return e.status


def test_eight_threads_equal_one(manifest):
    paths = [CORPUS / p for p, _, _ in manifest]
    arrays = [np.asarray(Image.open(p).convert("L")) for p in paths]
    jobs = [(p, s) for p in paths + arrays for s in (False, True)]
    alone = [outcome(p, s) for p, s in jobs]
    assert sum(1 for o in alone if o) >= 2 * 2 * 190  # the corpus decodes
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(lambda job: outcome(*job), jobs * 2))
    assert together == alone * 2
