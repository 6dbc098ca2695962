// The benchmark programs' second processes: copies of the program itself,
// started with other arguments.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {
// Starts this program again with the arguments; ends this one with a line
// saying so when it cannot.
inline PROCESS_INFORMATION StartSelf(const std::string& arguments) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = std::string("\"") + self + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("could not start %s\n", command.c_str());
        std::exit(1);
    }
    return process;
}
} // namespace bench
