/*
 * Holds the user's edits of recognised lines in three layers and derives a fix table and
 * dictionary pairs from them. The text as read lies at the bottom, the applied fixes above it and
 * the drafts on top; a lookup falls through to the next layer when a line has no entry. 下書きにする
 * fills the drafts, PDFに反映する passes the model to 依頼先, and 反映済みにする replaces the applied layer and
 * empties the drafts. Misreading candidates are counted in the background from the applied text,
 * so drafts do not affect them.
 */
#include "review/corrections_model.h"

#include "review/text_characters.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

// 直せない訳 tests the member 材料, not the moved-from parameter, so 材料 has to be initialised first. A
// reason is kept only when there are no materials.
CorrectionsModel::CorrectionsModel(const QUuid& id, std::optional<直しの材料> materials, OCRResultRef ocr,
                                   std::optional<QString> reason, QObject* parent)
    : QObject(parent), 行のID(id), 材料(std::move(materials)),
      直せない訳(材料 ? std::nullopt : std::move(reason))
{
    if (ocr) {
        for (qsizetype p = 0; p < ocr->pages.size(); ++p) {
            for (const OCRLine& line : ocr->pages[p].lines) {
                // Pages count from 1 in the key, so pages[0] gives page 1; the position is the one
                // stored in the record, not the loop's index.
                const 行の鍵 key{int(p + 1), int(line.記録の位置)};
                元の文字.insert(key, line.text);
                並び.append(key);
            }
        }
    }
    if (材料) {
        直しの表 applied = 直しの表::読む(材料->中の(材料の名前::直しの表));
        反映済み = applied.行ごと();
    }
    候補を数え直す();
}

CorrectionsModel::行の様子 CorrectionsModel::様子(const 行の鍵& key) const
{
    if (下書き->contains(key))
        return 行の様子::まだ入れていない;
    if (反映済み->contains(key))
        return 行の様子::入れた;
    return 行の様子::そのまま;
}

QString CorrectionsModel::今の文字(const 行の鍵& key) const
{
    if (const auto it = 下書き->constFind(key); it != 下書き->constEnd())
        return *it;
    return PDFの文字(key);
}

// Gives an empty string for a line that neither layer knows.
QString CorrectionsModel::PDFの文字(const 行の鍵& key) const
{
    if (const auto it = 反映済み->constFind(key); it != 反映済み->constEnd())
        return it->after;
    return 元の文字.value(key);
}

QString CorrectionsModel::一行にする(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        // U+2028 and U+2029 belong to neither category above, so they need this test. Characters
        // are dropped, not replaced: "A", tab, "B" becomes "AB".
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            continue;
        out.append(QStringView(QChar::fromUcs4(c)));
    }
    return out;
}

void CorrectionsModel::下書きにする(const 行の鍵& key, const QString& text)
{
    if (!直せる() || 反映中.get())
        return;
    const QString clean = 一行にする(text);
    // A draft exists only where it differs from the PDF's text; typing that text again withdraws
    // the draft.
    if (clean == PDFの文字(key)) {
        if (下書き->contains(key))
            下書き.modify([&](QHash<行の鍵, QString>& drafts) { drafts.remove(key); });
        return;
    }
    // value() also gives an empty string for a missing key; without contains(), clearing a line
    // that has no draft yet would be lost.
    if (下書き->value(key) == clean && 下書き->contains(key))
        return;
    下書き.modify([&](QHash<行の鍵, QString>& drafts) { drafts.insert(key, clean); });
}

void CorrectionsModel::PDFに反映する()
{
    if (!直せる() || 反映中.get() || 下書き->isEmpty())
        return;
    // An unset 依頼先 and one that declines both end in the notice below, with the drafts untouched.
    if (依頼先 && 依頼先(this))
        return;
    知らせ = 知らせの中身{知らせの中身::種類::注意, CorrectionTexts::jobGone};
}

// Fixes are stated against the text as first read, not against the last applied text. With "A"
// read and "B" applied, a draft "C" gives A to C, and a draft "A" removes the fix. For a line
// missing from the record, the applied fix's own before text serves as the base.
直しの表 CorrectionsModel::直しの表を作る() const
{
    QHash<行の鍵, 行の直し> wanted = 反映済み.get();
    for (auto it = 下書き->constBegin(); it != 下書き->constEnd(); ++it) {
        const 行の鍵& key = it.key();
        QString base;
        if (const auto known = 元の文字.constFind(key); known != 元の文字.constEnd())
            base = *known;
        else if (const auto fix = 反映済み->constFind(key); fix != 反映済み->constEnd())
            base = fix->before;
        if (*it == base)
            wanted.remove(key);
        else
            wanted.insert(key, 行の直し{key.ページ, key.位置, base, *it});
    }
    直しの表 table;
    table.fixes = wanted.values();
    直しの表::並べる(table.fixes);
    return table;
}

// The list replaces the whole applied layer: a fix missing from it is gone, and of two for the
// same line the later one wins.
void CorrectionsModel::反映済みにする(const QList<行の直し>& fixes)
{
    QHash<行の鍵, 行の直し> applied;
    for (const 行の直し& fix : fixes)
        applied.insert(fix.鍵(), fix);
    反映済み = std::move(applied);
    下書き = QHash<行の鍵, QString>();
    入れ直した回数 = 入れ直した回数.get() + 1;
    候補を数え直す();
}

QList<辞書の組> CorrectionsModel::辞書の組を作る() const
{
    QList<行の鍵> keys = 反映済み->keys();
    // Hash keys come in no fixed order; sorting them keeps the order of the pairs stable.
    std::sort(keys.begin(), keys.end());
    QList<辞書の組> pairs;
    for (const 行の鍵& key : keys) {
        const 行の直し& fix = 反映済み->value(key);
        const std::optional<辞書の組> pair = 辞書の組にする(fix.before, fix.after);
        if (pair && !pairs.contains(*pair))
            pairs.append(*pair);
    }
    return pairs;
}

// Cuts the common start and end, then widens what is left for context. "東京部" to "東京都" shares two
// characters at the start, leaving "部" and "都"; one step to the left gives the pair "京部", "京都".
std::optional<辞書の組> CorrectionsModel::辞書の組にする(const QString& before, const QString& after)
{
    if (before == after || before.isEmpty() || after.isEmpty())
        return std::nullopt;
    const QStringList b = TextCharacters::characters(before);
    const QStringList a = TextCharacters::characters(after);
    const qsizetype lb = b.size(), la = a.size();

    qsizetype p = 0;
    while (p < lb && p < la && b[p] == a[p])
        ++p;
    qsizetype s = 0;
    // Bounded by what the common start left over, so the two never overlap: "ああ" to "あ" has a
    // start of 1 and an end of 0.
    while (s < lb - p && s < la - p && b[lb - 1 - s] == a[la - 1 - s])
        ++s;

    // A change that touches a number or a separator gives no pair.
    for (qsizetype i = p; i < lb - s; ++i)
        if (TextCharacters::isNumberLike(b[i]))
            return std::nullopt;
    for (qsizetype i = p; i < la - s; ++i)
        if (TextCharacters::isNumberLike(a[i]))
            return std::nullopt;

    // Widen the window until the wrong form has two characters and the
    // right form one, on both sides where both are possible.
    qsizetype start = p, endB = lb - s, endA = la - s;
    // Each pass takes one character on every side that still has one. It stops at both ends of the
    // line even if the window is still short.
    while (endB - start < 2 || endA - start < 1) {
        if (start == 0 && s == 0)
            break;
        if (start > 0)
            --start;
        if (s > 0) {
            ++endB;
            ++endA;
            --s;
        }
    }
    // Only the wrong form is normalised; the right one stays as typed. A pure width change such as
    // "ＡＢ" to "AB" thus becomes equal and gives no pair.
    const QString wrong = b.mid(start, endB - start).join(QString()).normalized(QString::NormalizationForm_KC);
    const QString right = a.mid(start, endA - start).join(QString());
    if (wrong.isEmpty() || right.isEmpty() || wrong == right)
        return std::nullopt;
    return 辞書の組{wrong, right};
}

void CorrectionsModel::候補を数え直す()
{
    if (!直せる()) {
        候補たち = QList<読み違いの候補>();
        return;
    }
    QList<std::pair<行の鍵, QString>> input;
    input.reserve(並び.size());
    for (const 行の鍵& key : std::as_const(並び))
        input.append({key, PDFの文字(key)});

    // No value means that counting is under way; an empty list means that there are no candidates.
    候補たち = std::nullopt;
    // Each recount takes a new number, so a slower, older run cannot overwrite the newer result.
    const int generation = ++数えた回;
    // Pure work over a copy: Qt's shared pool is right for it (no file is
    // touched). The watcher dies with this model, so a late result is dropped.
    auto* watcher = new QFutureWatcher<QList<読み違いの候補>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        if (数えた回 == generation)
            候補たち = watcher->result();
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([input = std::move(input)] { return 読み違いの候補::数える(input); }));
}
