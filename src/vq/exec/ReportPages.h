// The report file of a run: every line goes through WriteListLine; the
// page layout is kept by a line counter and a page break step that writes
// footers, page controls and headers.  The stage summaries (the data
// counts of a DATA stage, the list summary and the column distributions)
// are written here after a stage's code has run.
#pragma once

#include <cstdint>

struct COMTXI;

int CreateReportFile(COMTXI* x);
int CloseReportFile(COMTXI* x);
// Writes the line without its trailing blanks (a lone character is kept;
// a line of blanks keeps one), converted to UTF-8 and ended by CR LF; then
// pumps the window messages.  Returns the abort flag.
int WriteListLine(COMTXI* x, const wchar_t* text, int length);
int WriteListLine(COMTXI* x, const char* text);
// Mode 1 sets the line count to value, 2 adds value, 3 returns the count.
int ListLineCounter(COMTXI* x, int mode, int32_t value);
// Mode 1 before a line is written, 2 a new page, 3 the end of a page.
int ListPageBreak(COMTXI* x, int mode);
// The line statistics of raw data unit 1..64.
void txDataLines(COMTXI* x, int unit);
int ListSummary(COMTXI* x);
// The two counters of the list statement whose statistics position is stmt
// (times listed, times passed over after a test), or null when the stage
// keeps no such words.
int32_t* ListStatementCounters(COMTXI* x, int32_t stmt);
int CloseStage(COMTXI* x);
