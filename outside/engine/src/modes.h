#pragma once
// The runs of orisca-engine besides conversion, each in its own source file.
// main() recognises the run from its arguments (first argument "__py__";
// otherwise --reembed, then --inputs-file, then --redact) and hands over.
// Every function returns the process exit status.

#include <QStringList>

// orisca-engine __py__ <script> [<argument> …]
// argc/argv are main()'s own, unchanged: argv[1] is "__py__", argv[2] the
// script. Called before anything else is set up (no Qt application object,
// output untouched), so the script can be exec'ed with its arguments as given.
int runPyMode(int argc, char** argv);

// <input.pdf> --outdir <run folder> --keep-work --redact detect|apply
//     [--redact-boxes <boxes.json>]   (options in any order)
// args: every argument after the program name, decoded from UTF-8, unparsed.
// Command-line errors exit 2. The line writer (line_output.h) is installed
// and a QCoreApplication exists.
int runRedactMode(const QStringList& args);

// --reembed <first output.pdf> --ocr-dir <record folder> --fixes <直し.json>
//     --out <out.pdf> [--txt-out <out.txt>] [--dict <dictionary.json>]
// args: every argument after the program name, decoded from UTF-8, unparsed.
// Every failure, argument errors included, exits 1 (never 2). Same set-up as
// runRedactMode.
int runReembedMode(const QStringList& args);

// Single-document and batch conversion (conversion.cpp). Same arguments and
// set-up as above; command-line errors exit 2.
int runConversionMode(const QStringList& args);
