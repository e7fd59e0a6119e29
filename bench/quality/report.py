"""The harness's tables, target checks and plot.

results: one entry per page, {"page": index entry, "figures": {method key:
{class: {"psnr", "ssim"[, "sharpness"]}}}, "seconds": {method key: s}}.
"""

import math

from metrics import CLASSES

SCREENED_CLASSES = ("photo", "tint")
KEPT_CLASSES = ("text", "rule", "solid")
KEEP_WITHIN_DB = 3.0
SHARPNESS_TARGET = 0.9
STANDARD_SLACK_DB = 0.5


def number(value, digits=1):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "–"
    if math.isinf(value):
        return "∞" if value > 0 else "−∞"
    return "%.*f" % (digits, value)


def best_peer(result, peers, name, field="psnr"):
    """(value, key) of the best peer in a class, or (None, None)."""
    values = [(result["figures"][key][name][field], key) for key in peers
              if name in result["figures"].get(key, {})]
    return max(values) if values else (None, None)


def check_targets(result, candidate, peers):
    """{target: (holds, margin in dB or ratio)} of one method on one page."""
    figures = result["figures"]
    mine = figures[candidate]
    standard = figures.get("standard", {})
    scan = figures.get("scan", {})
    checks = {}
    for name in SCREENED_CLASSES:
        if name in mine:
            peer, _ = best_peer(result, peers, name)
            if peer is not None:
                checks[name + " >= best peer"] = mine[name]["psnr"] - peer
            if name in standard:
                checks[name + " >= standard"] = mine[name]["psnr"] - standard[name]["psnr"]
    for name in KEPT_CLASSES:
        if name in mine and name in scan:
            checks[name + " within 3 dB of scan"] = mine[name]["psnr"] - (scan[name]["psnr"] - KEEP_WITHIN_DB)
    if "text" in mine and "sharpness" in mine["text"]:
        checks["text sharpness >= 0.9"] = mine["text"]["sharpness"] - SHARPNESS_TARGET
    if "tinttext" in mine:
        peer, _ = best_peer(result, peers, "tinttext")
        if peer is not None:
            checks["tinttext >= best peer"] = mine["tinttext"]["psnr"] - peer
    if standard:
        worst = min((mine[name]["psnr"] - standard[name]["psnr"] for name in CLASSES
                     if name in mine and name in standard), default=None)
        if worst is not None:
            checks["no class 0.5 dB below standard"] = worst + STANDARD_SLACK_DB
    return {target: (margin >= 0, margin) for target, margin in checks.items()}


def targets_of(results, candidate, peers):
    rows = [(result["page"]["name"], check_targets(result, candidate, peers)) for result in results]
    names = []
    for _, checks in rows:
        names += [target for target in checks if target not in names]
    return names, rows


def markdown_table(header, rows, align=None):
    align = align or ["---"] + ["---:"] * (len(header) - 1)
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(align) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def summary_table(results, methods):
    """Mean PSNR over the pages of each class, per method, beside the mean of
    each page's best peer."""
    peers = [m.key for m in methods if m.kind == "peer"]
    header = ["class (mean PSNR dB, pages)"] + [m.key for m in methods] + ["best peer"]
    rows = []
    for name in CLASSES:
        pages = [r for r in results if name in r["figures"].get(methods[0].key, {})]
        if not pages:
            continue
        row = ["%s (%d)" % (name, len(pages))]
        for method in methods:
            values = [r["figures"][method.key][name]["psnr"] for r in pages if method.key in r["figures"]]
            row.append(number(sum(values) / len(values)) if values else "–")
        best = [best_peer(r, peers, name)[0] for r in pages]
        best = [b for b in best if b is not None]
        row.append(number(sum(best) / len(best)) if best else "–")
        rows.append(row)
    return markdown_table(header, rows)


def per_page_table(results, methods, field, digits, classes=CLASSES):
    peers = [m.key for m in methods if m.kind == "peer"]
    header = ["page", "class"] + [m.key for m in methods] + (["best peer"] if peers else [])
    rows = []
    for result in results:
        for name in classes:
            if not any(name in result["figures"].get(m.key, {}) for m in methods):
                continue
            row = [result["page"]["name"], name]
            for method in methods:
                value = result["figures"].get(method.key, {}).get(name, {}).get(field)
                row.append(number(value, digits))
            if peers:
                value, key = best_peer(result, peers, name, field)
                row.append("%s %s" % (number(value, digits), key) if key else "–")
            rows.append(row)
    return markdown_table(header, rows, ["---", "---"] + ["---:"] * (len(header) - 2))


def targets_section(results, candidate, peers):
    names, rows = targets_of(results, candidate, peers)
    if not names:
        return "No targets can be checked (no peers or references measured).\n"
    counts = ["%s: %d of %d pages" % (target, sum(1 for _, c in rows if target in c and c[target][0]),
                                      sum(1 for _, c in rows if target in c)) for target in names]
    every = sum(1 for _, c in rows if c and all(holds for holds, _ in c.values()))
    def cell(checks, target):
        if target not in checks:
            return "–"
        holds, margin = checks[target]
        return ("✓ " if holds else "✗ ") + number(margin, 2 if "sharpness" in target else 1)

    table = markdown_table(["page"] + names, [[page] + [cell(checks, t) for t in names] for page, checks in rows])
    return ("Every target holds on %d of %d pages.\n\n" % (every, len(rows)) +
            "\n".join("- " + c for c in counts) + "\n\n" + table + "\n")


def document(results, methods, notes, candidates, command):
    peers = [m.key for m in methods if m.kind == "peer"]
    lines = ["# Image quality of the descreening methods", "",
             "Made by `%s`." % command, "",
             "PSNR in dB against the truth, per page and region class; SSIM and the text sharpness ratio "
             "(RMS luminance gradient of the output over that of the truth, in the text regions) follow. "
             "`best peer` is the best of the general-purpose filters on that page and class.", ""]
    lines += ["## Methods", "", markdown_table(["key", "method", "parameters"],
                                               [[m.key, m.label, m.parameters] for m in methods],
                                               ["---", "---", "---"]), ""]
    if notes:
        lines += ["## Notes", ""] + ["- " + note for note in notes] + [""]
    lines += ["## Mean PSNR per class", "", summary_table(results, methods), ""]
    for candidate in candidates:
        lines += ["## Targets: %s" % candidate, "",
                  "Margins in dB (sharpness: ratio above 0.9); ✓ where the target holds.", "",
                  targets_section(results, candidate, peers)]
    lines += ["## PSNR (dB)", "", per_page_table(results, methods, "psnr", 1), "",
              "## SSIM", "", per_page_table(results, methods, "ssim", 3), "",
              "## Text sharpness (1 = as sharp as the truth)", "",
              per_page_table(results, methods, "sharpness", 2, ("text",)), "",
              "## Run time per method (seconds, all pages, one thread each)", "",
              markdown_table(["method", "seconds"], [[m.key, "%.1f" % sum(r["seconds"].get(m.key, 0.0)
                                                                          for r in results)] for m in methods]), ""]
    return "\n".join(lines)


def plot(results, methods, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    peers = [m.key for m in methods if m.kind == "peer"]
    keys = [m.key for m in methods]
    panels = [name for name in ("photo", "tint", "text", "tinttext")
              if any(name in r["figures"].get(keys[0], {}) for r in results)]
    figure, axes = plt.subplots(len(panels), 1, figsize=(max(8, 0.22 * len(results) + 3), 3.2 * len(panels)),
                                squeeze=False, sharex=True)
    x = list(range(len(results)))
    styles = {"scan": ("black", "unfiltered scan"), "standard": ("tab:blue", "standard filter"),
              "adaptive": ("tab:red", "adaptive method")}
    for axis, name in zip(axes[:, 0], panels):
        for key in peers:
            ys = [r["figures"].get(key, {}).get(name, {}).get("psnr", math.nan) for r in results]
            axis.plot(x, ys, ".", color="0.75", markersize=4)
        best = [best_peer(r, peers, name)[0] for r in results]
        if peers:
            axis.plot(x, [math.nan if b is None else b for b in best], "-", color="tab:green", label="best peer")
        for key, (colour, label) in styles.items():
            if key in keys:
                ys = [r["figures"].get(key, {}).get(name, {}).get("psnr", math.nan) for r in results]
                axis.plot(x, [min(y, 60.0) for y in ys], "o-", color=colour, markersize=3, linewidth=1, label=label)
        axis.set_ylabel("%s PSNR (dB)" % name)
        axis.grid(True, alpha=0.3)
    axes[0, 0].legend(loc="best", fontsize=8)
    axes[0, 0].set_title("PSNR per page (grey dots: every peer)")
    axes[-1, 0].set_xticks(x)
    axes[-1, 0].set_xticklabels([r["page"]["name"] for r in results], rotation=90, fontsize=7)
    figure.tight_layout()
    figure.savefig(path, dpi=90)
    plt.close(figure)
