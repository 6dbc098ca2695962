// The raw data file type of a file, guessed from the last four characters
// of its name.  The codes are the raw data layer's type numbers.
#pragma once

// 2 to 20 for a known extension (".dts" is type 7 like ".cba"), -1 for the
// placeholder name "....", 0 for any other ending or a name of fewer than
// four characters.  Extensions are compared without regard to case.
int DataFileType(const char* fileName);

// The extension of a type with its dot (".cba" for 7); empty for a type
// without one of its own.
const char* DataFileTypeExtension(int type);

// Types 2 and 5 to 19 hold column-binary data.
bool IsColumnBinaryType(int type);
