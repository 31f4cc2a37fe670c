#pragma once
// What a window of a views/ folder needs from the main window to install
// itself there: the model the main window shows, sheets that follow a model
// field, the mark that a field has a window presenting it, and the hook the
// redaction review follows. The main window implements it, so the views/
// folders know this interface and never the main window itself.

#include "foundation/observed.h"
#include "widgets/alerts.h"

#include <functional>

class ConversionViewModel;
class QDialog;
class QWidget;

class ViewHost {
public:
    virtual ConversionViewModel& model() const = 0;

    // The widget the sheets open over.
    virtual QWidget* sheetParent() = 0;

    // The model fields that some window presents and clears again: a button
    // or menu item whose only effect is to set a field nobody presents stays
    // disabled until a presenter marks that field here.
    virtual void markPresented(const void* field) = 0;

    // `show` is called on every change of the identity of the model's
    // redaction session (never for the value at installation).
    virtual void followRedactionSession(std::function<void()> show) = 0;

    // A sheet tied to one field of the model: made while `isShown` holds for
    // the field, refreshed on every assignment, `dismiss` clears the field
    // when the dialog goes away by itself; the field counts as presented.
    template <typename T>
    FieldSheet* addSheet(Observed<T>& field, std::function<bool(const T&)> isShown,
                         std::function<QDialog*(QWidget*)> make, std::function<void()> dismiss)
    {
        FieldSheet* sheet = bindSheet<T>(sheetParent(), field, std::move(isShown), std::move(make), std::move(dismiss));
        markPresented(&field);
        return sheet;
    }

protected:
    ~ViewHost() = default;
};
