#pragma once
// The pieces every settings page is built from, so that the pages of the
// save, calendar, archive and watch settings share one look: the scrolling
// page, the rounded grey box, titles, the grey caption, the warning line, a
// path cut at its head, and radio groups and folder rows.
//
// Colours follow the appearance: a label made here keeps its tone (primary,
// grey or warning) when the palette switches between light and dark.

#include "widgets/elided_label.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace SettingsLook {

// Sizes in logical pixels.
inline constexpr int pagePadding = 20;
inline constexpr int pageSpacing = 14;
inline constexpr int boxPadding = 12;
inline constexpr int boxSpacing = 10;
inline constexpr int rowSpacing = 8;

const QFont& pageTitleFont();   // 19, semibold
const QFont& boxTitleFont();    // 17, semibold
const QFont& subTitleFont();    // 16, semibold
const QFont& bodyFont();        // 16
const QFont& controlFont();     // 18: list entries, fields and their buttons
const QFont& monoFont();        // 16, monospaced

} // namespace SettingsLook

// The colour a label is drawn in.
enum class Tone { primary, secondary, warning };

// Sets (and keeps, across appearance switches) the label's text colour.
void setTone(QLabel* label, Tone tone);

// Plain text in `font` and `tone`, on one line.
QLabel* settingsText(const QString& text, const QFont& font, Tone tone, QWidget* parent);
// The same, wrapping over as many lines as it needs, filling the width.
QLabel* settingsParagraph(const QString& text, const QFont& font, Tone tone, QWidget* parent);
// The explanatory text of the settings pages: shown as it stands, in the
// 16-pixel font and the grey of explanations, wrapping, full width.
QLabel* settingsCaption(const QString& text, QWidget* parent);
// A failure or refusal: 16 pixels in the warning colour, wrapping.
QLabel* settingsWarning(const QString& text, QWidget* parent);

// A rounded box (corner radius 8) filled with the system grey at 8 %, or
// with a tint; its layout is a column with the box padding and spacing.
class SettingsBox : public QWidget {
    Q_OBJECT
public:
    explicit SettingsBox(QWidget* parent = nullptr, int spacing = SettingsLook::boxSpacing);
    QVBoxLayout* column() const { return column_; }
    // Orange at 10 % instead of grey (a box that asks for attention).
    void setAttention(bool attention);
    bool attention() const { return attention_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    bool attention_ = false;
};

// A page: a vertical scroll area (bar shown) around a column with the page
// padding and spacing, aligned to the top. Add rows to column().
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QScrollArea* scroll_;
    QVBoxLayout* column_;
};

// A row of the folder-row kind: a label, a path cut at its head, a flexible
// space of at least 8 and the buttons the caller adds. The path never asks
// the row for its width.
struct FolderRow {
    QHBoxLayout* layout = nullptr;
    QLabel* label = nullptr;
    ElidedLabel* path = nullptr;
};
FolderRow makeFolderRow(const QString& label, const QFont& pathFont, QWidget* parent);
// A switch whose label wraps over as many lines as it needs (a check box
// cannot wrap its text): the box and its text, which toggles it when clicked.
class SettingsSwitch : public QWidget {
    Q_OBJECT
public:
    SettingsSwitch(const QString& text, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }
    QLabel* label() const { return label_; }

private:
    QCheckBox* box_;
    QLabel* label_;
};

// Scrolls the page that holds `widget` so that it is in view, once the
// layout has given it its place (a notice that appears below the visible
// part of a long page would otherwise go unseen).
void scrollIntoView(QWidget* widget);

// A push button for a settings row (never a dialog's default button).
QPushButton* settingsButton(const QString& text, QWidget* parent);

// A radio group of `choices` in a column; `picked` gets the index the user
// chose. The group is exclusive; check a button with checkRadio().
QButtonGroup* radioGroup(const QStringList& choices, QBoxLayout* into, QWidget* parent,
                         std::function<void(int)> picked);
// Checks button `index` without telling the group's handler.
void checkRadio(QButtonGroup* group, int index);
