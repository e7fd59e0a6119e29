"""The interpreter lock is released while the filter runs: Python threads
descreen at once and each gets its own image's bytes. (How much faster two
threads are is measured by bench/python/batch_throughput.py, not here.)"""

import threading

import numpy

import zet_descreen
from conftest import screened


def test_threads_descreen_at_once_with_correct_results():
    images = [screened(400, 300, 3, seed=1), screened(400, 300, 1, seed=2)]
    expected = [zet_descreen.descreen(image, 600, threads=1) for image in images]
    results = [None] * 4
    start = threading.Barrier(len(results))

    def work(slot):
        start.wait()
        image = images[slot % 2]
        if slot < 2:
            results[slot] = zet_descreen.descreen(image, 600, threads=1)
        else:
            engine = zet_descreen.Descreener(image.shape[1], 600, 1 if image.ndim == 2 else 3)
            results[slot] = numpy.concatenate([engine.feed(image[:150]), engine.feed(image[150:]), engine.finish()])

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for slot, result in enumerate(results):
        assert numpy.array_equal(result, expected[slot % 2]), slot


def test_one_descreener_shared_by_threads_is_refused_not_raced():
    image = screened(2000, 400, 3)
    engine = zet_descreen.Descreener(400, 600, 3)
    outcomes = []
    start = threading.Barrier(2)

    def work():
        start.wait()
        try:
            outcomes.append(engine.feed(image))
        except RuntimeError as error:
            outcomes.append(error)

    threads = [threading.Thread(target=work) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    rows = [outcome for outcome in outcomes if isinstance(outcome, numpy.ndarray)]
    refused = [outcome for outcome in outcomes if isinstance(outcome, RuntimeError)]
    # Both calls may also have run one after the other; never at once.
    assert len(rows) + len(refused) == 2 and rows
    assert all("another thread" in str(error) for error in refused)
    assert engine.rows_in == 2000 * len(rows)
