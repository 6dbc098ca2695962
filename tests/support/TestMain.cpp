// Entry of every test program: no box ever waits for a person, and a crash
// ends the program with a failing exit code instead of a silent one.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

void TestSupportInstall();

namespace {
LONG WINAPI CrashReport(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "test program crashed: exception 0x%08lx\n",
                 info->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(CrashReport);
    testing::InitGoogleTest(&argc, argv);
    TestSupportInstall();
    return RUN_ALL_TESTS();
}
