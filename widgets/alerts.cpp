/*
 * Keeps at most one dialog per field and lets either side end it: a change of the field arrives
 * through follow() or refresh(), a dismissal through the dialog's finished signal. Both paths
 * empty the stored pointer before doing anything else, so neither mistakes the other's close for a
 * new event.
 */
#include "widgets/alerts.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

FieldAlert::FieldAlert(QWidget* parent, const QString& title, Observed<std::optional<QString>>& field)
    : QObject(parent), parent_(parent), title_(title), field_(field)
{
    field_.subscribe(this, [this](const std::optional<QString>& value) { follow(value); });
    follow(field_.get());
}

void FieldAlert::follow(const std::optional<QString>& value)
{
    if (!value) {
        if (box_) {
            QMessageBox* box = box_;
            box_ = nullptr;
            // close() emits finished; with the connection cut first, closing on behalf of the
            // field does not write to the field again.
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (box_) {
        box_->setText(*value);
        return;
    }
    auto* box = new QMessageBox(parent_);
    box->setObjectName(QStringLiteral("alert"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title_);
    box->setText(title_);
    box->setInformativeText(*value);
    box->setTextFormat(Qt::PlainText);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    connect(box, &QDialog::finished, this, [this, box] {
        if (box_ != box)
            return;
        box_ = nullptr;
        // box_ is already null here, so a follow() set off by this assignment finds nothing to
        // close.
        field_ = std::optional<QString>();
    });
    box->open();
}

FieldSheet::FieldSheet(QWidget* parent, std::function<bool()> shown, std::function<QDialog*(QWidget*)> make,
                       std::function<void()> dismiss)
    : QObject(parent), parent_(parent), shown_(std::move(shown)), make_(std::move(make)), dismiss_(std::move(dismiss))
{
}

void FieldSheet::refresh()
{
    const bool wanted = shown_ && shown_();
    if (wanted && !dialog_ && make_) {
        QDialog* dialog = make_(parent_);
        if (!dialog)
            return;
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog_ = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (dialog_ != dialog)
                return;
            dialog_ = nullptr;
            // If the field was cleared already, shown_() is false and dismiss_ is left out;
            // closed() is emitted either way.
            if (shown_ && shown_() && dismiss_)
                dismiss_();
            Q_EMIT closed();
        });
        dialog->open();
    } else if (!wanted && dialog_) {
        QDialog* dialog = dialog_;
        dialog_ = nullptr;
        // Without this the finished handler would run as well.
        dialog->disconnect(this);
        dialog->close();
        Q_EMIT closed();
    }
}
