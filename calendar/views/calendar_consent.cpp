/*
 * Asks the consent question in a message box without blocking and delivers the answer through a
 * future. The box and the future share one promise, which two signals may try to settle: finished
 * with the button pressed, and destroyed with a refusal. The first of them wins, so the caller
 * gets exactly one answer.
 */
#include "calendar/views/calendar_consent.h"

#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>

#include <memory>

QString CalendarConsentTexts::title(入れる先 先)
{
    return rawValue(先) + QStringLiteral("への書き込み");
}

QString CalendarConsentTexts::question(入れる先 先)
{
    return QStringLiteral("オリスカが、紙から読んだ予定を") + rawValue(先) + QStringLiteral("に入れようとしています。許可しますか？");
}

QFuture<bool> askCalendarConsent(QWidget* parent, 入れる先 先)
{
    // QPromise can only be moved, while both connections need it, so they hold it through copies
    // of one shared pointer.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto answer = [promise](bool granted) {
        // The box deletes itself on close, so after a normal answer destroyed still arrives; this
        // drops its false.
        if (promise->future().isFinished())
            return;
        promise->addResult(granted);
        promise->finish();
    };
    auto* box = new QMessageBox(QMessageBox::Question, CalendarConsentTexts::title(先), CalendarConsentTexts::question(先),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("calendarConsent"));
    box->setInformativeText(CalendarConsentTexts::detail);
    QPushButton* allow = box->addButton(CalendarConsentTexts::allow, QMessageBox::AcceptRole);
    QPushButton* refuse = box->addButton(CalendarConsentTexts::refuse, QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    // Escape and closing the window count as this button, so clickedButton() is then not allow and
    // the answer is false.
    box->setEscapeButton(refuse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, allow, answer] { answer(box->clickedButton() == allow); });
    QObject::connect(box, &QObject::destroyed, [answer] { answer(false); });
    // open() returns at once; the future is still pending when the caller receives it.
    box->open();
    return promise->future();
}
