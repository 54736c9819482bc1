#pragma once

class QAbstractNativeEventFilter;

// Runs the window with the program's arguments (argv[0] is the program) until it is
// closed; returns the exit code. `windowFilter`, when given, sees the native window
// messages from the start (the Windows start gives the window its own behaviour so).
int runTrovane(int argc, char* argv[], QAbstractNativeEventFilter* windowFilter = nullptr);
