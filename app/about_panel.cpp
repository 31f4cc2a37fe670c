/*
 * Builds the about dialog and keeps at most one in use. Its text runs from the build stamp through
 * buildLabelFor to aboutCreditsFor, which puts the label above the fixed credits; the dialog reads
 * it once, while it is constructed. showAboutPanel makes a dialog when the shared QPointer is null
 * and otherwise raises the existing one. Closing the dialog deletes it, which turns that pointer
 * null again.
 */
#include "app/about_panel.h"

#include "app/version.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include "build_config.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace About {

QString buildLabelFor(const QString& stamp)
{
    // An empty stamp gives an empty label, not the bare prefix; aboutCreditsFor relies on this to
    // leave the label out.
    return stamp.isEmpty() ? QString() : QStringLiteral("ビルド ") + stamp;
}

QString buildLabel() { return buildLabelFor(buildStamp()); }

QString creditsText()
{
    return QStringList{
        QStringLiteral("OCRエンジン: Tesseract と日本語の学習データ（tesseract-ocr-jpn / jpn-vert）"),
        QStringLiteral("Apache-2.0 のもとで利用しています。"),
        QString(),
        QStringLiteral("使用しているソフトウェア: Qt 6（LGPL-3.0 / GPL-2.0）、QCoro（MIT）、"
                       "Poppler（GPL-2.0 / GPL-3.0）、qpdf（Apache-2.0）、OpenCV（Apache-2.0）、"
                       "libical（MPL-2.0 / LGPL-2.1）、Leptonica（BSD-2-Clause）、Noto Sans CJK フォント（OFL-1.1）ほか。"),
        QStringLiteral("ライセンス本文は、各パッケージの /usr/share/doc/<パッケージ名>/copyright に入っています。"),
    }
        .join(u'\n');
}

QString aboutCreditsFor(const QString& stamp)
{
    const QString label = buildLabelFor(stamp);
    return label.isEmpty() ? creditsText() : label + QStringLiteral("\n\n") + creditsText();
}

QString aboutCredits() { return aboutCreditsFor(buildStamp()); }

} // namespace About

AboutPanel::AboutPanel(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("オリスカについて"));
    setObjectName(QStringLiteral("about"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::applicationIcon().pixmap(64, 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("オリスカ"), this);
    name->setFont(Theme::heading());
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = new QLabel(QStringLiteral("バージョン ") + QString::fromUtf8(BuildConfig::appVersion), this);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version, 0, Qt::AlignHCenter);

    auto* credits = new QLabel(About::aboutCredits(), this);
    credits->setObjectName(QStringLiteral("credits"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(16);
    credits->setFont(font);
    credits->setTextFormat(Qt::PlainText);
    credits->setWordWrap(true);
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped text has no definite height until its width is known, so the fixed width lets the
    // fixed-size layout below settle the dialog's height.
    credits->setFixedWidth(480);
    column->addWidget(credits);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {
QPointer<AboutPanel>& panel()
{
    static QPointer<AboutPanel> open;
    return open;
}
} // namespace

AboutPanel* openAboutPanel() { return panel(); }

// The parent counts only when a dialog is made; while one is open, a later call with another
// parent does not move it.
void showAboutPanel(QWidget* parent)
{
    if (!panel()) {
        panel() = new AboutPanel(parent);
        // The Close button ends in QDialog::reject, which honours this attribute too, so that way
        // of closing also frees the dialog.
        panel()->setAttribute(Qt::WA_DeleteOnClose);
    }
    panel()->show();
    panel()->raise();
    panel()->activateWindow();
}
