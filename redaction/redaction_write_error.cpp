/*
 * Puts together the Japanese text shown when the boxes file is refused: what went wrong, why the
 * export stopped, and what to do next, naming the confirm button that applies.
 */
#include "redaction/redaction_write_error.h"

QString RedactionWriteError::errorDescription() const
{
    QString text;
    // With requested 5 and dropped 2 the text gives both numbers. When the two are equal, 0 and 0
    // included, it says that no box could be made.
    if (dropped < requested)
        text = QStringLiteral("黒く塗るはずの%1か所のうち、%2か所が紙のどこにあたるか分からなくなっていました。")
                   .arg(QString::number(requested), QString::number(dropped));
    else
        text = QStringLiteral("黒く塗る場所を1か所も作れませんでした。");
    text += QStringLiteral("\n\nこのまま進めると、塗り残しがあるのに塗れたように見えるPDFができてしまうため、"
                           "書き出しを取りやめました。元のPDFはそのままです。");
    text += QStringLiteral("\n\nお手数ですが、もう一度「変換」からやり直してください。それでも同じときは、"
                           "黒く塗りたい場所を空白部のドラッグでご自分で囲んでから「")
        + (書庫へ ? RedactionConfirmTexts::vault : RedactionConfirmTexts::save) + QStringLiteral("」を押してください。");
    return text;
}

QString RedactionWriteError::画面に出す文() const
{
    const QString text = errorDescription();
    return text.isEmpty() ? fallbackText : text;
}
