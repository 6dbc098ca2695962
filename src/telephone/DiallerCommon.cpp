/*
 * Gives the dialling routes their shared output: message fields, pane texts, boxes and log lines,
 * the last two through replaceable function pointers; while these are null, a box goes to
 * HostMessageBox and a log line is dropped.
 */
#include "telephone/DiallerCommon.h"

#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"

std::string DiallerField(const char* text) {
    std::string field(text != nullptr ? text : "");
    // Each character is replaced by one blank, so the length stays the same: "7,5" becomes "7 5".
    for (char& c : field)
        if (c == ',' || c == '\r' || c == '\n' || c == '\x04')
            c = ' ';
    return field;
}

namespace {
void PaneText(DataWindowRecord* record, int pane, const char* text) {
    if (record == nullptr || record->hwndStatus[pane] == nullptr)
        return;
    SetWindowTextA(record->hwndStatus[pane], text);
    InvalidateRect(record->hwndStatus[pane], nullptr, TRUE);
    UpdateWindow(record->hwndStatus[pane]);
}
} // namespace

void DiallerStatusPane(DataWindowRecord* record, const char* text) {
    PaneText(record, PaneDial, text);
}

void DiallerMessagePane(DataWindowRecord* record, const char* text) {
    PaneText(record, PaneDataPath, text);
}

namespace {
DiallerBoxHook BoxHook = nullptr;
DiallerLogSink LogSink = nullptr;
} // namespace

int DiallerBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (BoxHook != nullptr)
        return BoxHook(owner, text, caption, type);
    return HostMessageBox(owner, text, caption, type);
}

void SetDiallerBoxHook(DiallerBoxHook hook) {
    BoxHook = hook;
}

// The sink takes the text first and the kind second, the reverse of this function. Both are plain
// strings, so the compiler would not notice a swap.
void DiallerLog(const char* kind, const char* text) {
    if (LogSink != nullptr)
        LogSink(text, kind);
}

void SetDiallerLogSink(DiallerLogSink sink) {
    LogSink = sink;
}
