#!/usr/bin/python3
"""How the peers' strengths were chosen: every strength of methods.TRIED on
the quick page set (and the shared samples), with the mean PSNR of the
classes a descreener is judged by. The harness uses, for each peer, the
strength with the best mean of the four (photo, tint, text, tinttext).

Writes OUT/peer-strengths.md and prints it.

Usage: peer_strengths.py [--out DIR] [--jobs N]
"""

import argparse
import os
import sys
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_pages  # noqa: E402
import methods  # noqa: E402
from quality import measure_page  # noqa: E402
from report import markdown_table, number  # noqa: E402

JUDGED = ("photo", "tint", "text", "tinttext")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(generate_pages.REPOSITORY, "build", "quality"))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    arguments = parser.parse_args()
    missing = methods.install({m.package for tried in methods.TRIED.values() for m in tried})
    if missing:
        sys.exit("peer_strengths.py needs " + " ".join(missing))
    pages = generate_pages.generate(os.path.join(arguments.out, "pages"), list(generate_pages.QUICK),
                                    jobs=arguments.jobs)
    columns = [("%s-%d" % (peer, index), ("tried", peer, index))
               for peer, tried in methods.TRIED.items() for index in range(len(tried))]
    with ProcessPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        results = list(pool.map(measure_page, pages, [columns] * len(pages),
                                [os.path.join(arguments.out, "strengths")] * len(pages)))
    chosen = {(m.key, m.parameters) for m in methods.PEERS}
    rows = []
    for peer, tried in methods.TRIED.items():
        scores = []
        for index, method in enumerate(tried):
            column = "%s-%d" % (peer, index)
            means = []
            for name in JUDGED:
                values = [r["figures"][column][name]["psnr"] for r in results if name in r["figures"][column]]
                means.append(sum(values) / len(values))
            scores.append(sum(means) / len(means))
            rows.append([peer, method.parameters] + [number(m) for m in means] + [number(scores[-1], 2),
                        "yes" if (method.key, method.parameters) in chosen else ""])
        best = len(rows) - len(tried) + scores.index(max(scores))
        rows[best][-2] = "**%s**" % rows[best][-2]
    text = ("Mean PSNR (dB) over %d pages: %s.\n\n" % (len(pages), ", ".join(p["name"] for p in pages)) +
            markdown_table(["peer", "strength"] + list(JUDGED) + ["mean of the four (best in bold)", "used"], rows,
                           ["---", "---"] + ["---:"] * (len(JUDGED) + 1) + ["---"]) + "\n")
    with open(os.path.join(arguments.out, "peer-strengths.md"), "w") as handle:
        handle.write(text)
    print(text)


if __name__ == "__main__":
    main()
