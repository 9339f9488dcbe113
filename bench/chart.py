#!/usr/bin/env python3
"""Draws the relay cases of a run (raw.json from bench.py) as one chart: each
command's median wall time over cat's in the same case, log scale, with the
launcher's goal of 1.6x cat in (a) marked. Usage: chart.py RAW_JSON OUTPUT.svg|png"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["svg.fonttype"] = "none"  # text as text: a small file
import matplotlib.pyplot as plt  # noqa: E402

# The commands of the two-streams case share their single-stream peers' colours.
COLOURS = {
    "launcher": "#d62728", "launcher, both streams": "#d62728",
    "launcher, one stream x2": "#ff9896",
    "minimal relay (1 write/line)": "#7f7f7f", "minimal relay, one stream x2": "#7f7f7f",
    "cat >> file (lower bound)": "#000000", "cat >> file, one stream x2": "#000000",
    "ts": "#9467bd", "mawk strftime + fflush": "#8c564b", "s6-log t": "#1f77b4",
    "svlogd -tt": "#17becf", "multilog t": "#2ca02c",
}


def main():
    raw_path, output = sys.argv[1], sys.argv[2]
    with open(raw_path) as f:
        raw = json.load(f)
    groups = [g for g in raw["groups"] if g.get("chart") and g.get("cat")]
    if not groups:
        print("chart.py: no relay cases in this run; no chart", file=sys.stderr)
        return
    height = 0.8
    rows_in_all = sum(len(g["commands"]) + 1 for g in groups)
    fig, ax = plt.subplots(figsize=(8.5, 1.3 + 0.15 * rows_in_all))
    y = 0.0
    ticks, labels, seen = [], [], set()
    for group in groups:
        rows = group["commands"]
        top = y
        for row in rows:
            name = row["name"]
            # The first case names the colours; later cases name their own rows.
            label = name if group is groups[0] else None
            note = "" if group is groups[0] or name in seen else f"  {name}"
            seen.add(name)
            colour = COLOURS.get(name, "#bcbd22")
            ax.barh(y, row["x_cat"], height=height, color=colour, label=label,
                    hatch="//" if name.startswith("launcher") else None,
                    edgecolor="white" if name.startswith("launcher") else colour)
            ax.text(row["x_cat"] * 1.04, y, f"{row['x_cat']:.2f}"
                    + ("" if row["kept"] in ("yes", "") else " (lines lost)") + note,
                    va="center", fontsize=6)
            y += 1
        ticks.append((top + y - 1) / 2)
        labels.append(group["chart"])
        y += 1
    ax.axvline(1.6, color="#d62728", linestyle="--", linewidth=1)
    ax.text(1.6, -1.3, " goal for the launcher in (a): 1.6x", color="#d62728", fontsize=6,
            va="center")
    ax.axvline(1.0, color="black", linewidth=0.6)
    ax.set_xscale("log")
    ax.set_yticks(ticks, labels, fontsize=7)
    ax.set_ylim(y - 0.5, -2)
    ax.set_xlabel("median wall time / cat >> file's in the same case (log scale; lower is "
                  "faster)", fontsize=8)
    ax.tick_params(axis="x", labelsize=8)
    started = raw.get("started", "")[:10]
    ax.set_title(f"Relay cases, whole process against cat >> file ({raw.get('cores')} cores, "
                 f"{started}{', quick run' if raw.get('quick') else ''})", fontsize=9)
    largest = max(row["x_cat"] for g in groups for row in g["commands"])
    ax.set_xlim(right=largest * 3)
    ax.legend(fontsize=6, loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    fig.tight_layout()
    fig.savefig(output)
    print(f"chart: {output}")


if __name__ == "__main__":
    main()
