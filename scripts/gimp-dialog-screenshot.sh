#!/usr/bin/env bash
# Opens the GIMP plug-in's dialog on a sample scan under Xvfb and saves a
# screenshot of it as docs/gimp-dialog.png (or $1). Uses the plug-in of
# build/release and a throw-away GIMP profile; not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
output=${1:-docs/gimp-dialog.png}
plugin_folder="$root/build/release/plugins/gimp/plug-ins"
sample="$root/../shared/samples/color-300dpi-150lpi.png"

[ -x "$plugin_folder/zet-descreen/zet-descreen" ] || { echo "build the plug-in first (scripts/setup.sh)" >&2; exit 1; }
[ -r "$sample" ] || { echo "no sample scan at $sample" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
gimp_pid=""
cleanup() {
  [ -z "$gimp_pid" ] || kill "$gimp_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/profile/gradients"
echo "(plug-in-path \"$(pkg-config --variable=gimplibdir gimp-2.0)/plug-ins:$plugin_folder\")" >"$work/profile/gimprc"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.2; done

# Cropped to the photo of the card, so that the preview opens on it.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" GIMP2_DIRECTORY="$work/profile" \
  gimp-2.10 -d -f -s -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$sample\" \"$sample\")))
                                (layer (car (gimp-image-get-active-layer image))))
                           (gimp-image-crop image 360 250 150 100)
                           (gimp-display-new image)
                           (plug-in-zet-descreen RUN-INTERACTIVE image layer 0 0))" >"$work/gimp.log" 2>&1 &
gimp_pid=$!

dialog=""
for _ in $(seq 150); do
  dialog=$(xwininfo -root -tree 2>/dev/null | awk '/"Descreen": \(/ { print $1; exit }')
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "$dialog" ] || { cat "$work/gimp.log" >&2; echo "the dialog did not open" >&2; exit 1; }
# The preview draws after its first idle update.
sleep 3
import -window "$dialog" "$output"
echo "wrote $output"
