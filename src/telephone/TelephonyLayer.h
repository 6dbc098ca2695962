// The telephony operations TAPI dialling uses, under their TAPI names and
// with the TAPI arguments.  The system's layer calls tapi32, loaded when
// first needed; a test puts a layer of its own in place.  A layer delivers
// its notifications to the callback given at initialisation only while the
// initialising thread handles its window messages, as tapi32 does through
// its hidden window.
#pragma once

#include <windows.h>

#include <tapi.h>

struct TelephonyLayer {
    LONG (*lineInitializeExA)
    (HLINEAPP* lineApp, HINSTANCE instance, LINECALLBACK callback, const char* appName,
     DWORD* lineCount, DWORD* apiVersion, LINEINITIALIZEEXPARAMS* params);
    LONG (*lineNegotiateAPIVersion)
    (HLINEAPP lineApp, DWORD line, DWORD lowest, DWORD highest, DWORD* version,
     LINEEXTENSIONID* extension);
    LONG (*lineGetDevCapsA)
    (HLINEAPP lineApp, DWORD line, DWORD version, DWORD extVersion, LINEDEVCAPS* caps);
    LONG (*lineOpenA)
    (HLINEAPP lineApp, DWORD line, HLINE* handle, DWORD version, DWORD extVersion,
     DWORD_PTR instance, DWORD privileges, DWORD mediaModes, LINECALLPARAMS* params);
    LONG (*lineMakeCallA)
    (HLINE line, HCALL* call, const char* number, DWORD country, LINECALLPARAMS* params);
    LONG (*lineDrop)(HCALL call, const char* userInfo, DWORD size);
    LONG (*lineDeallocateCall)(HCALL call);
    LONG (*lineClose)(HLINE line);
    LONG (*lineShutdown)(HLINEAPP lineApp);
};

// The layer in use: tapi32 unless a test set another.
const TelephonyLayer& Telephony();
// Puts a layer in place; null gives tapi32 back.
void SetTelephonyLayer(const TelephonyLayer* layer);
