#pragma once
// The help document: an intro line and fourteen sections, each a heading
// and its rows (numbered steps in the first section, paragraphs elsewhere).
// The same on every computer and in every state of the application; only the
// support address in the last section is filled in.

#include <QList>
#include <QString>

namespace HelpTexts {

struct Row {
    int number = 0; // 1, 2, … for a numbered step; 0 for a paragraph
    QString title;  // the step's title (steps only)
    QString text;   // the step's detail, or the paragraph

    bool operator==(const Row&) const = default;
};

struct Section {
    QString heading;
    QList<Row> rows;

    bool operator==(const Section&) const = default;
};

QString intro();

// The sections in order, the last one naming `supportAddress`.
QList<Section> sections(const QString& supportAddress);

// The credit for the OCR engine: two lines joined by one line feed.
QString creditLine();

} // namespace HelpTexts
