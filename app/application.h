#pragma once
// The application entry: the one job-list model, the main window, the
// settings window and the menus; the once-per-launch clean-up of leftover
// work folders; the quit confirmation during a run; the kept copies removed
// at quit; the single instance and the files handed in from outside.

#include "foundation/observed.h"
#include "watch/outside_entry.h"

#include <QFuture>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppSettings;
class ConversionViewModel;
class MainWindow;
class SettingsWindow;
class QWidget;

namespace QuitTexts {
inline const QString message = QStringLiteral("変換の途中です。終了しますか？");
inline const QString detail =
    QStringLiteral("終了すると、いま変換している紙は途中で止まります（元のPDFはそのまま残ります）。");
inline const QString quit = QStringLiteral("終了する");
inline const QString keepGoing = QStringLiteral("続ける");
} // namespace QuitTexts

// What the user hears about the settings file (defaults.json).
namespace SettingsFileTexts {
inline const QString title = QStringLiteral("設定ファイルに問題があります");
inline const QString brokenFileKeptLead =
    QStringLiteral("設定ファイルが壊れていて読めなかったため、初めの設定で始めました。壊れたファイルは次の名前で残してあります：\n");
inline const QString notSavedTitle = QStringLiteral("設定を保存できませんでした");
inline const QString notSavedLead = QStringLiteral("設定を保存できませんでした。");
inline const QString notSavedFallback = QStringLiteral("もう一度お試しください。");
} // namespace SettingsFileTexts

int runOrisca(int argc, char** argv);

// The quit question during a run: true when the user chose "終了する".
bool askToQuitDuringRun(QWidget* parent);
// Whether to quit now: yes without a model or a run; during a run only when
// `ask` says so, and then the run is cancelled first.
bool confirmQuit(ConversionViewModel* model, const std::function<bool()>& ask);

// The end of quitting, after the event loop has stopped (the run was already
// cancelled by the quit question): a placement in progress finishes, every
// child group ends (SIGTERM, SIGKILL after `graceMs`), and the work folders
// and kept copies are removed. The process exits only after this.
void finishQuitting(int graceMs);

// Lists the leftover work folders (only before this process made one) and
// removes them on the thread pool; the launch does not wait.
QFuture<void> startLeftoverCleanup();

// The job-list model as the outside entry sees it.
class ModelEntry : public 入口の相手 {
public:
    explicit ModelEntry(ConversionViewModel& model) : model_(model) {}
    qsizetype 行の数() const override;
    bool hasRunnableJobs() const override;
    void addFiles(const QList<QUrl>& urls, std::function<void(qsizetype)> whenAdded) override;
    bool isPresentingSheet() const override;
    bool 予定の確認中がある() const override;
    bool alertMessageがある() const override;
    void setAlertMessage(const QString& text) override;
    std::optional<QString> alertText() const override;
    void clearAlertMessage() override;
    bool engineAvailable() const override;
    bool isRunning() const override;
    bool hasUntitledPhotoJob() const override;
    void startRun() override;

private:
    ConversionViewModel& model_;
};

// Everything the running application holds, built over an existing
// QApplication: the model (with its calendar queue), the windows, the menus
// and the hooks. The entry makes one; tests make their own.
class OriscaShell {
public:
    OriscaShell();
    ~OriscaShell();
    ConversionViewModel& model() { return *model_; }
    MainWindow& window() { return *window_; }
    SettingsWindow& settingsWindow() { return *settingsWindow_; }
    // Replaces the quit question (tests).
    std::function<bool()> askToQuit;
    // Closing the main window (or the quit item) asks during a run, then
    // quits the event loop. True when it quits.
    bool quit();

    // What the user must hear about the settings file; an alert over the
    // main window shows it while set and clears it with its OK button.
    Observed<std::optional<QString>> settingsNotice;   // the settings file was broken
    Observed<std::optional<QString>> settingsNotSaved; // a setting could not be written

private:
    std::unique_ptr<ConversionViewModel> model_;
    std::unique_ptr<ModelEntry> entry_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
};
