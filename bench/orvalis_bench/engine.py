"""The update engine and the publisher against their peers, figure by figure. Each figure runs
its own rounds, ours and the peer's interleaved, and returns its rows."""

import filecmp
import os
import shutil
import signal
import statistics
import subprocess
import time

from . import peers
from .common import (Work, files_under, fresh, published_objects, remove_web_root, run, timed,
                     tool, total_bytes, update)
from .corpus import make_list_100k
from .report import Row, at_least, at_most
from .servers import DelayProxy, WebServer
from .windows import windows_rows


def mb(rate):
    return f"{rate / 1e6:.0f} MB/s"


class Samples:
    def __init__(self):
        self.values = {}

    def add(self, key, value):
        self.values.setdefault(key, []).append(value)

    def __getitem__(self, key):
        return statistics.median(self.values[key])


class EngineBench:
    def __init__(self, args, game):
        self.args, self.rounds = args, args.rounds
        self.baseline = peers.build_baseline(args.baseline) if args.baseline else None
        self.corpus, self.web, self.game = Work.path / "corpus", Work.path / "web", game
        self.samples = Samples()
        self.rows = []

    def rounds_of(self, what):
        for r in range(self.rounds):
            print(f"{what}, round {r + 1}", flush=True)
            yield r

    def publish(self):
        """The whole game folder, then again with nothing changed, against bzip2 -9 file by file."""
        s = self.samples
        game_files = files_under(self.game)
        for _ in self.rounds_of("publish"):
            remove_web_root(self.web / "all")
            s.add("publish", timed([tool("publish"), str(self.game), str(self.web / "all")]))
            s.add("republish", timed([tool("publish"), str(self.game), str(self.web / "all")]))
            peer_out = fresh(Work.path / "bzip2-out")
            start = time.perf_counter()
            for i, f in enumerate(game_files):
                with open(peer_out / f"{i}.bz2", "wb") as out:
                    subprocess.run(["bzip2", "-9", "-c", str(f)], stdout=out, check=True)
            s.add("publish peer", time.perf_counter() - start)
        self.publish_the_rest()
        republish = s["republish"] / s["publish"]
        return [
            Row("Publish", f"{s['publish']:.1f} s", f"bzip2 -9 file by file {s['publish peer']:.1f} s",
                *at_least(s["publish peer"] / s["publish"], 1.9)),
            Row("Republish with nothing changed", f"{s['republish']:.2f} s",
                f"first publish {s['publish']:.1f} s",
                *at_most(republish * 100, 5, "%", f"{republish * 100:.1f}%")),
        ]

    def publish_the_rest(self):
        """The corpus's other folders, each published once (a later run finds them)."""
        for name in ("large", "many", "mem-a", "mem-b", "mem-z"):
            if not (self.web / name / "files.xml").exists():
                run([tool("publish"), str(self.corpus / name), str(self.web / name)],
                    stdout=subprocess.DEVNULL)

    def whole_game(self, server):
        """The whole game from an empty folder, on every processor and pinned to one."""
        s = self.samples
        for _ in self.rounds_of("whole game"):
            s.add("all", update(server.url + "all/", fresh(Work.path / "client-all")))
            s.add("all one", update(server.url + "all/", fresh(Work.path / "client-all"),
                                    prefix=("taskset", "-c", "0")))
        return [Row("The whole game from an empty folder", f"{s['all']:.2f} s",
                    f"pinned to one core {s['all one']:.2f} s", *at_least(s["all one"] / s["all"], 1.6))]

    def full_check(self, server):
        """Full check, warm cache, against md5sum and the machine's MD5 limit, and its scaling."""
        s = self.samples
        client = Work.path / "client-all"
        update(server.url + "all/", client, "--full")  # warm the cache
        check_files = files_under(client)
        check_bytes = total_bytes(check_files)
        md5_limit = peers.openssl_md5_limit()
        for _ in self.rounds_of("full check"):
            s.add("check", update(server.url + "all/", client, "--full"))
            s.add("check one", update(server.url + "all/", client, "--full",
                                      prefix=("taskset", "-c", "0")))
            start = time.perf_counter()
            run(["xargs", "-0", "md5sum"], input=b"\0".join(str(p).encode() for p in check_files),
                stdout=subprocess.DEVNULL)
            s.add("check peer", time.perf_counter() - start)
        ours = check_bytes / s["check"]
        return [
            Row("Full check, warm cache: throughput", mb(ours),
                f"md5sum {mb(check_bytes / s['check peer'])}", *at_least(s["check peer"] / s["check"], 2.0)),
            Row("Full check against the 2-core MD5 limit", mb(ours),
                f"openssl speed -multi 2 {mb(md5_limit)}", *at_least(ours / md5_limit, 0.95)),
            Row("Check scaling: all checkers vs one", f"{s['check']:.2f} s",
                f"one checker {s['check one']:.2f} s", *at_least(s["check one"] / s["check"], 1.9)),
        ]

    def large_files(self, server):
        """Download, unpack, verify and write large files, against bunzip2 and lbzip2. Returns
        the rows and the rate of the sequential decoder (the capped link's rate)."""
        s = self.samples
        large_objects = published_objects(self.web / "large")
        large_bytes = total_bytes(files_under(self.corpus / "large"))
        for _ in self.rounds_of("large download"):
            os.sync()
            wall, cpu = peers.wall_and_cpu([tool("update"), "--dir", str(fresh(Work.path / "client-large")),
                                            server.url + "large/"])
            s.add("large", wall)
            s.add("large cpu", cpu)
            if self.baseline:
                s.add("large before", update(server.url + "large/", fresh(Work.path / "client-large"),
                                             binary=self.baseline))
            # Each peer starts, as ours does, with nothing of an earlier run still waiting to be
            # written: the write-back of our 650 MB would otherwise slow the peer that follows.
            os.sync()
            start = time.perf_counter()
            for obj in large_objects:
                run(["bunzip2", "-c", str(obj)], stdout=subprocess.DEVNULL)
            s.add("large peer", time.perf_counter() - start)
            out = fresh(Work.path / "lbzip2-out")
            os.sync()
            wall = cpu = 0.0
            for i, obj in enumerate(large_objects):
                taken = peers.wall_and_cpu(["lbzip2", "-d", "-n", "2", "-c", str(obj)],
                                           stdout_path=out / f"{i}.dat")
                wall, cpu = wall + taken[0], cpu + taken[1]
            s.add("large lbzip2", wall)
            s.add("large lbzip2 cpu", cpu)
            shutil.rmtree(out)
        ours = large_bytes / s["large"]
        decode_rate = large_bytes / s["large peer"]
        lbzip2_rate = large_bytes / s["large lbzip2"]
        link_rate = int(total_bytes(large_objects) / s["large peer"])
        gb = large_bytes / 1e9
        ours_cpu, lbzip2_cpu = s["large cpu"] / gb, s["large lbzip2 cpu"] / gb
        rows = [
            Row("Large files: download, unpack, verify, write", mb(ours), f"bunzip2 -c {mb(decode_rate)}",
                *at_least(ours / decode_rate, 2.0)),
            Row("Large files against a parallel peer", mb(ours),
                f"lbzip2 -d -n 2, file to file {mb(lbzip2_rate)}", *at_least(ours / lbzip2_rate, 1.1)),
            Row("Large files: CPU seconds per decoded GB", f"{ours_cpu:.1f} s",
                f"lbzip2 -d -n 2 {lbzip2_cpu:.1f} s", *at_most(ours_cpu / lbzip2_cpu, 1.0, "×", None)),
        ]
        return rows, link_rate

    def signed(self, server):
        """The cost of a trusted key: the signature checked and every file's SHA-256 taken beside
        its MD5, on the full check and the large-file download, against the same work unsigned.
        The signed web roots hold the unsigned ones' objects (hard links), so only the lists
        differ."""
        s = self.samples
        keys = fresh(Work.path / "keys")
        (keys / "pass").write_text("bench passphrase\n")
        run([tool("publish"), "--keygen", str(keys / "key"), "--passphrase-file", str(keys / "pass")],
            stdout=subprocess.DEVNULL)
        trust = ("--trust", str(keys / "key.pub"))
        for name, source in (("all", self.game), ("large", self.corpus / "large")):
            signed = self.web / f"{name}-signed"
            remove_web_root(signed)
            subprocess.run(["cp", "-rl", str((self.web / name).resolve()), str(signed)], check=True)
            run([tool("publish"), "--sign", str(keys / "key"), "--passphrase-file", str(keys / "pass"),
                 str(source), str(signed)], stdout=subprocess.DEVNULL)
        client = Work.path / "client-all"
        update(server.url + "all-signed/", client, "--full", *trust)  # the publication number
        for _ in self.rounds_of("signed"):
            s.add("check unsigned", update(server.url + "all/", client, "--full"))
            s.add("check signed", update(server.url + "all-signed/", client, "--full", *trust))
            s.add("large unsigned", update(server.url + "large/", fresh(Work.path / "client-large")))
            s.add("large signed", update(server.url + "large-signed/", fresh(Work.path / "client-large"),
                                         *trust))
        return [
            Row("Full check of a signed list (SHA-256 beside MD5)", f"{s['check signed']:.2f} s",
                f"unsigned {s['check unsigned']:.2f} s",
                *at_most(s["check signed"] / s["check unsigned"], 1.5)),
            Row("Large files of a signed list", f"{s['large signed']:.2f} s",
                f"unsigned {s['large unsigned']:.2f} s",
                *at_most(s["large signed"] / s["large unsigned"], 1.1)),
        ]

    def many_files_plain(self, server):
        """Thousands of small files with nothing but the engine and the disk in the way: where
        the cost of writing each file through a temporary name and a rename would show."""
        if not self.baseline:
            return
        for _ in self.rounds_of("small files, plain"):
            self.samples.add("many plain", update(server.url + "many/", fresh(Work.path / "client-many")))
            self.samples.add("many plain before", update(server.url + "many/",
                                                         fresh(Work.path / "client-many"),
                                                         binary=self.baseline))

    def quick_check(self, server):
        """Quick check of a 100,000-entry list against pugixml and stat alone."""
        s = self.samples
        entries = 10_000 if self.args.small else 100_000
        quick_web, quick_client = self.web / "list", Work.path / "client-list"
        if not (quick_web / "files.xml").exists() or not quick_client.exists():
            make_list_100k(quick_web, fresh(quick_client), entries)
        for _ in self.rounds_of("quick check"):
            s.add("quick", update(server.url + "list/", quick_client))
            s.add("quick peer", timed([tool("peer"), str(quick_web / "files.xml"), str(quick_client)]))
        return [Row(f"Quick check of a {entries}-entry list", f"{s['quick']:.3f} s",
                    f"pugixml + stat {s['quick peer']:.3f} s",
                    *at_most(s["quick"] / s["quick peer"], 1.2, "×", None))]

    def peak_memory(self, server):
        """Peak memory on a short and a long file, and on a long file of zeros."""
        rss_a, rss_b, rss_z = (peers.max_rss_kib([tool("update"), "--dir",
                                                  str(fresh(Work.path / "client-mem")),
                                                  server.url + f"mem-{name}/"]) for name in "abz")
        shutil.rmtree(Work.path / "client-mem", ignore_errors=True)
        apart = abs(rss_b - rss_a) / 1024
        met = max(rss_a, rss_b, rss_z) / 1024 < 40 and apart <= 2
        return [Row("Peak memory, 100 MB, 2 GB and 1 GB of zeros",
                    f"{rss_a / 1024:.1f} / {rss_b / 1024:.1f} / {rss_z / 1024:.1f} MiB", "—",
                    f"{apart:.2f} MiB apart", "< 40 MiB; 100 MB to 2 GB within 2 MiB", met)]

    def capped_link(self, link_rate):
        """Streaming overlap on a link capped near the decode rate, against download-then-unpack."""
        s = self.samples
        large_objects = published_objects(self.web / "large")
        limited = WebServer(self.web, "limited", limit_rate=link_rate)
        try:
            for _ in self.rounds_of("limited link"):
                s.add("limited", update(limited.url + "large/", fresh(Work.path / "client-limited")))
                staging = fresh(Work.path / "staging")
                start = time.perf_counter()
                for i, obj in enumerate(large_objects):
                    run(["curl", "-s", "-o", str(staging / f"{i}.bz2"),
                         limited.url + "large/" + str(obj.relative_to(self.web / "large"))])
                for i in range(len(large_objects)):
                    run(["bunzip2", str(staging / f"{i}.bz2")])
                    run(["md5sum", str(staging / str(i))], stdout=subprocess.DEVNULL)
                s.add("limited peer", time.perf_counter() - start)
        finally:
            limited.stop()
        return [Row(f"Streaming on a link capped at {link_rate / 1e6:.1f} MB/s", f"{s['limited']:.2f} s",
                    f"download, then bunzip2 + md5sum {s['limited peer']:.2f} s",
                    *at_least(s["limited peer"] / s["limited"], 1.6))]

    def many_files_with_latency(self):
        """Thousands of small files over a link with 20 ms added to every request, against one
        GET each on a kept-alive connection."""
        s = self.samples
        server = WebServer(self.web, "latency")
        proxy = DelayProxy(server.port, 0.020)
        try:
            many_objects = published_objects(self.web / "many")
            for _ in self.rounds_of("small files with latency"):
                s.add("many", update(proxy.url + "many/", fresh(Work.path / "client-many")))
                if self.baseline:
                    s.add("many before", update(proxy.url + "many/", fresh(Work.path / "client-many"),
                                                binary=self.baseline))
                out = fresh(Work.path / "many-peer")
                config = Work.path / "curl.conf"
                config.write_text("".join(
                    f'url = "{proxy.url}many/{o.relative_to(self.web / "many")}"\n'
                    f'output = "{out}/{i}.bz2"\n' for i, o in enumerate(many_objects)))
                s.add("many peer", timed(["curl", "-s", "-K", str(config)]))
        finally:
            server.stop()
        return [Row(f"{len(many_objects)} small files, 20 ms per request", f"{s['many']:.2f} s",
                    f"one GET each, kept alive {s['many peer']:.2f} s", *at_least(s["many peer"] / s["many"], 10))]

    def resumed_download(self):
        """A 650 MB file whose download is stopped (Ctrl-C) once 80 % of it is written, then run
        again: the bytes the second run fetches as a share of the object (target: the 20 % left,
        1 % more, and one bzip2 block), and its time against a download from zero."""
        s = self.samples
        game = Work.path / "resume-game"
        whole = game / "data" / "whole.dat"
        if not whole.exists():
            whole.parent.mkdir(parents=True, exist_ok=True)
            with open(whole, "wb") as out:
                for part in sorted((self.corpus / "large").rglob("*.dat")):
                    with open(part, "rb") as f:
                        shutil.copyfileobj(f, out)
        web = self.web / "resume"
        if not (web / "files.xml").exists():
            remove_web_root(web)
            run([tool("publish"), str(game), str(web)], stdout=subprocess.DEVNULL)
        obj = web / "data" / "whole.dat.bz2"
        object_size, content_size = obj.stat().st_size, whole.stat().st_size
        server = WebServer(web, "resume", access_log=True)
        try:
            for _ in self.rounds_of("resumed download"):
                s.add("from zero", update(server.url, fresh(Work.path / "client-resume")))
                client = fresh(Work.path / "client-resume")
                part = client / "data" / "whole.dat.orvalis-part"
                tool_run = subprocess.Popen([tool("update"), "--dir", str(client), server.url],
                                            stdout=subprocess.DEVNULL)
                while not part.exists() or part.stat().st_size < 0.8 * content_size:
                    if tool_run.poll() is not None:
                        raise RuntimeError("the download ended before it was stopped")
                    time.sleep(0.01)
                tool_run.send_signal(signal.SIGINT)
                if tool_run.wait() != 5:
                    raise RuntimeError("orvalis-update did not stop as asked")
                logged = len(server.access_log.read_text().splitlines())
                s.add("resumed", update(server.url, client))
                time.sleep(0.2)  # nginx logs a request once its connection is done with it
                again = [line.split() for line in server.access_log.read_text().splitlines()[logged:]]
                # The publication's only object, by its path or by its immutable name.
                sent = sum(int(f[2]) for f in again if f[0].endswith(".bz2"))
                ranges = [f[3] for f in again if f[0].endswith(".bz2")]
                if len(ranges) != 1 or not ranges[0].startswith('"bytes='):
                    raise RuntimeError(f"the second run did not ask for the rest: {ranges}")
                s.add("resumed share", sent / object_size)
                if filecmp.cmp(whole, client / "data" / "whole.dat", shallow=False) is False:
                    raise RuntimeError("the continued file differs from the published one")
        finally:
            server.stop()
        share = s["resumed share"]
        limit = 21 + 100 * 900_000 * 1.02 / object_size  # and one block of level 9 at most
        return [
            Row("Download stopped at 80 %, run again: bytes fetched", f"{share * 100:.1f}%",
                f"the object {object_size / 1e6:.0f} MB",
                *at_most(share * 100, round(limit, 2), "%", f"{share * 100:.1f}%")),
            Row("Download stopped at 80 %, run again: time", f"{s['resumed']:.2f} s",
                f"from zero {s['from zero']:.2f} s", f"{s['resumed'] / s['from zero']:.2f}×", "—"),
        ]

    def against_baseline(self):
        if not self.baseline:
            return []
        s, rev = self.samples, self.args.baseline
        count = len(published_objects(self.web / "many"))
        return [
            Row(f"Large files, against {rev}", f"{s['large']:.2f} s", f"{rev} {s['large before']:.2f} s",
                *at_least(s["large before"] / s["large"], 0.95)),
            Row(f"{count} small files, no added latency, against {rev}", f"{s['many plain']:.2f} s",
                f"{rev} {s['many plain before']:.2f} s", *at_least(s["many plain before"] / s["many plain"], 0.9)),
            Row(f"{count} small files, 20 ms per request, against {rev}", f"{s['many']:.2f} s",
                f"{rev} {s['many before']:.2f} s", *at_least(s["many before"] / s["many"], 0.95)),
        ]


def engine_rows(args, game):
    """Every engine figure, in the table's order."""
    bench = EngineBench(args, game)
    publish = bench.publish()
    server = WebServer(bench.web, "plain")
    try:
        whole = bench.whole_game(server)
        check = bench.full_check(server)
        large, link_rate = bench.large_files(server)
        signed = bench.signed(server)
        bench.many_files_plain(server)
        quick = bench.quick_check(server)
        memory = bench.peak_memory(server)
        windows = windows_rows(bench, server)
    finally:
        server.stop()
    capped = bench.capped_link(link_rate)
    latency = bench.many_files_with_latency()
    resumed = bench.resumed_download()
    return (check + large + signed + whole + capped + latency + resumed + quick + memory + publish +
            windows + bench.against_baseline())


def everyday_rows(args, game):
    """The full check, the large files (against the baseline too, when given), the quick check,
    the peak memory and the Windows build's rows alone, on the publication of an earlier engine
    run (made first when there is none)."""
    bench = EngineBench(args, game)
    if not (bench.web / "all" / "files.xml").exists():
        bench.publish()
    # A run stopped early, or a publication made by hand, may have left some of them out.
    bench.publish_the_rest()
    server = WebServer(bench.web, "plain")
    try:
        if not (Work.path / "client-all" / "system").exists():
            update(server.url + "all/", fresh(Work.path / "client-all"))
        check = bench.full_check(server)
        large, _ = bench.large_files(server)
        if bench.baseline:
            s, rev = bench.samples, args.baseline
            large.append(Row(f"Large files, against {rev}", f"{s['large']:.2f} s",
                             f"{rev} {s['large before']:.2f} s",
                             *at_least(s["large before"] / s["large"], 0.95)))
        rows = check + large + bench.quick_check(server) + bench.peak_memory(server)
        return rows + windows_rows(bench, server)
    finally:
        server.stop()
