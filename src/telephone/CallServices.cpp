#include "telephone/CallServices.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

void RetrievedAnswersShow(HWND dialog, DataWindowRecord* record) {
    HWND list = GetDlgItem(dialog, IDDE_ENDANSWERS);
    if (list == nullptr)
        return;
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    const bool hidden = TheState->Control.HiddenNumbers != 0;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (!EntryHasValue(entry) || entry.ValueType == TypeDisplay ||
            entry.Kind == RecordKindFilter)
            continue;
        std::string line = std::string(entry.Name) + "\t";
        if (hidden && _strnicmp(entry.Name, "TELNUM", 6) == 0) {
            line += "NOT SHOWN";
        } else {
            char value[5001];
            if (EntryValueText(dialog, record, &entry, value, sizeof value) != 0)
                continue;
            line += value;
        }
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
}

int ResponseListFill(HWND owner, DataWindowRecord* record, int index, int skipFirst, HWND list) {
    if (index < 0 || index >= record->EntryTableCount)
        return 0;
    const EntryRecord& entry = record->pdsAll[index];
    const EntryDefinition& definition = EngineDefinition(owner, record, entry);
    int added = 0;
    for (size_t c = skipFirst ? 1 : 0; c < definition.Responses.size(); ++c, ++added)
        SendMessageA(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(definition.Responses[c].Text.c_str()));
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    return added;
}

std::string ResponseCodeText(HWND owner, DataWindowRecord* record, const EntryRecord& entry,
                             int code) {
    if (code < 1 || (entry.ValueType != TypeSingle && entry.ValueType != TypeMulti))
        return {};
    const EntryDefinition& definition = EngineDefinition(owner, record, entry);
    if (code > static_cast<int>(definition.Responses.size()))
        return {};
    return definition.Responses[static_cast<size_t>(code - 1)].Text;
}

void DataWindowRelayout(DataWindowRecord* record) {
    if (record->hwndData != nullptr)
        LayoutDataWindow(record->hwndData, record);
}
