#pragma once
// Alerts and sheets that follow a model field: shown while the field says so,
// closed by clearing it. Dismissing one by any means (its button, Escape, the
// window manager) clears the field; a field cleared elsewhere closes it.

#include "foundation/observed.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <QDialog>
#include <QMessageBox>

// One alert with the title `title`, the field's text as its message and the
// only button "OK", window-modal over `parent`.
class FieldAlert : public QObject {
    Q_OBJECT
public:
    FieldAlert(QWidget* parent, const QString& title, Observed<std::optional<QString>>& field);
    // The alert while it is shown, else null.
    QMessageBox* box() const { return box_; }

private:
    void follow(const std::optional<QString>& value);

    QWidget* parent_;
    QString title_;
    Observed<std::optional<QString>>& field_;
    QPointer<QMessageBox> box_;
};

// A sheet: a dialog made by `make` each time `shown()` becomes true, opened
// window-modal over `parent`; `dismiss` clears the field when the dialog goes
// away while the field still asks for it. `refresh()` re-reads the field (call
// it on every assignment).
class FieldSheet : public QObject {
    Q_OBJECT
public:
    FieldSheet(QWidget* parent, std::function<bool()> shown, std::function<QDialog*(QWidget*)> make,
               std::function<void()> dismiss);
    void refresh();
    QDialog* dialog() const { return dialog_; }

Q_SIGNALS:
    // The dialog went away (by its own action or the field being cleared).
    void closed();

private:
    QWidget* parent_;
    std::function<bool()> shown_;
    std::function<QDialog*(QWidget*)> make_;
    std::function<void()> dismiss_;
    QPointer<QDialog> dialog_;
    bool closing_ = false;
};

// Ties a sheet to an observed field: refresh on every assignment.
template <typename T>
FieldSheet* bindSheet(QWidget* parent, Observed<T>& field, std::function<bool(const T&)> isShown,
                      std::function<QDialog*(QWidget*)> make, std::function<void()> dismiss)
{
    auto* sheet = new FieldSheet(
        parent, [&field, isShown] { return isShown(field.get()); }, std::move(make), std::move(dismiss));
    field.subscribe(sheet, [sheet](const T&) { sheet->refresh(); });
    sheet->refresh();
    return sheet;
}
