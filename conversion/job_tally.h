#pragma once
// Counts over the job list that views ask after every change (the launcher
// count, the untitled photo that blocks a run, whether the paper kind still
// matters). A change to one job moves the counts by that job's difference,
// so a long list is not walked on every change.

#include "conversion/job.h"

#include <QList>

struct JobTally {
    int failedWatched = 0;        // failed jobs a folder watcher delivered
    int untitledPhotos = 0;       // pending photo jobs without a title
    int actionableManual = 0;     // pending or failed jobs no watcher delivered
    int actionableNeedingOCR = 0; // of those, the ones a conversion reads with OCR

    bool operator==(const JobTally&) const = default;

    // What one job adds to the counts.
    static JobTally of(const Job& job);
    // The counts of a whole list.
    static JobTally of(const QList<Job>& jobs);

    JobTally& operator+=(const JobTally& other);
    JobTally& operator-=(const JobTally& other);
};
