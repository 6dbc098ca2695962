#include <gtest/gtest.h>

#include "dataentry/TelephoneServices.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Start-up fills data entry's table with every telephone operation; the
// operations this build lacks answer as a missing feature.
TEST(TelephoneServicesTest, InstalledTableIsComplete) {
    InstallTelephoneServices();
    EXPECT_TRUE(TelephoneServicesInstalled());
    EXPECT_EQ(Telephone().PartialLockRange, &PartialLockRange);
    EXPECT_EQ(Telephone().InterviewNext(nullptr, nullptr), -1);
    EXPECT_EQ(Telephone().LinkDial(5, "0123"), -1);
}
} // namespace
