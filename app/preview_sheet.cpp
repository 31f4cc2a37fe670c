/*
 * Shows one finished job in a dialog: a header above a stack that holds the PDF view, a panel for
 * a missing file and, while needed, the line review. Changes of mode or appearance go through
 * refresh(), which works out the symbol, hint and visible page from the mode and from whether the
 * file exists at that moment. Revealing the file runs as a coroutine that reports failure through
 * observed fields given to the alerts. Closing goes through reject(), which calls the owner's
 * callback so that the model's field can be cleared.
 */
#include "app/preview_sheet.h"

#include "app/main_window.h"
#include "conversion/conversion_view_model.h"
#include "platform/views/pdf_view.h"
#include "review/corrections_model.h"
#include "review/page_backdrop_store.h"
#include "review/views/ocr_overlay_view.h"
#include "review/views/warning_panel.h"
#include "widgets/alerts.h"
#include "widgets/icons.h"
#include "widgets/or_segmented.h"
#include "widgets/theme.h"
#include "widgets/elided_label.h"
#include "widgets/view_parts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

PreviewSheet::PreviewSheet(PreviewItem item, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), item_(std::move(item)), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("previewSheet"));
    setWindowTitle(item_.名前);
    setFont(Theme::body());
    setMinimumSize(minimumWidth, minimumHeight);
    // 720 × 720, widened by what the file manager's button text needs more
    // than the short "Finder" label the header was laid out for.
    const QFontMetrics body(Theme::body());
    // If the button text is 60 pixels wider than the short label, the sheet opens 780 wide; if it
    // is narrower, the width stays 720.
    resize(720 + std::max(0, body.horizontalAdvance(PreviewTexts::reveal) - body.horizontalAdvance(u"Finderで表示"_qs)),
           720);
    setSizeGripEnabled(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(10);
    symbol_ = new QLabel(header);
    h->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    title_ = new ElidedLabel(Qt::ElideMiddle, item_.名前, header);
    title_->setObjectName(QStringLiteral("previewTitle"));
    title_->setFont(Theme::heading());
    hint_ = themedLabel(QString(), Theme::caption(), [] { return Theme::secondaryText(); }, header);
    hint_->setObjectName(QStringLiteral("previewHint"));
    // At the narrowest the hint takes a second line rather than being cut.
    hint_->setWordWrap(true);
    hint_->setMinimumWidth(120);
    titles->addWidget(title_);
    titles->addWidget(hint_);
    h->addLayout(titles, 1);
    // Without lines there is nothing to switch to, so picker_ stays null and later uses test it.
    if (hasLines()) {
        auto* picker = new OrSegmented<Mode>(
            {Mode::pdf, Mode::boxes},
            {[this] { return mode_; }, [this](const Mode& m) { setMode(m); }},
            [](const Mode& m) { return m == Mode::pdf ? PreviewTexts::pdfMode : PreviewTexts::boxesMode; }, true,
            header);
        picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        picker_ = picker;
        h->addWidget(picker_, 0, Qt::AlignVCenter);
    }
    reveal_ = new QPushButton(PreviewTexts::reveal, header);
    // Buttons in a QDialog are auto-default, so without this Enter could press one of them.
    reveal_->setAutoDefault(false);
    giveSymbol(reveal_, QStringLiteral("folder"));
    connect(reveal_, &QPushButton::clicked, this, &PreviewSheet::reveal);
    close_ = new QPushButton(PreviewTexts::close, header);
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &PreviewSheet::reject);
    reveal_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    close_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(reveal_, 0, Qt::AlignVCenter);
    h->addWidget(close_, 0, Qt::AlignVCenter);
    root->addWidget(header);
    root->addWidget(dividerLine(this));

    body_ = new QStackedWidget(this);
    pdfView_ = new PdfView(body_);
    pdfView_->setObjectName(QStringLiteral("previewPdf"));
    missing_ = new WarningPanel(背景を出せない訳{背景を出せない訳::種類::見つからない}.説明(0, 0), body_);
    body_->addWidget(pdfView_);
    body_->addWidget(missing_);
    root->addWidget(body_, 1);

    alert_ = new FieldAlert(this, AlertTitles::outputMissing, 見つからない_);
    cannotOpenAlert_ = new FieldAlert(this, FileManagerTexts::cannotOpenTitle, 開けない_);

    // A finished re-embedding replaced the file: show the new one.
    if (item_.直す) {
        item_.直す->入れ直した回数.subscribe(this, [this](int count) {
            // The path in item_ is unchanged, so the view is told to read the same file again.
            入れ直した回数_ = count;
            pdfView_->reload();
        });
    }
    if (pdfExists())
        pdfView_->setFile(*item_.pdf);
    // The header symbol is a pixmap tinted with the accent colour, so it has to be drawn again
    // when the appearance changes.
    Theme::followAppearance(this, [this] { refresh(); });
    refresh();
}

PreviewSheet::~PreviewSheet() = default;

// Null until the line review is first shown, and again after a switch back to the PDF.
OCROverlayView* PreviewSheet::overlay() const
{
    return overlay_.data();
}

bool PreviewSheet::hasLines() const
{
    return item_.ocr && item_.ocr->hasLines();
}

// Asks the file system on each call, as the file can be moved or deleted while the sheet is open.
bool PreviewSheet::pdfExists() const
{
    return item_.pdf && QFileInfo::exists(*item_.pdf);
}

void PreviewSheet::setMode(Mode mode)
{
    // A request for the line review without lines is dropped and the current mode stays.
    if (mode == Mode::boxes && !hasLines())
        return;
    if (mode == mode_)
        return;
    mode_ = mode;
    refresh();
}

void PreviewSheet::reveal()
{
    revealLater(this);
}

// The sheet may be deleted while the search runs, so the coroutine and its callback each hold a
// guarded pointer and test it before writing.
QCoro::Task<> PreviewSheet::revealLater(QPointer<PreviewSheet> sheet)
{
    bool shown = false;
    if (sheet->item_.Finderで見せる) {
        QCoro::Task<bool> showing = sheet->item_.Finderで見せる([sheet](const QString& file) {
            if (sheet)
                sheet->開けない_ = FileManagerTexts::cannotOpen(file);
        });
        shown = co_await showing;
    }
    // Reached with false also when the item has no reveal function, so that case gives the
    // not-found alert too.
    if (sheet && !shown)
        sheet->見つからない_ = ViewModelTexts::outputMissingWhy;
}

void PreviewSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Where the header has no room for the button's words and the file's
    // name, the button shows its folder symbol alone.
    const QFontMetrics metrics(reveal_->font());
    const int words = metrics.horizontalAdvance(PreviewTexts::reveal);
    // With words 150 wide, a close button of 80 and a picker of 160, 630 is needed: a sheet 620
    // wide shows the symbol alone, one 640 wide the words. The full text is measured, not the
    // current one, so the answer does not depend on what the button shows now.
    const int needed = words + 40 + close_->sizeHint().width() + (picker_ ? picker_->sizeHint().width() : 0) + 200;
    const bool roomy = width() >= needed;
    reveal_->setText(roomy ? PreviewTexts::reveal : QString());
    reveal_->setToolTip(roomy ? QString() : PreviewTexts::reveal);
}

// Escape and the close button both arrive here. The callback comes last because it may clear the
// field this sheet is presented from.
void PreviewSheet::reject()
{
    QDialog::reject();
    if (onClose_)
        onClose_();
}

void PreviewSheet::refresh()
{
    const bool boxes = mode_ == Mode::boxes;
    symbol_->setPixmap(Icons::tinted(boxes ? QStringLiteral("square.dashed.inset.filled")
                                           : QStringLiteral("doc.text.magnifyingglass"),
                                     Theme::icon().pixelSize(), Theme::accent(), devicePixelRatioF()));
    if (!boxes)
        hint_->setText(PreviewTexts::pdfHint);
    else if (item_.直す && item_.直す->直せる())
        hint_->setText(PreviewTexts::correctableHint);
    else
        hint_->setText(PreviewTexts::boxesHint);
    // The cast holds because the constructor stores nothing but an OrSegmented<Mode> in picker_.
    if (auto* picker = static_cast<OrSegmented<Mode>*>(picker_))
        picker->refresh();

    // The line review starts afresh each time it is shown.
    if (!boxes && overlay_) {
        body_->removeWidget(overlay_);
        overlay_->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so the pointer is
        // cleared by hand; otherwise the old review would still count as present.
        overlay_ = nullptr;
    }
    // A missing file wins over either mode. Testing it first also guarantees that item_.pdf is set
    // when the review is built from it.
    if (!pdfExists()) {
        body_->setCurrentWidget(missing_);
    } else if (boxes && hasLines()) {
        // An existing review is kept, so a refresh for a new appearance does not discard it.
        if (!overlay_) {
            overlay_ = new OCROverlayView(*item_.pdf, item_.ocr, item_.直す, std::nullopt, body_);
            body_->addWidget(overlay_);
        }
        body_->setCurrentWidget(overlay_);
    } else {
        body_->setCurrentWidget(pdfView_);
    }
}

FieldSheet* installPreviewSheet(MainWindow& window)
{
    ConversionViewModel& model = window.model();
    return window.addSheet<std::optional<PreviewItem>>(
        model.previewItem, [](const std::optional<PreviewItem>& item) { return item.has_value(); },
        [&model](QWidget* parent) -> QDialog* {
            // Dereferences the optional, so it must run only while the field is set, as the
            // predicate above tells. The callbacks hold the model by reference, so it must outlive
            // the sheet.
            return new PreviewSheet(*model.previewItem.get(), [&model] { model.previewItem = std::nullopt; }, parent);
        },
        [&model] { model.previewItem = std::nullopt; });
}
