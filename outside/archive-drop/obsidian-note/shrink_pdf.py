#!/usr/bin/env python3
"""Tries to make a PDF smaller without changing how it looks or what text it
carries: a lossless rewrite with qpdf (streams recompressed, objects packed,
unused resources dropped). The answer is one of the words the application
knows:

    縮めた            the copy is at least 5 % smaller (and its text is the same)
    縮まない          nothing worth keeping was gained
    文字層が変わった  the copy's text differs, so it is not used
    読めない          the PDF could not be opened
    道具なし          no qpdf on this computer
    試せない          the attempt failed otherwise

Python 3 standard library only. Used as a module by archive_drop.py; run on
its own it prints {"結果", "前", "後"} for one PDF:

    shrink_pdf.py <in.pdf> <out.pdf>
"""

import json
import os
import subprocess
import sys

QPDF_PLACES = ("/usr/bin/qpdf", "/usr/local/bin/qpdf")
WORTH = 0.95          # keep the copy only when it is below 95 % of the original
TIME_LIMIT = 300      # seconds


def find_qpdf():
    for place in QPDF_PLACES:
        if os.path.isfile(place) and os.access(place, os.X_OK):
            return place
    return None


def shrink(pdf, out, same_text=None):
    """Writes a smaller copy to `out` when one is worth it. Returns the result
    object and the path of the copy to use (None: keep the original).
    `same_text(a, b)`, when given, tells whether two PDFs carry the same text."""
    try:
        before = os.path.getsize(pdf)
    except OSError:
        return {"結果": "読めない"}, None
    result = {"結果": "縮まない", "前": before, "後": before}
    qpdf = find_qpdf()
    if qpdf is None:
        return {"結果": "道具なし", "前": before, "後": before}, None
    command = [qpdf, "--object-streams=generate", "--compress-streams=y", "--recompress-flate",
               "--compression-level=9", "--remove-unreferenced-resources=yes", "--", pdf, out]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        _remove(out)
        return dict(result, 結果="試せない"), None
    except OSError:
        return dict(result, 結果="試せない"), None
    if done.returncode == 2:
        _remove(out)
        return dict(result, 結果="読めない"), None
    if done.returncode not in (0, 3) or not os.path.isfile(out):
        _remove(out)
        return dict(result, 結果="試せない"), None
    after = os.path.getsize(out)
    if after >= before * WORTH:
        _remove(out)
        return result, None
    if same_text is not None and not same_text(pdf, out):
        _remove(out)
        return dict(result, 結果="文字層が変わった"), None
    return {"結果": "縮めた", "前": before, "後": after}, out


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("使い方: shrink_pdf.py <元.pdf> <縮めた.pdf>\n")
        return 2
    result, _ = shrink(argv[1], argv[2])
    sys.stdout.write(json.dumps(result, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
