#!/usr/bin/env python3
"""The disk model of the benchmarks (tools/diskmodel): it mounts, charges cold reads at
least the modelled time, fails and stalls the ranges it is told to, logs every read and
unmounts. Usage: diskmodel_test.py PATH-TO-DISKMODEL. Exits 77 (skipped) without FUSE."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
MB = 1000 * 1000
MiB = 1 << 20


def skip_reason():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if os.geteuid() != 0:
        return "not root (the mount's read-ahead is set through /sys)"
    if shutil.which("umount") is None:
        return "no umount"
    return None


class Mount:
    def __init__(self, tool, source, point, options, err_path):
        self.point = point
        self.err_path = err_path
        with open(err_path, "a") as err:
            subprocess.run([tool] + options + [source, point], check=True, stderr=err, timeout=30)

    def unmount(self):
        subprocess.run(["umount", self.point], check=True, timeout=30)
        # The mirror's process ends after the mount goes; its error output must stay empty
        # (sanitizer reports land there).
        for _ in range(100):
            if not os.path.ismount(self.point):
                break
            time.sleep(0.05)
        assert not os.path.ismount(self.point), "still mounted"


def timed_read(path, offset=0, length=None):
    start = time.monotonic()
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read() if length is None else f.read(length)
    return data, time.monotonic() - start


def log_lines(path):
    with open(path) as f:
        return [line.split(" ", 6) for line in f.read().splitlines()]


def check_charge(tool, work, content):
    # disk options, modelled seconds of a cold read of the whole file
    rate = 40
    cases = [
        (["--disk=hdd", "--rate=%d" % rate, "--seek-ms=20"], len(content) / (rate * MB) + 0.020),
        (["--disk=ssd", "--rate=%d" % rate, "--request-ms=1", "--queue=4"], len(content) / (rate * MB)),
    ]
    for options, modelled in cases:
        log = os.path.join(work, "charge.log")
        mount = Mount(tool, os.path.join(work, "src"), os.path.join(work, "mnt"),
                      options + ["--log=" + log, "--read-ahead-kb=1024"], os.path.join(work, "err"))
        try:
            with open("/sys/class/bdi/%d:%d/read_ahead_kb" % (os.major(os.stat(mount.point).st_dev),
                                                               os.minor(os.stat(mount.point).st_dev))) as f:
                assert f.read().strip() == "1024", "read-ahead not set"
            data, seconds = timed_read(os.path.join(mount.point, "sub", "big file.bin"))
            assert data == content, "%s: the mirror's bytes differ" % options[0]
            assert seconds >= modelled, "%s: read in %.3f s, the model asks %.3f s" % (options[0], seconds, modelled)
        finally:
            mount.unmount()
        reads = [r for r in log_lines(log) if r[6] == "sub/big file.bin"]
        assert reads and all(r[5] == "ok" for r in reads), "%s: log %r" % (options[0], reads[:3])
        assert reads[0][4] == "1", "%s: the first read is not counted as a jump" % options[0]
        assert sum(int(r[3]) for r in reads) >= len(content), "%s: the log misses reads" % options[0]
        assert max(int(r[3]) for r in reads) >= MiB // 2, "%s: read-ahead did not take effect" % options[0]


def check_fail_and_stall(tool, work, content):
    bad_offset, bad_length, stall_offset = 3 * MiB, 4096, 5 * MiB
    mount = Mount(tool, os.path.join(work, "src"), os.path.join(work, "mnt"),
                  ["--disk=none", "--fail=sub/big file.bin:%d:%d" % (bad_offset, bad_length),
                   "--stall=small.bin:0:1:0.5"], os.path.join(work, "err"))
    try:
        path = os.path.join(mount.point, "sub", "big file.bin")
        with open(path, "rb") as f:
            try:
                os.pread(f.fileno(), bad_length, bad_offset)
                raise AssertionError("the failed range read without an error")
            except OSError as e:
                assert e.errno == 5, "expected EIO, got %r" % e
        # Everything around the failed range reads as the source holds it.
        for offset, length in [(0, bad_offset), (bad_offset + bad_length, stall_offset - bad_offset - bad_length),
                               (stall_offset, len(content) - stall_offset)]:
            data, _ = timed_read(path, offset, length)
            assert data == content[offset:offset + length], "bytes at %d differ" % offset
        data, seconds = timed_read(os.path.join(mount.point, "small.bin"))
        assert data == b"small", "small.bin reads %r" % data
        assert seconds >= 0.5, "the stalled read took %.3f s" % seconds
    finally:
        mount.unmount()


def main():
    reason = skip_reason()
    if reason:
        print("skipped: the disk model needs FUSE: " + reason)
        return SKIP
    tool = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="diskmodel-test-")
    try:
        os.makedirs(os.path.join(work, "src", "sub"))
        os.makedirs(os.path.join(work, "mnt"))
        content = os.urandom(6 * MiB + 123)
        with open(os.path.join(work, "src", "sub", "big file.bin"), "wb") as f:
            f.write(content)
        with open(os.path.join(work, "src", "small.bin"), "wb") as f:
            f.write(b"small")
        check_charge(tool, work, content)
        check_fail_and_stall(tool, work, content)
        with open(os.path.join(work, "err")) as f:
            errors = f.read()
        assert not errors, "the mirror wrote errors:\n" + errors
    finally:
        if os.path.ismount(os.path.join(work, "mnt")):
            subprocess.run(["umount", "-l", os.path.join(work, "mnt")])
        shutil.rmtree(work, ignore_errors=True)
    print("diskmodel: mounts, charges, fails, stalls and unmounts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
