// The edition code is fixed when the program is built: each edition's entry
// file defines GetEditionCode.  Every edition test goes through it.
#pragma once

int GetEditionCode();

// Editions 31 (data input) and 32 (Farum) have the data window as their main
// window and keep no engine state.
inline bool IsDataInputEdition() {
    const int code = GetEditionCode();
    return code == 31 || code == 32;
}
