#!/usr/bin/env python3
"""A client folder on a failing disk: the disk model mirrors it and answers chosen byte
ranges with an input/output error; each check run must name the read error of that file
with the failing-disk advice, never as a missing section, and never send the player after
a running game. Usage: failing_disk_test.py PATH-TO-DISKMODEL PATH-TO-CHECKER.
Exits 77 (skipped) without FUSE."""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
DISK_ADVICE = "(the disk may be failing - copy the client folder to another disk, or have this disk checked)"
BLOCKED_ADVICE = "(is the game running, or is the file blocked?)"


def skip_reason():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if os.geteuid() != 0:
        return "not root (the mirror's mount needs it)"
    if shutil.which("umount") is None:
        return "no umount"
    return None


def write(folder, rel, data):
    path = os.path.join(folder, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_client(folder):
    write(folder, "Velmar.exe", b"MZ" + b"\0" * 4094)
    comments = b"".join(b"; comment line %d\n" % i for i in range(20000))  # about 400 KB
    write(folder, "DATA.INI", b"[Data]\n0=data.grf\n" + comments + b"1=rdata.grf\n")
    write(folder, "data.grf", b"not checked here")
    write(folder, "rdata.grf", b"not checked here")
    write(folder, "cps.dll", bytes(range(256)) * 1024)
    write(folder, "errorlog.txt", b"exception at 0x0040\n" * 100)


def check(checker, client, manifest, report_dir):
    """The run's console output and its report, with "\\n" line ends."""
    args = [checker, "-text", "-no-pause", "-no-system", "-offline"]
    if manifest:
        args += ["-manifest", manifest]
    run = subprocess.run(args + [client], capture_output=True, timeout=60,
                         env=dict(os.environ, USERPROFILE=report_dir, HOME=report_dir))
    out = run.stdout.decode("utf-8", "replace")
    marker = "Full report saved to: "
    assert marker in out, "no report saved:\n" + out
    saved = out[out.index(marker) + len(marker):].splitlines()[0].strip()
    with open(saved, "rb") as f:
        return out, f.read().decode("utf-8", "replace").replace("\r\n", "\n")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool, checker = sys.argv[1], sys.argv[2]
    reason = skip_reason()
    if reason:
        print("skipped:", reason)
        return SKIP
    io = "Input/output error"
    # failing range, manifest needed, lines that must be there, lines that must not
    cases = [
        ("DATA.INI:0:16", False,
         ["Cannot read DATA.INI: %s %s" % (io, DISK_ADVICE)],
         ["has no GRF entries", BLOCKED_ADVICE]),
        ("DATA.INI:300000:16", False,
         ["Cannot read DATA.INI: %s %s" % (io, DISK_ADVICE)],
         ["has no GRF entries", BLOCKED_ADVICE]),
        ("cps.dll:100000:16", True,
         ["Cannot read cps.dll: %s %s" % (io, DISK_ADVICE)],
         [BLOCKED_ADVICE]),
        ("errorlog.txt:0:16", False,
         ["errorlog.txt: cannot read (%s)" % io],
         [BLOCKED_ADVICE]),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        source, point, reports = (os.path.join(work, n) for n in ("src", "mnt", "reports"))
        for d in (source, point, reports):
            os.makedirs(d)
        make_client(source)
        manifest = os.path.join(work, "velmar-manifest.json")
        subprocess.run([checker, "-make-manifest", "-o", manifest, source], check=True, capture_output=True,
                       timeout=60)
        for fail, with_manifest, wanted, unwanted in cases:
            with open(os.path.join(work, "err"), "a") as err:
                subprocess.run([tool, "--disk=none", "--fail=" + fail, source, point], check=True, stderr=err,
                               timeout=30)
            try:
                out, report = check(checker, point, manifest if with_manifest else "", reports)
            finally:
                subprocess.run(["umount", point], check=True, timeout=30)
            for line in wanted:
                if line not in report:
                    print("%s: missing %r\n%s" % (fail, line, report))
                    failed += 1
            for text in unwanted:
                if text in report:
                    print("%s: must not say %r\n%s" % (fail, text, report))
                    failed += 1
    print("failed" if failed else "ok", len(cases), "cases")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
