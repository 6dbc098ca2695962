/*
 * Feeds an importer a scripted file choice, records what it showed and wrote, then loads its
 * master file back. RunImport leaves the answer in a file-wide variable for ScriptedDialog, which
 * in turn leaves what it was asked to show in another for ImportDialogLast. Because both are
 * shared, runs cannot overlap, and each run overwrites the answer of the one before.
 */
#include "project/ImportFixture.h"

#include <cstdlib>
#include <cstring>

#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "project/MasterFile.h"

namespace {
std::string Answer;
ImportDialogSeen Seen;

BOOL ScriptedDialog(OPENFILENAMEA* dialog, bool, DWORD* extendedError) {
    ++Seen.Count;
    Seen.Title = dialog->lpstrTitle ? dialog->lpstrTitle : "";
    Seen.Filter.clear();
    // The filter is a row of zero-terminated strings closed by an empty one, so "From Ci3 (.alp)"
    // and "*.alp" come out as "From Ci3 (.alp)|*.alp|".
    for (const char* p = dialog->lpstrFilter; p && *p; p += std::strlen(p) + 1)
        Seen.Filter += std::string(p) + "|";
    Seen.InitialFolder = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : "";
    Seen.Flags = dialog->Flags;
    *extendedError = 0;
    // FALSE with extended error 0 is how the common dialogs report a cancel, as opposed to a
    // failure.
    if (Answer.empty())
        return FALSE;
    if (Answer[0] == '!') { // the dialog failed with this extended error
        *extendedError = std::strtoul(Answer.c_str() + 1, nullptr, 16);
        return FALSE;
    }
    lstrcpynA(dialog->lpstrFile, Answer.c_str(), static_cast<int>(dialog->nMaxFile));
    if (dialog->lpstrFileTitle != nullptr) {
        const char* slash = std::strrchr(Answer.c_str(), '\\');
        lstrcpynA(dialog->lpstrFileTitle, slash ? slash + 1 : Answer.c_str(),
                  static_cast<int>(dialog->nMaxFileTitle));
    }
    return TRUE;
}
} // namespace

const ImportDialogSeen& ImportDialogLast() { return Seen; }

ImportOutcome RunImport(const std::function<int(HWND, const char*)>& importer,
                        const std::string& source, const std::string& project) {
    ProjectStart();
    SetFileDialogRunner(ScriptedDialog);
    Answer = source;
    ImportOutcome outcome;
    // A file left by an earlier run would otherwise pass for this run's output in the existence
    // check below.
    DeleteFileA(project.c_str());
    outcome.Result = importer(nullptr, project.c_str());
    outcome.Messages = MessagesShown();
    outcome.Boxes = BoxesShown();
    SetFileDialogRunner(nullptr);
    outcome.MasterWritten = GetFileAttributesA(project.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (outcome.MasterWritten) {
        outcome.Master = FileBytes(project);
        // The import's own messages are already copied into the outcome; clearing the log here
        // keeps them out of LoadMessages.
        BoxesReset();
        lstrcpynA(TheState->ProjectFilePath, project.c_str(), PathBufferSize);
        MasterFileLoad(nullptr, 0);
        for (const ShownMessage& m : MessagesShown()) {
            outcome.LoadMessages.push_back(m.Number);
            outcome.LoadTexts += std::to_string(m.Number) + " " + m.Inserted + "\n";
        }
        ProjectMarkChanged(nullptr, 0, 0);
        ProjectFree();
    }
    BoxesReset();
    return outcome;
}

std::string ImportFixture(const std::string& name) {
    return Crlf(FileBytes(FixturePath("project\\fixtures\\import\\" + name)));
}

std::string ImportFixtureCopy(const ScratchFolder& folder, const std::string& fixture,
                              const std::string& name) {
    const std::string path = folder.File(name);
    FileWriteBytes(path, ImportFixture(fixture));
    return path;
}

std::string Golden(const std::string& name) { return ImportFixture(name); }

bool LoadFaulty(const ImportOutcome& outcome) {
    for (unsigned n : outcome.LoadMessages)
        if (n == 124 || n == 125 || n == 128)
            return true;
    return false;
}
