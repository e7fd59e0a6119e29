#!/bin/sh
# The descreen tool's adaptive options on the sample scans: --analyze with and
# without a screen, option errors, --method spec as the default, and the same
# adaptive output for any threads and jobs. Skips without the samples.
set -u
tool=$1; samples=$2; work=$3
scan=$samples/gray-200dpi-85lpi.png; truth=$samples/gray-200dpi-85lpi.truth.png
[ -f "$scan" ] || { echo "skipped: no sample scans in $samples"; exit 77; }
rm -rf "$work"; mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$tool" --analyze "$truth") || fail "--analyze on an unscreened page exited $?"
echo "$out" | grep -q "no screen found" || fail "unscreened page: $out"
out=$("$tool" --analyze "$scan") || fail "--analyze exited $?"
echo "$out" | grep -q ": 85 lpi" || fail "screened page: $out"
echo "$out" | grep -q "45" || fail "no 45 degree angle: $out"

expect_usage_error() {
  "$tool" "$@" >"$work/out.txt" 2>&1; status=$?
  [ $status -eq 2 ] || fail "$* exited $status, not 2"
}
expect_usage_error --method bogus "$scan"
expect_usage_error --method adaptive --lpi 5 "$scan"
expect_usage_error --method adaptive --lpi 601 "$scan"
expect_usage_error --lpi 100 "$scan"
expect_usage_error --analyze "$scan" -o "$work/x.png"
expect_usage_error --method adaptive --plugin /nonexistent.so "$scan"
grep -q -- "--plugin" "$work/out.txt" || fail "no reason given for --method with --plugin"

"$tool" -q "$scan" -o "$work/default.png" || fail "default run"
"$tool" -q --method spec "$scan" -o "$work/standard.png" || fail "--method spec run"
cmp -s "$work/default.png" "$work/standard.png" || fail "--method spec differs from the default"

"$tool" -q --method adaptive --threads 1 "$scan" -o "$work/one.png" || fail "adaptive, one thread"
cp "$scan" "$work/a.png"; cp "$scan" "$work/b.png"
"$tool" -q --method adaptive --threads 3 --jobs 2 "$work/a.png" "$work/b.png" --out-dir "$work/out" || fail "adaptive, jobs"
cmp -s "$work/one.png" "$work/out/a.png" || fail "adaptive output depends on the threads"
cmp -s "$work/one.png" "$work/out/b.png" || fail "adaptive output depends on the jobs"
cmp -s "$work/one.png" "$work/default.png" && fail "adaptive output equals the standard filter's"
# A ruling other than the page's (85 lpi, which the analysis measures on
# every tile row of this page) changes the kernel.
"$tool" -q --method adaptive --lpi 70 "$scan" -o "$work/lpi.png" || fail "--lpi run"
cmp -s "$work/lpi.png" "$work/one.png" && fail "--lpi 70 gives the measured screen's bytes"

# Every page of a TIFF, each as the page alone.
python=/usr/bin/python3
"$python" -c "
import sys; from PIL import Image
a = Image.open(sys.argv[1]); a.save(sys.argv[2], save_all=True, append_images=[a.rotate(90, expand=True)], dpi=(200, 200))
a.rotate(90, expand=True).save(sys.argv[3], dpi=(200, 200))" "$scan" "$work/two.tif" "$work/second.tif" || fail "no test TIFF"
"$tool" -q --method adaptive --threads 2 "$work/two.tif" "$work/second.tif" --out-dir "$work/pages" || fail "multi-page run"
"$python" -c "
import sys; from PIL import Image, ImageSequence
pages = [page.copy() for page in ImageSequence.Iterator(Image.open(sys.argv[1]))]
alone = Image.open(sys.argv[2])
sys.exit(0 if len(pages) == 2 and pages[1].tobytes() == alone.tobytes() else 1)" "$work/pages/two.tif" "$work/pages/second.tif" \
  || fail "the second page of a TIFF differs from that page alone"
echo "ok"
