// Adding files to the job list, the background probes of new jobs, and the
// two row actions that reshape photo jobs.

#include "conversion/conversion_view_model.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Verdicts that answer within this time of each other are stored together:
// the list shows them a moment later, and a big add costs a few dozen copies
// of the list instead of one per file.
constexpr int probeVerdictDelayMs = 50;

// The absolute path with "." and ".." resolved; links are not followed.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath());
}

// Runs a title proposal while holding its own copy of the proposing
// function, so that whatever the function captured outlives the proposal
// even when the model (which holds the original) is gone meanwhile.
QCoro::Task<QString> proposeHoldingFunction(
    std::function<QCoro::Task<QString>(QString, QStringList)> propose, QString photo, QStringList also)
{
    auto proposal = propose(std::move(photo), std::move(also));
    co_return co_await std::move(proposal);
}

bool acceptable(const QString& path, bool photos)
{
    return isPDFFile(path) || (photos && isPhotoFile(path));
}

} // namespace

namespace {

// `lead`, then at most five file names, one a line.
QString listedNames(const QString& lead, const QStringList& paths)
{
    constexpr int shown = 5;
    QStringList names;
    for (int i = 0; i < paths.size() && i < shown; ++i)
        names << QFileInfo(paths[i]).fileName();
    QString text = lead + QStringLiteral("\n・") + names.join(QStringLiteral("\n・"));
    if (paths.size() > shown)
        text += QStringLiteral("\nほか") + QString::number(paths.size() - shown) + QStringLiteral("件");
    return text;
}

} // namespace

QString ViewModelTexts::notRegularFiles(const QStringList& paths)
{
    return listedNames(
        QStringLiteral("次のものはふつうのファイルではない（パイプや装置などの特殊なファイル）ため、追加しませんでした。"), paths);
}

QString ViewModelTexts::missingFiles(const QStringList& paths)
{
    return listedNames(QStringLiteral("次のファイルが見つかりませんでした。動かしたか、消された可能性があります。"), paths);
}

QString ViewModelTexts::notPDFFiles(const QStringList& paths)
{
    return listedNames(QStringLiteral("次のファイルはPDFではないため、追加しませんでした。"), paths);
}

QStringList ConversionViewModel::acceptableFiles(const QString& path, bool photos, QStringList* refused)
{
    // Only regular files are taken (a link counts as the file it names): a
    // FIFO, a socket or a device with a PDF's name is refused, never opened.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode))
        return acceptable(path, photos) ? QStringList{path} : QStringList{};
    if (!S_ISDIR(st.st_mode)) {
        if (refused && acceptable(path, photos))
            *refused << path;
        return {};
    }

    // Direct entries only, hidden ones skipped.
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return {};
    const QString folder = path.endsWith(u'/') ? path : path + u'/';
    QStringList kept;
    QStringList special;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!acceptable(name, photos))
            continue;
        // The directory entry's type answers for most entries without a
        // stat each (a folder of thousands of scans); links and file
        // systems that leave the type unknown are asked.
        if (entry->d_type == DT_REG) {
            kept << folder + name;
            continue;
        }
        struct stat child {};
        if (::fstatat(::dirfd(dir), entry->d_name, &child, 0) != 0)
            continue;
        if (S_ISREG(child.st_mode))
            kept << folder + name;
        else if (!S_ISDIR(child.st_mode))
            special << folder + name;
    }
    ::closedir(dir);
    std::sort(kept.begin(), kept.end());
    std::sort(special.begin(), special.end());
    if (refused)
        *refused << special;
    return kept;
}

namespace {

// One dropped path and the files taken from it.
struct ListedPath {
    QString path;
    QStringList files;
};

// The jobs of one add before they meet the list: its PDF jobs and its photos
// in the order given, each with the standardized path that de-duplicates it,
// repeats within the add already dropped.
struct MadeAdd {
    QList<Job> jobs;
    QStringList jobKeys;
    QStringList photos;
    QStringList photoKeys;
};

// Makes the jobs of an add. Touches nothing of the model: a large add runs
// it on the file work pool.
MadeAdd makeAdd(const QList<ListedPath>& listed)
{
    MadeAdd made;
    // Reserved once for the whole add: growing by each path's share would
    // copy the list again for every one of thousands of single files.
    qsizetype total = 0;
    for (const ListedPath& entry : listed)
        total += entry.files.size();
    made.jobs.reserve(total);
    made.jobKeys.reserve(total);
    QSet<QString> seen;
    seen.reserve(total);
    for (const ListedPath& entry : listed) {
        const QString& path = entry.path;
        // A folder's entries are its standardized path and their names.
        const QString base = standardized(path);
        const QString baseSlash = base.endsWith(u'/') ? base : base + u'/';
        const qsizetype folderLength = path.endsWith(u'/') ? path.size() : path.size() + 1;
        for (const QString& file : entry.files) {
            QString key = file == path ? base : baseSlash + file.mid(folderLength);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (isPhotoFile(file)) {
                made.photos << file;
                made.photoKeys << std::move(key);
            } else {
                Job job;
                job.input = file;
                made.jobs << std::move(job);
                made.jobKeys << std::move(key);
            }
        }
    }
    return made;
}

} // namespace

struct ConversionViewModel::AddUnderWay {
    std::optional<MadeAdd> made; // empty while the pool makes it
    QStringList notRegular;
    QStringList missing; // named files that do not exist
    QStringList notPDF;  // named regular files that are neither PDFs nor photos
    int refusedPhotos = 0;
    std::function<void(qsizetype)> whenAdded;
};

void ConversionViewModel::addFiles(const QList<QUrl>& urls, std::function<void(qsizetype added)> whenAdded)
{
    const bool photosAllowed = destination.get() == Destination::archive && archiveSupported;

    auto add = std::make_shared<AddUnderWay>();
    add->whenAdded = std::move(whenAdded);
    QList<ListedPath> listed;
    qsizetype fileCount = 0;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (!photosAllowed && isPhotoFile(path))
            ++add->refusedPhotos;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            add->missing << path;
        else if (S_ISREG(st.st_mode) && !isPDFFile(path) && !isPhotoFile(path))
            add->notPDF << path;
        QStringList files = acceptableFiles(path, photosAllowed, &add->notRegular);
        fileCount += files.size();
        if (!files.isEmpty())
            listed.append(ListedPath{std::move(path), std::move(files)});
    }

    if (fileCount < addOnPoolFrom) {
        add->made = makeAdd(listed);
        if (addsUnderWay_.empty()) {
            landAdd(*add);
            return;
        }
        addsUnderWay_.push_back(std::move(add)); // lands after the earlier ones
        return;
    }

    // Making thousands of jobs (their ids, their keys) would hold the event
    // loop: the pool makes them, and the add lands when they are made and
    // every earlier add has landed.
    addsUnderWay_.push_back(add);
    QtConcurrent::run(fileWorkPool(), [listed = std::move(listed)] { return makeAdd(listed); })
        .then(this,
              [this, add](QFuture<MadeAdd> made) {
                  // Taken, not copied: a shared list would be copied whole
                  // by the first change to one of its jobs.
                  add->made = made.takeResult();
                  landReadyAdds();
              })
        .onCanceled(this, [this, add] {
            // The pool was shut down: the add lands empty, later ones are not held.
            add->made = MadeAdd{};
            landReadyAdds();
        });
}

void ConversionViewModel::landReadyAdds()
{
    while (!addsUnderWay_.empty() && addsUnderWay_.front()->made) {
        const std::shared_ptr<AddUnderWay> add = addsUnderWay_.front();
        addsUnderWay_.pop_front();
        landAdd(*add);
    }
}

void ConversionViewModel::landAdd(AddUnderWay& add)
{
    MadeAdd& made = *add.made;

    // De-duplicated against the list as it is now: earlier adds, watched
    // jobs and removals since the add was asked for all count.
    QList<Job> newJobs;
    QStringList photos;
    if (jobs->isEmpty()) {
        newJobs = std::move(made.jobs);
        photos = std::move(made.photos);
    } else {
        QSet<QString> known;
        for (const Job& job : jobs.get()) {
            known.insert(standardized(job.input));
            for (const QString& photo : job.extraPhotos)
                known.insert(standardized(photo));
        }
        newJobs.reserve(made.jobs.size());
        for (qsizetype i = 0; i < made.jobs.size(); ++i)
            if (!known.contains(made.jobKeys.at(i)))
                newJobs << std::move(made.jobs[i]);
        for (qsizetype i = 0; i < made.photos.size(); ++i)
            if (!known.contains(made.photoKeys.at(i)))
                photos << made.photos.at(i);
    }
    if (!photos.isEmpty()) {
        Job job;
        job.input = photos.takeFirst();
        job.extraPhotos = photos;
        newJobs << std::move(job);
    }

    if (!newJobs.isEmpty()) {
        ++入った回の数え;
        for (Job& job : newJobs)
            job.入った回 = 入った回の数え;
        人が足した合図 = 人が足した合図.get() + 1;
    }

    QList<QUuid> ids;
    ids.reserve(newJobs.size());
    for (const Job& job : newJobs)
        ids << job.id;
    if (jobs->isEmpty()) {
        jobs = std::move(newJobs);
    } else {
        QList<Job> all;
        all.reserve(jobs->size() + newJobs.size());
        all.append(jobs.get());
        all.append(std::move(newJobs));
        jobs = std::move(all);
    }

    // When nothing was listed, the alert says why.
    if (ids.isEmpty() && !add.missing.isEmpty())
        alertMessage = ViewModelTexts::missingFiles(add.missing);
    else if (ids.isEmpty() && !add.notPDF.isEmpty())
        alertMessage = ViewModelTexts::notPDFFiles(add.notPDF);
    if (!add.notRegular.isEmpty())
        alertMessage = ViewModelTexts::notRegularFiles(add.notRegular);
    if (add.refusedPhotos > 0 && ids.isEmpty()) {
        if (!archiveSupported)
            alertMessage = ViewModelTexts::photosNeedArchiveTools;
        else if (services_.canArchive())
            alertMessage = ViewModelTexts::photosNeedArchiveDestination;
        else
            alertMessage = ViewModelTexts::photosNeedVault;
    }

    probeAddedJobs(ids);
    if (add.whenAdded)
        add.whenAdded(ids.size());
}

void ConversionViewModel::probeAddedJobs(const QList<QUuid>& ids)
{
    // Positions of the listed ids (first match), taken once: a title
    // proposal below stores `jobs`, but only ever changes fields in place.
    QHash<QUuid, int> positions;
    for (int i = jobs->size() - 1; i >= 0; --i)
        positions.insert(jobs->at(i).id, i);
    for (const QUuid& id : ids) {
        const int i = positions.value(id, -1);
        if (i < 0)
            continue;
        const Job& job = jobs->at(i);
        if (job.isPhoto())
            proposePhotoTitle(id);
        else
            waitingProbes_.push_back({id, job.input});
    }
    startWaitingProbes();
}

void ConversionViewModel::startWaitingProbes()
{
    // A probe that answers at once resumes its task right here and asks for
    // the next one: the loop below goes on instead of recursing.
    if (startingProbes_)
        return;
    startingProbes_ = true;
    const int limit = services_.probesAtOnce > 0 ? services_.probesAtOnce : std::max(2, QThread::idealThreadCount());
    while (probesRunning_ < limit && !waitingProbes_.empty()) {
        const WaitingProbe next = waitingProbes_.front();
        waitingProbes_.pop_front();
        if (indexOfJob(next.id) < 0)
            continue; // removed while it waited
        ++probesRunning_;
        // The probe runs on the thread pool; the task only waits for its
        // verdict on the main thread.
        awaitProbe(QPointer<ConversionViewModel>(this), next.id, services_.probeTextLayer(next.input));
    }
    startingProbes_ = false;
}

QCoro::Task<> ConversionViewModel::awaitProbe(QPointer<ConversionViewModel> model, QUuid id,
                                              QFuture<TextLayerProbe::Verdict> probe)
{
    // Waits without taking the result: a probe that was cancelled (the pool
    // shut down) gives no verdict, which is dropped. (A named future, no try
    // block: g++ 12 destroys temporaries of such a co_await twice.)
    QFuture<void> finished(probe);
    co_await finished;
    if (!model)
        co_return;
    --model->probesRunning_;
    if (!probe.isCanceled() && probe.resultCount() > 0)
        model->takeProbeVerdict(id, probe.result());
    model->startWaitingProbes();
}

void ConversionViewModel::takeProbeVerdict(const QUuid& id, const TextLayerProbe::Verdict& verdict)
{
    probeVerdicts_.insert(id, verdict);
    if (probeVerdictsScheduled_)
        return;
    probeVerdictsScheduled_ = true;
    QTimer::singleShot(probeVerdictDelayMs, this, &ConversionViewModel::storeProbeVerdicts);
}

void ConversionViewModel::storeProbeVerdicts()
{
    probeVerdictsScheduled_ = false;
    const QHash<QUuid, TextLayerProbe::Verdict> verdicts = std::exchange(probeVerdicts_, {});
    // Each verdict goes to the job that has its id now; jobs removed
    // meanwhile drop theirs.
    QList<Job> list = jobs.get();
    QSet<QUuid> written;
    bool changed = false;
    for (Job& job : list) {
        const auto found = verdicts.constFind(job.id);
        if (found == verdicts.constEnd() || written.contains(job.id))
            continue;
        written.insert(job.id);
        job.probedDigital = found->isDigital();
        addedVerdicts_.insert(job.id, *found);
        changed = true;
    }
    if (changed)
        jobs = std::move(list);
}

std::optional<TextLayerProbe::Verdict> ConversionViewModel::verdictFromAdding(const QUuid& id) const
{
    const auto found = addedVerdicts_.constFind(id);
    if (found == addedVerdicts_.constEnd())
        return std::nullopt;
    return *found;
}

void ConversionViewModel::proposePhotoTitle(const QUuid& id)
{
    const int i = indexOfJob(id);
    if (i < 0)
        return;
    jobs.modify([&](QList<Job>& list) { list[i].titleProposalRunning = true; });
    const int j = indexOfJob(id);
    if (j < 0)
        return;
    const Job& job = jobs->at(j);
    const QString fallback = QFileInfo(job.input).completeBaseName();
    awaitPhotoTitle(QPointer<ConversionViewModel>(this), id,
                    proposeHoldingFunction(services_.proposePhotoName, job.input, job.extraPhotos), fallback);
}

QCoro::Task<> ConversionViewModel::awaitPhotoTitle(QPointer<ConversionViewModel> model, QUuid id,
                                                   QCoro::Task<QString> proposal, QString fallback)
{
    // The proposal never fails; an empty answer counts as no proposal.
    QString title = co_await std::move(proposal);
    if (title.isEmpty())
        title = fallback;
    if (!model)
        co_return;
    int i = model->indexOfJob(id);
    if (i < 0)
        co_return;
    model->jobs.modify([&](QList<Job>& list) { list[i].titleProposalRunning = false; });
    i = model->indexOfJob(id);
    if (!model || i < 0 || model->jobs->at(i).confirmedTitle)
        co_return;
    model->jobs.modify([&](QList<Job>& list) { list[i].confirmedTitle = title; });
}

void ConversionViewModel::splitPhotoJob(const QUuid& id)
{
    if (isRunning.get())
        return;
    const int i = indexOfJob(id);
    if (i < 0)
        return;
    const Job old = jobs->at(i);
    if (old.extraPhotos.isEmpty() || !std::holds_alternative<JobStates::pending>(old.state))
        return;

    QList<Job> parts;
    QList<QUuid> ids;
    for (const QString& photo : QStringList{old.input} + old.extraPhotos) {
        Job job;
        job.input = photo;
        job.入った回 = old.入った回;
        ids << job.id;
        parts << std::move(job);
    }
    QList<Job> list = jobs.get();
    list.removeAt(i);
    for (int k = 0; k < parts.size(); ++k)
        list.insert(i + k, parts.at(k));
    jobs = std::move(list);
    probeAddedJobs(ids);
}

void ConversionViewModel::setConfirmedTitle(const std::optional<QString>& title, const QUuid& id)
{
    const int i = indexOfJob(id);
    if (i < 0)
        return;
    jobs.modify([&](QList<Job>& list) { list[i].confirmedTitle = title; });
}

QList<Job> ConversionViewModel::jobsInDisplayOrder(const QList<Job>& list)
{
    QList<Job> ordered = list;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Job& a, const Job& b) { return a.入った回 > b.入った回; });
    return ordered;
}
