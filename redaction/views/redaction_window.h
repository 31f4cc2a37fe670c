#pragma once
// The one window in which the user reviews a redaction. It follows the
// session under review: a new session opens a new window (closing the old
// one quietly), no session closes it quietly, and the user closing it is
// reported once through `onClosed`. The answer itself is given by the three
// actions the main window passes in. Its frame is kept in the user defaults
// under "RedactionReviewWindow".

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ViewHost;
class RedactionSession;
class RedactionSheet;

class RedactionWindow : public QObject {
    Q_OBJECT
public:
    // The one review-window controller, made on first use.
    static RedactionWindow& shared();

    // With a session: nothing when its window is open already; otherwise the
    // open window closes quietly and a new one opens with these actions.
    // Without: the open window closes without calling `onClosed`.
    void show(const std::shared_ptr<RedactionSession>& session, std::function<void()> onCancel,
              std::function<void()> onConfirm, std::function<void()> onClosed);

    // The open window and the session it shows (for tests and the shell).
    QWidget* window() const { return window_; }
    RedactionSheet* sheet() const;
    std::optional<QUuid> shownID() const { return shownID_; }

    // The usable area of the screen of the active (else main) window.
    static QRectF visibleScreenFrame();

    static inline const QString frameKey = QStringLiteral("RedactionReviewWindow");
    static inline const QString title = QStringLiteral("黒く塗る場所の確認");

private:
    RedactionWindow();
    void open(const std::shared_ptr<RedactionSession>& session, std::function<void()> onCancel,
              std::function<void()> onConfirm, std::function<void()> onClosed);
    void close();
    void windowWillClose();

    QPointer<QWidget> window_;
    std::optional<QUuid> shownID_;
    std::function<void()> onClosed_;
};

// Makes the main window open and close the review window as the model's
// session under review changes; the confirm button answers the waiting run
// with yes, "キャンセル", Escape and closing the window with no.
void installRedactionReview(ViewHost& host);
