#!/bin/sh
# Converts the 20-page Japanese development document with orisca-engine and,
# when it is installed, with the reference tool in its reference configuration
# (`ocrmypdf -l jpn+jpn_vert`, with a timeout per page long enough that no page
# is left without text under load), limited to 1, 2, 4 and 8 CPUs
# (taskset), and prints side by side: wall time per page, the peak of the
# summed memory of all processes of a run, and the character error rate and
# searchable-line share of the text layer as poppler (pdftotext) and mupdf
# (mutool draw -F txt) read it. The load average is printed with every row:
# on a shared machine wall times are only comparable at similar load. The
# reference tool's row also gives its wall time as a multiple of the engine's
# at the same CPU count.
# Run on demand; not part of CI.
#
# usage: bench/engine_bench.sh [BUILD_DIR] [OCR_DEV_DIR] [CPU_COUNTS]
#   BUILD_DIR    the build tree holding resources/engine/orisca-engine (default: build)
#   OCR_DEV_DIR  doc-20.pdf with its printed text doc-20.txt and score.py
#                (default: ../shared/ocr-dev beside the repository)
#   CPU_COUNTS   default "1 2 4 8"
# ocrmypdf is not one of the project's packages; install it by hand
# (apt-get install ocrmypdf) to get its rows.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${1:-$repo/build}
dev=${2:-$repo/../shared/ocr-dev}
cpus=${3:-1 2 4 8}
engine=$build/resources/engine/orisca-engine
[ -x "$engine" ] || { echo "no engine at $engine (build it first)"; exit 1; }
[ -f "$dev/score.py" ] && [ -f "$dev/doc-20.pdf" ] || { echo "no doc-20.pdf with score.py in $dev"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orisca-engine-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
count=$(pdfinfo "$dev/doc-20.pdf" | awk '/^Pages:/ {print $2}')
echo "input: doc-20.pdf, $count pages; machine: $(nproc) CPUs"

measure() { python3 "$here/engine_bench_measure.py" -- "$@"; }
field() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }
score() { python3 "$dev/score.py" "$@" "$dev/doc-20.txt" --json; }
load() { cut -d' ' -f1 /proc/loadavg; }

row() { # name cpus measurement output.pdf load [time relative to the engine]
    mutool draw -q -F txt -o "$work/mupdf.txt" "$4" 2>/dev/null || : > "$work/mupdf.txt"
    p=$(score "$4"); m=$(score --text "$work/mupdf.txt")
    printf "%-26s %d CPU  %6.2f s/page  %6.0f MB   poppler CER %.4f srch %.3f   mupdf CER %.4f srch %.3f   load %s%s\n" \
        "$1" "$2" "$(python3 -c "print($(field "$3" seconds)/$count)")" "$(field "$3" peak_rss_mb)" \
        "$(field "$p" cer)" "$(field "$p" searchable)" "$(field "$m" cer)" "$(field "$m" searchable)" "$5" "${6:-}"
}

for n in $cpus; do
    set -- $(seq -s, 0 $((n - 1)))
    mask=$1
    rm -rf "$work/orisca"; mkdir -p "$work/orisca"
    l=$(load)
    m=$(measure taskset -c "$mask" "$engine" "$dev/doc-20.pdf" --outdir "$work/orisca" --keep-work)
    row orisca-engine "$n" "$m" "$work/orisca/doc-20_OCR.pdf" "$l"
    engine_seconds=$(field "$m" seconds)
    if command -v ocrmypdf >/dev/null 2>&1; then
        l=$(load)
        m=$(measure taskset -c "$mask" ocrmypdf -l jpn+jpn_vert --tesseract-timeout 3600 --jobs "$n" --output-type pdf \
            "$dev/doc-20.pdf" "$work/ocrmypdf.pdf")
        ratio=$(python3 -c "print('%.2f' % ($(field "$m" seconds) / max($engine_seconds, 0.01)))")
        row "ocrmypdf -l jpn+jpn_vert" "$n" "$m" "$work/ocrmypdf.pdf" "$l" "   time ${ratio}x the engine's"
    fi
done
