// Prints what pdf.js (the reader inside web browsers; Debian's libjs-pdf)
// finds on every page of a PDF, as one JSON document on standard output:
// {"pages": [{"width", "height", "items": [{"str", "transform", "width",
// "height", "vertical", "hasEOL"}]}]}. Geometry in PDF points, y upward.
// Usage: node pdfjs_text.js FILE.pdf
'use strict';
const fs = require('fs');
const pdfjs = require('/usr/share/nodejs/pdfjs-dist/build/pdf.js');

async function main() {
    const data = new Uint8Array(fs.readFileSync(process.argv[2]));
    const doc = await pdfjs.getDocument({ data, isEvalSupported: false, disableFontFace: true, verbosity: 0 }).promise;
    const pages = [];
    for (let p = 1; p <= doc.numPages; ++p) {
        const page = await doc.getPage(p);
        const view = page.getViewport({ scale: 1 });
        const content = await page.getTextContent();
        pages.push({
            width: view.width,
            height: view.height,
            items: content.items.map(it => ({
                str: it.str,
                transform: it.transform,
                width: it.width,
                height: it.height,
                vertical: Boolean(content.styles[it.fontName] && content.styles[it.fontName].vertical),
                hasEOL: Boolean(it.hasEOL),
            })),
        });
    }
    process.stdout.write(JSON.stringify({ pages }));
}

main().catch(e => {
    process.stderr.write(String(e && e.stack || e) + '\n');
    process.exit(1);
});
