#pragma once
// Empty stand-ins for every archive part (scripts, tools and the engine that
// runs them) in a resources folder of the test's own, which becomes the
// application's: the archive counts as present.

#include <QString>

namespace OriscaTest {
void installArchiveParts(const QString& resources);
} // namespace OriscaTest
