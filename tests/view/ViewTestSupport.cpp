/*
 * Opens the view window directly through ViewWindowOpen, then finds the frame by its window class
 * and title, and pumps messages so deferred work is done before a test looks at the result.
 */
#include "view/ViewTestSupport.h"

#include <gtest/gtest.h>

#include "core/UserProgram.h"
#include "support/TestSupport.h"

namespace {
// Core reaches the view window through a hook the program installs at
// start-up; this test program installs it before its first test.
class ViewWindowHookInstall : public testing::Environment {
  public:
    void SetUp() override { SetViewWindowHook(ViewWindowOpen); }
};
testing::Environment* const ViewWindowHookEnvironment =
    testing::AddGlobalTestEnvironment(new ViewWindowHookInstall);
} // namespace

HWND ViewFrameFind(const std::string& title) {
    return FindWindowA("TAVIR64View25.1", title.c_str());
}

HWND ViewOpenForTest(HWND owner, const std::string& path, int kind, int* hintFlag) {
    ViewWindowOpen(owner, GetModuleHandleA(nullptr), kind, "C:\\program", "C:\\program\\Input.chm",
                   "C:\\styles", "C:\\project", "", "", path.c_str(), hintFlag);
    // The title is the file name alone: C:\a\b.txt is looked up as b.txt, and a path without a
    // backslash is used whole.
    const size_t slash = path.find_last_of('\\');
    HWND frame = ViewFrameFind(slash == std::string::npos ? path : path.substr(slash + 1));
    MessagesPump();
    return frame;
}

void ViewCloseForTest(HWND frame, int command) {
    SendMessageA(frame, WM_COMMAND, command, 0);
    MessagesPump();
}

std::string NumberedLines(int lines) {
    std::string text;
    // Twelve bytes hold "line ", five digits and CR LF; longer numbers merely make the string
    // grow.
    text.reserve(static_cast<size_t>(lines) * 12);
    for (int i = 1; i <= lines; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}
