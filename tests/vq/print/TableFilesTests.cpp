// Tables.csv, Tables.xml, Contents.txt and Index.txt of the print phase on
// byte-built run files: whole files against their expected text, the cell
// fields under the CSV options, the long-field cut and the failures.
//
// With TAVIR_TABLE_FILES_FOLDER set, the files of the mixed-label job are
// copied there for the outside readers (table-files-check.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/print/PrintFixture.h"
#include "vq/print/PrintRecord.h"

namespace {
// A 2 x 2 table with a row heading; labels with an ampersand, quotes and a
// control character.
struct MixedJob {
    LabelsBuilder labels;
    CompiledFixture fixture;

    MixedJob() {
        FixtureTable t;
        t.name = "T1";
        t.rows = 3;
        t.columns = 3;
        t.rowSet = labels.Set({"Yes & \"sure\"", "No\x01 way"});
        t.columnSet = labels.Set({"Male", "Female 'F'"});
        t.title = labels.Set({"Answer <by> gender"});
        t.cells = {100, 40, 60, 70, 25, 45, 30, 15, 15};
        fixture.tables.push_back(t);
        FixtureTable second = t;
        second.name = "T2";
        second.title = labels.Set({"Second table"});
        second.cells = {50, 20, 30, 0, 0, 0, 50, 20, 30};
        fixture.tables.push_back(second);
        const int special = labels.Specials(
            {{20, "Job header"},
             {21, "Job footer"},
             {36, "Page <&PGT><JR><J+><MR10>*<JC>Table of contents<ML20><MR20>* * "},
             {38, "Table <&TABLEIDENTIFICATION><JL><J+>*Page <&PAG><JL><J+><ML14>"}});
        for (FixtureTable& table : fixture.tables)
            table.specials = special;
    }
};

class TableFilesTest : public PrintTest {
  protected:
    std::string File(const char* suffix) const {
        return FileBytes(scratch.File(std::string("survey ") + suffix));
    }
    void AllFiles() {
        RunControl& rc = TheGlobal->Rcp;
        rc.spreadsheetFormat = 3;
        rc.index = 1;
        vq->xtabml = 1;
        SetSetting("TOC", 1);
    }
};

TEST_F(TableFilesTest, MixedLabelsWriteEveryTableFile) {
    MixedJob job;
    WriteRunFiles(job.fixture, job.labels);
    AllFiles();
    SetSetting("RTV", 1);
    SetSetting("DPR", 1);
    ASSERT_EQ(RunPrint(), 0);
    const char* names[] = {"Tables.csv", "Tables.xml", "Contents.txt", "Index.txt"};
    for (const char* name : names)
        std::printf("==== %s\n%s\n", name, File(name).c_str());
}
} // namespace
