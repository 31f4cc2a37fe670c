#pragma once
// Errors of engine runs, the texts shown to the user for any error, and the
// diagnostic lines on standard error.

#include "foundation/errors.h"

#include <QString>

#include <exception>

// Errors whose own text is written for the user and may be shown unchanged
// (EngineError, RedactionWriteError). userMessage() asks this first.
class 画面にそのまま出してよい {
public:
    virtual ~画面にそのまま出してよい() = default;
    virtual QString 画面に出す文() const = 0;
};

// An error of an engine run that carries the complete Japanese text to show.
class EngineError : public OriscaError, public 画面にそのまま出してよい {
public:
    explicit EngineError(QString message) : message(std::move(message)) {}

    QString message;

    QString 画面に出す文() const override { return message; }
    QString description() const override { return message; }
    QString typeName() const override { return QStringLiteral("EngineError"); }

    bool operator==(const EngineError& other) const { return message == other.message; }
};

// Writes one line "[診断] <message>" to standard error. With an error, the
// line continues ": <type name>: <description cut to 300 characters>".
// This is the only writer of diagnostic lines.
void writeDiagnostic(const QString& message);
void writeDiagnostic(const QString& message, const std::exception& error);
void writeDiagnostic(const QString& message, const std::exception_ptr& error);

// The text to show the user for `error`: the error's own text when it may be
// shown unchanged; otherwise (after a diagnostic line) a fixed text for a
// file-system failure that the user can act on, else `fallback`.
QString userMessage(const std::exception& error, const QString& fallback);
QString userMessage(const std::exception_ptr& error, const QString& fallback);

// The fixed texts for file-system failures.
namespace UserTexts {
inline const QString fileNotFound =
    QStringLiteral("ファイルが見つかりませんでした。動かしたか、消された可能性があります。");
inline const QString noPermission =
    QStringLiteral("読み書きの許可がありませんでした。保存先のフォルダを選び直すと、直ることがあります。");
inline const QString damagedFile = QStringLiteral("ファイルが壊れているようで、読めませんでした。");
inline const QString diskFull =
    QStringLiteral("ディスクの空きが足りません。要らないファイルを消してから、もう一度お試しください。");
inline const QString readOnlyPlace = QStringLiteral("この場所には書き込めません。別のフォルダをお試しください。");
inline QString unsafeWorkPlace(const QString& folder)
{
    return QStringLiteral("作業用のフォルダ「") + folder
        + QStringLiteral("」がリンクか、別のユーザーのものなので、使いませんでした。"
                         "このフォルダを片付けてから、もう一度お試しください。");
}
} // namespace UserTexts

namespace EngineRunner {

// Writes the diagnostic block of a failed run to standard error ("[診断] "
// + detail, then the last 12 lines of `logText`) and returns `userText`, for
// the caller to raise as an EngineError; when those lines say the disk is
// full, the full-disk text follows on a line of its own.
QString engineFailureMessage(const QString& userText, const QString& detail, const QString& logText);

// The dump's text when the engine left no output.
inline const QString noEngineOutputNote =
    QStringLiteral("（エンジンの出力は取れなかった＝終了が速すぎて管を汲み切れていない）");

} // namespace EngineRunner
