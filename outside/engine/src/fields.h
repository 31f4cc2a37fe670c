#pragma once
// What the engine reads off a converted paper for the application: the
// proposed file name (@@NAME@@) per paper kind, and for documents the title,
// issuer and dates (@@FIELDS@@).

#include "document_text.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

struct DocumentFacts {
    QString proposedName;  // empty: print no name
    QJsonObject fields;    // {"fields":{…}} for --mode doc
};

// mode: "receipt", "card" or "doc". `today` stands in for the paper's issue
// date when it has none (dates without a year take the year that puts them
// nearest after the issue date).
DocumentFacts readFacts(const std::vector<FinalPage>& pages, const QString& mode, QDate today = QDate::currentDate());
