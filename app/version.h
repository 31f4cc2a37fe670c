#pragma once
// The application's version and build label: a strict test for version
// texts, their numbers, the newer-than comparison used by the update check,
// and the build stamp the about panel and the feedback report show.
// Everything here may be called from any thread.

#include <QList>
#include <QString>

#include <optional>

// `v` unchanged when it is a version text: one to four groups of one to four
// ASCII digits joined by ".", at most 19 characters; none otherwise.
std::optional<QString> validVersion(const std::optional<QString>& v);

// The decimal values of the groups of `v` (empty groups dropped; a group that
// cannot be read gives 0).
QList<qint64> versionNumbers(const QString& v);

// Both are version texts and `a` is newer than `b` (missing groups count as 0).
bool isVersion(const std::optional<QString>& a, const std::optional<QString>& b);

// The running application's version (the project version of the build), when
// it is a version text.
std::optional<QString> currentAppVersion();

// The build label: the build stamp set by the build, else the build number,
// else empty. Computed once per process.
const QString& buildStamp();

namespace VersionTesting {
// The label for the given build values (what buildStamp() computes once).
QString stampFrom(const char* stamp, const char* buildNumber);
// The version for a given version value (what currentAppVersion() reads).
std::optional<QString> versionFrom(const char* version);
} // namespace VersionTesting
