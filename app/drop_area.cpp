/*
 * Shows the area that takes files by drag and drop or through a dialog, and passes their URLs to
 * the callback set by handFilesTo. Two values from 0 to 1 drive its look: emptyMix_ moves sizes
 * between the layouts for a filled and an empty list, and targetedMix_ fades colours while files
 * hover. relayout picks one of four variants by width, or a compact form when height is short, and
 * stores the rectangles paintEvent draws into. contentHeight and relayout share the same
 * arithmetic and must change together. FileChooserDialog adjusts Qt's own panel so that folders
 * can be chosen too.
 */
#include "app/drop_area.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

// Lengths are in logical pixels and times in milliseconds. Where constants come in pairs, the
// Empty one holds at emptyMix_ 1 and the Rows one at 0; values between are interpolated.
constexpr int kSmallIcon = 76;
constexpr int kBigIcon = 128;
constexpr int kSymbol = 64;
constexpr int kRowSpacing = 16;
constexpr int kStackSpacing = 12;
constexpr int kMinHeightEmpty = 200;
constexpr int kMinHeightRows = 120;
constexpr int kPadEmpty = 24;
constexpr int kPadRows = 16;
constexpr qreal kRadius = 12;
constexpr qreal kBorderWidth = 1.5;
constexpr int kTargetMs = 150;
constexpr int kEmptyMs = 200;

qreal lerp(qreal a, qreal b, qreal t)
{
    return a + (b - a) * t;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(lerp(a.redF(), b.redF(), t), lerp(a.greenF(), b.greenF(), t),
                            lerp(a.blueF(), b.blueF(), t), lerp(a.alphaF(), b.alphaF(), t));
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

int textWidth(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    int widest = 0;
    // Lines are measured one by one, so twoLineCaption counts as wide as its longer line and not
    // as the whole sentence.
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest + 2; // rounding slack, so a fitting line never wraps
}

} // namespace

const QString DropArea::oneLineCaption =
    QStringLiteral("スキャンPDFを、縦書き・複雑レイアウトでも検索・コピーできるPDFに変換します。");
const QString DropArea::twoLineCaption =
    QStringLiteral("スキャンPDFを、縦書き・複雑レイアウトでも\n検索・コピーできるPDFに変換します。");
const QString DropArea::restingText = QStringLiteral("PDFをここにドラッグ&ドロップ");
const QString DropArea::targetedText = QStringLiteral("ここにドロップして追加");
const QString DropArea::chooseButtonText = QStringLiteral("ファイルを選択…");

namespace {
const QString chooserAddText = QStringLiteral("追加");
} // namespace

// In order of preference: variantForWidth takes the first that fits, and the last also serves when
// none does. variant_ counts from 1, so lookups subtract 1.
const DropArea::Variant DropArea::kVariants[4] = {
    {false, true},
    {true, true},
    {true, false},
    {false, false},
};

DropArea::DropArea(QWidget* parent)
    : QWidget(parent), mainLine_(new QLabel(restingText, this)), caption_(new QLabel(oneLineCaption, this)),
      button_(new QPushButton(chooseButtonText, this)), emptyAnimation_(new QVariantAnimation(this)),
      targetAnimation_(new QVariantAnimation(this))
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    mainLine_->setFont(Theme::heading());
    mainLine_->setAlignment(Qt::AlignCenter);
    mainLine_->setWordWrap(true);
    caption_->setFont(Theme::caption());
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    button_->setObjectName(QStringLiteral("chooseFiles"));
    connect(button_, &QPushButton::clicked, this, [this] {
        if (onChoose_)
            onChoose_();
    });

    emptyAnimation_->setDuration(kEmptyMs);
    emptyAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(emptyAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        emptyMix_ = v.toReal();
        // The wanted size depends on emptyMix_, so each step asks the parent layout again and
        // places the children anew. The targeted fade below changes colours alone and only
        // repaints.
        updateGeometry();
        relayout();
    });
    targetAnimation_->setDuration(kTargetMs);
    targetAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(targetAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        targetedMix_ = v.toReal();
        update();
    });
    restyle();
}

void DropArea::setEmpty(bool empty)
{
    if (empty == empty_)
        return;
    empty_ = empty;
    emptyAnimation_->stop();
    // Starting from the current mix lets a reversal midway run smoothly: stopped at 0.4 on the way
    // to 1, the next run goes from 0.4 to 0.
    emptyAnimation_->setStartValue(emptyMix_);
    emptyAnimation_->setEndValue(empty ? 1.0 : 0.0);
    if (isVisible()) {
        emptyAnimation_->start();
    } else {
        emptyMix_ = empty ? 1.0 : 0.0;
    }
    updateGeometry();
    // Needed even when the animation runs: empty_ decides the variant at once, whereas emptyMix_
    // follows over time.
    relayout();
}

void DropArea::setRunning(bool running)
{
    running_ = running;
    // Only the button is blocked; the drag and drop handlers do not look at running_, so files can
    // still be dropped during a run.
    button_->setEnabled(!running);
}

void DropArea::setIcon(const QIcon& icon)
{
    icon_ = icon;
    update();
}

void DropArea::handFilesTo(std::function<void(QList<QUrl>)> onFiles)
{
    // This copy has to come before the move into onChoose_ below, which leaves onFiles
    // unspecified. A cancelled dialog still calls the receiver, with an empty list.
    onDrop_ = onFiles;
    onChoose_ = [this, onFiles = std::move(onFiles)] {
        if (onFiles)
            onFiles(chooseFiles(window()));
    };
}

void DropArea::setTargeted(bool targeted)
{
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    mainLine_->setText(targeted ? targetedText : restingText);
    targetAnimation_->stop();
    targetAnimation_->setStartValue(targetedMix_);
    targetAnimation_->setEndValue(targeted ? 1.0 : 0.0);
    if (isVisible())
        targetAnimation_->start();
    else
        targetedMix_ = targeted ? 1.0 : 0.0;
    update();
}

int DropArea::sideFor(const Variant& v, qreal e) const
{
    // A big icon halfway through the change is 76 + (128 - 76) × 0.5 = 102 pixels; a small one
    // stays at 76.
    return v.bigIcon ? qRound(lerp(kSmallIcon, kBigIcon, e)) : kSmallIcon;
}

int DropArea::iconSide() const
{
    return sideFor(kVariants[variant_ - 1], emptyMix_);
}

int DropArea::padding() const
{
    return qRound(lerp(kPadRows, kPadEmpty, emptyMix_));
}

int DropArea::idealWidth(const Variant& v, bool empty) const
{
    // Takes the final size for the given state, not the animated one, so the variant does not flip
    // during the transition. Empty with a big icon, the row is 128 + 16 + middle + 16 + 128, that
    // is 288 plus the middle.
    const int side = v.bigIcon && empty ? kBigIcon : kSmallIcon;
    // Both texts are measured, so the variant stays the same when the main line changes during a
    // drag.
    const int middle = qMax(kSymbol, qMax(textWidth(Theme::heading(), restingText),
                                          textWidth(Theme::heading(), targetedText)));
    const int row = side + kRowSpacing + middle + kRowSpacing + side;
    const int caption = textWidth(Theme::caption(), v.twoLines ? twoLineCaption : oneLineCaption);
    return qMax(row, qMax(caption, button_->sizeHint().width()));
}

int DropArea::variantForWidth(int width) const
{
    const int available = width - 2 * (empty_ ? kPadEmpty : kPadRows);
    for (int i = 0; i < 4; ++i)
        if (idealWidth(kVariants[i], empty_) <= available)
            return i + 1;
    return 4;
}

int DropArea::contentHeight(const Variant& v, int contentWidth, qreal e) const
{
    const int side = sideFor(v, e);
    // The icon's width is taken off on both sides, though it is drawn only at the left, so that
    // the symbol and main line stay centred. With a content width of 468 and a side of 76, 468 -
    // 152 - 32 = 284 remain; qMax keeps the width positive in a very narrow area.
    const int middleWidth = qMax(1, contentWidth - 2 * side - 2 * kRowSpacing);
    QLabel probe; // measures without touching the shown labels
    probe.setWordWrap(true);
    probe.setFont(Theme::heading());
    probe.setText(mainLine_->text());
    const int mainHeight = probe.heightForWidth(middleWidth);
    probe.setFont(Theme::caption());
    probe.setText(v.twoLines ? twoLineCaption : oneLineCaption);
    const int captionHeight = probe.heightForWidth(qMax(1, contentWidth));
    const int row = qMax(side, kSymbol + kStackSpacing + mainHeight);
    return row + kStackSpacing + captionHeight + kStackSpacing + button_->sizeHint().height();
}

int DropArea::heightForWidth(int width) const
{
    const int variant = variantForWidth(width);
    const int pad = padding();
    const int minimum = qRound(lerp(kMinHeightRows, kMinHeightEmpty, emptyMix_));
    // The minimum applies to the content and the padding comes on top: an empty area wants at
    // least 200 + 48 = 248, one with rows 120 + 32 = 152.
    return qMax(minimum, contentHeight(kVariants[variant - 1], width - 2 * pad, emptyMix_)) + 2 * pad;
}

QSize DropArea::sizeHint() const
{
    const int ideal = idealWidth(kVariants[0], empty_) + 2 * padding();
    return {ideal, heightForWidth(width() > 0 ? width() : ideal)};
}

QSize DropArea::minimumSizeHint() const
{
    // 2 × 76 + 2 × 16 + 64 + 2 × 16 = 280 pixels. The height is that of the compact form, which
    // lets a layout squeeze the area below its full height; relayout then switches over.
    const int narrowest = 2 * kSmallIcon + 2 * kRowSpacing + kSymbol + 2 * kPadRows;
    return {narrowest, compactHeight(width() > 0 ? width() : narrowest)};
}

bool DropArea::compactInOneRow(int width) const
{
    return textWidth(Theme::heading(), mainLine_->text()) + kRowSpacing + button_->sizeHint().width()
           <= width - 2 * kPadRows;
}

int DropArea::compactHeight(int width) const
{
    const int line = QFontMetrics(Theme::heading()).height();
    const int button = button_->sizeHint().height();
    const int content = compactInOneRow(width) ? qMax(line, button) : line + kStackSpacing / 2 + button;
    return content + 2 * kPadRows;
}

void DropArea::relayoutCompact()
{
    // Empty rectangles make paintEvent draw neither icon nor symbol, leaving the main line and the
    // button.
    iconRect_ = QRect();
    symbolRect_ = QRect();
    caption_->hide();
    const QSize buttonSize = button_->sizeHint();
    const int line = QFontMetrics(Theme::heading()).height();
    const int lineWidth = textWidth(Theme::heading(), mainLine_->text());
    if (compactInOneRow(width())) {
        const int rowWidth = lineWidth + kRowSpacing + buttonSize.width();
        const int x = (width() - rowWidth) / 2;
        const int middle = height() / 2;
        mainLine_->setGeometry(x, middle - line / 2, lineWidth, line);
        button_->setGeometry(x + lineWidth + kRowSpacing, middle - buttonSize.height() / 2, buttonSize.width(),
                             buttonSize.height());
    } else {
        const int content = line + kStackSpacing / 2 + buttonSize.height();
        const int y = (height() - content) / 2;
        mainLine_->setGeometry(kPadRows, y, qMax(1, width() - 2 * kPadRows), line);
        button_->setGeometry((width() - buttonSize.width()) / 2, y + line + kStackSpacing / 2, buttonSize.width(),
                             buttonSize.height());
    }
    update();
}

void DropArea::relayout()
{
    // The height wanted at this width, asked of the window again when it
    // changes (the area is not measured by width alone in the window).
    const int wanted = heightForWidth(width());
    // updateGeometry can lead to another resize and so back here; comparing with the last hinted
    // height ends that circle.
    if (wanted != hintedHeight_) {
        hintedHeight_ = wanted;
        updateGeometry();
    }
    compact_ = height() < wanted;
    if (compact_)
        return relayoutCompact();
    caption_->show();

    variant_ = variantForWidth(width());
    const Variant& v = kVariants[variant_ - 1];
    caption_->setText(v.twoLines ? twoLineCaption : oneLineCaption);

    const int pad = padding();
    const int contentWidth = qMax(1, width() - 2 * pad);
    const int minimum = qRound(lerp(kMinHeightRows, kMinHeightEmpty, emptyMix_));
    const int content = contentHeight(v, contentWidth, emptyMix_);
    const int frame = qMax(minimum, content);
    // Spare height is split evenly above and below the content. Empty, 300 high and with content
    // of 180, the frame is 200 and the space 300 - 48 = 252, so y = 24 + (252 - 180) / 2 = 60.
    int y = pad + (qMax(frame, height() - 2 * pad) - content) / 2;

    const int side = sideFor(v, emptyMix_);
    const int middleX = pad + side + kRowSpacing;
    const int middleWidth = qMax(1, contentWidth - 2 * side - 2 * kRowSpacing);
    const int mainHeight = mainLine_->heightForWidth(middleWidth);
    const int row = qMax(side, kSymbol + kStackSpacing + mainHeight);
    const int stackTop = y + (row - (kSymbol + kStackSpacing + mainHeight)) / 2;
    mainLine_->setGeometry(middleX, stackTop + kSymbol + kStackSpacing, middleWidth, mainHeight);
    iconRect_ = QRect(pad, y + (row - side) / 2, side, side);
    symbolRect_ = QRect(middleX + (middleWidth - kSymbol) / 2, stackTop, kSymbol, kSymbol);
    y += row + kStackSpacing;

    const int captionHeight = caption_->heightForWidth(contentWidth);
    caption_->setGeometry(pad, y, contentWidth, captionHeight);
    y += captionHeight + kStackSpacing;

    const QSize buttonSize = button_->sizeHint();
    button_->setGeometry((width() - buttonSize.width()) / 2, y, buttonSize.width(), buttonSize.height());
    update();
}

void DropArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void DropArea::restyle()
{
    QPalette p = caption_->palette();
    // The caption's colour is set explicitly and so does not follow a palette change by itself;
    // changeEvent calls this again. The area's palette is the source, since the caption's own
    // already holds the replaced colour.
    p.setColor(QPalette::WindowText, Theme::secondaryText(palette()));
    caption_->setPalette(p);
    update();
}

void DropArea::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::FontChange)
        relayout();
}

void DropArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const qreal t = targetedMix_;
    const QColor accent = Theme::accent(pal);

    // Inset by half the pen, 0.75, so the outer half of the stroke is not cut off at the widget's
    // edge.
    const QRectF frame = QRectF(rect()).adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2,
                                                 -kBorderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    p.fillPath(shape, mix(Theme::systemGrey(0.06, pal), withAlpha(accent, 0.12), t));

    QPen border(mix(Theme::systemGrey(0.35, pal), accent, t), kBorderWidth, Qt::CustomDashLine, Qt::FlatCap,
                Qt::MiterJoin);
    border.setDashPattern({7 / kBorderWidth, 5 / kBorderWidth}); // in pen widths: 7 drawn, 5 blank
    border.setMiterLimit(10);
    border.setDashOffset(0);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The icon at the left and the symbol above the main line.
    if (!icon_.isNull() && !iconRect_.isEmpty())
        p.drawPixmap(iconRect_, icon_.pixmap(iconRect_.size(), devicePixelRatioF()));
    const QColor symbolColour = mix(Theme::secondaryText(pal), accent, t);
    const QString symbol = targeted_ ? QStringLiteral("arrow.down.doc.fill") : QStringLiteral("doc.viewfinder");
    if (!symbolRect_.isEmpty())
        p.drawPixmap(symbolRect_, Icons::tinted(symbol, kSymbol, symbolColour, devicePixelRatioF()));
}

void DropArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of URLs is checked, not whether they are PDFs; the receiver gets whatever
    // was dropped.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void DropArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropArea::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is taken back here, for a refused
    // drop as well.
    setTargeted(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    if (onDrop_)
        onDrop_(urls);
}

FileChooserDialog::FileChooserDialog(QWidget* parent) : QFileDialog(parent)
{
    // Qt's own panel: it can take folders and files in one selection.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(QStringLiteral("PDF (*.pdf *.PDF *.Pdf)"));
    setLabelText(QFileDialog::Accept, chooserAddText);
    // These child widgets exist only in Qt's own panel, so the option above must be set before the
    // searches.
    for (auto* view : findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt relabels the button after each of these; ours comes after it.
    auto relabel = [this] { QMetaObject::invokeMethod(this, [this] { keepAddLabel(); }, Qt::QueuedConnection); };
    for (auto* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, relabel);
    for (auto* view : findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, relabel);
    connect(this, &QFileDialog::currentChanged, this, relabel);
    connect(this, &QFileDialog::directoryEntered, this, relabel);
}

QPushButton* FileChooserDialog::addButton() const
{
    const auto* box = findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

void FileChooserDialog::keepAddLabel()
{
    if (QPushButton* button = addButton(); button && button->text() != chooserAddText)
        button->setText(chooserAddText);
}

void FileChooserDialog::accept()
{
    // QFileDialog::accept would enter a chosen folder instead of returning it, so when all paths
    // exist this closes through QDialog::accept. A folder thus ends up in the list as itself.
    const QStringList paths = selectedFiles();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            return QFileDialog::accept(); // let the panel say what is wrong
        urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // With nothing selected the dialog stays open.
    if (urls.isEmpty())
        return;
    chosen_ = urls;
    QDialog::accept();
}

QList<QUrl> chooseFiles(QWidget* parent)
{
    FileChooserDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenUrls();
}
