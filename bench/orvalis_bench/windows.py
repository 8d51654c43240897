"""orvalis-update.exe, the Windows build, under Wine against the Linux build in the same rounds:
the large-file download and the full check. The ratio holds Wine's own cost (its start, and its
file and socket calls translated to Linux ones), measured apart as the start of a program that
only prints its version."""

import os
import shutil
import subprocess

from .common import ROOT, Work, files_under, fresh, run, timed, total_bytes, update
from .report import Row

WINDOWS_BUILD = ROOT / "build-windows"
WINE = "/usr/lib/wine/wine64"


def wine_path(path):
    """The name a Windows program under Wine gives a host path (Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


class WindowsTool:
    """The Windows build, its Wine prefix made and a wineserver kept running for the rounds."""

    def __init__(self):
        run([str(ROOT / "scripts" / "install-deps"), "windows"])
        run([str(ROOT / "scripts" / "build-windows")], stdout=subprocess.DEVNULL)
        self.env = dict(os.environ, WINEPREFIX=str(WINDOWS_BUILD / "wine"), WINEDEBUG="-all")
        run(["/usr/lib/wine/wineserver", "-p"], env=self.env)
        run([WINE, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.exe = str(WINDOWS_BUILD / "apps" / "orvalis-update.exe")

    def stop(self):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, check=False)

    def update(self, url, folder, *extra):
        os.sync()
        return timed([WINE, self.exe, *extra, "--dir", wine_path(folder), url], env=self.env)

    def start_cost(self):
        return timed([WINE, self.exe, "--version"], env=self.env)


def windows_rows(bench, server):
    s = bench.samples
    tool = WindowsTool()
    try:
        large_bytes = total_bytes(files_under(bench.corpus / "large"))
        client = Work.path / "client-windows"
        for _ in bench.rounds_of("Windows build under Wine"):
            s.add("win large", tool.update(server.url + "large/", fresh(client)))
            s.add("linux large", update(server.url + "large/", fresh(Work.path / "client-large")))
            s.add("win check", tool.update(server.url + "large/", client, "--full"))
            s.add("linux check", update(server.url + "large/", Work.path / "client-large", "--full"))
            s.add("wine start", tool.start_cost())
        shutil.rmtree(client, ignore_errors=True)
    finally:
        tool.stop()
    start = s["wine start"]
    return [
        Row("Windows build under Wine: large files, download, unpack, verify, write",
            f"{large_bytes / s['win large'] / 1e6:.0f} MB/s",
            f"Linux build {large_bytes / s['linux large'] / 1e6:.0f} MB/s",
            f"{s['linux large'] / s['win large']:.2f}×", f"— (Wine's start: {start:.2f} s)"),
        Row("Windows build under Wine: full check of the large files",
            f"{large_bytes / s['win check'] / 1e6:.0f} MB/s",
            f"Linux build {large_bytes / s['linux check'] / 1e6:.0f} MB/s",
            f"{s['linux check'] / s['win check']:.2f}×", f"— (Wine's start: {start:.2f} s)"),
    ]
