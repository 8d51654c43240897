"""The launcher's start-up, memory and idle cost, on a private X server, against minimal GTK 3
programs: an empty window, and the background picture in a shaped RGBA window; and the Windows
build's launcher under Wine on the same server, beside the Linux one."""

import os
import shutil
import statistics
import subprocess
import time
from pathlib import Path

from . import peers
from .common import BUILD, ROOT, Work, fresh, run, tool
from .report import Row, at_most
from .servers import WebServer
from .windows import WINE, WINDOWS_BUILD, wine_path

# A small news page, as a server would serve one.
NEWS_PAGE = ("<html><head><title>News</title></head><body style='font-family:serif'>"
             "<h1>Server news</h1><p>The autumn update is live.</p>"
             "<p><a href='https://example.org/'>Read more</a></p></body></html>")


class PrivateDisplay:
    """An X server of our own (Xvfb, 1600 × 1200) for the window figures."""

    def __init__(self):
        self.number = next(n for n in range(90, 200) if not Path(f"/tmp/.X{n}-lock").exists())
        self.server = subprocess.Popen(["Xvfb", f":{self.number}", "-screen", "0", "1600x1200x24",
                                        "-nolisten", "tcp", "-noreset"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # No session bus: nothing waits for one.
        self.env = dict(os.environ, DISPLAY=f":{self.number}",
                        DBUS_SESSION_BUS_ADDRESS="disabled:", HOME=str(Work.path / "home"))
        deadline = time.time() + 10
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                             capture_output=True).returncode != 0:
            if time.time() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)

    def stop(self):
        self.server.terminate()
        self.server.wait()


def bound_launchers(folder, server):
    """Two launchers in an up-to-date copy of the game: without a news page, and with one."""
    web = Work.path / "web"
    if not (folder / "system").exists():
        run([tool("update"), "--dir", str(fresh(folder)), server.url + "all/"],
            stdout=subprocess.DEVNULL)
    (web / "news.html").write_text(NEWS_PAGE)
    launcher, with_news = folder / "orvalis-launcher", folder / "orvalis-launcher-news"
    for program, news in ((launcher, ""), (with_news, server.url + "news.html")):
        shutil.copy(BUILD / "apps" / "orvalis-launcher", program)
        run([str(BUILD / "tools" / "packsmith" / "packsmith"), "settings", str(program),
             "--news", news, "--update", server.url + "all/", "--shortcut", ""])
    return launcher, with_news


def windows_launcher(display, folder, server):
    """The Windows build's launcher, bound like the Linux one, in the same game folder; Wine's
    prefix of its own, its desktop begun on the private display (not measured)."""
    run([str(ROOT / "scripts" / "install-deps"), "windows"])
    run([str(ROOT / "scripts" / "build-windows")], stdout=subprocess.DEVNULL)
    display.env.update(WINEPREFIX=str(Work.path / "wine-window"), WINEDEBUG="-all")
    run([WINE, "wineboot", "--init"], env=display.env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    program = folder / "orvalis-launcher.exe"
    shutil.copy(WINDOWS_BUILD / "apps" / "orvalis-launcher.exe", program)
    run([str(BUILD / "tools" / "packsmith" / "packsmith"), "settings", str(program), "--news", "",
         "--update", server.url + "all/", "--shortcut", ""])
    return [WINE, wine_path(program)]


def start_up(display, folder, launcher, with_news, windows, rounds):
    """Seconds from each program's start until all its windows are drawn, interleaved."""
    watch = str(BUILD / "bench" / "paint_watch")
    background = str(BUILD / "skin-art" / "skin" / "-1.png")
    programs = (("start", [watch, "2", str(launcher)]),
                ("start news", [watch, "2", str(with_news)]),
                ("start peer", [watch, "1", str(BUILD / "bench" / "minimal_window")]),
                ("start shaped", [watch, "1", str(BUILD / "bench" / "shaped_window"), background]),
                ("start windows", [watch, "2", *windows]))
    samples = {}
    for r in range(rounds):
        print(f"window start, round {r + 1}", flush=True)
        for key, command in programs:
            out = subprocess.run(command, env=display.env, cwd=folder, capture_output=True,
                                 text=True, check=True).stdout
            samples.setdefault(key, []).append(float(out.split()[-1]))
    return {k: statistics.median(v) for k, v in samples.items()}


def memory_at_rest(display, folder, command):
    """The program's resident memory once its first job is done and it is idle."""
    session = subprocess.Popen(command, env=display.env, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        peers.wait_until_idle(session.pid)
        time.sleep(3)
        return peers.tree_rss_kib(session.pid)
    finally:
        session.terminate()
        session.wait()


def session_costs(display, folder, launcher, with_news):
    """One session: the first job, a full check of the corpus, then the window at rest; and the
    window at rest with the news page loaded in its (hidden) panel."""
    print("window memory and idle cost", flush=True)
    session = subprocess.Popen([str(launcher)], env=display.env, cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        peers.wait_until_idle(session.pid)
        # Full check's centre, the windows being centred on the 1600 × 1200 screen.
        x, y = (1600 - 1252) // 2 + 174 + 100, (1200 - 916) // 2 + 776 + 25
        # The CPU before the click: the check may be over within the half second after it.
        checked = peers.cpu_seconds(session.pid)
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=display.env)
        time.sleep(0.5)
        peers.wait_until_idle(session.pid)
        check_cpu = peers.cpu_seconds(session.pid) - checked
        rss = peers.peak_rss_kib(session.pid)
        before, start = peers.cpu_seconds(session.pid), time.perf_counter()
        time.sleep(10)
        idle = (peers.cpu_seconds(session.pid) - before) / (time.perf_counter() - start)
        tree = peers.tree_rss_kib(session.pid)
    finally:
        session.terminate()
        session.wait()
    return check_cpu, rss, idle, tree, memory_at_rest(display, folder, [str(with_news)])


def window_rows(args):
    """Every window figure, in the table's order, and the number of start-up runs."""
    web = Work.path / "web"
    if not (web / "all" / "files.xml").exists():
        run([tool("publish"), str(Work.path / "game"), str(web / "all")], stdout=subprocess.DEVNULL)
    display = PrivateDisplay()
    server = WebServer(web, "window")
    try:
        folder = Work.path / "launcher-game"
        launcher, with_news = bound_launchers(folder, server)
        windows = windows_launcher(display, folder, server)
        m = start_up(display, folder, launcher, with_news, windows, args.rounds * 3)
        check_cpu, rss, idle, tree, tree_news = session_costs(display, folder, launcher, with_news)
        tree_windows = memory_at_rest(display, folder, windows)
    finally:
        server.stop()
        if "WINEPREFIX" in display.env:
            subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=display.env, check=False)
        display.stop()
    ms = lambda seconds: f"{seconds * 1000:.0f} ms"
    return [
        Row("Start until both windows are drawn", ms(m["start"]),
            f"minimal GTK 3 window {ms(m['start peer'])}", *at_most(m["start"] / m["start peer"], 1.5)),
        Row("Start until both windows are drawn, against the picture alone", ms(m["start"]),
            f"the background in a shaped RGBA window {ms(m['start shaped'])}",
            *at_most(m["start"] / m["start shaped"], 1.5)),
        Row("Peak memory, first job and a full check of the corpus", f"{rss / 1024:.1f} MiB",
            f"the check took {check_cpu:.1f} s of CPU", "—", "< 64 MiB", rss / 1024 < 64),
        Row("CPU while idle after the job", f"{idle * 100:.2f}% of a core", "—", "—", "< 2%",
            idle < 0.02),
        Row("Start until both windows are drawn, with the news panel", ms(m["start news"]),
            f"without it {ms(m['start'])}", f"{m['start news'] / m['start']:.2f}×", "—"),
        Row("Memory at rest, whole process tree, with the news panel", f"{tree_news / 1024:.0f} MiB",
            f"without it {tree / 1024:.0f} MiB", "—", "—"),
        Row("Windows launcher under Wine: start until both windows are drawn",
            ms(m["start windows"]), f"Linux launcher {ms(m['start'])}",
            f"{m['start windows'] / m['start']:.2f}×", "— (Wine's own start is in it)"),
        Row("Windows launcher under Wine: memory at rest", f"{tree_windows / 1024:.0f} MiB",
            f"Linux launcher {tree / 1024:.0f} MiB", "—", "—"),
    ], args.rounds * 3
