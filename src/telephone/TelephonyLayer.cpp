/*
 * Routes TAPI calls through a table of function pointers that can be exchanged. Callers take the
 * table from Telephony(); by default its members are the wrappers below, which look up their
 * tapi32 entry on first use and pass the arguments on unchanged. The wrappers share one library
 * handle, and each keeps its own entry pointer.
 */
#include "telephone/TelephonyLayer.h"

namespace {
// tapi32 is loaded on the first call, so that a machine without it still
// starts; a missing library or entry answers as an unavailable operation.
HMODULE Tapi32() {
    // The static is set once, so a failed load is remembered too and is not tried again. Nothing
    // here frees the library, as the wrappers hold pointers into it.
    static HMODULE module = LoadLibraryA("tapi32.dll");
    return module;
}

template <typename Function> Function Entry(const char* name) {
    HMODULE module = Tapi32();
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

constexpr LONG Unavailable = static_cast<LONG>(LINEERR_OPERATIONUNAVAIL);

// The arguments after the name are the entry's parameter types, and WINAPI belongs in the type
// because the entry expects that calling convention. The name is looked up exactly as written, so
// the A suffix counts. The return leaves the wrapper itself, and a failed lookup stays in the
// static just as a found entry does.
#define TAVIR_TAPI_CALL(name, ...)                                                                 \
    using Function = LONG(WINAPI*)(__VA_ARGS__);                                                   \
    static Function function = Entry<Function>(#name);                                             \
    if (function == nullptr)                                                                       \
        return Unavailable;

LONG SystemInitializeEx(HLINEAPP* lineApp, HINSTANCE instance, LINECALLBACK callback,
                        const char* appName, DWORD* lineCount, DWORD* apiVersion,
                        LINEINITIALIZEEXPARAMS* params) {
    TAVIR_TAPI_CALL(lineInitializeExA, HLINEAPP*, HINSTANCE, LINECALLBACK, const char*, DWORD*,
                    DWORD*, LINEINITIALIZEEXPARAMS*)
    return function(lineApp, instance, callback, appName, lineCount, apiVersion, params);
}
LONG SystemNegotiate(HLINEAPP lineApp, DWORD line, DWORD lowest, DWORD highest, DWORD* version,
                     LINEEXTENSIONID* extension) {
    TAVIR_TAPI_CALL(lineNegotiateAPIVersion, HLINEAPP, DWORD, DWORD, DWORD, DWORD*,
                    LINEEXTENSIONID*)
    return function(lineApp, line, lowest, highest, version, extension);
}
LONG SystemGetDevCaps(HLINEAPP lineApp, DWORD line, DWORD version, DWORD extVersion,
                      LINEDEVCAPS* caps) {
    TAVIR_TAPI_CALL(lineGetDevCapsA, HLINEAPP, DWORD, DWORD, DWORD, LINEDEVCAPS*)
    return function(lineApp, line, version, extVersion, caps);
}
LONG SystemOpen(HLINEAPP lineApp, DWORD line, HLINE* handle, DWORD version, DWORD extVersion,
                DWORD_PTR instance, DWORD privileges, DWORD mediaModes, LINECALLPARAMS* params) {
    TAVIR_TAPI_CALL(lineOpenA, HLINEAPP, DWORD, HLINE*, DWORD, DWORD, DWORD_PTR, DWORD, DWORD,
                    LINECALLPARAMS*)
    return function(lineApp, line, handle, version, extVersion, instance, privileges, mediaModes,
                    params);
}
LONG SystemMakeCall(HLINE line, HCALL* call, const char* number, DWORD country,
                    LINECALLPARAMS* params) {
    TAVIR_TAPI_CALL(lineMakeCallA, HLINE, HCALL*, const char*, DWORD, LINECALLPARAMS*)
    return function(line, call, number, country, params);
}
LONG SystemDrop(HCALL call, const char* userInfo, DWORD size) {
    TAVIR_TAPI_CALL(lineDrop, HCALL, const char*, DWORD)
    return function(call, userInfo, size);
}
LONG SystemDeallocate(HCALL call) {
    TAVIR_TAPI_CALL(lineDeallocateCall, HCALL)
    return function(call);
}
LONG SystemClose(HLINE line) {
    TAVIR_TAPI_CALL(lineClose, HLINE)
    return function(line);
}
LONG SystemShutdown(HLINEAPP lineApp) {
    TAVIR_TAPI_CALL(lineShutdown, HLINEAPP)
    return function(lineApp);
}
#undef TAVIR_TAPI_CALL

// The initialisers go by position and must keep the order of the members in TelephonyLayer.
const TelephonyLayer SystemLayer = {&SystemInitializeEx, &SystemNegotiate, &SystemGetDevCaps,
                                    &SystemOpen,         &SystemMakeCall,  &SystemDrop,
                                    &SystemDeallocate,   &SystemClose,     &SystemShutdown};
const TelephonyLayer* CurrentLayer = &SystemLayer;
} // namespace

const TelephonyLayer& Telephony() {
    return *CurrentLayer;
}

// Only the pointer is kept, so the layer must outlive its use. A reference taken from Telephony()
// earlier goes on naming the previous layer.
void SetTelephonyLayer(const TelephonyLayer* layer) {
    CurrentLayer = layer != nullptr ? layer : &SystemLayer;
}
