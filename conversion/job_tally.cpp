/*
 * Maps one job to zeros and ones and sums these over a list. To follow a change, subtract the
 * job's old tally and add its new one.
 */
#include "conversion/job_tally.h"

JobTally JobTally::of(const Job& job)
{
    JobTally t;
    const bool pending = std::holds_alternative<JobStates::pending>(job.state);
    const bool failed = std::holds_alternative<JobStates::failed>(job.state);
    if (job.isWatched()) {
        t.failedWatched = failed ? 1 : 0;
    } else if (pending || failed) {
        t.actionableManual = 1;
        // Zero only when the probe found searchable text and OCR is not forced; an unprobed job
        // counts as 1.
        t.actionableNeedingOCR = job.probedDigital == std::optional<bool>(true) && !job.forcedOCR ? 0 : 1;
    }
    // Separate from the chain above, so watched photos count too; a title of blanks counts as
    // missing.
    if (pending && job.isPhoto() && job.confirmedTitle.value_or(QString()).trimmed().isEmpty())
        t.untitledPhotos = 1;
    return t;
}

JobTally JobTally::of(const QList<Job>& jobs)
{
    JobTally sum;
    for (const Job& job : jobs)
        sum += of(job);
    return sum;
}

JobTally& JobTally::operator+=(const JobTally& o)
{
    failedWatched += o.failedWatched;
    untitledPhotos += o.untitledPhotos;
    actionableManual += o.actionableManual;
    actionableNeedingOCR += o.actionableNeedingOCR;
    return *this;
}

JobTally& JobTally::operator-=(const JobTally& o)
{
    failedWatched -= o.failedWatched;
    untitledPhotos -= o.untitledPhotos;
    actionableManual -= o.actionableManual;
    actionableNeedingOCR -= o.actionableNeedingOCR;
    return *this;
}
