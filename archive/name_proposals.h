#pragma once
// Names the archive script proposes before a paper is filed: a title for a
// paper made of photos (which the user then confirms) and a better file name
// for a PDF. Both run the script in its name-only mode and read its name
// result line (a JSON object holding "判定" or "error").

#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ObsidianArchive {

// The name result line of one name-only run: the last JSON object line
// holding "判定" or "error".
class NameOutput {
public:
    void consider(const QString& line);
    // "名前" when it is a non-empty string.
    std::optional<QString> photoName() const;
    // "名前" when it is a non-empty string and "元の名前のまま" is not true.
    std::optional<QString> pdfName() const;

private:
    std::optional<QJsonObject> json_;
};

// The name-only command lines (after the runner's own arguments); they need
// the resources the proposals check for.
QStringList photoNameCommand(const QString& photo, const QStringList& also);
QStringList pdfNameCommand(const QString& pdf);

// The title the script proposes for the photos, else the first photo's file
// name without its extension (also when a part is missing or the script
// cannot run). Never raises.
QCoro::Task<QString> proposeName(QString photo, QStringList also);
// The title the script proposes for a PDF, or none when it advises keeping
// the present name or cannot tell. Raises when the script cannot be run.
QCoro::Task<std::optional<QString>> proposeName(QString pdf);

} // namespace ObsidianArchive
