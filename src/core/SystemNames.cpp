/*
 * Reads each name from Windows at its first use and keeps it in an optional, where no value means
 * not yet read. The copy into the global record goes through the same getters, so it matches what
 * other callers see.
 */
#include "core/SystemNames.h"

#include <windows.h>

#include <optional>

#include "core/GlobalRecord.h"

namespace {
constexpr char Unknown[] = "{unknown}";

std::optional<std::string> UserName;
std::optional<std::string> ComputerName;

std::string Known(const char* name) {
    return name != nullptr && name[0] != '\0' ? std::string(name) : std::string(Unknown);
}

std::string FromSystem(BOOL (*get)(char*, DWORD*), DWORD room) {
    std::string name(room, '\0');
    DWORD length = room;
    if (!get(name.data(), &length))
        return Unknown;
    // The length is measured up to the zero because GetUserNameA counts the terminator in its size
    // and GetComputerNameA does not.
    name.resize(std::char_traits<char>::length(name.c_str()));
    return Known(name.c_str());
}

BOOL UserNameRead(char* out, DWORD* size) {
    return GetUserNameA(out, size);
}
BOOL ComputerNameRead(char* out, DWORD* size) {
    return GetComputerNameA(out, size);
}
} // namespace

const std::string& SystemUserName() {
    if (!UserName)
        UserName = FromSystem(UserNameRead, 257);
    return *UserName;
}

const std::string& SystemComputerName() {
    if (!ComputerName)
        ComputerName = FromSystem(ComputerNameRead, MAX_COMPUTERNAME_LENGTH + 1);
    return *ComputerName;
}

// The getters return references into these optionals, so a reference taken earlier must not be
// relied on after this call.
void SystemNamesSet(const char* user, const char* computer) {
    UserName = user != nullptr ? std::optional<std::string>(Known(user)) : std::nullopt;
    ComputerName = computer != nullptr ? std::optional<std::string>(Known(computer)) : std::nullopt;
}

void SystemNamesToGlobal(GlobalRecord* global) {
    lstrcpynA(global->UserName, SystemUserName().c_str(), sizeof global->UserName);
    lstrcpynA(global->ComputerName, SystemComputerName().c_str(), sizeof global->ComputerName);
}
