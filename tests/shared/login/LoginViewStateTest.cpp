/*
 * Checks that two incorrect PIN verdicts compare equal only when their attempts-left values match.
 */
#include "shared/login/LoginViewState.h"

#include <gtest/gtest.h>

namespace keyvane {
namespace {

TEST(PinVerificationStatusTest, VerdictsCompareByTheirAttemptsLeft) {
    using Status = PinVerificationStatus;
    EXPECT_EQ(Status(Status::incorrect{2}), Status(Status::incorrect{2}));
    // A count of 2 differs from no known count.
    EXPECT_NE(Status(Status::incorrect{2}), Status(Status::incorrect{std::nullopt}));
}

} // namespace
} // namespace keyvane
