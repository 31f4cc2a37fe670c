/*
 * Writes an empty file for each archive part through writeFile, which also makes the folder, then
 * makes that folder the application's resources folder.
 */
#include "common/archive_parts.h"

#include "archive/archive_runner.h"
#include "common/test_env.h"
#include "foundation/paths.h"

namespace OriscaTest {

void installArchiveParts(const QString& resources)
{
    using namespace ObsidianArchive;
    for (const QString& part : {Resources::archiveScript, Resources::textReader, Resources::structureScript,
                                Resources::noteMaker, Resources::engine})
        writeFile(resources + u'/' + part, "");
    Paths::setResourcesFolder(resources);
}

} // namespace OriscaTest
