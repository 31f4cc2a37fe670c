#pragma once
// The two engine runs of a redaction: detection finds candidate areas of
// personal data and leaves them, with the page images, in a work folder that
// then belongs to the caller; the export blacks out the confirmed boxes and
// writes "<stem>_墨消し.pdf" into that folder. The input is only read.

#include "engine_bridge/engine_protocol.h"
#include "engine_bridge/work_place.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace EngineRunner {

struct RedactDetection {
    QString temp;           // the detection's work folder; the caller removes it
    QString candidatesFile; // inside `temp`
    qint64 pages = 0;
    bool operator==(const RedactDetection&) const = default;
};

QStringList redactDetectCommand(const QString& input, const QString& workFolder);
QStringList redactApplyCommand(const QString& input, const QString& outputFolder, const QString& boxesFile);

// Raises EngineError, the CancellationError (before the engine started) or
// the FileSystemError of making the work folder. On every failure the work
// folder is removed; on success it is handed over in the result.
QCoro::Task<RedactDetection> detectRedaction(QString input, ProgressFunction progress = {},
                                             Cancellation cancellation = Cancellation::none(),
                                             作業場所の係* keeper = nullptr);

// The blacked-out PDF in `outputFolder`. Raises EngineError or the
// CancellationError. Removes nothing: the folder belongs to the caller.
QCoro::Task<QString> applyRedaction(QString input, QString outputFolder, QString boxesFile,
                                    ProgressFunction progress = {},
                                    Cancellation cancellation = Cancellation::none());

} // namespace EngineRunner
