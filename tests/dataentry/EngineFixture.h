// A hand-made questionnaire and a record built from it, with helpers that
// answer its entries, for the tests of conditions, texts and the walk.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryEngine.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

// The closing line is appended directly, so the given lines must each end in a newline; an empty
// string is fine.
inline std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}
// The extra lines go in before the condition: name FQ, condition Q1/1 and "L 11\n" give F B, F
// [FQ] Filter FQ, L 11, Y Q1/1, F E.
inline std::string Filter(const std::string& name, const std::string& condition,
                          const std::string& more = "") {
    return "F B\nF [" + name + "] Filter " + name + "\n" + more + "Y " + condition + "\nF E\n";
}
inline std::string Variable(const std::string& name, const std::string& lines) {
    return "V B\nV [" + name + "] Variable " + name + "\n" + lines + "V E\n";
}

class EngineTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
    void TearDown() override { FreeDataWindowRecord(nullptr, record); }

    // Overwrites the record pointer, so a test that builds a second questionnaire frees the first
    // record beforehand. Values are cleared and the boxes reset last, so a test starts unanswered
    // and counts only its own boxes.
    void Build(const std::string& master) {
        MasterLoad(Crlf(master + "Z \n"));
        BoxesReset();
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0)
            << (BoxesShown().empty() ? "" : BoxesShown()[0].Text);
        for (int i = 0; i < record->EntryTableCount; ++i)
            ClearValue(record, record->pdsAll[i]);
        record->RecordOpen = 1;
        BoxesReset();
    }
    // An unknown name fails the test but still returns entry 0, so that the reference is valid and
    // the test can run on.
    EntryRecord& E(const char* name) {
        const int i = Index(name);
        EXPECT_GE(i, 0) << name;
        return record->pdsAll[i < 0 ? 0 : i];
    }
    int Index(const char* name) {
        for (int i = 0; i < record->EntryTableCount; ++i)
            if (_stricmp(record->pdsAll[i].Name, name) == 0)
                return i;
        return -1;
    }
    // Like the setters below, marks the entry answered as well; a test that wants another state
    // sets it afterwards.
    void Code(const char* name, int code) {
        SetValueCode(record, E(name), code);
        E(name).State = StateAnswered;
    }
    // Codes are added one at a time, so the old choice is cleared first or it would stay in the
    // set.
    void Codes(const char* name, std::initializer_list<int> codes) {
        ClearValue(record, E(name));
        for (int c : codes)
            SetValueCodeChosen(record, E(name), c, true);
        E(name).State = StateAnswered;
    }
    void Whole(const char* name, int64_t value) {
        SetValueInteger(record, E(name), value);
        E(name).State = StateAnswered;
    }
    void Real(const char* name, double value) {
        SetValueReal(record, E(name), value);
        E(name).State = StateAnswered;
    }
    void Word(const char* name, int32_t value) {
        SetValue32(record, E(name), value);
        E(name).State = StateAnswered;
    }
    void Text(const char* name, const char* text) {
        SetValueText(record, E(name), text);
        E(name).State = StateAnswered;
    }

    DataWindowRecord* record = nullptr;
};
