#pragma once
// What the engine reads off a converted paper for the application: the
// proposed file name (@@NAME@@) per paper kind, and for documents the title,
// issuer and dates (@@FIELDS@@).

#include "document_text.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct DocumentFacts {
    QString proposedName;  // empty: print no name
    QJsonObject fields;    // {"fields":{…}} for --mode doc
};

// The dates worth a calendar entry among the lines of a paper, as "予定"
// entries ({"種類","開始","終了"?,"場所"?}). A date takes its kind from the
// words near it; one whose kind cannot be told is still offered as 予約 when
// it carries a time or names a meeting (立会い, 来店, 打合せ, …). The paper's
// own date (`issued`, or a date after 発行日, 請求日, …) is never offered.
// Dates without a year take the one that puts them on or after `issued`,
// else `today`.
std::vector<QJsonObject> datesToOffer(const std::vector<QString>& lines, const std::optional<QDate>& issued, const QDate& today);

// mode: "receipt", "card" or "doc". `today` stands in for the paper's issue
// date when it has none (dates without a year take the year that puts them
// nearest after the issue date).
DocumentFacts readFacts(const std::vector<FinalPage>& pages, const QString& mode, QDate today = QDate::currentDate());
