/*
 * Turns symbol names into icons and tinted pixmaps. symbol() looks the name up in the table, tries
 * the icon theme and falls back to bundled(), which reads the SVG from the resources. tinted()
 * puts a cache in front of drawTinted(), which renders that icon and recolours it pixel by pixel.
 * An unknown name gives a null icon, and from there a null pixmap, rather than an error. QPixmap
 * and the unlocked cache tie tinted() to the GUI thread.
 */
#include "widgets/icons.h"

#include <QHash>

#include <QImage>
#include <QPainter>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one. The initialiser
// of the static runs on the first call alone, so callers may call this as often as they like.
static void initBundledIcons()
{
    // The resources live in a static library: register them once explicitly.
    static const bool done = [] {
        Q_INIT_RESOURCE(orisca);
        return true;
    }();
    (void)done;
}

namespace Icons {

const QList<Entry>& table()
{
    // find() takes the first entry whose symbol matches, so a second entry with the same symbol
    // would never be reached. Theme names may repeat: "arrow.right" and "chevron.right" both use
    // "go-next" and differ only in their bundled drawings.
    static const QList<Entry> entries{
        {"arrow.down.doc.fill", "document-open", "arrow_down_doc_fill"},
        {"doc.viewfinder", "scanner", "doc_viewfinder"},
        {"exclamationmark.triangle.fill", "dialog-warning", "exclamationmark_triangle_fill"},
        {"exclamationmark.triangle", "dialog-warning", "exclamationmark_triangle"},
        {"eye", "view-reveal", "eye"},
        {"eye.slash", "view-conceal", "eye_slash"},
        {"arrow.right", "go-next", "arrow_right"},
        {"chevron.left", "go-previous", "chevron_left"},
        {"chevron.right", "go-next", "chevron_right"},
        {"arrow.uturn.backward", "edit-undo", "arrow_uturn_backward"},
        {"arrow.uturn.forward", "edit-redo", "arrow_uturn_forward"},
        {"arrow.triangle.2.circlepath", "view-refresh", "arrow_triangle_2_circlepath"},
        {"arrow.triangle.branch", "", "arrow_triangle_branch"},
        {"book", "accessories-dictionary", "book"},
        {"book.closed", "accessories-dictionary", "book_closed"},
        {"book.closed.fill", "", "book_closed_fill"},
        {"books.vertical", "", "books_vertical"},
        {"calendar", "x-office-calendar", "calendar"},
        {"calendar.badge.plus", "appointment-new", "calendar_badge_plus"},
        {"chart.line.uptrend.xyaxis", "", "chart_line_uptrend_xyaxis"},
        {"checkmark.circle.fill", "emblem-ok", "checkmark_circle_fill"},
        {"doc", "text-x-generic", "doc"},
        {"doc.text.fill", "x-office-document", "doc_text_fill"},
        {"doc.text.magnifyingglass", "edit-find", "doc_text_magnifyingglass"},
        {"envelope", "mail-send", "envelope"},
        {"folder", "folder", "folder"},
        {"globe", "web-browser", "globe"},
        {"hand.tap", "", "hand_tap"},
        {"info.circle.fill", "dialog-information", "info_circle_fill"},
        {"minus.circle", "list-remove", "minus_circle"},
        {"plus.circle", "list-add", "plus_circle"},
        {"minus.magnifyingglass", "zoom-out", "minus_magnifyingglass"},
        {"plus.magnifyingglass", "zoom-in", "plus_magnifyingglass"},
        {"pencil.line", "document-edit", "pencil_line"},
        {"square.and.arrow.down", "document-save", "square_and_arrow_down"},
        {"square.and.arrow.up", "document-send", "square_and_arrow_up"},
        {"square.dashed.inset.filled", "", "square_dashed_inset_filled"},
        {"trash", "edit-delete", "trash"},
        {"tray.and.arrow.down.fill", "", "tray_and_arrow_down_fill"},
        {"xmark.circle.fill", "dialog-error", "xmark_circle_fill"},
    };
    return entries;
}

namespace {

// Matches the exact name, case included, and gives null when there is none. The pointer stays
// valid because the table is a constant static list.
const Entry* find(const QString& name)
{
    for (const Entry& e : table())
        if (name == QLatin1String(e.symbol))
            return &e;
    return nullptr;
}

} // namespace

QIcon bundled(const QString& name)
{
    initBundledIcons();
    const Entry* e = find(name);
    if (!e)
        return {};
    // "eye.slash" becomes ":/icons/eye_slash.svg": the file name comes from the table, not from
    // the symbol itself.
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(e->bundled)));
}

QIcon symbol(const QString& name)
{
    const Entry* e = find(name);
    if (!e)
        return {};
    if (*e->freedesktop) {
        const QString themed = QLatin1String(e->freedesktop) + QLatin1String("-symbolic");
        // "trash" is looked up as "edit-delete-symbolic". Asking first lets a theme without that
        // icon fall through to the bundled drawing.
        if (QIcon::hasThemeIcon(themed))
            return QIcon::fromTheme(themed);
    }
    return bundled(name);
}

namespace {

// Drawing a symbol from its SVG costs far more than a row's update: every
// tinted symbol is kept, by name, size, colour and pixel ratio. The views use
// a few dozen of them.
QHash<QString, QPixmap>& tintedCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

QPixmap drawTinted(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio);

} // namespace

QPixmap tinted(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio)
{
    // Everything that changes the drawing has to be part of the key, or one call would get
    // another's pixmap. "eye" at 18 pixels in opaque red at ratio 2 gives "eye|18|ffff0000|2".
    const QString key = name + u'|' + QString::number(pixels) + u'|' + QString::number(colour.rgba(), 16) + u'|'
                        + QString::number(devicePixelRatio);
    QHash<QString, QPixmap>& cache = tintedCache();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The theme may change while we run; a bounded cache stays correct
    // enough and small.
    if (cache.size() > 512)
        cache.clear();
    const QPixmap drawn = drawTinted(name, pixels, colour, devicePixelRatio);
    // Null pixmaps are kept as well, so an unknown name is not drawn again on each call.
    cache.insert(key, drawn);
    return drawn;
}

namespace {

QPixmap drawTinted(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio)
{
    const QIcon icon = symbol(name);
    if (icon.isNull() || pixels <= 0)
        return {};
    const int device = qMax(1, qRound(pixels * devicePixelRatio));
    // The pixel ratio is already multiplied into the size (18 pixels at 1.5 make 27), so the icon
    // is asked for at ratio 1.0.
    QImage image = icon.pixmap(QSize(device, device), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon made from fixed pixmaps may come back smaller than asked, as QIcon does not enlarge
    // them. The aspect ratio is kept, so the result need not be square.
    if (image.size() != QSize(device, device))
        image = image.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    const QRgb tint = colour.rgb();
    const qreal tintAlpha = colour.alphaF();
    // Theme symbols are drawn in a dark grey rather than black: the darkest
    // drawn pixel counts as full colour.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 128)
                darkest = qMin(darkest, qGray(line[x]));
    }
    // At least 1, so that a wholly white symbol does not divide by zero.
    const qreal range = qMax(1, 255 - darkest);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            // Unpremultiplied ARGB32: the darkness of the pixel decides how
            // much of the colour it shows.
            const qreal darkness = qBound(0.0, (255 - qGray(p)) / range, 1.0);
            const int alpha = qRound(a * darkness * tintAlpha);
            line[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), alpha);
        }
    }
    QPixmap pm = QPixmap::fromImage(image);
    // Set last, so that a 36-pixel image at ratio 2 takes up 18 pixels in a layout.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace

QIcon applicationIcon()
{
    // This icon is not looked up through bundled(), so the resources have to be registered here
    // too.
    initBundledIcons();
    return QIcon(QStringLiteral(":/icons/orisca.svg"));
}

} // namespace Icons
