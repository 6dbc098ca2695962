// Entry of every test program: no box ever waits for a person.
#include <gtest/gtest.h>

void TestSupportInstall();

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TestSupportInstall();
    return RUN_ALL_TESTS();
}
