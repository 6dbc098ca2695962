// The table-run program (Tavir64Run.exe): one VQ script run without a
// window, its exit code the run status.
#pragma once

// Exit codes of the program besides the run statuses.
constexpr int RunProgramUsageStatus = 100;  // a faulty command line
constexpr int RunProgramEngineStatus = 101; // the engine could not start

// The program's body: the command line as main receives it.
int RunProgramMain(int argc, char** argv);
