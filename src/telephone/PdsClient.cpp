/*
 * Talks to the dialling server in short exchanges: a command opens a connection with PdsConnect,
 * sends one message with PdsSend and, where an answer is expected, waits in Receive. Start, Close,
 * Dial and Hangup go through SendAlone, while PdsReady and PdsFinished keep the connection open
 * for a reply. They share the record's DiallerSocket, INVALID_SOCKET when nothing is open, and
 * DialState: 0 idle, 1 waiting for a number, 2 live. PdsStartup must come first and PdsCleanup
 * last. winsock2.h stands before windows.h, which can otherwise bring in the clashing winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "telephone/PdsClient.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerCommon.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr int ReceiveSize = 500;
constexpr int SendSize = 2000;
constexpr int NumberDigitsMax = 15;
constexpr int CommandSeconds = 10;

SOCKET Socket(const DataWindowRecord* record) {
    return static_cast<SOCKET>(record->DiallerSocket);
}

void Warn(HWND window, const char* text, const char* caption) {
    DiallerBox(window, text, caption, DiallerWarning);
}

// The conversion in form must match Number, %d for an int and %ld for a long, because both go
// straight to snprintf. Text past 95 characters is cut.
template <typename Number>
void WarnNumber(HWND window, const char* form, Number number, const char* caption) {
    char text[96];
    std::snprintf(text, sizeof text, form, number);
    Warn(window, text, caption);
}

// "user,study," of the operator's identification.
std::string Operator() {
    return DiallerField(TheGlobal->UserName) + "," + DiallerField(TheState->Control.StudyName) +
           ",";
}

// Sends one message over a fresh connection and closes it.
int SendAlone(HWND window, DataWindowRecord* record, const std::string& text) {
    // A failed connect leaves nothing to close. After a failed send PdsSend has closed the socket
    // already, and the close below then finds INVALID_SOCKET and does nothing.
    if (PdsConnect(window, record, CommandSeconds) != 0)
        return -1;
    const int result = PdsSend(window, record, text.c_str());
    PdsCloseSocket(record);
    return result;
}

enum class Received { Reply, TimedOut, Closed, Failed };

// One receive of at most 500 bytes, kept one byte larger for the
// terminator and converted to the active code page.
Received Receive(DataWindowRecord* record, std::string& reply) {
    char bytes[ReceiveSize + 1];
    // One receive is taken as the whole reply, so the callers check for the closing comma to see
    // that its end arrived.
    const int count = recv(Socket(record), bytes, ReceiveSize, 0);
    // A count of 0 means that the server closed its side. It is kept apart from a timeout because
    // only a timeout lets the caller go on waiting.
    if (count == 0)
        return Received::Closed;
    if (count < 0)
        return WSAGetLastError() == WSAETIMEDOUT ? Received::TimedOut : Received::Failed;
    bytes[count] = '\0';
    char local[ReceiveSize + 1];
    if (UTF8StringToLocaleStringN(bytes, local, sizeof local) < 0)
        return Received::Failed;
    reply = local;
    return Received::Reply;
}

// The wait belongs to the socket, not to the record, so it has to be set again after each connect.
// It holds for every later recv on that socket until changed.
void SetReceiveWait(DataWindowRecord* record, DWORD milliseconds) {
    const DWORD wait = Clock().SocketWait(milliseconds);
    setsockopt(Socket(record), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
               sizeof wait);
}

// Whether the reply begins with the name and its comma, the name in any case.
bool NamedReply(const std::string& reply, const char* name) {
    const size_t length = std::strlen(name);
    // The size test comes first so that reply[length] exists. For the name Called, "called,5"
    // passes, while "Called" and "CalledX," do not.
    return reply.size() > length && _strnicmp(reply.c_str(), name, length) == 0 &&
           reply[length] == ',';
}

// Ends a failed wait for a number: PDS state idle, status empty.
int ReadyFailed(DataWindowRecord* record) {
    PdsCloseSocket(record);
    record->DialState = 0;
    PdsStatusText(record, "");
    return -1;
}

void ShowFaultyReply(HWND window, const std::string& reply, const char* text) {
    // Two boxes follow each other: what was expected, then the raw reply in brackets, which make
    // blanks at its ends and an empty reply visible.
    Warn(window, text, "Dialler");
    Warn(window, ("[" + reply + "]").c_str(), "Dialler message received");
}
} // namespace

void PdsStatusText(DataWindowRecord* record, const char* text) {
    DiallerStatusPane(record, text);
}

void PdsCloseSocket(DataWindowRecord* record) {
    // Calling this with nothing open is harmless, so error paths may close without knowing whether
    // another function has done so.
    if (Socket(record) != INVALID_SOCKET)
        closesocket(Socket(record));
    record->DiallerSocket = INVALID_SOCKET;
}

int PdsStartup(HWND window, DataWindowRecord* record) {
    // Set before WSAStartup, so that a later PdsCloseSocket finds no stray handle even when the
    // start fails.
    record->DiallerSocket = INVALID_SOCKET;
    WSADATA data;
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        WarnNumber(window, "WSAStartup failed with error: %d", result, "Dialler Start");
        return -1;
    }
    return 0;
}

void PdsCleanup(DataWindowRecord* record) {
    // The socket has to go before WSACleanup, after which socket calls fail.
    PdsCloseSocket(record);
    WSACleanup();
}

// The seconds limit the wait for a reply and not the connecting itself, since they are applied
// only once a connection stands. A connection left over from an earlier command is closed first.
int PdsConnect(HWND window, DataWindowRecord* record, int seconds) {
    PdsCloseSocket(record);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const int lookup = getaddrinfo(TheState->Control.DiallerHost, TheState->Control.DiallerPort,
                                   &hints, &addresses);
    if (lookup != 0) {
        // Only this connection fails: Windows Sockets stay started for the
        // commands that follow.
        WarnNumber(window, "getaddrinfo failed with error: %d", lookup, "Dialler Open");
        return -1;
    }
    SOCKET connection = INVALID_SOCKET;
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        connection = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        // A socket that cannot be created ends the attempt at once, whereas a refused connection
        // only moves on to the host's next address. The address list is freed on both ways out.
        if (connection == INVALID_SOCKET) {
            WarnNumber(window, "socket failed with error: %ld",
                       static_cast<long>(WSAGetLastError()), "Dialler");
            freeaddrinfo(addresses);
            return -1;
        }
        if (connect(connection, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0)
            break;
        closesocket(connection);
        connection = INVALID_SOCKET;
    }
    freeaddrinfo(addresses);
    if (connection == INVALID_SOCKET) {
        Warn(window, "Unable to connect to server!", "Dialler");
        return -1;
    }
    record->DiallerSocket = connection;
    SetReceiveWait(record, static_cast<DWORD>(seconds) * 1000);
    return 0;
}

int PdsSend(HWND window, DataWindowRecord* record, const char* text) {
    char bytes[SendSize + 1];
    const int length = LocaleStringToUTF8StringN(text, bytes, sizeof bytes);
    // A send that takes fewer bytes than asked counts as failed, since the server would get a
    // message without its end. The socket is closed here, which is how PdsFinished notices the
    // failure.
    if (length < 0 || send(Socket(record), bytes, length, 0) != length) {
        WarnNumber(window, "send failed with error: %ld", static_cast<long>(WSAGetLastError()),
                   "Dialler");
        PdsCloseSocket(record);
        return -1;
    }
    return 0;
}

int PdsStart(HWND window, DataWindowRecord* record) {
    return SendAlone(window, record, "Start," + Operator());
}

int PdsClose(HWND window, DataWindowRecord* record) {
    return SendAlone(window, record, "Close," + Operator());
}

int PdsDial(HWND window, DataWindowRecord* record, int64_t serial, const char* number) {
    // Without a number nothing is sent and DialState stays as it was; the caller gets 0 as for a
    // dialled number.
    if (number == nullptr || *number == '\0') {
        ErrorBeep();
        return 0;
    }
    // With plain fields, number 5551234 and serial 17 give "Dial,5551234,user,study,17,".
    const std::string text = "Dial," + DiallerField(number) + "," + Operator() +
                             std::to_string(static_cast<long long>(serial)) + ",";
    if (SendAlone(window, record, text) == 0) {
        record->DialState = 2;
        PdsStatusText(record, "LIVE (DIAL)");
        return 0;
    }
    record->DialState = 0;
    PdsStatusText(record, "");
    return -1;
}

int PdsHangup(HWND window, DataWindowRecord* record, const char* number) {
    const int result =
        SendAlone(window, record, "Hangup," + DiallerField(number) + "," + Operator());
    // The record goes back to idle even when the message could not be sent; only the result tells
    // the caller.
    record->DialState = 0;
    PdsStatusText(record, "");
    return result;
}

int PdsReady(HWND window, DataWindowRecord* record, char* number, int size) {
    // Emptied at once, so that every failing return leaves an empty number and not an earlier one.
    if (size > 0)
        number[0] = '\0';
    // A wait that is zero or negative falls back to 30 seconds.
    const int seconds = TheState->Control.PdsWait > 0 ? TheState->Control.PdsWait : 30;
    if (PdsConnect(window, record, seconds) != 0)
        return ReadyFailed(record);
    record->DialState = 1;
    PdsStatusText(record, "WAIT");
    if (PdsSend(window, record, ("Ready," + Operator()).c_str()) != 0)
        return ReadyFailed(record);
    bool lastTry = false;
    for (;;) {
        std::string reply;
        switch (Receive(record, reply)) {
        case Received::TimedOut:
            // Reached only after the interviewer chose to stop and the extra second passed too.
            // PdsConnect drops the old connection and the Hangup goes out on a new one, its number
            // field empty.
            if (lastTry) {
                // The server gave no number at all: let it know this
                // interviewer stopped waiting.
                if (PdsConnect(window, record, CommandSeconds) == 0)
                    PdsSend(window, record, ("Hangup,," + Operator()).c_str());
                return ReadyFailed(record);
            }
            if (DiallerBox(window, "No number from the PDS. Do you want to continue waiting?",
                           "Dialler", MB_YESNO | MB_ICONQUESTION) != IDYES) {
                // The answer No still leaves one more second, so that a number already on its way
                // is taken rather than lost.
                SetReceiveWait(record, 1000);
                lastTry = true;
            }
            continue;
        case Received::Closed:
        case Received::Failed:
            Warn(window, "Unable to get a reply from the PDS", "Dialler");
            return ReadyFailed(record);
        case Received::Reply:
            break;
        }
        // Eight characters are the shortest form, "Called,,", and the test keeps the subtraction
        // of 8 below from going under zero.
        if (reply.size() < 8 || !NamedReply(reply, "Called")) {
            ShowFaultyReply(window, reply, "Faulty reply from PDS, expected Called");
            return ReadyFailed(record);
        }
        if (reply.back() != ',') {
            Warn(window, "Incomplete reply from PDS", "Dialler");
            return ReadyFailed(record);
        }
        // Seven characters go for "Called," and one for the last comma: "Called,5551234," has 15,
        // so 15 - 8 = 7 are taken from position 7, giving 5551234.
        std::string value = reply.substr(7, reply.size() - 8);
        // The limit is tested before the trailing blanks are dropped, so blanks count towards the
        // 15.
        if (value.size() > NumberDigitsMax) {
            Warn(window, "Telephone number from PDS too many digits", "Dialler");
            return ReadyFailed(record);
        }
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (size > 0)
            std::snprintf(number, static_cast<size_t>(size), "%s", value.c_str());
        PdsCloseSocket(record);
        record->DialState = 2;
        PdsStatusText(record, "LIVE (READY)");
        return 0;
    }
}

int PdsFinished(HWND window, DataWindowRecord* record, const char* number, char* buffer, int size) {
    if (size > 0)
        buffer[0] = '\0';
    if (PdsConnect(window, record, CommandSeconds) != 0)
        return -1;
    PdsSend(window, record, ("Finished," + DiallerField(number) + "," + Operator()).c_str());
    // The result of PdsSend is not kept; a failed send shows as an invalid socket. With ZZZCEI
    // negative no reply is read at all.
    if (record->Sys.ZZZCEI < 0 || Socket(record) == INVALID_SOCKET) {
        PdsCloseSocket(record);
        return record->Sys.ZZZCEI < 0 ? 0 : -1;
    }
    for (;;) {
        std::string reply;
        switch (Receive(record, reply)) {
        case Received::TimedOut:
            if (DiallerBox(window,
                           "No call end info from the dialler. Do you want to continue waiting?",
                           "Dialler", MB_YESNO | MB_ICONQUESTION) == IDYES)
                continue;
            PdsCloseSocket(record);
            return -1;
        case Received::Closed:
        case Received::Failed:
            Warn(window, "Unable to get a reply from the dialler", "Dialler");
            PdsCloseSocket(record);
            return -1;
        case Received::Reply:
            break;
        }
        // One reply is all that is read, so the connection can go before the text is checked.
        PdsCloseSocket(record);
        if (reply.size() < 9 || !NamedReply(reply, "EndInfo")) {
            ShowFaultyReply(window, reply, "Faulty reply from dialler, expected EndInfo");
            return -1;
        }
        if (reply.back() != ',') {
            Warn(window, "Incomplete reply from dialler", "Dialler");
            return -1;
        }
        // "EndInfo," takes 8 characters and the last comma 1: "EndInfo,BUSY," has 13, so 13 - 9 =
        // 4 are taken, giving BUSY. "EndInfo,," gives an empty text and the result 0.
        const std::string value = reply.substr(8, reply.size() - 9);
        if (size <= 0)
            return 0;
        std::snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
        // Measured in the buffer, so it is the length after any cut to size - 1 and not the length
        // the server sent.
        return static_cast<int>(std::strlen(buffer));
    }
}
