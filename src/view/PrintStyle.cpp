/*
 * Turns print style files into the in-memory style record and back, and runs the file dialogs
 * around that. A style lives in a movable global block: PrintStyleNew makes it, callers lock it
 * while they work on it, and PrintStyleFree releases it with the printer blocks and device it
 * owns. Reading goes from a dialog or a given path through ReadFileBytes to PrintStyleParse, which
 * walks the bytes with a Cursor; saving goes through PrintStyleBytes. Print jobs accept the
 * current version only, while the editing dialog also converts two older ones. The module instance
 * and the last style read are shared by all calls, so PrintModuleInit has to run before a dialog
 * opens.
 */
#include "view/PrintStyle.h"

#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "core/BoxTexts.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "view/PrintDevice.h"

namespace {
constexpr char Signature[] = "TAV Style ";
constexpr int SignatureLength = 10;
// Version tags are six bytes and compared whole, so the trailing blanks count.
constexpr char Version4[] = "A4    ";
constexpr char Version3[] = "A3    ";
constexpr char Version2[] = "A2    ";
constexpr int OldSettingsSize = 349; // "A2    ": offsets 0 to 348, no length word
// The list ends with two zero bytes: the written one and the one the literal adds itself.
constexpr char StyleFilter[] = "Print Style (prs)\0*.prs\0";

HINSTANCE ModuleInstance = nullptr;
// Offered as the first choice the next time ReadPrintStyle asks; set only after a style was read
// successfully.
char LastStyleRead[StylePathSize] = "";

// Reads the bytes of a file from a cursor; a short file reads as far as it
// goes and leaves the rest of the destination untouched.
struct Cursor {
    // A reference, so the string must outlive the cursor.
    const std::string& Bytes;
    // May run past the end after a short read; Left then gives 0 and later reads copy nothing.
    size_t At = 0;
    size_t Left() const { return At < Bytes.size() ? Bytes.size() - At : 0; }
    // Copies up to `size` bytes; true when all of them were there.
    bool Take(void* to, size_t size) {
        const size_t n = size < Left() ? size : Left();
        if (n > 0)
            std::memcpy(to, Bytes.data() + At, n);
        // Advances by the full size even when bytes were missing, so a field cut off by the end of
        // the file is never followed by one read from the wrong place.
        At += size;
        return n == size;
    }
    void Skip(size_t size) { At += size; }
    bool TakeShort(int16_t* value) {
        // With a single byte left the value stays untouched rather than half filled.
        if (Left() < 2) {
            At += 2;
            return false;
        }
        return Take(value, 2);
    }
};

// A DEVNAMES block whose three names lie inside it, each terminated.
bool NamesFit(const char* block, size_t size) {
    // The header must be there before its offsets can be read.
    if (size < sizeof(DEVNAMES))
        return false;
    const auto* names = reinterpret_cast<const DEVNAMES*>(block);
    for (WORD offset : {names->wDriverOffset, names->wDeviceOffset, names->wOutputOffset}) {
        // Offsets count from the start of the block, so a name can neither overlap the header nor
        // start at the end. In a 40-byte block with an 8-byte header, 8 to 39 pass and 40 fails.
        if (offset < sizeof(DEVNAMES) || offset >= size)
            return false;
        if (!std::memchr(block + offset, '\0', size - offset))
            return false;
    }
    return true;
}

// A DEVMODE block whose own sizes fit its length.
bool ModeFits(const char* block, size_t size) {
    // Everything up to and including dmFields, 44 bytes; this also covers dmSize and
    // dmDriverExtra, which are read below.
    constexpr size_t least = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);
    if (size < least)
        return false;
    const auto* mode = reinterpret_cast<const DEVMODEA*>(block);
    // The driver's private data follows the public part, so both must fit: dmSize 156 with
    // dmDriverExtra 100 needs at least 256 bytes. The sum is done in size_t and cannot wrap.
    return mode->dmSize >= least && static_cast<size_t>(mode->dmSize) + mode->dmDriverExtra <= size;
}

// Reads one printer block of `length` bytes into a new movable block; a
// block that does not fit its length, or cannot be had, is dropped.
void TakeBlock(Cursor& in, int16_t* length, HGLOBAL* block, bool names) {
    if (*length <= 0) {
        *length = 0;
        return;
    }
    const size_t size = static_cast<size_t>(*length);
    std::string bytes(size, '\0');
    // The bytes go to a scratch string first, so they are checked before any global memory is
    // made. The cursor has moved past the block even if it is then dropped, which keeps the
    // following fields in place.
    const bool whole = in.Take(bytes.data(), size);
    // Each way of dropping a block also zeroes its length, so the settings do not announce a block
    // that has no handle.
    if (!whole || !(names ? NamesFit(bytes.data(), size) : ModeFits(bytes.data(), size))) {
        *length = 0;
        return;
    }
    HGLOBAL made = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    void* data = made ? GlobalLock(made) : nullptr;
    if (!data) {
        if (made)
            GlobalFree(made);
        ShowMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        *length = 0;
        return;
    }
    std::memcpy(data, bytes.data(), size);
    GlobalUnlock(made);
    *block = made;
}

// A font description of 60 bytes; any other length is passed over whole so
// that what follows stays in place.
void TakeFont(Cursor& in, int16_t length, LOGFONTA* font) {
    if (length <= 0)
        return;
    if (length == StyleFontSize) {
        // Starts from the present font, so a file that ends early changes only the part it holds.
        LOGFONTA read = *font;
        in.Take(&read, StyleFontSize);
        // The stored face name may fill its whole array; later string use needs the terminator.
        read.lfFaceName[LF_FACESIZE - 1] = '\0';
        *font = read;
        return;
    }
    in.Skip(static_cast<size_t>(length));
}

// Clears handles and lengths together, since a length describes the block beside it. Calling it
// again does nothing more.
void FreeBlocks(PrintStyle* style) {
    for (HGLOBAL* block : {&style->DevMode, &style->DevNames})
        if (*block) {
            GlobalFree(*block);
            *block = nullptr;
        }
    style->Settings.DevModeLength = 0;
    style->Settings.DevNamesLength = 0;
}

void AppendBlock(std::string& out, HGLOBAL block, int16_t length) {
    if (length <= 0 || !block)
        return;
    const void* data = GlobalLock(block);
    if (!data)
        return;
    // The settings already written state the length, so exactly that many bytes must follow. A
    // larger block is cut, a smaller one padded: length 200 with a 192-byte block gives 192 bytes
    // and 8 zeros.
    const size_t size = GlobalSize(block) < static_cast<size_t>(length)
                            ? GlobalSize(block)
                            : static_cast<size_t>(length);
    out.append(static_cast<const char*>(data), size);
    out.append(static_cast<size_t>(length) - size, '\0');
    GlobalUnlock(block);
}

bool ExtensionIsPrs(const OPENFILENAMEA& dialog) {
    const char* path = dialog.lpstrFile;
    const size_t length = std::strlen(path);
    // An offset of 0, or one at the end of the path, means there is no extension to compare. The
    // comparison ignores case, so ".PRS" and ".prs" both pass.
    return dialog.nFileExtension > 0 && dialog.nFileExtension < length &&
           lstrcmpiA(path + dialog.nFileExtension, "PRS") == 0;
}

void HexBox(HWND owner, const char* text, DWORD error) {
    // The text needs at most 26 bytes: 17 for the words, 8 hex digits and the terminator.
    char caption[40];
    std::snprintf(caption, sizeof caption, "Hex error number %lx",
                  static_cast<unsigned long>(error));
    HostMessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}

bool ReadFileBytes(const char* path, std::string* bytes, DWORD share) {
    FileStatus status;
    HANDLE file = FileOpen(path, GENERIC_READ, share, OPEN_EXISTING, &status);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    int64_t size = 0;
    FileSize(file, &size);
    // The cap also bounds the allocation and keeps the size within the DWORD that the read takes.
    if (size > (1 << 20))
        size = 1 << 20; // far more than any style holds
    bytes->assign(static_cast<size_t>(size), '\0');
    DWORD got = 0;
    status = FileRead(file, bytes->data(), static_cast<DWORD>(size), &got);
    // Cuts the string to what really arrived, so the zero filling is not parsed as file contents.
    bytes->resize(got);
    FileClose(&file);
    return status.Ok();
}

// Fills all but the flags, which the callers set. The dialog writes straight into the style's own
// path and title buffers, so the style must stay locked while it runs.
void StyleDialog(OPENFILENAMEA* dialog, PrintStyle* style, HWND owner, const char* title) {
    dialog->lStructSize = sizeof *dialog;
    dialog->hwndOwner = owner;
    dialog->hInstance = ModuleInstance;
    dialog->lpstrFilter = StyleFilter;
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = style->StylePath;
    dialog->nMaxFile = StylePathSize;
    dialog->lpstrFileTitle = style->StyleTitle;
    dialog->nMaxFileTitle = StylePathSize;
    dialog->lpstrInitialDir = style->StyleFolder;
    dialog->lpstrTitle = title;
    dialog->lpstrDefExt = "prs";
}
// The save or open dialog of the style dialog's Save and Open, with the
// suffix check; true with the chosen path in the style.
bool AskStyleFile(HWND owner, PrintStyle* style, bool save) {
    OPENFILENAMEA dialog{};
    StyleDialog(&dialog, style, owner, save ? "Save print style" : "Open print style");
    dialog.Flags = save
                       ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY
                       : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    DWORD error = 0;
    if (!RunFileDialog(&dialog, save, &error)) {
        // An error of 0 is treated as the user cancelling and ends without a box.
        if (error != 0)
            HexBox(owner, save ? "File name output error" : "File name load error", error);
        return false;
    }
    // The default extension is added only when none was typed, so a name such as "plain.txt" can
    // still get here.
    if (!ExtensionIsPrs(dialog)) {
        HostMessageBox(owner, "You must use the correct suffix for print style files (*.prs)",
                       style->StylePath, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}
} // namespace

std::string HexErrorText(DWORD error) {
    char text[40];
    std::snprintf(text, sizeof text, "Hex error number %lx", static_cast<unsigned long>(error));
    return text;
}

// Returns the block unlocked; the caller owns it and gives it back through PrintStyleFree. A null
// path is stored as an empty string, and a path longer than 259 characters is cut.
HGLOBAL PrintStyleNew(HWND owner, const char* helpFilePath, const char* styleFolder,
                      const char* projectFolder) {
    HGLOBAL block = PrintStyleAlloc();
    auto* style = block ? static_cast<PrintStyle*>(GlobalLock(block)) : nullptr;
    if (!style) {
        if (block)
            GlobalFree(block);
        ShowMessage(owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    lstrcpynA(style->HelpFilePath, helpFilePath ? helpFilePath : "", StylePathSize);
    lstrcpynA(style->StyleFolder, styleFolder ? styleFolder : "", StylePathSize);
    lstrcpynA(style->ProjectFolder, projectFolder ? projectFolder : "", StylePathSize);
    GlobalUnlock(block);
    return block;
}

HGLOBAL PrintStyleAlloc() {
    // The zero filling matters: FreeBlocks and PrintStyleFree take a null handle or device to mean
    // there is nothing to release.
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PrintStyle));
}

// Handles inside the record can be reached only while it is locked, so they go before the block
// itself. The caller's handle is set to null, which makes a second call harmless.
void PrintStyleFree(HGLOBAL* block) {
    if (!*block)
        return;
    if (auto* style = static_cast<PrintStyle*>(GlobalLock(*block))) {
        FreeBlocks(style);
        delete style->Device;
        style->Device = nullptr;
        GlobalUnlock(*block);
    }
    GlobalFree(*block);
    *block = nullptr;
}

void PrintStyleDefaults(PrintStyle* style, int screenDpiY) {
    style->Settings = StyleSettings{};
    StyleSettings& s = style->Settings;
    // In 0.001 inch, so 50 is 0.05 inch.
    s.TopMargin = s.BottomMargin = s.LeftMargin = s.RightMargin = 50;
    s.BorderRounded = 1;
    s.BorderWidth = 10;
    s.RoundWidth = s.RoundHeight = 100;
    s.DashWidth = 3;
    s.UnderlineFont = 1;
    s.LogoWidth = s.LogoHeight = 200;
    s.MainSize = 100;
    s.LineSpacing = 1000;
    s.CharSpacing = 1000;
    LOGFONTA& f = style->MainFont;
    f = LOGFONTA{};
    // 100 is the size in tenths of a point and 720 is the tenths of a point in an inch. At 96 dots
    // per inch this gives 9600 / 720, rounded to 13, so lfHeight is -13; the minus sign asks for
    // character height rather than cell height.
    f.lfHeight = -MulDiv(screenDpiY, 100, 720);
    f.lfOutPrecision = OUT_TT_PRECIS;
    f.lfQuality = PROOF_QUALITY;
    std::strcpy(f.lfFaceName, "Courier New");
}

// Checks signature and version before touching the record, so a refused file leaves it as it was.
// After that the fields are read strictly in file order, because the lengths in the settings say
// what follows them.
StyleReadResult PrintStyleParse(const std::string& bytes, PrintStyle* style, bool convert) {
    if (bytes.size() < SignatureLength || bytes.compare(0, SignatureLength, Signature) != 0)
        return StyleNotAStyle;
    // A file holding just the signature gives an empty version here, matches none of the three and
    // is reported as StyleOldVersion, as is any unknown tag.
    const std::string version = bytes.substr(SignatureLength, 6);
    const bool v4 = version == Version4, v3 = version == Version3, v2 = version == Version2;
    if (!v4 && !(convert && (v3 || v2)))
        return StyleOldVersion;
    // Starts after the 10 signature bytes and the 6 version bytes.
    Cursor in{bytes, 16};
    // Must come before the settings are read: it zeroes the two printer lengths, which the file's
    // own values then replace.
    FreeBlocks(style);
    StyleSettings& s = style->Settings;
    auto* raw = reinterpret_cast<char*>(&s);
    // When converting, whatever an older or shorter file lacks falls back to zeros and normal
    // spacing instead of the previous style's values.
    if (convert) {
        std::memset(raw, 0, StyleSettingsSize);
        s.LineSpacing = 1000;
        s.CharSpacing = 1000;
    }
    if (v2) {
        in.Take(raw, OldSettingsSize);
    } else {
        int16_t length = 0;
        in.TakeShort(&length);
        const size_t wanted = length < 0 ? 0 : static_cast<size_t>(length);
        // A longer settings block is read as far as it is known and the rest passed over: a length
        // of 400 keeps 374 bytes and skips 26.
        const size_t kept = wanted > StyleSettingsSize ? StyleSettingsSize : wanted;
        char read[StyleSettingsSize];
        // Preloaded with the present settings, so a shorter block leaves the later fields
        // unchanged.
        std::memcpy(read, raw, StyleSettingsSize);
        in.Take(read, kept);
        in.Skip(wanted - kept);
        // Line spacing moves from offset 349 to 350 and character spacing from 371 to 372. The
        // ranges overlap, hence memmove.
        if (v3) // no reserved byte at 349: the last 24 bytes sit one byte lower
            std::memmove(read + 350, read + 349, 24);
        std::memcpy(raw, read, StyleSettingsSize);
    }
    // These fields start at offset 350, beyond the 349 bytes this version stores.
    if (v2) {
        s.LineSpacing = 1000;
        s.CharSpacing = 1000;
        for (int16_t& length : s.ExtraLengths)
            length = 0;
    }
    s.LogoFile[sizeof s.LogoFile - 1] = '\0';
    s.LogoName[sizeof s.LogoName - 1] = '\0';
    // The names come first in the file, although the mode's length comes first in the settings.
    TakeBlock(in, &s.DevNamesLength, &style->DevNames, true);
    TakeBlock(in, &s.DevModeLength, &style->DevMode, false);
    TakeFont(in, s.MainFontLength, &style->MainFont);
    for (int slot = 0; slot < ExtraFontSlots; ++slot) {
        // An empty slot has no bytes in the file, neither record nor font, so nothing may be
        // skipped for it.
        if (s.ExtraLengths[slot] <= 0)
            continue;
        ExtraFontRecord record = style->Extra[slot];
        in.Take(&record, sizeof record);
        style->Extra[slot] = record;
        TakeFont(in, s.ExtraLengths[slot], &style->ExtraFonts[slot]);
        if (s.ExtraLengths[slot] != StyleFontSize)
            s.ExtraLengths[slot] = 0; // a slot without a usable font is empty
    }
    return StyleRead;
}

// Writes in the order PrintStyleParse reads. Without printer blocks and extra fonts the result is
// 10 + 6 + 2 + 374 + 60 = 452 bytes; each used slot adds 16 + 60.
std::string PrintStyleBytes(PrintStyle* style) {
    StyleSettings& s = style->Settings;
    // Has to be set before the settings are copied out, as the reader uses it to find the end of
    // the main font.
    s.MainFontLength = StyleFontSize;
    std::string out(Signature);
    out += Version4;
    const int16_t length = StyleSettingsSize;
    out.append(reinterpret_cast<const char*>(&length), 2);
    out.append(reinterpret_cast<const char*>(&s), StyleSettingsSize);
    AppendBlock(out, style->DevNames, s.DevNamesLength);
    AppendBlock(out, style->DevMode, s.DevModeLength);
    out.append(reinterpret_cast<const char*>(&style->MainFont), StyleFontSize);
    for (int slot = 0; slot < ExtraFontSlots; ++slot) {
        if (s.ExtraLengths[slot] <= 0)
            continue;
        out.append(reinterpret_cast<const char*>(&style->Extra[slot]), sizeof(ExtraFontRecord));
        out.append(reinterpret_cast<const char*>(&style->ExtraFonts[slot]), StyleFontSize);
    }
    return out;
}

// The path buffer must hold StylePathSize characters, since a chosen path is written back into it,
// even if reading the file then fails. Once the lock is taken, each way out releases it.
int ReadPrintStyle(HWND owner, HGLOBAL block, char* path, int* charsPerLine, int* linesPerPage) {
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    if (!style)
        return 1;
    FreeBlocks(style);
    if (!path[0]) {
        OPENFILENAMEA dialog{};
        StyleDialog(&dialog, style, owner, "Select print style");
        // The last style is suggested only while its file still exists; otherwise the name field
        // starts empty.
        if (GetFileAttributesA(LastStyleRead) != INVALID_FILE_ATTRIBUTES)
            lstrcpynA(style->StylePath, LastStyleRead, StylePathSize);
        else
            style->StylePath[0] = '\0';
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        DWORD error = 0;
        if (!RunFileDialog(&dialog, false, &error)) {
            if (error != 0)
                ShowMessageText(owner, MsgFileNotOpenedShort, HexErrorText(error).c_str(),
                                MB_OK | MB_ICONWARNING);
            GlobalUnlock(block);
            return 1;
        }
        lstrcpynA(path, style->StylePath, StylePathSize);
    }
    std::string bytes;
    if (!ReadFileBytes(path, &bytes, FILE_SHARE_READ)) {
        ShowMessageText(owner, MsgFileNotOpened, path, MB_OK | MB_ICONWARNING);
        GlobalUnlock(block);
        return 1;
    }
    const StyleReadResult read = PrintStyleParse(bytes, style, false);
    if (read != StyleRead) {
        ShowMessageText(owner, read == StyleNotAStyle ? MsgNotPrsFile : MsgOldPrsFile, path,
                        MB_OK | MB_ICONWARNING);
        GlobalUnlock(block);
        return 1;
    }
    // Either figure may be left out by passing null.
    if (charsPerLine)
        *charsPerLine = style->Settings.CharsPerLine;
    if (linesPerPage)
        *linesPerPage = style->Settings.LinesPerPage;
    lstrcpynA(LastStyleRead, path, sizeof LastStyleRead);
    GlobalUnlock(block);
    return 0;
}

int PrintStyleSave(HWND owner, PrintStyle* style) {
    if (!AskStyleFile(owner, style, true))
        return 1;
    const char* path = style->StylePath;
    FileStatus status;
    HANDLE file = FileOpen(path, GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    if (file == INVALID_HANDLE_VALUE) {
        HostMessageBox(owner, "File name open error", path, MB_OK | MB_ICONWARNING);
        return 1;
    }
    // Missing printer blocks are only reported; the style is still saved.
    if (style->Settings.DevNamesLength <= 0 || !style->DevNames)
        HostMessageBox(nullptr, "No device names", "Print request", MB_OK | MB_ICONINFORMATION);
    if (style->Settings.DevModeLength <= 0 || !style->DevMode)
        HostMessageBox(nullptr, "No device mode", "Print request", MB_OK | MB_ICONINFORMATION);
    const std::string bytes = PrintStyleBytes(style);
    status = FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    // The result of closing counts too, and the file must be closed before it can be deleted
    // below.
    FileStatus closed = FileClose(&file);
    if (!status.Ok() || !closed.Ok()) {
        // A short style would load without a word: say so and leave none.
        DeleteFileA(path);
        HostMessageBox(owner, BoxUnableToWrite, path, MB_OK | MB_ICONWARNING);
        return 1;
    }
    return 0;
}

// Unlike ReadPrintStyle it always asks for the file, converts the older versions and lets others
// have the file open for writing. StylePath already holds the new choice when loading fails.
int PrintStyleLoadForEditing(HWND owner, PrintStyle* style) {
    if (!AskStyleFile(owner, style, false))
        return 1;
    const char* path = style->StylePath;
    std::string bytes;
    if (!ReadFileBytes(path, &bytes, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        HostMessageBox(owner, "File name open error", path, MB_OK | MB_ICONWARNING);
        return 1;
    }
    const StyleReadResult read = PrintStyleParse(bytes, style, true);
    if (read != StyleRead) {
        HostMessageBox(owner,
                       read == StyleNotAStyle ? "Not a valid .PRS File"
                                              : "Old .PRS file cannot be loaded",
                       path, MB_OK | MB_ICONWARNING);
        return 1;
    }
    if (owner)
        SetWindowTextA(owner, style->StyleTitle);
    return 0;
}

void PrintStyleChoose(HWND owner, const char* helpFilePath, const char* styleFolder,
                      const char* projectFolder, char* path, int* charsPerLine, int* linesPerPage) {
    path[0] = '\0';
    HGLOBAL block = PrintStyleNew(owner, helpFilePath, styleFolder, projectFolder);
    if (!block)
        return;
    // An empty path makes ReadPrintStyle ask. The separate buffer is needed because that function
    // fills in the path before it has read the file; the caller's path is set only on success.
    char chosen[StylePathSize] = "";
    if (ReadPrintStyle(owner, block, chosen, charsPerLine, linesPerPage) == 0)
        lstrcpynA(path, chosen, StylePathSize);
    PrintStyleFree(&block);
}

// Also forgets the last style read, so the next dialog starts without a suggestion.
void PrintModuleInit(HINSTANCE instance) {
    ModuleInstance = instance;
    LastStyleRead[0] = '\0';
}

HINSTANCE PrintModuleInstance() {
    return ModuleInstance;
}
