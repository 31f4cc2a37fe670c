#include "modes.h"

#include "line_output.h"

// Placeholder until re-embedding is written. Re-embedding runs never exit 2.
int runReembedMode(const QStringList& args)
{
    EngineOutput::line(QStringLiteral("orisca-engine: re-embedding is not available in this build"));
    return 1;
}
