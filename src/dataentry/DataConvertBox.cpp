// DATACONVERTBOX, "Data copy and convert": the controls set the copy's
// settings, each change lists the input again in the preview, and the
// output button asks for the output file and runs the copy.
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <memory>
#include <new>

#include "core/FileDialogs.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "dataentry/DataConvert.h"
#include "dataentry/DataFileType.h"
#include "dataentry/RawData.h"
#include "resources/Zrpa.h"

namespace {
constexpr const char* PreviewFace = "Courier New";
constexpr int PreviewFontHeight = 11;

// Null until WM_INITDIALOG has stored the pointer. Messages can arrive before that, so the callers
// test the result.
DataConvertSettings* SettingsOf(HWND dialog) {
    return reinterpret_cast<DataConvertSettings*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

void FocusOn(HWND dialog, int id) {
    ErrorBeep();
    // WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the dialog's default button and its border
    // right.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

void NumberShow(HWND dialog, int id, int value) {
    SetDlgItemInt(dialog, id, value, FALSE);
}

// Text that does not begin with a number reads as 0, which the callers turn into 80 columns or no
// padding. A number too long for 64 bits stops at the largest value, so it still meets the upper
// limit.
int64_t NumberRead(HWND dialog, int id) {
    char text[32] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return _strtoi64(text, nullptr, 10);
}

// Entries are added in table order, and TypeListRead turns a selected position straight back into
// a type. The combo box must therefore keep that order; a sorted one would give wrong types.
void TypeListFill(HWND dialog, int id, int type) {
    for (int position = 0; ConvertTypeAt(position) != 0; ++position)
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(ConvertTypeLabel(ConvertTypeAt(position))));
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, ConvertTypePosition(type), 0);
}

// Without a selection the combo box answers -1, which ConvertTypeAt turns into type 0.
int TypeListRead(HWND dialog, int id) {
    return ConvertTypeAt(static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)));
}

// "Multi per input" means something only while an input record is wider
// than an output record.
void MultiEnable(HWND dialog, const DataConvertSettings* settings) {
    Enable(dialog, IDDX_MULTI, settings->OutputColumns < settings->InputColumns);
}

// Reads the input again from its start under the current settings. Before an input file is chosen
// there is nothing to list, so changes are only stored.
void PreviewRefresh(HWND dialog, DataConvertSettings* settings) {
    if (settings->InputChosen)
        CopyData(dialog, 0, settings);
}

// Asks for a file name (name: a path buffer, in and out) through the file
// dialogs' runner.  A failure of the dialog itself shows its error number.
// False when no name was chosen.
bool FileNameAsk(HWND dialog, const DataConvertSettings* settings, const std::string& filter,
                 const char* defaultExtension, DWORD flags, bool save, char* name) {
    // The request only points at the filter, folder and name, so these must live until the dialog
    // returns. OFN_NOCHANGEDIR keeps browsing from changing the program's current folder.
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = name;
    request.nMaxFile = PathBufferSize;
    request.lpstrInitialDir = settings->Folder.empty() ? nullptr : settings->Folder.c_str();
    request.lpstrDefExt = defaultExtension;
    request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | flags;
    DWORD error = 0;
    if (!RunFileDialog(&request, save, &error)) {
        // A cancelled dialog also comes back false, but with error 0, and is passed over without a
        // message.
        if (error != 0) {
            char number[32];
            std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(error));
            HostMessageBox(dialog, "File name error", number, MB_OK | MB_ICONWARNING);
        }
        return false;
    }
    name[PathBufferSize - 1] = '\0';
    return true;
}

// ---- Handlers -----------------------------------------------------------------------

void ConvertInit(HWND dialog, DataConvertSettings* settings) {
    // The pointer is stored first because filling the controls below can already send WM_COMMAND
    // back to this dialog, and ConvertCommand looks the settings up there.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(settings));
    TypeListFill(dialog, IDDX_FILETYPEIN, settings->InputType);
    TypeListFill(dialog, IDDX_FILETYPEOUT, settings->OutputType);
    NumberShow(dialog, IDDX_COLUMNS, settings->InputColumns);
    NumberShow(dialog, IDDX_COLUMNSOUT, settings->OutputColumns);
    NumberShow(dialog, IDDX_PADDING, settings->Padding);
    CheckDlgButton(dialog, IDDX_BLANKS, settings->BlankLinesOk ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDDX_MULTI, settings->MultiPerInput ? BST_CHECKED : BST_UNCHECKED);
    // The input type can be changed only once a file is chosen. The output button needs both a
    // file and an output type.
    Enable(dialog, IDDX_FILETYPEIN, settings->InputChosen);
    Enable(dialog, IDDX_CONVOUTPUT, settings->InputChosen && settings->OutputType != 0);
    MultiEnable(dialog, settings);
    // The negative height asks for the size of the characters and not of the line cell. The list
    // box does not own the font, so the handle is kept in the settings and deleted at WM_DESTROY.
    settings->PreviewFont = CreateFontA(-PreviewFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                        ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                        DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, PreviewFace);
    if (settings->PreviewFont != nullptr)
        SendDlgItemMessageA(dialog, IDDX_DATALOOK, WM_SETFONT,
                            reinterpret_cast<WPARAM>(settings->PreviewFont), FALSE);
    // Room to scroll across a record of the listed width.
    SendDlgItemMessageA(dialog, IDDX_DATALOOK, LB_SETHORIZONTALEXTENT, 8 * ConvertPreviewColumns,
                        0);
    SetDlgItemTextA(dialog, IDDX_FILENAMEIN, settings->InputPath);
    PreviewRefresh(dialog, settings);
}

// Cancelling the file dialog leaves the earlier input, its type and the preview untouched, as
// nothing is stored before a name is returned.
void InputChoose(HWND dialog, DataConvertSettings* settings) {
    char name[PathBufferSize] = "";
    if (!FileNameAsk(dialog, settings, ConvertInputFilter(), "cba",
                     OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, false, name))
        return;
    lstrcpynA(settings->InputPath, name, PathBufferSize);
    settings->InputChosen = true;
    SetDlgItemTextA(dialog, IDDX_FILENAMEIN, name);
    Enable(dialog, IDDX_FILETYPEIN, true);
    // The type follows from the file's name when it is one of the listed types; otherwise the type
    // already selected stays. Setting the selection by message sends no CBN_SELCHANGE, so the
    // preview is refreshed once, at the end.
    const int type = DataFileType(name);
    if (ConvertTypePosition(type) >= 0) {
        settings->InputType = type;
        SendDlgItemMessageA(dialog, IDDX_FILETYPEIN, CB_SETCURSEL, ConvertTypePosition(type), 0);
    }
    if (settings->OutputType != 0)
        Enable(dialog, IDDX_CONVOUTPUT, true);
    PreviewRefresh(dialog, settings);
}

void InputTypeChange(HWND dialog, DataConvertSettings* settings) {
    // Without an input file the old selection is put back and the focus goes to the button that
    // chooses one.
    if (!settings->InputChosen) {
        SendDlgItemMessageA(dialog, IDDX_FILETYPEIN, CB_SETCURSEL,
                            ConvertTypePosition(settings->InputType), 0);
        FocusOn(dialog, IDDX_CONVINPUT);
        return;
    }
    settings->InputType = TypeListRead(dialog, IDDX_FILETYPEIN);
    PreviewRefresh(dialog, settings);
}

void ColumnsChange(HWND dialog, DataConvertSettings* settings, int id) {
    const int columns = ConvertColumnsLimited(NumberRead(dialog, id));
    (id == IDDX_COLUMNS ? settings->InputColumns : settings->OutputColumns) = columns;
    // The field is rewritten only when the limit changed the number: 5 is replaced by 80, and 120
    // stays as typed.
    if (NumberRead(dialog, id) != columns)
        NumberShow(dialog, id, columns);
    MultiEnable(dialog, settings);
    // The preview lists input records, so a new output width does not call for reading the file
    // again.
    if (id == IDDX_COLUMNS)
        PreviewRefresh(dialog, settings);
}

void PaddingChange(HWND dialog, DataConvertSettings* settings) {
    const int64_t padding = NumberRead(dialog, IDDX_PADDING);
    // Negative padding becomes 0, and the upper bound keeps CopyData from asking for more than one
    // raw block at a time. For example, -3 gives 0.
    settings->Padding =
        static_cast<int>(std::min<int64_t>(std::max<int64_t>(padding, 0), RawBlockSize));
    PreviewRefresh(dialog, settings);
}

void OptionChange(HWND dialog, DataConvertSettings* settings, int id) {
    const bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    (id == IDDX_BLANKS ? settings->BlankLinesOk : settings->MultiPerInput) = on;
    PreviewRefresh(dialog, settings);
}

void OutputTypeChange(HWND dialog, DataConvertSettings* settings) {
    settings->OutputType = TypeListRead(dialog, IDDX_FILETYPEOUT);
    // An output path chosen earlier carries the old type's extension, so it is dropped and the
    // user has to choose again.
    settings->OutputPath[0] = '\0';
    settings->OutputChosen = false;
    SetDlgItemTextA(dialog, IDDX_FILENAMEOUT, "");
    Enable(dialog, IDDX_CONVOUTPUT, true);
}

// Each missing choice beeps and moves the focus to the control that supplies it. Nothing is stored
// until a name has passed the path check, so cancelling on the way keeps the earlier output path.
void OutputChooseAndCopy(HWND dialog, DataConvertSettings* settings) {
    if (!settings->InputChosen) {
        FocusOn(dialog, IDDX_CONVINPUT);
        return;
    }
    if (settings->InputType == 0) {
        FocusOn(dialog, IDDX_FILETYPEIN);
        return;
    }
    if (settings->OutputType == 0) {
        FocusOn(dialog, IDDX_FILETYPEOUT);
        return;
    }
    // The warning comes before the file dialog, so that a user who declines it is not asked for a
    // name first. Only input of type 3 goes without it; type 15 is asked as well.
    if (settings->OutputType == 3 && settings->InputType != 3 &&
        ShowMessage(dialog, MsgAsciiOutputLoses, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL)
        return;
    const char* extension = DataFileTypeExtension(settings->OutputType);
    // Builds label, terminator, pattern and two terminators. The terminators are added as
    // characters because appending the literal "\0" would add nothing.
    std::string filter = ConvertTypeLabel(settings->OutputType);
    filter += '\0';
    filter += std::string("*") + extension;
    filter += std::string(2, '\0');
    char name[PathBufferSize] = "";
    lstrcpynA(name, ConvertProposedOutput(*settings).c_str(), PathBufferSize);
    // The dialog wants its default extension without the dot, so ".cba" is passed as "cba".
    if (!FileNameAsk(dialog, settings, filter, extension[0] == '.' ? extension + 1 : nullptr,
                     OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, true, name))
        return;
    // The user can type any name in the dialog, so the result is checked before it becomes the
    // output path.
    if (const unsigned refused = ConvertOutputPathCheck(*settings, name)) {
        ShowMessageText(dialog, refused, name, MB_OK | MB_ICONWARNING);
        return;
    }
    lstrcpynA(settings->OutputPath, name, PathBufferSize);
    settings->OutputChosen = true;
    SetDlgItemTextA(dialog, IDDX_FILENAMEOUT, name);
    // The copy runs within this call, so the wait cursor stands for its whole length and the
    // former cursor is put back afterwards.
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    CopyData(dialog, 1, settings);
    SetCursor(previous);
}

void ConvertCommand(HWND dialog, int id, int code) {
    DataConvertSettings* settings = SettingsOf(dialog);
    if (settings == nullptr)
        return;
    switch (id) {
    case IDDX_CONVINPUT:
        InputChoose(dialog, settings);
        break;
    case IDDX_FILETYPEIN:
        if (code == CBN_SELCHANGE)
            InputTypeChange(dialog, settings);
        break;
    case IDDX_COLUMNS:
    case IDDX_COLUMNSOUT:
        // Waits until the field loses the focus. Acting on each keystroke would turn the "1" of
        // "120" into 80 while the user is still typing, and would read the file again each time.
        if (code == EN_KILLFOCUS)
            ColumnsChange(dialog, settings, id);
        break;
    case IDDX_PADDING:
        if (code == EN_KILLFOCUS)
            PaddingChange(dialog, settings);
        break;
    case IDDX_BLANKS:
    case IDDX_MULTI:
        if (code == BN_CLICKED)
            OptionChange(dialog, settings, id);
        break;
    case IDDX_FILETYPEOUT:
        if (code == CBN_SELCHANGE)
            OutputTypeChange(dialog, settings);
        break;
    case IDDX_CONVOUTPUT:
        OutputChooseAndCopy(dialog, settings);
        break;
    case IDDX_HELP:
        HelpShow(dialog, settings->HelpFile.c_str(), HelpDisplayContext, ConvertHelpContext);
        break;
    // Both buttons only close the dialog, since copies are run from the output button. DataConvert
    // does not look at the value given here.
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog, id == IDOK ? 0 : -1);
        break;
    default:
        break;
    }
}
} // namespace

INT_PTR CALLBACK DataConvertProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        ConvertInit(dialog, reinterpret_cast<DataConvertSettings*>(lParam));
        return TRUE;
    case WM_COMMAND:
        ConvertCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_DESTROY:
        // Only the font is released here. The settings belong to DataConvert, which frees them
        // after the dialog has returned; clearing the handle prevents a second delete.
        if (DataConvertSettings* settings = SettingsOf(dialog)) {
            if (settings->PreviewFont != nullptr)
                DeleteObject(settings->PreviewFont);
            settings->PreviewFont = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The dialog is modal, so the settings outlive it and the raw pointer handed over stays valid. The
// 0 returned means that the dialog was run, not that a copy was made.
int DataConvert(HWND window, const char* helpFile, const char* folder) {
    std::unique_ptr<DataConvertSettings> settings(new (std::nothrow) DataConvertSettings);
    if (!settings) {
        ShowMessageText(window, MsgOutOfMemory, "DataConvert", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // A std::string cannot be made from a null pointer, so null becomes empty text. FileNameAsk
    // then passes an empty folder on as null.
    settings->HelpFile = helpFile != nullptr ? helpFile : "";
    settings->Folder = folder != nullptr ? folder : "";
    HINSTANCE instance = TheHandles.hConvertInstance != nullptr ? TheHandles.hConvertInstance
                                                                : GetModuleHandleA(nullptr);
    // The depth is raised for just as long as the dialog is up. The two changes must stay paired,
    // so no return may come between them.
    ++TheState->ModalDialogDepth;
    DialogBoxParamA(instance, "DATACONVERTBOX", window, DataConvertProc,
                    reinterpret_cast<LPARAM>(settings.get()));
    --TheState->ModalDialogDepth;
    return 0;
}
