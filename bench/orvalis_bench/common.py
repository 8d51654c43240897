"""Paths, commands and small helpers that every part of the benchmark shares."""

import os
import shutil
import socket
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
BUILD = ROOT / "build-bench"
MiB = 1024 * 1024


class Work:
    """The folder of one corpus size: everything derived from a corpus lives beside it."""
    path = ROOT / "bench" / "work"

    @classmethod
    def choose(cls, small):
        cls.path = ROOT / "bench" / "work" / ("small" if small else "full")
        cls.path.mkdir(parents=True, exist_ok=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def tool(name):
    return str(BUILD / {"update": "apps/orvalis-update", "publish": "tools/publish/orvalis-publish",
                        "peer": "bench/quick_check_peer"}[name])


def files_under(folder):
    return sorted(p for p in folder.rglob("*") if p.is_file() and p.name != "data.dat")


def published_objects(root):
    """The .bz2 objects a publication serves by their paths, without the copies of them it also
    serves under immutable names in o/ (which a peer would otherwise fetch twice)."""
    return sorted(p for p in root.rglob("*.bz2") if p.relative_to(root).parts[0] != "o")


def total_bytes(paths):
    return sum(p.stat().st_size for p in paths)


def remove_web_root(path):
    """An orvalis-publish web root, gone: its link (or an older plain folder) and its
    publications. rmtree alone would leave the link, and the next "first" publication would
    only republish."""
    if path.is_symlink():
        path.unlink()
    else:
        shutil.rmtree(path, ignore_errors=True)
    shutil.rmtree(path.with_name(path.name + ".publications"), ignore_errors=True)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def update(url, folder, *extra, prefix=(), binary=None):
    """Seconds that orvalis-update takes to bring `folder` up to date with `url`."""
    # Each run starts with nothing of an earlier run still waiting to be written, so that no run
    # pays for another's writes (ours flushes before it records its stamp).
    os.sync()
    return timed([*prefix, binary or tool("update"), *extra, "--dir", str(folder), url])
