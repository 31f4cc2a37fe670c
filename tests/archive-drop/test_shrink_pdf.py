"""What obsidian-note/shrink_pdf.py answers for PDFs it can and cannot shrink."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "outside", "archive-drop", "obsidian-note"))
import shrink_pdf as s  # noqa: E402


def write_pdf(path, content):
    """A one-page PDF whose page content is `content`, stored uncompressed."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


@unittest.skipUnless(s.find_qpdf(), "qpdf is not installed")
class Shrink(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "out.pdf")

    def tearDown(self):
        self.dir.cleanup()

    def pdf(self, content):
        path = os.path.join(self.dir.name, "in.pdf")
        write_pdf(path, content)
        return path

    def test_answers(self):
        roomy = b"0 0 m 10 10 l S\n" * 5000
        cases = [
            ("shrinks", roomy, None, "縮めた", True),
            ("nothing to gain", b"0 0 m 1 1 l S", None, "縮まない", False),
            ("text would change", roomy, lambda a, b: False, "文字層が変わった", False),
        ]
        for name, content, same_text, verdict, smaller in cases:
            with self.subTest(name):
                pdf = self.pdf(content)
                result, copy = s.shrink(pdf, self.out, same_text)
                self.assertEqual(result["結果"], verdict)
                self.assertEqual(copy is not None, smaller)
                self.assertEqual(os.path.exists(self.out), smaller)
                if smaller:
                    self.assertLess(result["後"], result["前"] * s.WORTH)

    def test_unreadable_and_missing_tool(self):
        broken = os.path.join(self.dir.name, "broken.pdf")
        with open(broken, "wb") as f:
            f.write(b"not a pdf at all")
        self.assertEqual(s.shrink(broken, self.out)[0]["結果"], "読めない")
        self.assertFalse(os.path.exists(self.out))
        places = s.QPDF_PLACES
        s.QPDF_PLACES = ()
        try:
            self.assertEqual(s.shrink(self.pdf(b"x"), self.out), ({"結果": "道具なし", "前": os.path.getsize(
                os.path.join(self.dir.name, "in.pdf")), "後": os.path.getsize(os.path.join(self.dir.name, "in.pdf"))},
                None))
        finally:
            s.QPDF_PLACES = places


if __name__ == "__main__":
    unittest.main()
