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
