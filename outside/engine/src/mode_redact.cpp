#include "modes.h"

#include "line_output.h"

// Placeholder until redaction is written.
int runRedactMode(const QStringList& args)
{
    EngineOutput::line(QStringLiteral("orisca-engine: --redact is not available in this build"));
    return 2;
}
