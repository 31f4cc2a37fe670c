#include "foundation/misc.h"

#include <QtGlobal>

bool isTestHost()
{
    return qEnvironmentVariableIsSet("ORISCA_TEST_HOST");
}
