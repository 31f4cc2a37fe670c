#include "modes.h"

#include "line_output.h"

int runConversionMode(const QStringList& args)
{
    EngineOutput::line(QStringLiteral("orisca-engine: conversion is not ready yet"));
    return 1;
}
