"""Patches that cost what changed: the large files and a patched copy of them, fetched as the
blocks of the changed chunks, against zsync (zsyncmake on the uncompressed new file, its control
file counted) and rsync -z (a daemon on loopback, bytes received and sent), in the same rounds;
and what the block cuts cost the publication and gain a download from an empty folder."""

import filecmp
import random
import re
import shutil
import subprocess
import time

from .common import (Work, accepts, files_under, free_port, fresh, remove_web_root, run, timed,
                     tool, update)
from .report import Row, at_least, at_most
from .servers import WebServer

CHANGED = "data/big0.dat"


def hundred_bytes(data, rnd):
    at = len(data) * 45 // 100
    data[at:at + 100] = rnd.randbytes(100)


def clustered(data, rnd):
    """Five changes of about 100 KiB, insertions and overwrites by turns."""
    for i, share in enumerate((90, 70, 50, 30, 10)):
        at = len(data) * share // 100
        size = 100 * 1024 + rnd.randrange(4096)
        if i % 2 == 0:
            data[at:at] = rnd.randbytes(size)
        else:
            data[at:at + size] = rnd.randbytes(size)


def spread(data, rnd):
    """1 % of the file overwritten in 50 places."""
    size = len(data) // 100 // 50
    for i in range(50):
        at = len(data) * i // 50 + rnd.randrange(len(data) // 100)
        data[at:at + size] = rnd.randbytes(size)


CHANGES = [("one 100-byte change", "hundred", hundred_bytes, 1.0, 0.2),
           ("five clustered changes of ~100 KiB", "clustered", clustered, 2.0, 0.2),
           ("1 % spread over 50 places", "spread", spread, None, None)]


class RsyncDaemon:
    """rsync --daemon on a loopback port, serving `folder` as the module "game"."""

    def __init__(self, folder):
        self.dir = fresh(Work.path / "servers" / "rsync")
        self.port = free_port()
        conf = self.dir / "rsyncd.conf"
        conf.write_text(f"use chroot = no\nlog file = {self.dir}/rsyncd.log\npid file = "
                        f"{self.dir}/rsyncd.pid\n[game]\npath = {folder}\nread only = yes\n")
        self.process = subprocess.Popen(["rsync", "--daemon", "--no-detach", "--address",
                                         "127.0.0.1", "--port", str(self.port), "--config",
                                         str(conf)])
        deadline = time.time() + 10
        while not accepts(self.port):
            if time.time() > deadline:
                self.stop()
                raise RuntimeError("rsync --daemon did not start")
            time.sleep(0.05)

    def fetch(self, path, to):
        """Bytes received and sent to patch `to` into the module's `path`."""
        out = subprocess.run(["rsync", "-z", "-I", "--stats",
                              f"rsync://127.0.0.1:{self.port}/game/{path}", str(to)],
                             check=True, capture_output=True, text=True).stdout
        received = int(re.search(r"Total bytes received: ([\d,]+)", out).group(1).replace(",", ""))
        sent = int(re.search(r"Total bytes sent: ([\d,]+)", out).group(1).replace(",", ""))
        return received + sent

    def stop(self):
        self.process.terminate()
        self.process.wait()


class PatchBench:
    def __init__(self, args, samples, rounds_of):
        self.samples, self.rounds_of = samples, rounds_of
        self.corpus = Work.path / "corpus" / "large"
        self.web = Work.path / "web"
        self.base = Work.path / "patch-client-base"

    def publish(self):
        """The large files with block cuts and maps, against today's plain objects."""
        s = self.samples
        cut, plain = self.web / "patch-old", self.web / "patch-plain"
        for _ in self.rounds_of("publish with block maps"):
            remove_web_root(cut)
            remove_web_root(plain)
            s.add("publish plain", timed([tool("publish"), "--no-block-maps", str(self.corpus),
                                          str(plain)]))
            s.add("publish cut", timed([tool("publish"), str(self.corpus), str(cut)]))
        objects = {p.relative_to(cut.resolve()): p.stat().st_size
                   for p in cut.resolve().rglob("*.bz2")}
        plain_objects = {p.relative_to(plain.resolve()): p.stat().st_size
                         for p in plain.resolve().rglob("*.bz2")}
        maps = [(p.stat().st_size, objects[p.relative_to(cut.resolve()).with_suffix("")])
                for p in cut.resolve().rglob("*.bz2.map")]
        map_share = max(m / o for m, o in maps) * 100
        growth = sum(objects.values()) / sum(plain_objects.values())
        return [
            Row("Publish the large files with block cuts and maps", f"{s['publish cut']:.1f} s",
                f"today's plain objects {s['publish plain']:.1f} s",
                *at_most(s["publish cut"] / s["publish plain"], 1.1)),
            Row("Objects with block cuts against today's", f"{sum(objects.values()) / 1e6:.1f} MB",
                f"plain {sum(plain_objects.values()) / 1e6:.1f} MB",
                *at_most((growth - 1) * 100, 4, "%", f"+{(growth - 1) * 100:.1f}%")),
            Row("Block maps against their objects (largest share)", f"{map_share:.4f}%",
                f"{len(maps)} maps, {sum(m for m, _ in maps) / 1e3:.1f} KB",
                *at_most(map_share, 0.05, "%", f"{map_share:.4f}%")),
        ]

    def empty_folder(self, server):
        """The large files from an empty folder: cut objects against today's plain ones."""
        s = self.samples
        for _ in self.rounds_of("large files, cut against plain"):
            s.add("empty plain", update(server.url + "patch-plain/", fresh(Work.path / "client-cut")))
            s.add("empty cut", update(server.url + "patch-old/", fresh(Work.path / "client-cut")))
        shutil.rmtree(Work.path / "client-cut", ignore_errors=True)
        return [Row("Large files from an empty folder, cut objects", f"{s['empty cut']:.2f} s",
                    f"today's plain objects {s['empty plain']:.2f} s",
                    *at_least(s["empty plain"] / s["empty cut"], 1.3))]

    def prepare(self, key, change):
        """The patched game, its publication beside the earlier one, and zsync's files."""
        game = Work.path / f"patch-game-{key}"
        if not (game / CHANGED).exists():
            fresh(game)
            for f in files_under(self.corpus):
                target = game / f.relative_to(self.corpus)
                target.parent.mkdir(parents=True, exist_ok=True)
                if f.relative_to(self.corpus).as_posix() == CHANGED:
                    data = bytearray(f.read_bytes())
                    change(data, random.Random(key))
                    target.write_bytes(data)
                else:
                    target.hardlink_to(f)
        web = self.web / f"patch-{key}"
        remove_web_root(web)
        subprocess.run(["cp", "-rl", str((self.web / "patch-old").resolve()), str(web)], check=True)
        run([tool("publish"), str(game), str(web)], stdout=subprocess.DEVNULL)
        zsync = fresh(self.web / f"zsync-{key}")
        (zsync / "big0.dat").hardlink_to(game / CHANGED)
        run(["zsyncmake", "-u", "big0.dat", "-o", str(zsync / "big0.dat.zsync"),
             str(zsync / "big0.dat")], stdout=subprocess.DEVNULL)
        return game

    def client(self):
        """A copy of the installation the earlier publication left."""
        client = Work.path / "patch-client"
        shutil.rmtree(client, ignore_errors=True)
        run(["cp", "-a", str(self.base), str(client)])
        return client

    def patches(self, server):
        s = self.samples
        self.base.mkdir(parents=True, exist_ok=True)
        update(server.url + "patch-old/", self.base)
        rows = []
        for name, key, change, bytes_target, time_target in CHANGES:
            game = self.prepare(key, change)
            rsync = RsyncDaemon(game)
            try:
                for _ in self.rounds_of(f"patch, {name}"):
                    client = self.client()
                    logged = server.logged_lines()
                    s.add(f"{key} time", update(server.url + f"patch-{key}/", client))
                    s.add(f"{key} bytes", server.bytes_sent(logged, f"/patch-{key}/",
                                                            (".bz2", ".bz2.map")))
                    if not filecmp.cmp(client / CHANGED, game / CHANGED, shallow=False):
                        raise RuntimeError(f"the patched file differs ({name})")
                    s.add(f"{key} whole", update(server.url + f"patch-{key}/", self.client(),
                                                 "--no-patch"))
                    client = self.client()
                    # zsync takes what an output file of an earlier run holds as a seed too.
                    out = Work.path / "zsync-out.dat"
                    for leftover in (out, out.with_name(out.name + ".zs-old"),
                                     out.with_name(out.name + ".part")):
                        leftover.unlink(missing_ok=True)
                    logged = server.logged_lines()
                    start = time.perf_counter()
                    run(["zsync", "-q", "-i", str(client / CHANGED), "-o", str(out),
                         server.url + f"zsync-{key}/big0.dat.zsync"], cwd=Work.path)
                    if not filecmp.cmp(out, game / CHANGED, shallow=False):
                        raise RuntimeError(f"zsync's file differs ({name})")
                    s.add(f"{key} zsync time", time.perf_counter() - start)
                    s.add(f"{key} zsync", server.bytes_sent(logged, f"/zsync-{key}/", ("",)))
                    s.add(f"{key} rsync", rsync.fetch(CHANGED, self.client() / CHANGED))
            finally:
                rsync.stop()
            ours, zsync = s[f"{key} bytes"], s[f"{key} zsync"]
            peer = f"zsync {zsync / 1e6:.2f} MB, rsync -z {s[f'{key} rsync'] / 1e6:.2f} MB"
            rows.append(Row(f"Patch, {name}: bytes fetched", f"{ours / 1e6:.2f} MB", peer,
                            *(at_most(ours / zsync, bytes_target) if bytes_target
                              else (f"{ours / zsync:.2f}×", "—", None))))
            ratio = s[f"{key} time"] / s[f"{key} whole"]
            rows.append(Row(f"Patch, {name}: time", f"{s[f'{key} time']:.2f} s",
                            f"the changed file whole {s[f'{key} whole']:.2f} s, zsync "
                            f"{s[f'{key} zsync time']:.2f} s",
                            *(at_most(ratio, time_target) if time_target
                              else (f"{ratio:.2f}×", "—", None))))
        shutil.rmtree(Work.path / "patch-client", ignore_errors=True)
        return rows


def patch_rows(args, samples, rounds_of):
    bench = PatchBench(args, samples, rounds_of)
    rows = bench.publish()
    server = WebServer(bench.web, "patch", access_log=True)
    try:
        rows += bench.empty_folder(server)
        rows += bench.patches(server)
    finally:
        server.stop()
    return rows
