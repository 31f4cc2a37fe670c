#include "widgets/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

// The monospaced face: the CJK one that the project installs (fonts-noto-cjk),
// whose Latin letters are half and kana and kanji whole cells, so that paths
// and addresses line up whichever script they use; the system's fixed font
// only where that face is missing.
const QString kMonospacedFace = QStringLiteral("Noto Sans Mono CJK JP");

QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont f = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    if (mono) {
        const QStringList fallback = f.families().isEmpty() ? QStringList{f.family()} : f.families();
        f.setFamilies(QStringList{kMonospacedFace} + fallback);
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QColor grey(qreal white)
{
    return QColor::fromRgbF(white, white, white, 1.0);
}

QColor rgb(quint32 value)
{
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// One filter on the application object (which sees every event of the
// application, so there is only one) calls the followers of palette changes:
// when the application is told of a new application palette (also for
// top-level widgets, which the event is not sent to), and once more when the
// followed widget is next told (PaletteChange) that its own palette changed.
// Qt hands the new palette to the windows later, through their event queue,
// so a follower that reads its widget's palette sees the new colours only at
// that second call.
class AppearanceHub : public QObject {
public:
    static AppearanceHub& instance()
    {
        static AppearanceHub* hub = [] {
            auto* h = new AppearanceHub(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(h);
            return h;
        }();
        return *hub;
    }

    void add(QWidget* widget, std::function<void()> restyle)
    {
        followers_.push_back({QPointer<QWidget>(widget), std::move(restyle)});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange) {
            std::erase_if(followers_, [](const Follower& f) { return f.widget.isNull(); });
            const auto snapshot = followers_;
            for (const Follower& f : snapshot)
                if (!f.widget.isNull() && f.restyle)
                    f.restyle();
            // Marked after the calls: a follower that sets its widget's
            // palette is told of that change at once, before Qt's own.
            for (Follower& f : followers_)
                f.waiting = true;
        } else if (event->type() == QEvent::PaletteChange && watched->isWidgetType()) {
            std::vector<std::function<void()>> calls;
            for (Follower& f : followers_)
                if (f.waiting && f.widget == watched) {
                    f.waiting = false;
                    calls.push_back(f.restyle);
                }
            for (const auto& restyle : calls)
                if (restyle)
                    restyle();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    struct Follower {
        QPointer<QWidget> widget;
        std::function<void()> restyle;
        bool waiting = false; // the application palette changed; the widget's not yet
    };
    std::vector<Follower> followers_;
};

} // namespace

namespace Theme {

// Function-local statics: made once, thread-safe, on first use.
const QFont& body() { static const QFont f = systemFont(18); return f; }
const QFont& heading() { static const QFont f = systemFont(19, QFont::DemiBold); return f; }
const QFont& icon() { static const QFont f = systemFont(21); return f; }
const QFont& row() { static const QFont f = systemFont(17); return f; }
const QFont& sectionTitle() { static const QFont f = systemFont(17); return f; }
const QFont& caption() { static const QFont f = systemFont(16); return f; }
const QFont& captionMono() { static const QFont f = systemFont(16, QFont::Normal, true); return f; }
const QFont& badge() { static const QFont f = systemFont(14, QFont::Bold); return f; }
const QFont& figure() { static const QFont f = systemFont(36, QFont::Light); return f; }
const QFont& dropIcon() { static const QFont f = systemFont(64, QFont::Light); return f; }

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF()
        < palette.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

QColor secondaryText(const QPalette& palette)
{
    return isDark(palette) ? grey(0.75) : grey(0.305);
}

QColor caution(const QPalette& palette)
{
    return isDark(palette) ? rgb(0xFFAD5C) : rgb(0x7A3D00);
}

QColor failure(const QPalette& palette)
{
    return isDark(palette) ? rgb(0xFFA8A8) : rgb(0xA10000);
}

QColor success(const QPalette& palette)
{
    return isDark(palette) ? rgb(0x00DE37) : rgb(0x005B17);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor systemGrey(qreal opacity, const QPalette& palette)
{
    // The platform's neutral grey (142, 142, 147 light; 152, 152, 157 dark).
    QColor c = isDark(palette) ? QColor(152, 152, 157) : QColor(142, 142, 147);
    c.setAlphaF(opacity);
    return c;
}

QColor disabledProminentFill(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor grey = systemGrey(0.25, palette);
    const qreal a = grey.alphaF();
    return QColor::fromRgbF(window.redF() * (1 - a) + grey.redF() * a, window.greenF() * (1 - a) + grey.greenF() * a,
                            window.blueF() * (1 - a) + grey.blueF() * a);
}

QColor disabledProminentText(const QPalette& palette)
{
    // Two fifths of the way from the fill towards the text colour.
    const QColor fill = disabledProminentFill(palette);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    constexpr qreal k = 0.4;
    return QColor::fromRgbF(fill.redF() + (text.redF() - fill.redF()) * k, fill.greenF() + (text.greenF() - fill.greenF()) * k,
                            fill.blueF() + (text.blueF() - fill.blueF()) * k);
}

void followAppearance(QWidget* widget, std::function<void()> restyle)
{
    if (widget && QCoreApplication::instance())
        AppearanceHub::instance().add(widget, std::move(restyle));
}

} // namespace Theme

const ThemeFonts& themeFonts()
{
    static const ThemeFonts fonts{
        Theme::caption(), Theme::row(), Theme::body(), Theme::heading(), Theme::icon(), Theme::figure(),
        Theme::captionMono(),
    };
    return fonts;
}
