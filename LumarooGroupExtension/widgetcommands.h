#pragma once

// The program's commands: describe, timeline, render, and (with no command) the desktop
// widget itself. Returns the exit code: 0 done, 1 failed, 2 bad command line.
int runWidgetProgram(int argc, char **argv);
