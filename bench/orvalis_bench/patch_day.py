"""Patch day: many launchers install the same publication within minutes, through Traffic Server
(configured as server/trafficserver/ ships it) in front of nginx, against the same launchers
straight from nginx, in the same rounds: the bytes the origin sent and each launcher's time. And
small files from packs (Range GETs any cache answers) against the POST batches, over a link that
adds 20 ms to every request."""

import filecmp
import random
import statistics
import subprocess
import threading
import time

from .common import MiB, Work, files_under, fresh, remove_web_root, run, tool, update
from .report import Row, at_least, at_most
from .servers import DelayProxy, TrafficServer, WebServer

LAUNCHERS, WAVE = 50, 10


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def same_tree(game, client):
    comparison = filecmp.dircmp(game, client)
    if comparison.left_only or comparison.diff_files or comparison.funny_files:
        return False
    for name in comparison.common_files:
        if not filecmp.cmp(game / name, client / name, shallow=False):
            return False
    return all(same_tree(game / d, client / d) for d in comparison.common_dirs)


class PatchDayBench:
    def __init__(self, args, samples, rounds_of):
        self.samples, self.rounds_of = samples, rounds_of
        self.small = args.small
        self.game = Work.path / "patch-day-game"
        self.web = Work.path / "web" / "patch-day"

    def make_game(self):
        """About 20 MB of objects: a large file that travels alone and a few hundred small ones
        in packs."""
        if not (self.game / "done").exists():
            fresh(self.game)
            corpus = sorted((Work.path / "corpus" / "small").rglob("*.bin"))
            taken = 0
            for f in corpus:
                if taken > 30 * MiB:
                    break
                target = self.game / f.relative_to(Work.path / "corpus" / "small")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.hardlink_to(f)
                taken += f.stat().st_size
            noise = random.Random(7).randbytes(10 * MiB)
            (self.game / "data").mkdir(exist_ok=True)
            (self.game / "data" / "world.pak").write_bytes(noise)
            (self.game / "done").write_text("")
        remove_web_root(self.web)
        run([tool("publish"), str(self.game), str(self.web)], stdout=subprocess.DEVNULL)

    def wave_of_launchers(self, url, name):
        """LAUNCHERS fresh installations from `url`, WAVE at a time; each one's seconds."""
        times = []
        lock = threading.Lock()

        def one(i):
            seconds = update(url, fresh(Work.path / "patch-day-clients" / f"{name}{i}"))
            with lock:
                times.append(seconds)

        for first in range(0, LAUNCHERS, WAVE):
            threads = [threading.Thread(target=one, args=(i,)) for i in range(first, first + WAVE)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        for i in range(LAUNCHERS):
            client = Work.path / "patch-day-clients" / f"{name}{i}"
            if not same_tree(self.game, client):
                raise RuntimeError(f"installation {client} differs from the game")
        return times

    def origin_bytes(self, origin, since):
        time.sleep(0.2)  # nginx logs a request once its reply has gone
        lines = origin.access_log.read_text().splitlines()[since:]
        return sum(int(line.split()[2]) for line in lines)

    def launchers(self):
        s = self.samples
        origin = WebServer(self.web, "patch-day", access_log=True)
        try:
            for _ in self.rounds_of(f"patch day, {LAUNCHERS} launchers"):
                logged = origin.logged_lines()
                s.add("straight times", self.wave_of_launchers(origin.url, "straight"))
                s.add("straight bytes", self.origin_bytes(origin, logged))
                cache = TrafficServer(origin, "patch-day-cache")
                try:
                    logged = origin.logged_lines()
                    s.add("cached times", self.wave_of_launchers(cache.url, "cached"))
                    s.add("cached bytes", self.origin_bytes(origin, logged))
                finally:
                    cache.stop()
        finally:
            origin.stop()
        # What one installation needs: what one launcher took from the origin.
        one = s["straight bytes"] / LAUNCHERS
        cached_share = s["cached bytes"] / one
        cached = [t for ts in s.values["cached times"] for t in ts]
        straight = [t for ts in s.values["straight times"] for t in ts]
        return [
            Row(f"Patch day: bytes the origin sent for {LAUNCHERS} installations through the "
                f"cache", f"{s['cached bytes'] / 1e6:.1f} MB",
                f"one installation {one / 1e6:.1f} MB; straight from the origin "
                f"{s['straight bytes'] / 1e6:.0f} MB ({s['straight bytes'] / one:.0f}×)",
                *at_most(cached_share, 1.1)),
            Row("Patch day: each launcher's time through the cache, median / 95th percentile",
                f"{statistics.median(cached):.2f} / {percentile(cached, 0.95):.2f} s",
                f"straight from the origin {statistics.median(straight):.2f} / "
                f"{percentile(straight, 0.95):.2f} s",
                f"{statistics.median(cached) / statistics.median(straight):.2f}×", "—", None),
        ]

    def packs_against_batches(self):
        """The many small files from packs against the POST batches, 20 ms added per request:
        from an empty folder, and a patch that changed 50 files spread over the list."""
        s = self.samples
        many = Work.path / "corpus" / "many"
        changed = Work.path / "patch-day-many-changed"
        roads = {"packs": [], "batches": ["--no-immutable"]}
        for road in roads:
            for web in (f"many-{road}", f"many-{road}-changed"):
                remove_web_root(self.web.parent / web)
        if not (changed / "done").exists():
            fresh(changed)
            run(["cp", "-rl", f"{many}/.", str(changed)])
            names = sorted(files_under(changed))
            rnd = random.Random(3)
            for f in rnd.sample(names, 50):
                size = f.stat().st_size
                f.unlink()  # a link to the corpus's file: the new bytes go to a file of its own
                f.write_bytes(rnd.randbytes(size))
            (changed / "done").write_text("")
        for road, options in roads.items():
            first, patched = self.web.parent / f"many-{road}", self.web.parent / f"many-{road}-changed"
            run([tool("publish"), *options, str(many), str(first)], stdout=subprocess.DEVNULL)
            # The patch is the next publication of the same web root, as an operator makes it
            # (a second later: the list's stamps count seconds).
            run(["cp", "-rl", str(first.resolve()), str(patched)])
            time.sleep(1.1)
            run([tool("publish"), *options, str(changed), str(patched)], stdout=subprocess.DEVNULL)
        server = WebServer(self.web.parent, "patch-day-many")
        proxy = DelayProxy(server.port, 0.020)
        try:
            for _ in self.rounds_of("small files, packs against batches"):
                for road in roads:
                    client = fresh(Work.path / f"client-many-{road}")
                    s.add(f"{road} empty", update(proxy.url + f"many-{road}/", client))
                    s.add(f"{road} patch", update(proxy.url + f"many-{road}-changed/", client))
                    if not same_tree(changed, client):
                        raise RuntimeError(f"the small files through the {road} differ")
        finally:
            server.stop()
        count = len(files_under(many))
        return [
            Row(f"{count} small files from an empty folder, 20 ms per request: packs",
                f"{s['packs empty']:.2f} s", f"POST batches {s['batches empty']:.2f} s",
                *at_least(s["batches empty"] / s["packs empty"], 1.0)),
            Row(f"50 of {count} small files changed, 20 ms per request: packs",
                f"{s['packs patch']:.2f} s", f"POST batches {s['batches patch']:.2f} s",
                *at_least(s["batches patch"] / s["packs patch"], 1.0)),
        ]


def patch_day_rows(args, samples, rounds_of):
    bench = PatchDayBench(args, samples, rounds_of)
    bench.make_game()
    return bench.launchers() + bench.packs_against_batches()
