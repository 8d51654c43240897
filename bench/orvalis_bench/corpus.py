"""The benchmark's own game: real, compressible bytes from files under /usr, cut into the
shapes an update meets (large files, small files, thousands of tiny ones, a file of zeros, a
list of 100,000 entries)."""

import random
import shutil
import struct

from .common import MiB, Work


def source_pool(size):
    """Real, compressible bytes: the content of files under /usr, in a fixed order."""
    import os
    chunks, total = [], 0
    for top in ("/usr/lib/x86_64-linux-gnu", "/usr/share", "/usr/bin", "/usr/lib"):
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read(4 * MiB)
                except OSError:
                    continue
                chunks.append(data)
                total += len(data)
                if total >= size:
                    return b"".join(chunks)
    pool = b"".join(chunks)
    return (pool * (size // max(len(pool), 1) + 1))[:size]


def write_slices(pool, folder, sizes, name):
    folder.mkdir(parents=True, exist_ok=True)
    offset = 0
    for i, size in enumerate(sizes):
        data = bytearray()
        while len(data) < size:
            take = min(size - len(data), len(pool) - offset)
            data += pool[offset:offset + take]
            offset = (offset + take) % len(pool)
        path = folder / name(i)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def make_corpus(small):
    marker = Work.path / "corpus.done"
    if marker.exists():
        return
    corpus = Work.path / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    scale = 10 if small else 1
    pool = source_pool(256 * MiB if not small else 64 * MiB)
    rnd = random.Random(1)
    large = [300 * MiB // scale, 200 * MiB // scale, 150 * MiB // scale]
    write_slices(pool, corpus / "large", large, lambda i: f"data/big{i}.dat")
    small_sizes, total = [], 0
    while total < 380 * MiB // scale:
        size = int(rnd.uniform(1024, 2 * MiB) if rnd.random() < 0.3 else rnd.uniform(1024, 64 * 1024))
        small_sizes.append(size)
        total += size
    write_slices(pool, corpus / "small", small_sizes, lambda i: f"system/d{i % 37}/file{i}.bin")
    count = 500 if small else 5000
    write_slices(pool, corpus / "many", [int(rnd.uniform(1000, 20000)) for _ in range(count)],
                 lambda i: f"maps/m{i % 50}/tile{i}.dat")
    write_slices(pool, corpus / "mem-a", [100 * MiB // scale], lambda i: "a.dat")
    write_slices(pool, corpus / "mem-b", [2048 * MiB // scale], lambda i: "b.dat")
    marker.touch()


def make_zeros(small):
    """A file of zeros: each bzip2 block of it unpacks to about 45 times its size."""
    path = Work.path / "corpus" / "mem-z" / "z.dat"
    if path.exists():
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        for _ in range((1024 // (10 if small else 1))):
            f.write(bytes(MiB))


def make_game():
    """The whole game: the large and the small files in one folder."""
    game = Work.path / "game"
    if not game.exists():
        shutil.copytree(Work.path / "corpus" / "large", game)
        shutil.copytree(Work.path / "corpus" / "small", game, dirs_exist_ok=True)
    return game


def make_list_100k(web, client, entries):
    """A list of `entries` files that all exist and are older than the stored stamp."""
    web.mkdir(parents=True, exist_ok=True)
    stamp = struct.unpack("<Q", struct.pack("<d", 1.0))[0]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<files>"]
    for i in range(entries):
        path = f"d{i % 100}\\f{i}.dat"
        lines.append(f'  <normal path="{path}" size="14" hash="d41d8cd98f00b204e9800998ecf8427e" '
                     f'timestamp="{stamp:016x}" />')
        target = client / f"d{i % 100}" / f"f{i}.dat"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.touch()
    lines.append("</files>")
    (web / "files.xml").write_text("\n".join(lines) + "\n")
    (client / "system").mkdir(parents=True, exist_ok=True)
    (client / "system" / "data.dat").write_bytes(struct.pack("<d", 2.0))
