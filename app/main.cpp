/*
 * Passes the arguments to runOrisca and returns its result as exit code.
 */
#include "app/application.h"

int main(int argc, char** argv)
{
    return runOrisca(argc, argv);
}
