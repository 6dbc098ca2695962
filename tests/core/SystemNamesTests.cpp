// The user and computer names: one place reads them, tests fix them, and the
// global record gets them bounded to its fields.
#include <gtest/gtest.h>

#include <string>

#include "core/GlobalRecord.h"
#include "core/SystemNames.h"

namespace {
TEST(SystemNames, SetNamesReachTheGlobalRecordBounded) {
    const std::string longUser(300, 'u');
    const std::string longComputer(20, 'C');
    const struct {
        const char* User;
        const char* Computer;
        std::string GlobalUser;
        std::string GlobalComputer;
    } cases[] = {
        {"tester", "STATION7", "tester", "STATION7"},
        {"", "", "{unknown}", "{unknown}"},
        {longUser.c_str(), longComputer.c_str(), std::string(256, 'u'), std::string(15, 'C')},
    };
    GlobalRecordsZero();
    for (const auto& c : cases) {
        SystemNamesSet(c.User, c.Computer);
        EXPECT_EQ(SystemUserName(), c.User[0] ? c.User : "{unknown}");
        SystemNamesToGlobal(TheGlobal);
        EXPECT_EQ(TheGlobal->UserName, c.GlobalUser);
        EXPECT_EQ(TheGlobal->ComputerName, c.GlobalComputer);
    }
    // Unset, the names come from the system again (never empty).
    SystemNamesSet(nullptr, nullptr);
    EXPECT_FALSE(SystemUserName().empty());
    EXPECT_FALSE(SystemComputerName().empty());
    EXPECT_LE(SystemComputerName().size(), 15u);
}
} // namespace
