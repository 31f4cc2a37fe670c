#pragma once
// The application entry: builds the application object and its windows.

int runOrisca(int argc, char** argv);
