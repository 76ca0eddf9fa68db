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


def test_decoding_releases_the_gil():
    # With the interpreter never taking the GIL away by itself, a second
    # thread that gives it back at every step (sleep(0)) can only count while
    # the first blocks: inside decode(), when the binding lets go of it.
    import sys
    import threading
    import time

    picture = np.random.default_rng(7).integers(0, 256, (1500, 1500), dtype=np.uint8)
    count = 0
    stop = threading.Event()

    def counter():
        nonlocal count
        while not stop.is_set():
            count += 1
            time.sleep(0)

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    thread = threading.Thread(target=counter)
    try:
        thread.start()
        before = count
        qrscan.decode(picture)
        during = count - before
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(old)
    assert during > 0
