// Shared set-up of the questionnaire project tests: a fresh project in
// edition 31, master texts put into the MFT buffer, and the catalogue
// messages that the boxes shown carried.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

struct ShownMessage {
    unsigned Number; // 0 when the box text is not a catalogue message
    std::string Inserted;
};

// Zeroes the records and sets the defaults of a project in C:\Proj.
void ProjectStart();
// The fixture's text with CR LF line ends.
std::string FixtureText(const std::string& name);
// Puts the text into a new MFT buffer.
void MftPut(const std::string& text);
// Loads the text: control section and directory.
void MasterLoad(const std::string& text);
// The master text composed from the directory ("" when composing failed).
std::string MasterCompose();
std::vector<ShownMessage> MessagesShown();
std::vector<unsigned> MessageNumbersShown();
