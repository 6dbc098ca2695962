// Time per variable of the Triple-S import over definitions of 500, 5,000
// and 50,000 variables with values, in the XML and the keyword form, and
// with every variable of one name.  The import of the largest must cost at
// most 1.3 times per variable what the smallest costs.  The baseline is a
// plain write of the same master-file bytes.
//
// Run: wine import_bench.exe [folder [forms]]   (the folder defaults to the temp
// folder; forms are digits: 0 XML, 1 keyword, 2 XML one name, 3 keyword one name)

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
    std::string folder = argc > 1 ? argv[1] : temp;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    // Without a choice of forms, each form runs in a process of its own, so
    // that one form's heap does not weigh on the next one's timings.
    if (argc <= 2) {
        int failed = 0;
        for (const char* form : {"0", "1", "2", "3"}) {
            char program[MAX_PATH];
            GetModuleFileNameA(nullptr, program, sizeof program);
            std::string command(1, '"');
            command += program;
            command += "\" \"";
            command += folder;
            command += "\" ";
            command += form;
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            if (!CreateProcessA(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process))
                return 1;
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 1;
            GetExitCodeProcess(process.hProcess, &code);
            failed |= code != 0;
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        return failed;
    }
    const int form = argv[2][0] - '0';
    if (form < 0 || form > 3 || argv[2][1] != '\0')
        return 1;
    SetFileDialogRunner(Dialog);
    SetHostCallbacks(nullptr, NoReply);
    const std::string master = folder + "\\bench.kdf";
    const char* labels[] = {"XML", "keyword", "XML, one name", "keyword, one name"};
    const bool xml = form % 2 == 0, sameName = form >= 2;
    const int counts[] = {500, 5000, 50000};
    // Rounds over all sizes, keeping each size's best, so that the load of a
    // shared machine falls on every size alike.
    double best[3] = {1e9, 1e9, 1e9};
    size_t bytes[3] = {};
    for (int round = 0; round < 3; ++round) {
        for (int size = 0; size < 3; ++size) {
            Chosen = folder + (xml ? "\\bench.xml" : "\\bench.sss");
            WriteWhole(Chosen, Definition(counts[size], xml, sameName));
            const int repeats = counts[size] == 50000 ? 1 : counts[size] == 5000 ? 3 : 10;
            for (int r = 0; r < repeats; ++r) {
                const auto start = std::chrono::steady_clock::now();
                if (ImportTripleS(nullptr, master.c_str()) != 0) {
                    std::printf("import failed\n");
                    return 1;
                }
                const double took = Seconds(start);
                if (took < best[size])
                    best[size] = took;
            }
            bytes[size] = ReadWhole(master).size();
        }
    }
    const std::string written = ReadWhole(master);
    const auto start = std::chrono::steady_clock::now();
    WriteWhole(folder + "\\baseline.kdf", written);
    const double baseline = Seconds(start);
    const double smallest = best[0] / counts[0];
    int worst = 0;
    for (int size = 0; size < 3; ++size) {
        const double per = best[size] / counts[size];
        std::printf("%-18s %6d variables: %7.3f s, %6.2f us per variable, %.2fx the smallest (%zu bytes)\n",
                    labels[form], counts[size], best[size], per * 1e6, per / smallest, bytes[size]);
        if (per / smallest > 1.3)
            worst = 1;
    }
    std::printf("%-18s plain write of the largest master file: %.3f s\n", labels[form], baseline);
    std::fflush(stdout);
    DeleteFileA(master.c_str());
    DeleteFileA(Chosen.c_str());
    DeleteFileA((folder + "\\baseline.kdf").c_str());
    return worst;
}
