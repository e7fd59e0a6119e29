#!/usr/bin/python3
"""What writing one page's file costs the system, whatever program writes it.

Times, best of several runs, in a folder on the file system of the outputs:

  * writing a file of an A4 600 dpi colour page's bytes (104 MB) in pieces of
    256 KB from 1, 2, 4 and 8 threads at once (each thread its own pieces,
    with pwrite), without and with the room set aside first (fallocate,
    keeping the size);
  * renaming the finished file onto a new name and onto an older file of the
    same size that was just written out as well (as the previous output of
    a run that is repeated), without and with the new file's bytes sent to
    the disk as they were written (sync_file_range every 8 MB);
  * closing a file that was opened with O_TRUNC (ext4 then writes it out).

Usage: bench/peers/file_costs.py [--dir DIR] [--runs N]
"""

import argparse
import ctypes
import os
import threading
import time

PAGE_BYTES = 4961 * 7016 * 3
PIECE_BYTES = 256 * 1024
WRITE_BACK_BYTES = 8 << 20
SYNC_FILE_RANGE_WRITE = 2
FALLOC_FL_KEEP_SIZE = 1
LIBC = ctypes.CDLL("libc.so.6", use_errno=True)
LIBC.sync_file_range.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]
LIBC.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]
PIECE = bytes(range(256)) * (PIECE_BYTES // 256)


def write_file(path, threads=1, reserve=False, write_back=False, truncate=False):
    """Writes the page's bytes into a new file; the seconds it took."""
    if os.path.exists(path):
        os.remove(path)
    start = time.perf_counter()
    descriptor = os.open(path, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o644)
    if truncate:
        os.close(descriptor)
        descriptor = os.open(path, os.O_RDWR | os.O_TRUNC)
    if reserve:
        LIBC.fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, PAGE_BYTES)
    pieces = PAGE_BYTES // PIECE_BYTES

    def write(first):
        sent = 0
        for index in range(first, pieces, threads):
            os.pwrite(descriptor, PIECE, index * PIECE_BYTES)
            if write_back and (index + 1) * PIECE_BYTES - sent >= WRITE_BACK_BYTES:
                LIBC.sync_file_range(descriptor, sent, (index + 1) * PIECE_BYTES - sent, SYNC_FILE_RANGE_WRITE)
                sent = (index + 1) * PIECE_BYTES

    workers = [threading.Thread(target=write, args=(t,)) for t in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    written = time.perf_counter()
    os.close(descriptor)
    return written - start, time.perf_counter() - written


def best(runs, measure):
    return min(measure() for _ in range(runs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", default="/tmp", help="folder on the file system to measure")
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    work = os.path.join(arguments.dir, "file-costs-%d" % os.getpid())
    os.makedirs(work)
    page = os.path.join(work, "page")
    target = os.path.join(work, "target")
    try:
        print("load average %.1f; %d MB in pieces of %d KB" % (os.getloadavg()[0], PAGE_BYTES // 10**6,
                                                               PIECE_BYTES // 1024))
        print("| threads writing | s | with the room set aside s |")
        print("|---:|---:|---:|")
        for threads in (1, 2, 4, 8):
            plain = best(arguments.runs, lambda: write_file(page, threads)[0])
            reserved = best(arguments.runs, lambda: write_file(page, threads, reserve=True)[0])
            print("| %d | %.3f | %.3f |" % (threads, plain, reserved))

        def rename(onto_older, write_back):
            if onto_older:
                write_file(target, write_back=True)
            elif os.path.exists(target):
                os.remove(target)
            write_file(page, write_back=write_back)
            start = time.perf_counter()
            os.rename(page, target)
            return time.perf_counter() - start

        print()
        print("| rename of the finished file | s | written back as written s |")
        print("|---|---:|---:|")
        for onto_older in (False, True):
            print("| onto %s | %.3f | %.3f |" % ("an older file just written out" if onto_older else "a new name",
                                               best(arguments.runs, lambda: rename(onto_older, False)),
                                               best(arguments.runs, lambda: rename(onto_older, True))))
        print()
        print("closing the file: opened without O_TRUNC %.3f s, with O_TRUNC %.3f s" % (
            best(arguments.runs, lambda: write_file(page)[1]),
            best(arguments.runs, lambda: write_file(page, truncate=True)[1])))
    finally:
        for path in (page, target):
            if os.path.exists(path):
                os.remove(path)
        os.rmdir(work)


if __name__ == "__main__":
    main()
