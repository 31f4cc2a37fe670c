#pragma once
// The main window: the engine-missing banner, the drop area, the watch
// notices, the destination and paper-kind rows, the job list, the options,
// the progress row and the button bar, each a function of the model's
// observed fields; its sheets and alerts show while their field is set.
//
// Sources: main_window.cpp (frame, sheets, alerts, hooks, shortcuts),
// main_window_rows.cpp (pickers, notices, options, progress, buttons),
// main_window_job_list.cpp (the job list), main_window_state.cpp (the values
// the rows show, as plain functions).

#include "app/main_window_state.h"
#include "widgets/alerts.h"
#include "widgets/view_host.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>

class AppSettings;
class ConversionViewModel;
class DropArea;
class FieldAlert;
class FieldSheet;
class JobList;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QVBoxLayout;
class SegmentedBar;
class WatchNotice;

class MainWindow : public QMainWindow, public ViewHost {
    Q_OBJECT
public:
    MainWindow(ConversionViewModel& model, AppSettings& settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    ConversionViewModel& model() const override { return model_; }
    QWidget* sheetParent() override { return this; }

    // Runs each time the window comes on screen, after the model's own
    // appearance work: the application drains the outside entry's queue here.
    void addAppearanceHook(std::function<void()> hook) { appearanceHooks_.append(std::move(hook)); }

    // Sheets of other windows (preview, dictionary, help, Git check,
    // calendar confirmation, …): each is made while `shown()` holds and closed
    // when it stops holding; `dismiss` clears the model field when the dialog
    // goes away by itself. Call `refresh()` of the result whenever the field
    // is assigned (bindSheet in alerts.h does both).
    FieldSheet* addSheet(std::function<bool()> shown, std::function<QDialog*(QWidget*)> make,
                         std::function<void()> dismiss);
    // The same for a sheet tied to one field of the model (ViewHost::addSheet):
    // refreshed on every assignment of `field`, and the field counts as
    // presented.
    using ViewHost::addSheet;

    // The model fields that some window presents and clears again (a sheet,
    // the help window, the redaction review). A button or menu item whose
    // only effect is to set a field nobody presents would open nothing and
    // leave the field set: such entries stay disabled until a presenter is
    // installed. addSheet(field, …) marks its field; other presenters call
    // markPresented(&model().field) when they are installed.
    bool presents(const void* field) const { return presented_.contains(field); }
    void markPresented(const void* field) override;

    // Asked when the window is closed (closing it quits): true lets it close.
    // Default: asks during a run (see confirmQuit in application.h).
    std::function<bool()> confirmClose;

    // Shows the settings window at the page titled `page` (the calendar
    // confirmation's "設定を開く" asks for "予定").
    std::function<void(const QString& page)> openSettingsPage;

    // The redaction review window follows the model's redaction session: the
    // redaction review installs `show` here (called on every change of the
    // session's identity, never for the value at creation) and calls
    // markPresented(&model().redactionSession); the "墨消しモード" switch is
    // enabled only from then on.
    void followRedactionSession(std::function<void()> show) override { redactionSessionChanged = std::move(show); }
    std::function<void()> redactionSessionChanged;

    // --- Widgets, for the application and for tests ---
    DropArea* dropArea() const { return dropArea_; }
    JobList* jobList() const { return jobList_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* cancelOrClearButton() const { return cancelOrClear_; }
    QPushButton* historyButton() const { return historyButton_; }
    QPushButton* dictionaryButton() const { return dictionaryButton_; }
    QCheckBox* txtBox() const { return txtBox_; }
    QCheckBox* redactionBox() const { return redactionBox_; }
    SegmentedBar* paperPicker() const { return paperPicker_; }
    SegmentedBar* destinationPicker() const { return destinationPicker_; }
    QWidget* banner() const { return banner_; }
    QWidget* progressRow() const { return progressRow_; }
    QLabel* progressText() const { return progressText_; }
    QLabel* phaseText() const { return phaseText_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* paperHint() const { return paperHint_; }
    QLabel* saveModeLine() const { return saveModeLine_; }
    QLabel* vaultNote() const { return vaultNote_; }
    FieldSheet* historySheet() const { return historySheet_; }
    FieldSheet* dictionarySheet() const { return dictionarySheet_; }
    FieldSheet* calendarSheet() const { return calendarSheet_; }
    QList<WatchNotice*> notices() const { return {vaultNotice_, conversionNotice_}; }

    // Shortcut handlers (Return starts, Ctrl+. cancels).
    void returnPressed();
    void cancelPressed();

Q_SIGNALS:
    // The window was closed (the application quits).
    void closed();
    // A field became presented (entries that set it may now be enabled).
    void presentersChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContent();
    QWidget* buildBanner();
    QWidget* buildDestinationArea();
    QWidget* buildPaperArea();
    QWidget* buildBottomArea();
    void bindModel();
    void bindSheetsAndAlerts();
    void chooseDestination(Destination value);

    void refreshAll();
    void refreshPickers();
    void refreshOptions();
    void refreshProgress();
    void refreshButtons();
    void refreshNotices();
    void restyle();
    void applyHeightRule();
    void balanceDropArea();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ConversionViewModel& model_;
    AppSettings& settings_;
    QList<std::function<void()>> appearanceHooks_;
    std::optional<quintptr> shownSessionID_;
    bool sheetWasPresented_ = false;
    高さの材料 heightInput_;
    static constexpr QSize kMinimumSize{640, 560};

    QWidget* banner_ = nullptr;
    DropArea* dropArea_ = nullptr;
    QVBoxLayout* dropWrap_ = nullptr;
    WatchNotice* vaultNotice_ = nullptr;
    WatchNotice* conversionNotice_ = nullptr;
    QWidget* destinationArea_ = nullptr;
    SegmentedBar* destinationPicker_ = nullptr;
    std::function<void()> refreshDestinationPicker_;
    QLabel* vaultNote_ = nullptr;
    SegmentedBar* paperPicker_ = nullptr;
    std::function<void()> refreshPaperPicker_;
    std::function<void(bool)> paperShowsSelection_;
    QLabel* paperHint_ = nullptr;
    QFrame* listDivider_ = nullptr;
    JobList* jobList_ = nullptr;
    QCheckBox* txtBox_ = nullptr;
    QCheckBox* redactionBox_ = nullptr;
    QLabel* saveModeLine_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QLabel* phaseText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPushButton* historyButton_ = nullptr;
    QPushButton* dictionaryButton_ = nullptr;
    QPushButton* cancelOrClear_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QShortcut* returnShortcut_ = nullptr;
    QShortcut* enterShortcut_ = nullptr;
    FieldSheet* historySheet_ = nullptr;
    FieldSheet* dictionarySheet_ = nullptr;
    FieldSheet* calendarSheet_ = nullptr;
    QList<FieldAlert*> alerts_;
    QSet<const void*> presented_;
};
