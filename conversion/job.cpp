/*
 * Turns paper modes and destinations into display labels and raw strings, sorts input files by
 * extension, and decides which jobs a run may take. The file tests share one scanner that returns
 * a view into the path, so only pathExtension copies the text. The two job predicates read the
 * state variant together with the watcher record and change nothing.
 */
#include "conversion/job.h"

QString label(PaperMode mode)
{
    switch (mode) {
    case PaperMode::book: return QStringLiteral("本");
    case PaperMode::receipt: return QStringLiteral("レシート");
    case PaperMode::card: return QStringLiteral("名刺");
    case PaperMode::doc: return QStringLiteral("書類");
    }
    // Reached only by a value outside the four enumerators, since each case returns.
    return QStringLiteral("書類");
}

QString rawValue(Destination destination)
{
    return destination == Destination::archive ? QStringLiteral("archive") : QStringLiteral("save");
}

QString label(Destination destination)
{
    return destination == Destination::archive ? QStringLiteral("Obsidian書庫に入れる")
                                               : QStringLiteral("このパソコンに保存");
}

std::optional<Destination> destinationFromRaw(const QString& raw)
{
    // Searching through rawValue keeps both directions in step; the match is case-sensitive, so
    // "Save" gives none.
    for (const Destination d : allDestinations)
        if (rawValue(d) == raw)
            return d;
    return std::nullopt;
}

namespace {

// The extension of the path's last component, without copying.
QStringView extensionView(QStringView path)
{
    // From the end: the last dot of the last component, unless it starts it.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        // A slash met before any dot ends the search: "a.b/c" has no extension.
        if (path.at(i) == u'/')
            return {};
        // "a.tar.gz" gives "gz"; ".pdf" and "dir/.pdf" give nothing, because the dot starts the
        // name. The view points into the caller's text and must not outlive it.
        if (path.at(i) == u'.')
            return i == 0 || path.at(i - 1) == u'/' ? QStringView() : path.mid(i + 1);
    }
    return {};
}

} // namespace

QString pathExtension(const QString& path)
{
    return extensionView(path).toString();
}

namespace {
constexpr QLatin1StringView kPhotoExtensions[] = {
    QLatin1StringView("jpg"),  QLatin1StringView("jpeg"), QLatin1StringView("png"),  QLatin1StringView("heic"),
    QLatin1StringView("heif"), QLatin1StringView("tif"),  QLatin1StringView("tiff"),
};
} // namespace

const QSet<QString>& photoExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QLatin1StringView e : kPhotoExtensions)
            s.insert(QString(e));
        return s;
    }();
    return set;
}

bool isPhotoFile(const QString& path)
{
    // Asked for every job on every change of a long list: no copies.
    const QStringView extension = extensionView(path);
    // Comparing sizes first rejects most names without looking at their letters.
    for (const QLatin1StringView known : kPhotoExtensions)
        if (extension.size() == known.size() && extension.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isPDFFile(const QString& path)
{
    return extensionView(path).compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

bool Job::isPhoto() const
{
    return isPhotoFile(input);
}

bool isRunnable(const Job& job, Destination destination, bool redactionMode, bool archiveSupported,
                SaveMode saveMode)
{
    const bool failed = std::holds_alternative<JobStates::failed>(job.state);
    // Skipped, done, running and confirming jobs stop here, so below this point a job that has not
    // failed is pending.
    if (!failed && !std::holds_alternative<JobStates::pending>(job.state))
        return false;
    if (!job.見張り)
        return true;
    switch (job.見張り->種類) {
    case 見張りの種類::書庫:
        // Requiring failed keeps a pending watched job out of the manual run.
        return failed && destination == Destination::archive && archiveSupported && !redactionMode;
    case 見張りの種類::変換:
        return failed && destination == Destination::save && !redactionMode && saveMode == SaveMode::newFile;
    }
    return false;
}

bool hasFinishedManualJob(const QList<Job>& jobs)
{
    for (const Job& job : jobs)
        if (std::holds_alternative<JobStates::done>(job.state) && !job.見張り)
            return true;
    return false;
}
