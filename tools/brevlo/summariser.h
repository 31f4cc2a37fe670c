#pragma once
// Brevlo's work from standard input to its one JSON line: checking the
// text, asking the language model within a shared time budget (cutting the
// text shorter only when the model says it is too long), and cleaning the
// model's lines and tags.

#include "language_model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace Brevlo {

// Seconds on a steady clock; tests pass a clock of their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;
};

struct Streams {
    std::function<QByteArray()> readInput;               // standard input to its end
    std::function<void(const QByteArray&)> writeOutput;  // standard output
    std::function<void(const QByteArray&)> writeError;   // standard error
};

// The whole run; returns the exit code (0 summary printed, 1 no summary,
// 2 model unavailable or input refused).
int summarise(LanguageModel& model, Clock& clock, const Streams& streams);

// Fixed texts shown to the model.
QString instructions();
QByteArray answerSchema();

// The cleaning of the model's answer.
QString 要約をまとめる(const QStringList& lines);
QString 端の破片を落とす(const QString& line);
QStringList タグを整える(const QStringList& tags);

// Whether a character (its first scalar) counts as meaningful text.
bool 意味のある字か(const QString& character);

} // namespace Brevlo
