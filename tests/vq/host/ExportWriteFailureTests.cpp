// A write that fails partway through an export: the export ends in failure
// (the run's status 5 comes from that), the user is told which file could
// not be written, and the bytes written before the failure stay in the file.
// The run files are byte-built: single-coded variables of codes 1-9 packed
// four to a word and one 32-bit integer, over a number of records.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunFiles.h"

namespace {
void Put32(std::string& bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

class ExportWriteFailureTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        const std::string& folder = scratch.Path();
        std::snprintf(vq->scriptFolder, sizeof vq->scriptFolder, "%s", folder.c_str());
        std::snprintf(vq->scriptName, sizeof vq->scriptName, "Shop.stp");
        std::snprintf(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, "%s\\Shop.stp",
                      folder.c_str());
        std::snprintf(TheGlobal->Rcp.outputBase, sizeof TheGlobal->Rcp.outputBase, "%s\\Shop.stp",
                      folder.c_str());
        vq->textForm = TextUtf8;
    }
    void TearDown() override {
        SetExportChoice(nullptr);
        for (int type = RunFileIcf; type <= RunFileItf; ++type)
            CloseRunFile(vq, type);
        EngineTest::TearDown();
    }

    // `singles` single-coded variables and one integer over `records` records.
    void WriteRunFiles(int singles, int records) {
        const std::string kfile = scratch.File("kfile");
        CreateDirectoryA(kfile.c_str(), nullptr);
        const int variables = singles + 1;
        const int intWord = (singles + 3) / 4 + 1;
        const int recordWords = intWord + 1;
        std::string icf(2048 + 192 + 80 * static_cast<size_t>(variables), '\0');
        Put32(icf, 280, 2049);
        std::memcpy(icf.data() + 2048, "DATA", 4);
        Put32(icf, 2048 + 44, 2049 + 192);
        const int16_t count = static_cast<int16_t>(variables);
        std::memcpy(icf.data() + 2048 + 112, &count, 2);
        for (int i = 0; i < variables; ++i) {
            const size_t at = 2048 + 192 + 80 * static_cast<size_t>(i);
            std::snprintf(icf.data() + at, 32, "V%04d", i + 1);
            const bool single = i < singles;
            Put32(icf, at + 60, single ? i / 4 + 1 : intWord);
            const int16_t layout[4] = {static_cast<int16_t>(single ? 1 : 4),
                                       static_cast<int16_t>(single ? 9 : 0),
                                       static_cast<int16_t>(single ? i % 4 * 4 : 0),
                                       static_cast<int16_t>(single ? 4 : 32)};
            std::memcpy(icf.data() + at + 64, layout, sizeof layout);
        }
        FileWriteBytes(kfile + "\\Shop.icf", icf);
        FileWriteBytes(kfile + "\\Shop.ilf", std::string(2048, '\0'));

        std::string idf(200, '\0');
        std::memcpy(idf.data(), "TTAAVV........IIDDFF..SSEERRIIEESS..AA..", 40);
        const int16_t status = 1, version = 4;
        std::memcpy(idf.data() + 100, &status, 2);
        std::memcpy(idf.data() + 106, &version, 2);
        Put32(idf, 112, records);
        Put32(idf, 120, recordWords);
        std::vector<int16_t> words(static_cast<size_t>(recordWords)), previous(words.size());
        std::vector<int16_t> encoded(static_cast<size_t>(IdfEncodedLimit(recordWords)) + 4);
        for (int r = 0; r < records; ++r) {
            std::fill(words.begin(), words.end(), 0);
            for (int i = 0; i < singles; ++i) {
                const unsigned code = static_cast<unsigned>((r + i) % 9 + 1);
                words[static_cast<size_t>(i / 4)] |= static_cast<int16_t>(code << (12 - i % 4 * 4));
            }
            const int32_t value = r * 7919 - 100000;
            std::memcpy(&words[static_cast<size_t>(intWord - 1)], &value, 4);
            const int32_t stored =
                EncodeIdfWords(words.data(), previous.data(), recordWords, encoded.data());
            idf.append(reinterpret_cast<const char*>(&stored), 4);
            idf.append(reinterpret_cast<const char*>(encoded.data()),
                       2 * static_cast<size_t>(stored));
            previous = words;
        }
        FileWriteBytes(kfile + "\\Shop.idf", idf);
    }

    int Export(int type, int version) {
        ExportChoice choice{};
        choice.type = type;
        choice.version = version;
        choice.maxSizes = 1;
        choice.sizeMode = 1;
        SetExportChoice(&choice);
        const int result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
        for (int run = RunFileIcf; run <= RunFileItf; ++run)
            CloseRunFile(vq, run);
        return result;
    }
};

TEST_F(ExportWriteFailureTest, AFailedWriteEndsTheExportAndKeepsWhatWasWritten) {
    struct Case {
        const char* what;
        int type, version;
        int singles, records;
        int passing;         // writes that pass first, the run log's among them
        const char* file;    // the file whose write fails
        const char* message; // the line the run log shows for it
    };
    // Each output is several times the 64 KB output buffer, so that the
    // failure falls on a later write, after whole blocks were written.
    const Case cases[] = {
        {"delimited data pass", ExportCsv, 2, 3, 40000, 6, "Shop CSV.csv",
         "Unable to write to the following file for the reason given.  Please retry when ready."},
        {"SPSS syntax", ExportSpss, 4, 15000, 1, 2, "Shop SPSS.sps",
         "Unable to write to the file shown above.  Please ensure it is not being used by "
         "another program and that your computer has sufficient free hard disk space."},
        {"Triple-S XML", ExportSss, 4, 15000, 1, 4, "Shop SSS.xml",
         "Unable to write to the file shown above.  Please ensure it is not being used by "
         "another program and that your computer has sufficient free hard disk space."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRunFiles(c.singles, c.records);
        const std::string path = scratch.File(c.file);

        // A whole export first: the bytes a complete file holds.
        OpenLog(RunModeBackground);
        ASSERT_EQ(Export(c.type, c.version), 0) << CloseLog();
        CloseLog();
        const std::string whole = FileBytes(path);
        ASSERT_GT(whole.size(), 3u * ExportOutputBufferBytes);
        DeleteFileA(path.c_str());

        // The failure falls on a write of the file once a block is in it.
        OpenLog(RunModeBackground);
        FileFailWriteAfter(c.passing, ERROR_DISK_FULL);
        const int result = Export(c.type, c.version);
        FileFailWriteAfter(-1, 0);
        const std::string log = CloseLog();
        EXPECT_EQ(result, -1);
        // Told once: the export stops at the first failed write.
        const size_t told = log.find(c.message);
        EXPECT_NE(told, std::string::npos) << log;
        EXPECT_EQ(log.find(c.message, told + 1), std::string::npos) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;

        const std::string kept = FileBytes(path);
        EXPECT_GT(kept.size(), static_cast<size_t>(ExportOutputBufferBytes / 2));
        EXPECT_LT(kept.size(), whole.size());
        EXPECT_EQ(kept, whole.substr(0, kept.size()));
    }
}
} // namespace
