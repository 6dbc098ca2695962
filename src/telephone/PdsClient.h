// The predictive dialling server client: one TCP connection per command
// (connect, send one message, read at most one reply, close).  Messages are
// UTF-8 text whose every field, the last one included, ends in a comma.
// PdsStartup, PdsStart, PdsClose, PdsDial and PdsHangup are declared with
// the other telephone operations.
#pragma once

#include <windows.h>

struct DataWindowRecord;

int PdsConnect(HWND window, DataWindowRecord* record, int seconds);
int PdsSend(HWND window, DataWindowRecord* record, const char* text);
// Asks for the next number: 0 with the number in the buffer, or -1.
int PdsReady(HWND window, DataWindowRecord* record, char* number, int size);
// Sends Finished and reads the end information when the questionnaire has
// ZZZCEI: its length, 0 when none is expected, or -1.
int PdsFinished(HWND window, DataWindowRecord* record, const char* number, char* buffer, int size);
void PdsStatusText(DataWindowRecord* record, const char* text);
void PdsCloseSocket(DataWindowRecord* record);
