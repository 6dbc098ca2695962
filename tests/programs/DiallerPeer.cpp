// Peers of the two network diallers, for the tests: a dialling server that
// listens on 127.0.0.1, and (built as RuvaneLink.exe) a dialler link that
// connects to the pipe named by its identifier.  Each follows a script, one
// step a line, and records every byte it receives.
//
// Escapes in a script's texts: \r, \n, \\ and \xHH.
//
// Server: DiallerPeer <script> <record> <port file>; one script line per
// connection, in order:
//   silent            take the message, send nothing, wait for the close
//   reply TEXT        take the message, answer TEXT
//   late MS TEXT      take the message, answer TEXT after MS milliseconds
//   close             take the message and close at once
// Each connection's bytes are appended to the record file, then a line end.
//
// Link: RuvaneLink.exe host port id Yes|No, with the script and record files
// named by TAVIR_LINK_SCRIPT and TAVIR_LINK_RECORD.  The record begins with
// the command line; then one line per message received.  Steps:
//   wait MS           sleep before the next step (also before connecting)
//   connect           open the pipe (retrying while it is not there yet)
//   expect            read one message and record it
//   send TEXT         write TEXT as one message
//   drain             record messages until the pipe breaks, then end
//   exit              end now
//   crash             end at once with exit code 3 and no goodbye
// A script that ends without exit or crash drains.
#ifndef TAVIR_LINK_PEER
#include <winsock2.h>
#include <ws2tcpip.h>
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'r')
            out += '\r';
        else if (next == 'n')
            out += '\n';
        else if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += next;
    }
    return out;
}

std::vector<std::string> ScriptLines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

void Record(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes << '\n';
}

// The word before the first blank, and the rest.
std::string Word(const std::string& line, std::string* rest) {
    const size_t blank = line.find(' ');
    if (rest != nullptr)
        *rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    return line.substr(0, blank);
}

#ifdef TAVIR_LINK_PEER
int LinkPeer(int argc, char** argv) {
    char scriptPath[MAX_PATH] = {}, recordPath[MAX_PATH] = {};
    GetEnvironmentVariableA("TAVIR_LINK_SCRIPT", scriptPath, sizeof scriptPath);
    GetEnvironmentVariableA("TAVIR_LINK_RECORD", recordPath, sizeof recordPath);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    Record(recordPath, commandLine);
    // Waiting once for window messages makes the program ready for input,
    // which its starter waits for.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    const std::string pipeName =
        std::string("\\\\.\\pipe\\KelboRuvane") + (argc > 3 ? argv[3] : "");
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::vector<std::string> steps = ScriptLines(scriptPath);
    steps.push_back("drain");
    for (const std::string& step : steps) {
        std::string rest;
        const std::string word = Word(step, &rest);
        if (word == "wait") {
            Sleep(static_cast<DWORD>(std::atoi(rest.c_str())));
        } else if (word == "connect") {
            for (int attempt = 0; attempt < 500 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
                pipe = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
                if (pipe == INVALID_HANDLE_VALUE)
                    Sleep(20);
            }
            if (pipe == INVALID_HANDLE_VALUE) {
                Record(recordPath, "no pipe");
                return 2;
            }
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        } else if (word == "expect" || word == "drain") {
            for (;;) {
                char bytes[4096];
                DWORD got = 0;
                if (!ReadFile(pipe, bytes, sizeof bytes, &got, nullptr) &&
                    GetLastError() != ERROR_MORE_DATA) {
                    if (word == "drain")
                        return 0;
                    Record(recordPath, "read failed");
                    return 2;
                }
                Record(recordPath, std::string(bytes, got));
                if (word == "expect")
                    break;
            }
        } else if (word == "send") {
            const std::string text = Unescape(rest);
            DWORD written = 0;
            WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        } else if (word == "exit") {
            return 0;
        } else if (word == "crash") {
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    return 0;
}
#else
int ServerPeer(int argc, char** argv) {
    if (argc < 4)
        return 2;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    {
        std::ofstream port(argv[3], std::ios::binary);
        port << ntohs(address.sin_port) << '\n';
    }
    for (const std::string& step : ScriptLines(argv[1])) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return 2;
        // The message: what arrives until the sender pauses or closes.
        std::string bytes;
        DWORD wait = 5000;
        for (;;) {
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof wait);
            char chunk[4096];
            const int got = recv(client, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            bytes.append(chunk, static_cast<size_t>(got));
            wait = 20;
        }
        Record(argv[2], bytes);
        std::string rest;
        const std::string word = Word(step, &rest);
        if (word == "late") {
            std::string text;
            Sleep(static_cast<DWORD>(std::atoi(Word(rest, &text).c_str())));
            rest = text;
        }
        if (word == "reply" || word == "late") {
            const std::string text = Unescape(rest);
            send(client, text.data(), static_cast<int>(text.size()), 0);
        }
        if (word != "close") {
            // Wait for the client to be done with the connection.
            DWORD closeWait = 15000;
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&closeWait),
                       sizeof closeWait);
            char chunk[256];
            while (recv(client, chunk, sizeof chunk, 0) > 0) {
            }
        }
        closesocket(client);
    }
    closesocket(listener);
    return 0;
}
#endif
} // namespace

int main(int argc, char** argv) {
#ifdef TAVIR_LINK_PEER
    return LinkPeer(argc, argv);
#else
    return ServerPeer(argc, argv);
#endif
}
