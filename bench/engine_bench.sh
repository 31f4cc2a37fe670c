#!/bin/sh
# Converts the same 20-page Japanese scan with orisca-engine and, when it is
# installed, with `ocrmypdf -l jpn`, and prints time per page, peak memory
# (all processes together) and the character error rate of the text layer
# read back with pdftotext, side by side. Run on demand; not part of CI.
#
# usage: bench/engine_bench.sh [BUILD_DIR] [OCR_DEV_DIR]
#   BUILD_DIR    the build tree holding resources/engine/orisca-engine (default: build)
#   OCR_DEV_DIR  scan pages <name>.pdf with their printed text <name>.txt and
#                score.py (default: ../shared/ocr-dev beside the repository)
# ocrmypdf is not one of the project's packages; install it by hand
# (apt-get install ocrmypdf) to get its column.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${1:-$repo/build}
dev=${2:-$repo/../shared/ocr-dev}
engine=$build/resources/engine/orisca-engine
[ -x "$engine" ] || { echo "no engine at $engine (build it first)"; exit 1; }
[ -f "$dev/score.py" ] || { echo "no scan pages with score.py in $dev"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orisca-engine-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The 20-page scan: the development pages four times over, and its text.
pages=""
: > "$work/truth.txt"
for round in 1 2 3 4; do
    for f in "$dev"/*.pdf; do
        pages="$pages $f"
        cat "${f%.pdf}.txt" >> "$work/truth.txt"
    done
done
# shellcheck disable=SC2086
qpdf --empty --pages $pages -- "$work/scan.pdf"
count=$(pdfinfo "$work/scan.pdf" | awk '/^Pages:/ {print $2}')
echo "input: $count pages, $(nproc) cores"

measure() { python3 "$here/engine_bench_measure.py" -- "$@"; }
field() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }
score() { python3 "$dev/score.py" "$1" "$work/truth.txt" --json; }

mkdir -p "$work/orisca"
m=$(measure "$engine" "$work/scan.pdf" --outdir "$work/orisca" --keep-work)
s=$(score "$work/orisca/scan_OCR.pdf")
orisca_line=$(printf "%-14s %8.2f s/page %9.0f MB   CER %.4f   searchable %.3f" orisca-engine \
    "$(python3 -c "print($(field "$m" seconds)/$count)")" "$(field "$m" peak_rss_mb)" "$(field "$s" cer)" "$(field "$s" searchable)")

if command -v ocrmypdf >/dev/null 2>&1; then
    m=$(measure ocrmypdf -l jpn --output-type pdf "$work/scan.pdf" "$work/ocrmypdf.pdf")
    s=$(score "$work/ocrmypdf.pdf")
    ocrmypdf_line=$(printf "%-14s %8.2f s/page %9.0f MB   CER %.4f   searchable %.3f" "ocrmypdf -l jpn" \
        "$(python3 -c "print($(field "$m" seconds)/$count)")" "$(field "$m" peak_rss_mb)" "$(field "$s" cer)" "$(field "$s" searchable)")
else
    ocrmypdf_line="ocrmypdf       (not installed)"
fi
echo "$orisca_line"
echo "$ocrmypdf_line"
