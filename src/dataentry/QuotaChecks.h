// Quota checks while a record is taken: the record is checked against the
// quota lines at the questionnaire's check points and claims a place in
// each line it matches, so that stations working at once see each other's
// interviews in progress.  The quota file is read and written through the
// telephone services under its lock.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

enum QuotaResult : int { QuotaAccepted = 1, QuotaOutOfQuota = 2, QuotaNotEligible = 3 };

// Claim kind 0 checks only, 1 claims as in progress, 2 as finished; only
// entries up to lastIndex are matched (negative: none).  1 accepted (also
// without quotas or when the file cannot be had), 2 out of quota, 3 not
// eligible.
int QuotaCheck(HWND owner, DataWindowRecord* record, int claimKind, int lastIndex);
// Gives the record's claims back; with updateFile the quota file is locked,
// read, written and unlocked here.  0.
int ReleaseQuotaClaims(HWND owner, DataWindowRecord* record, int updateFile);
// The quota text ("name is empty" or "name/code  text") and ZZZQFE.  0.
int SetQuotaFailEntry(HWND owner, DataWindowRecord* record, const char* name, int code,
                      const char* text);

// The quota step of a record taken up again: its claims given back, then
// every line checked against the entries up to lastIndex without claiming.
// A target that is full asks message 439 (complete anyway?) with the file
// free.  1 accepted, 2 out of quota (the operator said No), 3 not eligible;
// the quota text and ZZZQFE name the line that decided.
int QuotaCheckOnResume(HWND owner, DataWindowRecord* record, int lastIndex);
