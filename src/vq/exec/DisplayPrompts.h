// The operator prompts of a table run: the four small modal dialogs and the
// exchange they share with the statements that ask.  The dialogs are
// reached through a seam, so that the reply checks and the HOLD command
// language run without a window and tests can answer in their place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The dialogs by template.
enum PromptDialog : int {
    PromptText = 1,    // EDITBBOX: a text
    PromptInteger = 2, // EDITIBOX: a value without a decimal point
    PromptDecimal = 3, // EDITWBOX: a value that may have a decimal point
    PromptYesNo = 4,   // EDITYBOX: yes or no
};

constexpr int TextReplyLimit = 2000;
constexpr int32_t UndefinedIntegerReply = INT32_MIN;

// What a prompt is asked with and what it brings back.
struct PromptExchange {
    std::wstring prompt;
    int textLimit = TextReplyLimit;
    std::wstring textReply; // at most textLimit characters
    int32_t integerReply = 0;
    double realReply = 0;
};

// Shows the dialog and waits: OK 0, Yes 1, No 2, Cancel -1.
using PromptDialogRunner = int (*)(int dialog, PromptExchange* exchange);
// Installs the runner (null: the dialogs); returns the one replaced.
PromptDialogRunner SetPromptDialogRunner(PromptDialogRunner runner);
int RunPromptDialog(int dialog, PromptExchange* exchange);

// The dialogs' own logic, shared by the procedures and the tests: the
// value box read as the integer and the decimal replies.
int32_t IntegerReplyFromText(const std::wstring& text);
double DecimalReplyFromText(const std::wstring& text);

INT_PTR CALLBACK TextReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK IntegerReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DecimalReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK YesNoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DisplayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct COMTXI;
// The display ring: its lines counted from the newest (0), and how many.
std::wstring DisplayRingLine(COMTXI* x, int fromNewest);
int DisplayRingCount(COMTXI* x);
// The HOLD command line, read and carried out (for the prompt and tests):
// the reply code after it and whether confirmation is wanted.
int RunHoldCommands(COMTXI* x, const std::wstring& line, int* reply, bool* confirm);
