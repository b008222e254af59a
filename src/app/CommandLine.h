#pragma once
// The program's command-line runs, which need no window and no display: "--update-all".
// main() asks first and starts the window only when none is asked for.

// Whether the arguments ask for a run without a window.
bool wantsCommandLineRun(int argc, char **argv);

// Creates a QCoreApplication, reads the options and does the run; the exit status
// (2 for options it does not know or arguments it does not take).
int runCommandLine(int argc, char **argv);
