#pragma once
// What the preview sheet shows, and the first-line helper of the job rows.

#include "conversion/view_model_types.h"
#include "engine_bridge/ocr_result.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The value handed to the preview sheet; a new id for every opening.
struct PreviewItem {
    QUuid id = QUuid::createUuid();
    std::optional<QString> pdf;     // the file the sheet shows; none when none can be shown
    QString 名前;                    // the sheet's title
    OCRResultRef ocr;               // the lines drawn over the page (null: none)
    std::shared_ptr<直す係> 直す;    // the job's corrections object (null: none)
    // Shows the output in the file manager (started on the main thread; the
    // search for a moved output runs on the file work pool): true when it was
    // handed to the file manager, false when it cannot be found (the sheet
    // then says so itself); the function given is told the file afterwards
    // when nothing could show it.
    std::function<QCoro::Task<bool>(std::function<void(const QString& file)>)> Finderで見せる;
};

// The part of `text` before its first line feed. A carriage return followed
// by a line feed counts as one character and does not split; a text without
// a line feed comes back whole.
QString firstLine(const QString& text);
