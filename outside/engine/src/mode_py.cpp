#include "modes.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Placeholder until the script runner is written.
int runPyMode(int argc, char** argv)
{
    const char message[] = "orisca-engine: __py__ is not available in this build\n";
    (void)!::write(STDOUT_FILENO, message, std::strlen(message));
    return 2;
}
