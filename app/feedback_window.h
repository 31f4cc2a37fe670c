#pragma once
// The feedback window "ご意見・不具合を送る": the user picks how to send
// (the mail program, or a mail page in the browser with the recipient,
// subject and body to copy one by one). One window at a time; opening it
// again replaces it with a fresh one at the first step.

#include "app/feedback_report.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

// The face of each way of sending: a symbol, a title and a detail line in a
// rounded card that answers clicks as a whole.
class ChoiceCard : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceCard(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window's content with its two steps.
class FeedbackChooser : public QWidget {
    Q_OBJECT
public:
    enum class Step { choose, browser };

    // `openMail` hands the message to the mail program and says, when it is
    // done, whether that worked (FeedbackReport::openInMailApp in the
    // application).
    FeedbackChooser(FeedbackReport::Environment info, std::function<void()> onClose,
                    std::function<QCoro::Task<bool>(const FeedbackReport::Environment&)> openMail, QWidget* parent = nullptr);

    Step step() const { return step_; }
    bool mailAppFailed() const { return mailAppFailed_; }
    std::optional<FeedbackReport::Field> copied() const { return copied_; }

    // Puts `text` on the clipboard and marks `field` as the one copied.
    void copyToPasteboard(const QString& text, FeedbackReport::Field field);

    // The buttons' actions (the mail program's answer comes later; a second
    // press meanwhile is the same request).
    void chooseMailApp();
    void chooseBrowser();
    void chooseAgain();

    QSize sizeHint() const override;

private:
    static QCoro::Task<> askMailApp(QPointer<FeedbackChooser> chooser);
    void rebuild();
    QWidget* buildChoose(QHBoxLayout* buttons);
    QWidget* buildBrowser(QHBoxLayout* buttons);
    QWidget* fieldRow(FeedbackReport::Field field);
    QPushButton* closeButton();

    FeedbackReport::Environment info_;
    std::function<void()> onClose_;
    std::function<QCoro::Task<bool>(const FeedbackReport::Environment&)> openMail_;
    Step step_ = Step::choose;
    bool mailAppFailed_ = false;
    bool askingMailApp_ = false;
    std::optional<FeedbackReport::Field> copied_;
    QVBoxLayout* outer_ = nullptr;
    QScrollArea* scroll_ = nullptr; // the step's texts
    QWidget* content_ = nullptr;
    QWidget* buttonBar_ = nullptr;  // the step's buttons, always in view
    QSize wanted_;                  // the whole step unscrolled
};

class FeedbackWindow : public QObject {
    Q_OBJECT
public:
    static FeedbackWindow& shared();

    // Opens a new window for `info` (an open one is closed first), centred on
    // the screen of the active window, and brings it to the front.
    void show(const FeedbackReport::Environment& info);

    // The open window, or none.
    QWidget* window() const { return window_; }
    FeedbackChooser* chooser() const;

    // How the mail program is asked (tests put a double here).
    std::function<QCoro::Task<bool>(const FeedbackReport::Environment&)> openMail = FeedbackReport::openInMailApp;

private:
    void closeWindow();

    QPointer<QWidget> window_;
};
