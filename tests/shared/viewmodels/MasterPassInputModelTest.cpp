/*
 * Tests the six-digit master password entry model on a virtual clock, so its timed steps (the
 * pause before the repeat and the shake that empties the entry) happen only when a test advances
 * time. The fixture builds a model in one of two modes and records, as plain strings, every
 * password it submits and every optional error it writes back through its callbacks. In single
 * mode the model submits once six digits are in. In twice mode it asks again after a pause,
 * submits only when both entries match, and shakes and starts over on a mismatch. The tests also
 * check titles, error texts and that every way of emptying the entry leaves nothing held.
 */
#include "shared/viewmodels/MasterPassInputModel.h"

#include "flowkeep/VirtualClockExecutor.h"
#include "shared/localization/LocalizedStrings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace keyvane::views {
namespace {

using namespace std::chrono_literals;

class MasterPassInputTest : public ::testing::Test {
protected:
    // Replaces any earlier model, so one test can run a second scenario. The submitted and
    // writtenErrors vectors are not reset and keep growing across scenarios.
    void make(MasterPassInputModel::Mode mode) {
        input = std::make_unique<MasterPassInputModel>(mode, executor);
        // reveal() turns the secret into a std::string, so the assertions compare plain text.
        input->setOnSubmit([this](SecretText password) { submitted.push_back(password.reveal()); });
        input->setOnErrorWritten([this](std::optional<MasterPassAuthError> error) { writtenErrors.push_back(error); });
    }
    // Sends one character per call, like single key presses; type() with a longer string goes
    // through the same digit filter in one call.
    void typeEach(const std::string& digits) {
        for (char digit : digits) {
            input->type(QString(QChar(digit)));
        }
    }

    // Declared before input, so the executor is destroyed after the model that was built over it.
    flowkeep::VirtualClockExecutor executor;
    std::unique_ptr<MasterPassInputModel> input;
    std::vector<std::string> submitted;
    std::vector<std::optional<MasterPassAuthError>> writtenErrors;
};

// Trace: "12a3" keeps 3 digits, and "x٤5" adds the Arabic-Indic four and 5 for 5 digits. "6" makes
// six, so the model submits and writes one empty error.
TEST_F(MasterPassInputTest, KeepsOnlyNumbersAndSubmitsOnceAtSixDigits) {
    make(MasterPassInputModel::Mode::single);
    input->type(QStringLiteral("12a3"));
    EXPECT_EQ(input->filledCount(), 3);
    // Digits of another script count as digits.
    input->type(QStringLiteral("x٤5"));
    EXPECT_EQ(input->filledCount(), 5);
    EXPECT_TRUE(submitted.empty());
    input->type(QStringLiteral("6"));
    EXPECT_EQ(submitted, std::vector<std::string>{"123٤56"});
    EXPECT_EQ(writtenErrors.size(), 1U);
    EXPECT_FALSE(writtenErrors[0].has_value());
}

// The result shows the seventh digit was kept. With "1234567", two erases leave "12345" and "9"
// completes "123459"; had the model trimmed to "123456", it would hold five digits and not submit.
TEST_F(MasterPassInputTest, PastingSevenDigitsNeitherSubmitsNorTrims) {
    make(MasterPassInputModel::Mode::single);
    input->type(QStringLiteral("1234567"));
    EXPECT_TRUE(submitted.empty());
    EXPECT_EQ(input->filledCount(), 6);
    input->erase();
    EXPECT_EQ(submitted, std::vector<std::string>{}) << "erasing does not submit";
    input->erase();
    input->type(QStringLiteral("9"));
    EXPECT_EQ(submitted, std::vector<std::string>{"123459"});
}

TEST_F(MasterPassInputTest, AutoFillDrawsEveryDot) {
    make(MasterPassInputModel::Mode::single);
    input->setAutoFill(true);
    EXPECT_EQ(input->filledCount(), 6);
}

// The entry stays full at 639ms and empties at 640ms, which is the length of the shake; the title
// counts the 3 attempts left.
TEST_F(MasterPassInputTest, AFirstErrorShakesAndEmptiesTheEntryLater) {
    make(MasterPassInputModel::Mode::single);
    QSignalSpy shakes(input.get(), &MasterPassInputModel::shake);
    typeEach("111111");
    input->setError(MasterPassAuthError::invalidPass{3});
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_TRUE(input->isError());
    EXPECT_EQ(input->title(), LocalizedStrings::counted("EnterGrandPass_Title_Error", 3));
    executor.advance(639ms);
    EXPECT_EQ(input->filledCount(), 6);
    executor.advance(1ms);
    EXPECT_EQ(input->filledCount(), 0);
    EXPECT_FALSE(input->isError());

    // One error replacing another does not shake again.
    input->setError(MasterPassAuthError::invalidPass{2});
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_EQ(input->title(), LocalizedStrings::counted("EnterGrandPass_Title_Error", 2));
}

// The words under the field for each case of the error, which carries no text of its own for
// the screen but the one it was made with.
TEST(MasterPassInputErrorTextTest, SaysTheAttemptsLeftOrTheCarriedTextAndNothingForAMismatch) {
    using Error = MasterPassAuthError;
    // errorText is static, so it needs no model; a mismatch has no text because the twice mode
    // shows it by shaking alone.
    EXPECT_EQ(MasterPassInputModel::errorText(Error::invalidPass{3}),
              LocalizedStrings::counted("EnterGrandPass_Title_Error", 3));
    EXPECT_EQ(MasterPassInputModel::errorText(Error::text{"abc"}), QStringLiteral("abc"));
    EXPECT_EQ(MasterPassInputModel::errorText(Error::mismatch{}), std::nullopt);
}

// For 320ms after the sixth digit the entry stays on First with all dots drawn. It then moves to
// Second with the repeat title and empty dots, and after a match the dots stay filled.
TEST_F(MasterPassInputTest, TwiceConfirmsTheSamePassword) {
    make(MasterPassInputModel::Mode::twice);
    typeEach("246810");
    EXPECT_EQ(input->step(), MasterPassInputModel::First);
    EXPECT_EQ(input->filledCount(), 6);
    executor.advance(320ms);
    EXPECT_EQ(input->step(), MasterPassInputModel::Second);
    EXPECT_EQ(input->title(), LocalizedStrings::enterCodePassViewTitleRepeat());
    EXPECT_EQ(input->filledCount(), 0);
    typeEach("246810");
    EXPECT_EQ(submitted, std::vector<std::string>{"246810"});
    EXPECT_EQ(input->filledCount(), 6);
}

// 640ms after a mismatch the model is back on First with the entry title, and a later round that
// matches still submits.
TEST_F(MasterPassInputTest, AMismatchShakesAndStartsAgainFromTheFirstEntry) {
    make(MasterPassInputModel::Mode::twice);
    QSignalSpy shakes(input.get(), &MasterPassInputModel::shake);
    typeEach("246810");
    executor.advance(320ms);
    typeEach("246811");
    EXPECT_TRUE(submitted.empty());
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_TRUE(input->isError());
    executor.advance(640ms);
    EXPECT_EQ(input->step(), MasterPassInputModel::First);
    EXPECT_EQ(input->filledCount(), 0);
    EXPECT_EQ(input->title(), LocalizedStrings::enterCodePassViewTitleEnter());

    typeEach("135791");
    executor.advance(320ms);
    typeEach("135790");
    EXPECT_EQ(shakes.count(), 2) << "every mismatch shakes";
    executor.advance(640ms);
    typeEach("135791");
    executor.advance(320ms);
    typeEach("135791");
    EXPECT_EQ(submitted, std::vector<std::string>{"135791"});
}

// After a submit in twice mode the repeat is kept, so erasing and retyping its last digit submits
// the same password again without a new first entry.
TEST_F(MasterPassInputTest, RetypingTheSameRepeatAfterAFailedSetUpConfirmsAgain) {
    make(MasterPassInputModel::Mode::twice);
    typeEach("112233");
    executor.advance(320ms);
    typeEach("112233");
    ASSERT_EQ(submitted.size(), 1U);
    // The set-up failed; the user types the last digit again.
    input->erase();
    typeEach("3");
    EXPECT_EQ(submitted, (std::vector<std::string>{"112233", "112233"}));
}

// What was typed is held until the entry is emptied, and each way of emptying it leaves nothing.
TEST_F(MasterPassInputTest, EveryWayOfEmptyingTheEntryLeavesNothingTyped) {
    // The typed digits stay held until the error's shake ends, so the host can check them first.
    make(MasterPassInputModel::Mode::single);
    typeEach("111111");
    EXPECT_FALSE(input->holdsNothing()) << "kept while the host checks it";
    input->setError(MasterPassAuthError::invalidPass{3});
    executor.advance(MasterPassInputModel::shakeDuration);
    EXPECT_TRUE(input->holdsNothing()) << "after the error's shake";

    make(MasterPassInputModel::Mode::twice);
    typeEach("246810");
    executor.advance(320ms);
    typeEach("246811");
    executor.advance(640ms);
    EXPECT_TRUE(input->holdsNothing()) << "after a mismatch";

    // Clearing during the 320ms pause also drops the scheduled move to Second.
    typeEach("246810");
    input->clear();
    EXPECT_TRUE(input->holdsNothing()) << "cleared during the pause";
    executor.advance(320ms);
    EXPECT_EQ(input->step(), MasterPassInputModel::First) << "the pending step was dropped";
    EXPECT_EQ(input->filledCount(), 0);
    typeEach("246810");
    executor.advance(320ms);
    typeEach("24");
    input->clear();
    EXPECT_TRUE(input->holdsNothing()) << "cleared during the repeat";
}

// "44" arrives while the pause runs, and nothing of it shows once the repeat step begins.
TEST_F(MasterPassInputTest, TypingDuringThePauseIsLost) {
    make(MasterPassInputModel::Mode::twice);
    typeEach("112233");
    typeEach("44");
    executor.advance(320ms);
    EXPECT_EQ(input->filledCount(), 0);
}

} // namespace
} // namespace keyvane::views
