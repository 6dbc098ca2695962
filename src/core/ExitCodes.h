// The program's exit codes: 0 when the user ended it, ExitStartFailed when
// it could not start (a refused edition code, a job that would not open, a
// box of the start-up cancelled), so that a script that starts it can tell
// the two apart.
#pragma once

constexpr int ExitNormal = 0;
constexpr int ExitStartFailed = 1;
