"""The tables: one row a figure, with its target checked, and bench/results.md."""

import datetime
import os
import platform
from dataclasses import dataclass
from typing import Optional

from .common import ROOT

WINDOW_HEADING = "## The launcher window"
PATCH_HEADING = "## Patches"
PATCH_DAY_HEADING = "## Patch day"


@dataclass
class Row:
    figure: str
    ours: str
    peer: str
    ratio: str    # as shown
    target: str   # as shown
    met: Optional[bool] = None  # None: a figure without a target

    @property
    def verdict(self):
        return "—" if self.met is None else ("met" if self.met else "**not met**")


def at_least(value, limit):
    """The row's ratio text and verdict for a target of at least `limit` times."""
    return f"{value:.2f}×", f"≥ {limit}×", value >= limit


def at_most(value, limit, unit="×", shown=None):
    return shown or f"{value:.2f}{unit}", f"≤ {limit}{unit}", value <= limit


def table(rows, peer_heading):
    lines = [f"| Figure | Ours | {peer_heading} | Ratio | Target | Met |", "|---|---|---|---|---|---|"]
    lines += [f"| {r.figure} | {r.ours} | {r.peer} | {r.ratio} | {r.target} | {r.verdict} |"
              for r in rows]
    return "\n".join(lines)


def machine():
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "?")
    # The cores this run may use (taskset narrows them), not all the machine has.
    return f"{platform.node()}: {len(os.sched_getaffinity(0))} cores, {cpu}"


def today():
    return datetime.date.today()


def summary(rows):
    """One line: how many targets were met."""
    judged = [r for r in rows if r.met is not None]
    missed = [r.figure for r in judged if not r.met]
    text = f"{len(judged) - len(missed)} of {len(judged)} targets met"
    return text + (f"; not met: {'; '.join(missed)}." if missed else ".")


def write_results(engine, window, patches=None, patch_day=None):
    """bench/results.md with the engine's, the patches', patch day's and the window's text; a
    part given as None keeps the text it has there now."""
    results = ROOT / "bench" / "results.md"
    old = results.read_text() if results.exists() else ""
    old_head, _, old_window = old.partition(WINDOW_HEADING)
    # Sections after the window's table (notes written by hand) stay as they are.
    old_window, heading, notes = old_window.lstrip("\n").partition("\n## ")
    old_head, _, old_patch_day = old_head.partition(PATCH_DAY_HEADING)
    old_engine, _, old_patches = old_head.partition(PATCH_HEADING)

    def kept(text):
        return text.lstrip("\n").rstrip("\n") + "\n" if text.strip() else None

    if engine is None:
        engine = old_engine.removeprefix("# Benchmark results\n\n").rstrip("\n") + "\n"
    patches = patches if patches is not None else kept(old_patches)
    patch_day = patch_day if patch_day is not None else kept(old_patch_day)
    if window is None:
        window = old_window.rstrip("\n") + "\n"
    rest = "\n" + heading.lstrip("\n") + notes if heading else ""
    patch_section = PATCH_HEADING + "\n\n" + patches + "\n" if patches else ""
    patch_day_section = PATCH_DAY_HEADING + "\n\n" + patch_day + "\n" if patch_day else ""
    results.write_text("# Benchmark results\n\n" + engine + "\n" + patch_section +
                       patch_day_section + WINDOW_HEADING + "\n\n" + window + rest)
