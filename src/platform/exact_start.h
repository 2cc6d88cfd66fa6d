#pragma once

class QProcess;

// Makes `process` start its program itself with exactly its arguments, never through a shell. On
// Windows the program is named as the application (nothing is searched for) and the command line is
// quoted by the rules the Windows layer tests under Wine (platform/windows/native/process_launch.h);
// elsewhere QProcess already hands the arguments over one by one. Call after setProgram and
// setArguments, before start.
void startExactly(QProcess &process);
