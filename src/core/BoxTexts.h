// Texts of the small file boxes.  They are not catalogue messages: the text
// is short and names what failed, and the path goes in the caption or after
// the text.  Every place that shows one of these boxes takes its text from
// here, so the same failure reads the same everywhere.
#pragma once

constexpr const char* BoxUnableToOpen = "Unable to open file";
constexpr const char* BoxUnableToRead = "Unable to read file";
constexpr const char* BoxUnableToCreate = "Unable to create file";
constexpr const char* BoxUnableToWrite = "Unable to write file";
constexpr const char* BoxUnableToLock = "Unable to lock contents";
constexpr const char* BoxContentsTooLarge = "File contents too large";
constexpr const char* BoxFaultyPath = "Faulty path in file";
constexpr const char* BoxFaultyStation = "Faulty station number in file";

// The program's folders under the machine's program data folder (the input
// activity log and the record backup).
constexpr const char* BoxNoProgramData = "Unable to get Program Data folder";
constexpr const char* BoxLogCompanyFolder = "Unable to create Kelbo Ltd folder in Program Data";
constexpr const char* BoxLogFolder = "Unable to create InputLogs folder in Program Data";
constexpr const char* BoxLogMonthFolder =
    "Unable to create InputLogs monthly folder in Program Data";
constexpr const char* BoxLogOpen = "Unable to open InputLogs file";
constexpr const char* BoxLogWrite = "Unable to write to InputLogs file";
constexpr const char* BoxBackupCompanyFolder =
    "Unable to create Kelbo Ltd data backup folder in Program Data";
constexpr const char* BoxBackupFolder = "Unable to create DataBackup folder in Program Data";
constexpr const char* BoxBackupStudyFolder = "Unable to create backup study folder in Program Data";
constexpr const char* BoxBackupVerbatimOpen = "Unable to backup verbatims";
constexpr const char* BoxBackupVerbatimHeader = "Unable to write backup verbatims header";
constexpr const char* BoxBackupVerbatimWrite = "Unable to write backup verbatims";
constexpr const char* BoxBackupDataOpen = "Unable to backup data";
constexpr const char* BoxBackupDataWrite = "Unable to write backup data";
