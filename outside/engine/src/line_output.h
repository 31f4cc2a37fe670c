#pragma once
// The engine's only way to print. Standard output and standard error reach the
// application as one pipe, read line by line, so every line goes out whole:
// UTF-8, one write() that includes its single LF, nothing buffered.
//
// install() must run first: it sends file descriptor 2 to the null device so
// that Tesseract, Leptonica and poppler cannot interleave half lines with the
// markers, and routes Qt's own messages through line() as whole lines. Lines
// are written to descriptor 1. All functions are thread-safe.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace EngineOutput {

void install();

// A free-text line (diagnostics). Line breaks inside become separate lines;
// a line that would begin with "@@" gets a leading blank so it stays free text.
void line(const QString& text);

// "@@PHASE@@ <key>"
void phase(const char* key);
// "@@PROGRESS@@ <key> <done> <total>"
void progress(const char* key, long long done, long long total);
// "@@<name>@@ <compact JSON>", e.g. marker("STATS", obj).
void marker(const char* name, const QJsonObject& payload);

// A marker or other raw line, written exactly (an LF is added).
void rawLine(const QByteArray& utf8);

} // namespace EngineOutput
