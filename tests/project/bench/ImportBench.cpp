// Time per variable of the Triple-S import over definitions of 500, 5,000
// and 50,000 variables with values, in the XML and the keyword form, and
// with every variable of one name.  The import of the largest must cost at
// most 1.3 times per variable what the smallest costs.  The baseline is a
// plain write of the same master-file bytes.
//
// Run: wine import_bench.exe [folder]   (the folder defaults to the temp folder)

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "project/ImportFrame.h"

// The project editions hold the importers.
int GetEditionCode() { return 31; }

namespace {
std::string Chosen;

BOOL Dialog(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = 0;
    lstrcpynA(dialog->lpstrFile, Chosen.c_str(), static_cast<int>(dialog->nMaxFile));
    return TRUE;
}

const char* NoReply(char*, UINT) { return ""; }

std::string Definition(int count, bool xml, bool sameName) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 400);
    if (xml)
        text += "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n<record ident=\"A\">\r\n";
    else
        text += "SSS 1.1\r\n";
    char line[256];
    for (int i = 1; i <= count; ++i) {
        std::string name(1, 'Q');
        if (!sameName)
            name += std::to_string(i);
        if (xml) {
            std::snprintf(line, sizeof line,
                          "<variable ident=\"%d\" type=\"single\">\r\n<name>%s</name>\r\n"
                          "<label>Question number %d</label>\r\n<position start=\"%d\" finish=\"%d\"/>\r\n"
                          "<values>\r\n",
                          i, name.c_str(), i, i * 2 - 1, i * 2);
            text += line;
            for (int code = 1; code <= 5; ++code) {
                std::snprintf(line, sizeof line, "<value code=\"%d\">Answer %d</value>\r\n", code, code);
                text += line;
            }
            text += "</values>\r\n</variable>\r\n";
        } else {
            std::snprintf(line, sizeof line,
                          "VARIABLE %d\r\nNAME \"%s\"\r\nLABEL \"Question number %d\"\r\nTYPE SINGLE\r\n"
                          "POSITION %d TO %d\r\nVALUES\r\n",
                          i, name.c_str(), i, i * 2 - 1, i * 2);
            text += line;
            for (int code = 1; code <= 5; ++code) {
                std::snprintf(line, sizeof line, "%d \"Answer %d\"\r\n", code, code);
                text += line;
            }
            text += "END VALUES\r\nEND VARIABLE\r\n";
        }
    }
    if (xml)
        text += "</record>\r\n</survey>\r\n</sss>\r\n";
    return text;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadWhole(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return bytes;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1] : temp;
    SetFileDialogRunner(Dialog);
    SetHostCallbacks(nullptr, NoReply);
    const std::string master = folder + "\\bench.kdf";
    int worst = 0;
    const char* labels[] = {"XML", "keyword", "XML, one name", "keyword, one name"};
    for (int form = 0; form < 4; ++form) {
        const bool xml = form % 2 == 0, sameName = form >= 2;
        const char* label = labels[form];
        double perSmallest = 0;
        for (int count : {500, 5000, 50000}) {
            Chosen = folder + (xml ? "\\bench.xml" : "\\bench.sss");
            WriteWhole(Chosen, Definition(count, xml, sameName));
            // The best of a few runs, so that a busy machine counts less.
            double best = 1e9;
            const int runs = count == 50000 ? 2 : 5;
            for (int run = 0; run < runs; ++run) {
                const auto start = std::chrono::steady_clock::now();
                const int result = ImportTripleS(nullptr, master.c_str());
                const double took = Seconds(start);
                if (result != 0) {
                    std::printf("import failed\n");
                    return 1;
                }
                if (took < best)
                    best = took;
            }
            const std::string bytes = ReadWhole(master);
            const auto start = std::chrono::steady_clock::now();
            WriteWhole(folder + "\\baseline.kdf", bytes);
            const double baseline = Seconds(start);
            const double per = best / count * 1e6;
            if (count == 500)
                perSmallest = per;
            const double ratio = per / perSmallest;
            std::fflush(stdout);
            std::printf("%-18s %6d variables: %8.3f s, %6.2f us per variable, %.2fx the smallest; "
                        "plain write of the %zu bytes %.3f s\n",
                        label, count, best, per, ratio, bytes.size(), baseline);
            std::fflush(stdout);
            if (ratio > 1.3)
                worst = 1;
        }
    }
    DeleteFileA(master.c_str());
    std::printf(worst ? "slower per variable at the largest size than allowed\n"
                      : "time per variable holds within 1.3x\n");
    return worst;
}
