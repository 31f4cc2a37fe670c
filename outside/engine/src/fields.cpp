#include "fields.h"

DocumentFacts readFacts(const std::vector<FinalPage>& pages, const QString& mode, QDate today)
{
    DocumentFacts facts;
    facts.fields.insert(QStringLiteral("fields"), QJsonObject{{QStringLiteral("予定"), QJsonArray()}});
    return facts;
}
