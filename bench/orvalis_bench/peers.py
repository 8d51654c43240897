"""What ours is measured against, and the meters that read a process: the baseline build of
an earlier revision, the machine's MD5 limit, peak and resident memory, CPU time."""

import os
import shutil
import subprocess
import time
from pathlib import Path

from .common import ROOT, Work, run


def build_baseline(rev):
    """orvalis-update as git revision `rev` built it, from a copy of that revision's tree."""
    source = Work.path.parent / "baseline-src"
    shutil.rmtree(source, ignore_errors=True)
    source.mkdir(parents=True)
    tree = subprocess.run(["git", "-C", str(ROOT), "archive", rev], capture_output=True,
                          check=True).stdout
    run(["tar", "-x", "-C", str(source)], input=tree)
    build = ROOT / "build-bench-baseline"
    run(["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", str(build), "-j", str(os.cpu_count()), "--target", "orvalis-update"],
        stdout=subprocess.DEVNULL)
    return str(build / "apps" / "orvalis-update")


def openssl_md5_limit():
    """What two cores can hash, by OpenSSL's own measure (the 16 KiB column, bytes per second)."""
    out = subprocess.run(["openssl", "speed", "-multi", "2", "-seconds", "3", "-evp", "md5"],
                         capture_output=True, text=True, check=True).stdout
    line = [l for l in out.splitlines() if l.startswith("md5")][-1]
    return float(line.split()[-2].rstrip("k")) * 1000


def max_rss_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], capture_output=True, text=True,
                         check=True)
    return int(out.stderr.strip().splitlines()[-1])


def wall_and_cpu(cmd, stdout_path=None):
    """Seconds a command takes and the CPU seconds (user and system) it used, by /usr/bin/time;
    its output goes to `stdout_path`, or nowhere."""
    with open(stdout_path or os.devnull, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %U %S", *cmd], stdout=out,
                              stderr=subprocess.PIPE, text=True, check=True)
    wall, user, system = (float(v) for v in done.stderr.strip().splitlines()[-1].split())
    return wall, user + system


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    line = next(l for l in Path(f"/proc/{pid}/status").read_text().splitlines()
                if l.startswith("VmHWM:"))
    return int(line.split()[1])


def tree_rss_kib(pid):
    """Resident memory of the process and all its descendants (the web processes, say)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo += children.get(p, [])
        try:
            line = next(l for l in Path(f"/proc/{p}/status").read_text().splitlines()
                        if l.startswith("VmRSS:"))
            total += int(line.split()[1])
        except (OSError, StopIteration):
            pass
    return total


def wait_until_idle(pid, timeout=600):
    """Waits until the process uses under 5% of a core over a second."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        before = cpu_seconds(pid)
        time.sleep(1)
        if cpu_seconds(pid) - before < 0.05:
            return
    raise RuntimeError("the launcher never went idle")
