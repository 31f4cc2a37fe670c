#include "app/settings_window.h"

#include "widgets/icons.h"
#include "widgets/screen_fit.h"
#include "widgets/theme.h"
#include "widgets/window_helpers.h"

#include <QIcon>
#include <QPointer>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 560;
constexpr int kHeight = 460;
} // namespace

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("設定"));
    setFont(Theme::body());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->setUsesScrollButtons(false);
    layout->addWidget(tabs_);
    // The size it was designed at is its least; it can be made larger, and
    // on a small screen smaller (the pages scroll).
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    ScreenFit::keepOnScreen(this);
    // Escape and Ctrl+W close it, as they close the other windows.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    Theme::followAppearance(this, [this] { tintSymbols(); });
}

void SettingsWindow::addPage(QWidget* page, const QString& title)
{
    addPage(page, QString(), title);
}

void SettingsWindow::addPage(QWidget* page, const QString& symbol, const QString& title)
{
    tabs_->addTab(page, title);
    symbols_ << symbol;
    tintSymbols();
    Q_EMIT pagesChanged();
}

void SettingsWindow::tintSymbols()
{
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    for (int i = 0; i < symbols_.size() && i < tabs_->count(); ++i)
        if (!symbols_.at(i).isEmpty())
            tabs_->setTabIcon(i, QIcon(Icons::tinted(symbols_.at(i), 16, colour, devicePixelRatioF())));
}

void SettingsWindow::present()
{
    if (!isVisible())
        placeOverMainWindow();
    show();
    raise();
    activateWindow();
}

void SettingsWindow::present(const QString& title)
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == title)
            tabs_->setCurrentIndex(i);
    present();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // A refusal or failure told before the window was closed is not news
    // when it opens again.
    // (Found first: a part that redraws itself may replace some of its children.)
    QList<QPointer<QWidget>> parts;
    for (QWidget* part : findChildren<QWidget*>())
        if (part->metaObject()->indexOfMethod("forgetNotice()") >= 0)
            parts << part;
    for (const QPointer<QWidget>& part : std::as_const(parts))
        if (part)
            QMetaObject::invokeMethod(part, "forgetNotice");
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    for (QDialog* sheet : findChildren<QDialog*>())
        if (sheet->isVisible())
            sheet->reject();
}

void SettingsWindow::placeOverMainWindow()
{
    QWidget* main = findMainWindow();
    if (placed_ || !main || !main->isVisible())
        return;
    placed_ = true;
    const QRect over = main->frameGeometry();
    QRect frame(QPoint(), frameGeometry().size().expandedTo(size()));
    // Centred across, a little below the main window's title.
    frame.moveCenter(over.center());
    frame.moveTop(over.top() + qMin(80, qMax(0, over.height() - frame.height()) / 2));
    if (QScreen* screen = main->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(qBound(room.left(), frame.left(), qMax(room.left(), room.right() - frame.width() + 1)));
        frame.moveTop(qBound(room.top(), frame.top(), qMax(room.top(), room.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}
