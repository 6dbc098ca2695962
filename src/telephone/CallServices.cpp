/*
 * Lays out a record's data window again once that window exists.
 */
#include "telephone/CallServices.h"

#include "dataentry/DataWindowControls.h"

void DataWindowRelayout(DataWindowRecord* record) {
    if (record->hwndData != nullptr)
        LayoutDataWindow(record->hwndData, record);
}
