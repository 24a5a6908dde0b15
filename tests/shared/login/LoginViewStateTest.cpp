#include "shared/login/LoginViewState.h"
#include "shared/localization/LocalizedStrings.h"

#include <gtest/gtest.h>

namespace keyvane {
namespace {

TEST(PinVerificationStatusTest, MessageUnderThePinField) {
    using Status = PinVerificationStatus;
    EXPECT_EQ(Status(Status::incorrect{3}).message(),
              LocalizedStrings::counted("EnterPinCode_InvalidPinMessage", 3));
    EXPECT_TRUE(Status(Status::incorrect{3}).message().contains(QStringLiteral("3")));
    // Tokens that do not tell the attempts left get a message without a number.
    const QString unknown = Status(Status::incorrect{std::nullopt}).message();
    EXPECT_FALSE(unknown.isEmpty());
    EXPECT_FALSE(unknown.contains(QStringLiteral("%1")));
    EXPECT_NE(unknown, QStringLiteral("EnterPinCode_InvalidPinMessage_Unknown"));
    EXPECT_TRUE(Status(Status::success{}).message().isEmpty());
    EXPECT_TRUE(Status(Status::notVerified{}).message().isEmpty());

    EXPECT_EQ(Status(Status::incorrect{2}), Status(Status::incorrect{2}));
    EXPECT_NE(Status(Status::incorrect{2}), Status(Status::incorrect{std::nullopt}));
}

} // namespace
} // namespace keyvane
