#pragma once
// Dictionary entries as plain (wrong, right) pairs, for comparing lists
// without their fresh ids.

#include "review/dictionary_store.h"

#include <QList>
#include <QPair>
#include <QString>

using Pairs = QList<QPair<QString, QString>>;

inline Pairs pairsOf(const QList<DictEntry>& entries)
{
    Pairs out;
    for (const auto& e : entries)
        out.append({e.wrong, e.right});
    return out;
}

// New entries (fresh ids) holding the pairs.
inline QList<DictEntry> entriesOf(const Pairs& pairs)
{
    QList<DictEntry> out;
    for (const auto& [w, r] : pairs)
        out.append(DictEntry::make(w, r));
    return out;
}
