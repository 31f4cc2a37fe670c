#pragma once
// 直す係: the model behind the line review of one finished job. It knows every
// recognised line with the text the engine read, the fixes the finished PDF
// carries now and the corrections typed but not yet put into the PDF; it
// builds the fix table for the re-embedding, takes the applied table back,
// proposes wrong/right pairs for the misreading dictionary and keeps the
// job's misreading candidates up to date.
//
// A main-thread object. Only the candidate count runs elsewhere (a
// background task over a copy of the texts); its result is published only
// when no later count was started meanwhile.

#include "engine_bridge/ocr_result.h"
#include "foundation/observed.h"
#include "review/correction_materials.h"
#include "review/corrections_table.h"
#include "review/misreading_candidates.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace CorrectionTexts {
inline const QString jobGone = QStringLiteral("この行はもう一覧にありません。直しは入れていません。");
} // namespace CorrectionTexts

// One pair for the misreading dictionary.
struct 辞書の組 {
    QString 誤; // the wrong form as the dictionary should match it
    QString 正; // the right form
    bool operator==(const 辞書の組&) const = default;
};

class CorrectionsModel : public QObject {
    Q_OBJECT
public:
    // A notice under the review.
    struct 知らせの中身 {
        enum class 種類 { 済んだ, 注意 };
        種類 種類 = 種類::済んだ;
        QString 文;
        bool operator==(const 知らせの中身&) const = default;
    };

    // The state of one line: no correction, a correction waiting to go into
    // the PDF (purple frame), a correction the PDF carries (green frame).
    enum class 行の様子 { そのまま, まだ入れていない, 入れた };

    // For a finished job: its id, its materials (none: it cannot be
    // corrected), its recognised lines and the reason shown without
    // materials. Restores the fixes applied earlier from the materials'
    // "直し.json" and starts a candidate count.
    CorrectionsModel(const QUuid& 行のID, std::optional<直しの材料> 材料, OCRResultRef ocr,
                     std::optional<QString> 理由, QObject* parent = nullptr);

    // --- Fields ---------------------------------------------------------------------
    const QUuid 行のID;
    const std::optional<直しの材料> 材料;
    const std::optional<QString> 直せない訳;          // only without materials
    QHash<行の鍵, QString> 元の文字;                   // the text the engine read
    QList<行の鍵> 並び;                                // every line in record order
    Observed<QHash<行の鍵, 行の直し>> 反映済み;        // the fixes the PDF carries
    Observed<QHash<行の鍵, QString>> 下書き;            // typed, not yet in the PDF
    Observed<std::optional<知らせの中身>> 知らせ;
    Observed<bool> 反映中{false};                      // an apply step is working
    Observed<int> 入れ直した回数{0};                   // successful apply steps
    // Hands the pending corrections to whoever applies them (the job list);
    // false when that is gone.
    std::function<bool(CorrectionsModel*)> 依頼先;
    Observed<std::optional<QList<読み違いの候補>>> 候補たち; // none while counting
    int 数えた回 = 0;                                  // candidate counts started

    // --- Operations (main thread) ---------------------------------------------------
    bool 直せる() const { return 材料.has_value(); }
    行の様子 様子(const 行の鍵& key) const;
    // The text the line editor shows.
    QString 今の文字(const 行の鍵& key) const;
    // The text the finished PDF carries for the line.
    QString PDFの文字(const 行の鍵& key) const;
    // Takes an edited text (control characters and line breaks removed); a
    // text equal to the PDF's drops the line's pending correction. Ignored
    // when not correctable or while an apply step runs.
    void 下書きにする(const 行の鍵& key, const QString& text);
    // "PDFに反映": asks the job-list model to apply the pending corrections.
    void PDFに反映する();
    // The whole wanted state relative to the first output: applied fixes,
    // changed ones, new ones; none for lines returned to the engine's text.
    直しの表 直しの表を作る() const;
    // The fixes of a successfully applied table become the applied ones.
    void 反映済みにする(const QList<行の直し>& fixes);
    // The dictionary pairs of the applied fixes, in line order, each once.
    QList<辞書の組> 辞書の組を作る() const;

    // The wrong/right pair a fix suggests, or none.
    static std::optional<辞書の組> 辞書の組にする(const QString& before, const QString& after);
    // The text without control characters (Cc, Cf) and line breaks.
    static QString 一行にする(const QString& text);

private:
    void 候補を数え直す();
};
using 直す係 = CorrectionsModel;
