// ExportPhase: one export request of a run turned into one export.  The
// type, version and options come from the request, from the batch rule
// (every run mode above 0 exports the run's description, type 9), from a
// hosting program's choice, or from the user in EXPDATABOX.
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "resources/Zrpa.h"
#include "vq/host/ExportJob.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
// Fills an ExportJob with defaults, lets the first source that names a type decide what to export,
// and hands the job to ExportData as a global memory handle. A hosting program calls the two
// setters beforehand; their values stay in the file's two statics until set again, so they carry
// over from one export to the next. ExportPhase owns the job block from allocation to release, and
// unlocks it before the dialog or ExportData receives the handle.
const ExportChoice* Choice = nullptr;
char SeparatorOverride = 0;

void PhaseLine(vqvars* vq, const char* what) {
    const std::string line =
        std::string(vq->brandName) + " version " + TheGlobal->FullVersion + what;
    RunLogLine(vq, LogStamp, line.c_str());
}

// The hosting program's choice, applied as OK in EXPDATABOX applies the
// ticked boxes.
void TakeChoice(ExportJob* job, const ExportChoice& choice) {
    job->requestedType = choice.type;
    job->requestedVersion = choice.version > 0 ? choice.version : 1;
    job->lowerCaseNames = choice.lowerCaseNames;
    // Both a path and a size mode from SizesFromDtv up are needed; otherwise the path and size
    // mode that ExportPhase already put in the job stay.
    if (choice.dtvPath[0] != '\0' && choice.sizeMode >= SizesFromDtv) {
        CopyBounded(job->dtvPath, sizeof job->dtvPath, choice.dtvPath);
        job->requestedSizeMode = choice.sizeMode;
    }
    // Read from the job, not from the choice, so sizes taken from the request's own .dtv file also
    // switch off spread, oneColumn and maxSizes.
    const bool dtv = job->requestedSizeMode >= SizesFromDtv;
    job->measureFirst = job->requestedSizeMode == SizesMeasured ? 1 : 0;
    job->spread = choice.spread && !dtv ? 1 : 0;
    job->oneColumn = choice.oneColumn && !dtv && choice.type == ExportCsv ? 1 : 0;
    if (choice.maxSizes && !dtv) {
        job->measureFirst = 0;
        job->requestedSizeMode = SizesMaximum;
    }
}
} // namespace

// Only the pointer is kept: the caller's object must outlive every ExportPhase call that may read
// it, and null withdraws the choice.
void SetExportChoice(const ExportChoice* choice) {
    Choice = choice;
}

// Zero removes the override and brings back the locale's separator.
void SetExportListSeparator(char separator) {
    SeparatorOverride = separator;
}

char ExportListSeparator() {
    if (SeparatorOverride != 0)
        return SeparatorOverride;
    // Only the first character of the locale's separator counts; the comma serves when the call
    // fails or yields an empty text.
    char text[8] = "";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, text, sizeof text) > 0 && text[0] != 0)
        return text[0];
    return ',';
}

int ExportPhase(HWND owner, int editionCode, ExportRequest request, int textForm) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    PhaseLine(vq, " export phase startup");
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ExportJob));
    ExportJob* job = handle != nullptr ? static_cast<ExportJob*>(GlobalLock(handle)) : nullptr;
    if (job == nullptr) {
        if (handle != nullptr)
            GlobalFree(handle);
        RunMessage(owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return -1;
    }
    job->owner = owner;
    job->instance = TheGlobal->hInstance;
    job->runTextForm = textForm;
    job->editionCode = editionCode;
    // The zero fill would leave 0 here, which is not the value that stands for no open file.
    job->mapFile = job->outputFile = INVALID_HANDLE_VALUE;
    job->requestedVersion = 1;
    job->measureFirst = 1;
    job->requestedSizeMode = SizesMeasured;
    job->labelTextForm = vq->unicodeText ? TextUtf8 : TextAnsi;
    CopyBounded(job->helpFile, sizeof job->helpFile, vq->helpFile);
    {
        char folder[PathBufferSize] = "";
        char name[PathBufferSize] = "";
        char extension[PathBufferSize] = "";
        PathSplit(vq->scriptPathAtStart, folder, sizeof folder, name, sizeof name, extension,
                  sizeof extension);
        CopyBounded(job->scriptBaseName, sizeof job->scriptBaseName, name);
        CopyBounded(job->scriptFolder, sizeof job->scriptFolder, folder);
        std::string dtv = vq->scriptPathAtStart;
        const size_t slash = dtv.find_last_of("\\/:");
        const size_t dot = dtv.rfind('.');
        // A dot starts an extension only after the last separator: C:\jobs.v2\study becomes
        // C:\jobs.v2\study.dtv, and C:\work\a.txt becomes C:\work\a.dtv.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            dtv.resize(dot);
        dtv += ".dtv";
        // A path that would not fit with its terminator is not stored at all, since a cut one
        // would name another file.
        if (dtv.size() < sizeof job->dtvPath)
            CopyBounded(job->dtvPath, sizeof job->dtvPath, dtv);
    }
    if (request.dtvPath[0] != '\0') {
        CopyBounded(job->dtvPath, sizeof job->dtvPath, request.dtvPath);
        job->requestedSizeMode = SizesFromDtv;
        job->measureFirst = 0;
    }

    if (request.type != 0) {
        job->requestedType = request.type;
        job->typeGiven = 1;
        job->requestedVersion = request.version > 0 ? request.version : 1;
    } else if (Choice != nullptr && Choice->type != 0) {
        TakeChoice(job, *Choice);
        job->typeGiven = 1;
    } else if (vq->runMode > RunModeInteractive) {
        // Batch runs show no box: every mode above 0 takes the background
        // rule.
        job->requestedType = ExportBalwent;
        job->requestedVersion = 1;
        job->typeGiven = 1;
    } else {
        // The block is movable, so a pointer from before the unlock must not be used afterwards;
        // the job is locked anew. A type still 0 after the dialog means no export and a result of
        // 0.
        GlobalUnlock(handle);
        DialogBoxParamA(job->instance, "EXPDATABOX", owner, ExportBoxProc,
                        reinterpret_cast<LPARAM>(handle));
        job = static_cast<ExportJob*>(GlobalLock(handle));
    }

    int result = 0;
    if (job->requestedType != 0) {
        const int type = job->requestedType;
        const int version = job->requestedVersion;
        const int measureFirst = job->measureFirst;
        const int sizeMode = job->requestedSizeMode;
        GlobalUnlock(handle);
        result = ExportData(owner, handle, type, version, measureFirst, sizeMode);
        job = static_cast<ExportJob*>(GlobalLock(handle));
    }
    GlobalUnlock(handle);
    GlobalFree(handle);
    PhaseLine(vq, " export phase completed");
    ShowRunStatus(vq, 1, "");
    ShowRunStatus(vq, 2, "");
    return result;
}
