#pragma once
// The help window "オリスカの使い方": a fixed 680 × 680 sheet over the main
// window with a title bar and its "閉じる" button, the scrolling help document
// (HelpTexts) and a one-line credit for the OCR engine at its foot. It holds
// no state and shows the same content whatever the application's state.

#include "foundation/observed.h"

#include <QDialog>

#include <functional>

class QScrollArea;

class UsageView : public QDialog {
    Q_OBJECT
public:
    // `onClose` runs for "閉じる", Escape and the window's close button; the
    // window never closes itself: its presenter closes it (dismiss()).
    explicit UsageView(std::function<void()> onClose, QWidget* parent = nullptr);

    // Closes the window for good (it deletes itself).
    void dismiss();

    // The credit line as the footer shows it: its line feed becomes a blank.
    static QString footerText();

    QScrollArea* documentArea() const { return document_; }

    // Shows a UsageView over `parent` while `showUsage` is true and closes it
    // when it turns false; the window's close actions set it to false. For as
    // long as `parent` lives.
    static void follow(Observed<bool>& showUsage, QWidget* parent);

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onClose_;
    QScrollArea* document_ = nullptr;
    bool dismissing_ = false;
};
