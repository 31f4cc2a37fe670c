/*
 * Turns the conversion model's state into the plain values the main window displays, without
 * touching a widget. Each watcher's state and pause reason are merged into one notice, and the
 * notices in turn give the list of flags from which the content height is added up. The paper-kind
 * decision feeds the hint function, which expects its result as an argument. Nothing is stored
 * between calls, so callers must ask again after the model changes.
 */
#include "app/main_window_state.h"

#include "conversion/conversion_view_model.h"

#include <QDir>

#include <cmath>

// A watcher without a state gives no notice, even with a pause reason. One already stopped keeps
// its own reason; otherwise a pause reason turns the notice into a stopped one.
std::optional<見張りの様子> watchNotice(const std::optional<見張りの様子>& state,
                                       const std::optional<QString>& pauseReason)
{
    if (!state)
        return std::nullopt;
    if (std::holds_alternative<見張りの様子の場合::止めている>(*state))
        return state;
    if (pauseReason)
        return 見張りの様子{見張りの様子の場合::止めている{*pauseReason}};
    return state;
}

std::optional<見張りの様子> vaultWatchNotice(const ConversionViewModel& model)
{
    return watchNotice(model.見張りの見え方.get(), model.見張りを止めている理由.get());
}

std::optional<見張りの様子> conversionWatchNotice(const ConversionViewModel& model)
{
    return watchNotice(model.変換の見張りの見え方.get(), model.変換の見張りを止めている理由.get());
}

bool isStopped(const 見張りの様子& notice)
{
    return std::holds_alternative<見張りの様子の場合::止めている>(notice);
}

QString noticeText(const 見張りの様子& notice)
{
    if (const auto* stopped = std::get_if<見張りの様子の場合::止めている>(&notice))
        return stopped->理由;
    const QString head = QStringLiteral("フォルダを見張っています：");
    if (const auto* watching = std::get_if<見張りの様子の場合::見張り中>(&notice)) {
        const QString what = watching->種類 == 見張りの種類::変換
                                 ? QStringLiteral("新しく届いたPDFを自動で変換して、同じフォルダに保存します")
                                 : QStringLiteral("新しく届いたPDFを自動でObsidian書庫に入れます");
        return head + QDir(watching->フォルダ).dirName() + QStringLiteral("（") + what + QStringLiteral("）");
    }
    // std::get throws on any other alternative, so a new kind of notice needs its own branch
    // above.
    const auto& waiting = std::get<見張りの様子の場合::待っている>(notice);
    return head + QDir(waiting.フォルダ).dirName() + QStringLiteral("（「") + waiting.ファイル名
         + QStringLiteral("」が書き終わるのを待っています）");
}

高さの材料 heightInput(const ConversionViewModel& model)
{
    高さの材料 input;
    for (const auto& notice : {vaultWatchNotice(model), conversionWatchNotice(model)})
        if (notice)
            input.知らせ << isStopped(*notice);
    return input;
}

std::optional<int> targetContentHeight(const 高さの材料& input)
{
    if (input.知らせ.isEmpty())
        return std::nullopt;
    int height = 560;
    // One stopped and one active notice give 560 + 84 + 64 = 708.
    for (const bool stopped : input.知らせ)
        height += stopped ? 84 : 64;
    return height;
}

bool paperModeMatters(const ConversionViewModel& model)
{
    // The vault's own tools tell the papers apart, whatever else is going on:
    // the destination decides first, also while the 変換 watcher is active.
    if (model.destination.get() == Destination::archive && model.archiveSupported)
        return false;
    if (model.変換の見張りの見え方->has_value())
        return true;
    // Some pending or failed job of the user's is read with OCR, or none is left.
    const JobTally& tally = model.jobTally();
    return tally.actionableNeedingOCR > 0 || tally.actionableManual == 0;
}

std::optional<ColouredText> paperHint(bool matters, Destination destination, PaperMode mode, SaveMode saveMode)
{
    if (!matters && destination == Destination::archive)
        return ColouredText{MainWindowTexts::hintArchive, ColouredText::Colour::grey};
    if (!matters)
        return ColouredText{MainWindowTexts::hintDigital, ColouredText::Colour::grey};
    // Reached when the paper kind matters. The book kind gets no hint, since the text is about
    // name suggestions and the paper tooltip excludes books from those.
    if (destination == Destination::save && mode != PaperMode::book && saveMode == SaveMode::replace)
        return ColouredText{MainWindowTexts::hintReplace, ColouredText::Colour::brown};
    return std::nullopt;
}

SaveModeLine saveModeLine(SaveMode mode)
{
    if (mode == SaveMode::replace)
        return {{MainWindowTexts::saveReplace, ColouredText::Colour::brown}, MainWindowTexts::saveReplaceTip};
    return {{MainWindowTexts::saveNewFile, ColouredText::Colour::grey}, MainWindowTexts::saveNewFileTip};
}

ProgressDisplay progressDisplay(int completed, int total, std::optional<double> fraction,
                                const std::optional<QString>& etaText)
{
    ProgressDisplay d;
    if (!fraction) {
        // At least 1, because a range of 0 to 0 makes QProgressBar show a busy animation. The text
        // keeps the raw counts: 7 of 5 fills the bar yet reads "7/5".
        d.maximum = std::max(total, 1);
        d.value = std::clamp(completed, 0, d.maximum);
        d.text = QString::number(completed) + QStringLiteral("/") + QString::number(total);
        return d;
    }
    double f = *fraction;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(f >= 0))
        f = 0;
    if (f > 1)
        f = 1;
    d.maximum = 1000;
    d.value = int(std::lround(f * 1000));
    // The percentage is cut, not rounded: 0.9996 fills the bar at 1000 but reads 99%, so 100%
    // waits for a full 1.
    d.text = etaText ? *etaText : QString::number(int(std::trunc(f * 100))) + QStringLiteral("%");
    return d;
}
