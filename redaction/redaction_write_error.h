#pragma once
// Raised when some redaction boxes cannot be placed on their page: no boxes
// file is written, so the export never makes a PDF that only looks blacked out.

#include "engine_bridge/engine_errors.h"

// The review's confirm button, which the error text names.
namespace RedactionConfirmTexts {
inline const QString save = QStringLiteral("黒く塗って書き出す");
inline const QString vault = QStringLiteral("黒く塗ってObsidian書庫に入れる");
} // namespace RedactionConfirmTexts

class RedactionWriteError : public OriscaError, public 画面にそのまま出してよい {
public:
    RedactionWriteError(int requested, int dropped, bool 書庫へ = false)
        : requested(requested), dropped(dropped), 書庫へ(書庫へ)
    {
    }

    int requested; // boxes that were to be written
    int dropped;   // of those, boxes that found no place on their page
    bool 書庫へ;    // the review files into the vault (its button says so)

    // The user text.
    QString errorDescription() const;

    QString 画面に出す文() const override;
    QString description() const override { return errorDescription(); }
    QString typeName() const override { return QStringLiteral("RedactionWriteError"); }

    bool operator==(const RedactionWriteError& other) const
    {
        return requested == other.requested && dropped == other.dropped && 書庫へ == other.書庫へ;
    }

    // Shown when the error has no text of its own.
    static inline const QString fallbackText =
        QStringLiteral("黒く塗ったPDFを作れませんでした。元のPDFはそのまま残っています。");
};
