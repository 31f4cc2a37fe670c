#pragma once
// The values the main window shows, computed from the model and the
// settings as plain functions: the watch notices and the height they ask
// for, whether the paper kind matters, the hint under the paper kinds, the
// save-mode line and the progress texts.

#include "conversion/job.h"
#include "conversion/view_model_types.h"
#include "engine_bridge/save_options.h"
#include "watch/watch_settings.h" // abbreviatedPath

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class ConversionViewModel;

namespace MainWindowTexts {
inline const QString engineMissing =
    QStringLiteral("同梱エンジンが見つかりません。アプリを入れ直すと直ることがあります。");
inline const QString destinationTitle = QStringLiteral("行き先");
inline const QString paperTitle = QStringLiteral("紙の種類");
inline const QString destinationTip = QStringLiteral(
    "「Obsidian書庫に入れる」を選ぶと、文字がすでに入っているPDFはOCRを飛ばし、縮む紙だけ縮めて、名前を付けてObsidian書庫にノートを1つ作ります。");
inline const QString paperTip =
    QStringLiteral("「本」以外を選ぶと、変換後の行にファイル名の提案が出ます（勝手には改名しません）。");
inline const QString vaultNote = QStringLiteral("このパソコンには保存しません（原本はそのままです）。行き先：");
inline const QString vaultUnset = QStringLiteral("未設定");
inline const QString vaultNotSaved = QStringLiteral("保管庫の場所を保存できませんでした。");
inline const QString hintArchive = QStringLiteral("Obsidian書庫では紙の種類を選びません（同梱の道具が紙を見分けます）。");
inline const QString hintDigital =
    QStringLiteral("もう文字が入っているPDFなので、紙の種類は使いません（OCRを掛けません）。");
inline const QString hintReplace = QStringLiteral(
    "保存が「元のPDFと置き換える」のため、ファイル名の提案は出ません（元の名前のまま置き換えます）。");
inline const QString writeTxt = QStringLiteral("テキスト(.txt)も書き出す");
inline const QString redaction = QStringLiteral("墨消しモード");
inline const QString redactionTipArchive = QStringLiteral(
    "個人情報らしき場所を黒く塗る候補を出し、あなたが確かめて直してから、黒く塗ったPDFだけをObsidian書庫に入れます。元のPDFはそのままです。");
inline const QString redactionTipSave = QStringLiteral(
    "個人情報らしき場所を黒く塗る候補を出し、あなたが確かめて直してから書き出します。元のPDFはそのまま、「_墨消し」付きの別ファイルを作ります。");
inline const QString saveNewFile = QStringLiteral("保存: 別名で作成");
inline const QString saveReplace = QStringLiteral("保存: 元のPDFと置き換え");
inline const QString saveNewFileTip =
    QStringLiteral("元のPDFはそのまま、「_orisca」付きの別名で保存します。設定（Ctrl+,）で変えられます。");
inline const QString saveReplaceTip =
    QStringLiteral("変換後、元のPDFは退避フォルダへ移動します。設定（Ctrl+,）で変えられます。");
inline const QString history = QStringLiteral("効果の履歴");
inline const QString dictionary = QStringLiteral("辞書");
inline const QString cancel = QStringLiteral("キャンセル");
inline const QString clear = QStringLiteral("クリア");
inline const QString untitledPhotoTip =
    QStringLiteral("写真の「この写真の名前」を埋めてください（ここがノートの題になります）。");
} // namespace MainWindowTexts

// The main window's alerts' titles.
namespace AlertTitles {
inline const QString cannotStart = QStringLiteral("変換を始められません");
inline const QString cannotRename = QStringLiteral("名前を変更できません");
inline const QString outputMissing = QStringLiteral("出来上がったPDFが見つかりません");
} // namespace AlertTitles

// The notice of one watcher: from its state and its pause reason.
std::optional<見張りの様子> watchNotice(const std::optional<見張りの様子>& state,
                                       const std::optional<QString>& pauseReason);
std::optional<見張りの様子> vaultWatchNotice(const ConversionViewModel& model);      // 見張りの知らせ
std::optional<見張りの様子> conversionWatchNotice(const ConversionViewModel& model); // 変換の見張りの知らせ
bool isStopped(const 見張りの様子& notice);
// The text of a notice (見張りの様子.文).
QString noticeText(const 見張りの様子& notice);

// The window-height input: one entry per shown notice, true when stopped.
struct 高さの材料 {
    QList<bool> 知らせ;
    bool operator==(const 高さの材料&) const = default;
};
高さの材料 heightInput(const ConversionViewModel& model);
// 560 plus 84 per stopped and 64 per other notice; none without notices.
std::optional<int> targetContentHeight(const 高さの材料& input);

// Whether the paper kind applies to the next run.
bool paperModeMatters(const ConversionViewModel& model);

struct ColouredText {
    QString text;
    enum class Colour { grey, brown } colour = Colour::grey;
    bool operator==(const ColouredText&) const = default;
};
// The hint under the paper kinds; none when there is none.
std::optional<ColouredText> paperHint(bool matters, Destination destination, PaperMode mode, SaveMode saveMode);
// The save-mode line and its tooltip.
struct SaveModeLine {
    ColouredText text;
    QString tooltip;
};
SaveModeLine saveModeLine(SaveMode mode);

// The progress row's bar (value out of maximum) and its text.
struct ProgressDisplay {
    int value = 0;
    int maximum = 1;
    QString text;
    bool operator==(const ProgressDisplay&) const = default;
};
ProgressDisplay progressDisplay(int completed, int total, std::optional<double> fraction,
                                const std::optional<QString>& etaText);
