// Help for the view tests: opening a view window on a file under the test
// display and finding it again.
#pragma once

#include <windows.h>

#include <string>

#include "view/ViewWindow.h"

// Opens a view window of the kind on `path`, owned by `owner`, and runs its
// deferred set-up.  Returns the frame, or null when none was opened.
HWND ViewOpenForTest(HWND owner, const std::string& path, int kind, int* hintFlag = nullptr);

// The view frame with this title, or null.
HWND ViewFrameFind(const std::string& title);

// Closes a view frame the way the user's Exit does, and pumps.
void ViewCloseForTest(HWND frame, int command);

// A file of `lines` numbered lines ("line 1" ...), CR LF after each.
std::string NumberedLines(int lines);
