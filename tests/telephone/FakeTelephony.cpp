/*
 * Answers telephony calls from the scripted state behind Fake and logs the steps whose order
 * matters in its Calls list. Starting the layer stores the callback and opening a line stores the
 * instance, and a notification needs both before it can be delivered. Notes queued by Send come
 * back through HiddenProc, one for each posted WM_APP, once the thread handles messages. Install
 * has to come first, because the functions read their script through Fake.
 */
#include "telephone/FakeTelephony.h"

#include "telephone/TelephonyLayer.h"

namespace faketapi {
FakeTelephony* Fake = nullptr;

namespace {

LRESULT CALLBACK HiddenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && Fake != nullptr && !Fake->Waiting.empty()) {
        const Note note = Fake->Waiting.front();
        // The note leaves the queue before the callback runs, so a callback that handles messages
        // itself gets the next note, not this one again.
        Fake->Waiting.pop_front();
        Fake->Callback(1, note.Message, Fake->Instance, note.Param1, note.Param2, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LONG FakeInit(HLINEAPP* app, HINSTANCE, LINECALLBACK callback, const char* name, DWORD* count,
              DWORD* version, LINEINITIALIZEEXPARAMS* params) {
    Fake->Calls.push_back(std::string("init ") + name + " " + std::to_string(params->dwOptions));
    Fake->Callback = callback;
    // A negative result returns early and leaves the handle, the count and the version unwritten.
    if (Fake->InitResult < 0)
        return Fake->InitResult;
    *app = 0x51;
    *count = static_cast<DWORD>(Fake->Lines.size());
    *version = Fake->Version;
    return 0;
}
LONG FakeNegotiate(HLINEAPP, DWORD line, DWORD, DWORD, DWORD* version, LINEEXTENSIONID*) {
    *version = 0x00030001;
    return Fake->Lines[line].Negotiate;
}
LONG FakeCaps(HLINEAPP, DWORD line, DWORD, DWORD, LINEDEVCAPS* caps) {
    caps->dwMediaModes = Fake->Lines[line].Media;
    return Fake->Lines[line].Caps;
}
LONG FakeOpen(HLINEAPP, DWORD line, HLINE* handle, DWORD, DWORD, DWORD_PTR instance, DWORD, DWORD,
              LINECALLPARAMS*) {
    Fake->Calls.push_back("open " + std::to_string(line));
    if (Fake->Lines[line].Open < 0)
        return Fake->Lines[line].Open;
    Fake->Instance = instance;
    *handle = 0x100 + line;
    return 0;
}
LONG FakeMakeCall(HLINE, HCALL* call, const char* number, DWORD, LINECALLPARAMS* params) {
    Fake->Calls.push_back(std::string("call ") + number + " " +
                          std::to_string(params->dwNoAnswerTimeout));
    if (Fake->MakeCallResult < 0)
        return Fake->MakeCallResult;
    *call = 0x200;
    // The notes are only queued and posted here, so the caller has its request id before the
    // callback can see the reply.
    Fake->Send(Fake->AfterMakeCall);
    return Fake->MakeCallResult;
}
LONG FakeDrop(HCALL, const char*, DWORD) {
    Fake->Calls.push_back("drop");
    Fake->Send(Fake->AfterDrop);
    return DropId;
}
LONG FakeDeallocate(HCALL) {
    Fake->Calls.push_back("deallocate");
    return 0;
}
LONG FakeClose(HLINE) {
    Fake->Calls.push_back("close");
    return 0;
}
LONG FakeShutdown(HLINEAPP) {
    Fake->Calls.push_back("shutdown");
    return 0;
}
const TelephonyLayer FakeLayer = {&FakeInit,       &FakeNegotiate, &FakeCaps,
                                  &FakeOpen,       &FakeMakeCall,  &FakeDrop,
                                  &FakeDeallocate, &FakeClose,     &FakeShutdown};
} // namespace

void FakeTelephonyInstall(FakeTelephony* fake) {
    Fake = fake;
    // A window class can be registered only once in a process, while the hidden window is made
    // anew at each install.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA hiddenClass{};
        hiddenClass.lpfnWndProc = HiddenProc;
        hiddenClass.hInstance = GetModuleHandleA(nullptr);
        hiddenClass.lpszClassName = "TavirFakeTapi";
        RegisterClassA(&hiddenClass);
        registered = true;
    }
    fake->Hidden = CreateWindowExA(0, "TavirFakeTapi", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    SetTelephonyLayer(&FakeLayer);
}

void FakeTelephonyRemove() {
    SetTelephonyLayer(nullptr);
    if (Fake != nullptr)
        DestroyWindow(Fake->Hidden);
    Fake = nullptr;
}
} // namespace faketapi
