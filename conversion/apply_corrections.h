#pragma once
// Putting a job's line corrections into its finished PDF: the texts of the
// apply step and the notice that reports its outcome. The step itself is
// ConversionViewModel::applyCorrections (view_model_corrections.cpp).

#include "review/corrections_model.h"

#include <QString>

namespace ApplyTexts {
inline const QString busy = QStringLiteral("変換が終わってから、もう一度押してください。");
inline const QString cancelled = QStringLiteral("やめました。出来上がったPDFは前のままです。");
inline const QString working = QStringLiteral("直しをPDFに入れています…");
inline const QString notHereArchived = QStringLiteral("Obsidian書庫に入れた紙は、ここでは直せません。");
inline const QString notHereOtherDisk =
    QStringLiteral("外付けのディスクなど、別のディスクに保存した紙は、ここでは直せません。");
inline const QString notHere = QStringLiteral("この紙は、ここでは直せません。");
} // namespace ApplyTexts

namespace ApplyCorrections {

// What one successful apply step did, for its notice.
struct Outcome {
    int 直した行 = 0;              // fixes in the applied table
    int 当てなかった = 0;          // fixes the record no longer matched
    int テキスト = 0;              // text outcome 0-3 of the replacement
    bool テキストが無かった = false; // a text was recorded but no file was there
    bool テキストを記録していた = false;
    bool 控えを新しくできなかった = false;
};

// The success notice: what was put in, what was left out, and what became
// of the text file; attention whenever something was not done.
直す係::知らせの中身 成功の知らせ(const Outcome& outcome);

} // namespace ApplyCorrections
