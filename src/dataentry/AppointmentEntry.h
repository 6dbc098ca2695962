// One element of the operator's appointments (hglbMyAppoints).  The
// telephone side fills the list and the appointment list box reads it,
// both through this one layout of 120 bytes: the appointment key in bytes
// 0-39, the record's call information in bytes 40-115 and the whole late
// margin in bytes 116-119.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dataentry/DataWindowRecord.h"

struct AppointmentKey {
    int64_t Serial;
    int64_t Spare; // the record's spare slot, carried along
    int32_t Date;  // yyyymmdd; 0 missing
    int32_t Time;  // hhmmss; 0 missing
    int32_t Owner; // 0 anyone; above 0 a user number; -1 this station's user; -2 another
    int16_t Priority;
    // The late margin in minutes as far as 16 bits hold it (at most
    // 32,767); MyAppointment::Margin holds it whole.
    int16_t Age;
    int16_t SamplePoints[SamplePointMax];
};

struct CallInformation {
    int32_t FirstByte;
    int32_t LastByte;
    int32_t LastDate; // yyyymmdd of the last call; 0 none
    int32_t LastTime;
    int16_t LastResult;
    int16_t CompletionCode; // 1 + position of the link's code named by the last result
    int16_t CallsInAll;
    int16_t CallsToday;
    char LastQuestion[31];
    char Comment[21];
};

struct MyAppointment {
    AppointmentKey Key;
    CallInformation Info;
    int32_t Margin; // minutes the appointment stays current, at least 1
};

static_assert(SamplePointMax == 4, "the key holds four sample-point codes");
static_assert(offsetof(MyAppointment, Key.Date) == 16 && offsetof(MyAppointment, Key.Owner) == 24 &&
                  offsetof(MyAppointment, Key.Priority) == 28 &&
                  offsetof(MyAppointment, Key.Age) == 30 &&
                  offsetof(MyAppointment, Key.SamplePoints) == 32,
              "appointment key layout");
static_assert(offsetof(MyAppointment, Info.LastDate) == 48 &&
                  offsetof(MyAppointment, Info.LastResult) == 56 &&
                  offsetof(MyAppointment, Info.CompletionCode) == 58 &&
                  offsetof(MyAppointment, Info.CallsInAll) == 60 &&
                  offsetof(MyAppointment, Info.LastQuestion) == 64 &&
                  offsetof(MyAppointment, Info.Comment) == 95 &&
                  offsetof(MyAppointment, Margin) == 116,
              "call information layout");
static_assert(sizeof(MyAppointment) == 120, "an appointment element is 120 bytes");
