#include "shared/command_line/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keyvane {
namespace {

const CommandLineProgram program{"keyvane", "Manages passkeys.", {{"UI-Testing", "play a scenario"}}, {}};

// The program's own words are what is left once Qt's options have taken their values: a word
// after an option that takes one is that option's, whatever it reads like, and the program
// (the test mode and its folder) goes by the operands alone.
TEST(CommandLineTest, OperandsAreTheWordsThatQtsOptionsLeave) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> operands;
    } cases[] = {
        {{"keyvane"}, {}},
        {{"keyvane", "UI-Testing"}, {"UI-Testing"}},
        {{"keyvane", "-platform", "offscreen", "UI-Testing"}, {"UI-Testing"}},
        {{"keyvane", "UI-Testing", "-reverse"}, {"UI-Testing"}},
        {{"keyvane", "-session", "UI-Testing"}, {}},
        {{"keyvane", "-platform", "offscreen", "-session", "UI-Testing"}, {}},
        {{"keyvane", "--session", "UI-Testing"}, {}},
        {{"keyvane", "-platform", "UI-Testing"}, {}},
        {{"keyvane", "-style", "UI-Testing"}, {}},
        {{"keyvane", "-display", "UI-Testing"}, {}},
        {{"keyvane", "-name", "UI-Testing"}, {}},
        {{"keyvane", "-title", "UI-Testing"}, {}},
        {{"keyvane", "-qmljsdebugger", "UI-Testing"}, {}},
        {{"keyvane", "-qmljsdebugger=port:1234", "UI-Testing"}, {"UI-Testing"}},
        {{"keyvane", "-session=UI-Testing"}, {}},
        {{"keyvane", "-session", "x", "UI-Testing"}, {"UI-Testing"}},
        {{"keyvane", "--", "UI-Testing"}, {"UI-Testing"}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& word : c.arguments) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        const auto answer = readCommandLine(program, c.arguments);
        EXPECT_FALSE(answer.status) << answer.error;
        EXPECT_EQ(answer.operands, c.operands);
    }
}

// A word that the program does not take is refused before anything else happens, also next
// to --help or --version, wherever it stands: those answer only a command line the program
// could run with. The program's own operand does not stop them.
TEST(CommandLineTest, AWordTheProgramDoesNotTakeIsRefusedAlsoWithHelpOrVersion) {
    const CommandLineProgram extension{"keyvane-credential-ext", "Answers one request.", {}, {}};
    const struct {
        const CommandLineProgram& program;
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string error;
    } cases[] = {
        {program, {"keyvane", "--version", "extra"}, commandLineUsageStatus,
         "keyvane: Unexpected argument 'extra'. Try 'keyvane --help'.\n"},
        {program, {"keyvane", "extra", "--version"}, commandLineUsageStatus,
         "keyvane: Unexpected argument 'extra'. Try 'keyvane --help'.\n"},
        {program, {"keyvane", "-h", "extra"}, commandLineUsageStatus,
         "keyvane: Unexpected argument 'extra'. Try 'keyvane --help'.\n"},
        {program, {"keyvane", "--", "extra", "--help"}, commandLineUsageStatus,
         "keyvane: Unexpected argument 'extra'. Try 'keyvane --help'.\n"},
        {program, {"keyvane", "-v", "UI-Testing"}, 0, ""},
        {program, {"keyvane", "UI-Testing", "--version"}, 0, ""},
        {program, {"keyvane", "-platform", "offscreen", "--version"}, 0, ""},
        {extension, {"keyvane-credential-ext", "--version", "extra"}, commandLineUsageStatus,
         "keyvane-credential-ext: Unexpected argument 'extra'. Try 'keyvane-credential-ext --help'.\n"},
        {extension, {"keyvane-credential-ext", "request.json", "--help"}, commandLineUsageStatus,
         "keyvane-credential-ext: Unexpected argument 'request.json'. Try 'keyvane-credential-ext --help'.\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& word : c.arguments) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        const auto answer = readCommandLine(c.program, c.arguments);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.error, c.error);
        // Refused: nothing on standard output. Answered: the version, the program's name first.
        EXPECT_EQ(answer.output.rfind(c.status == 0 ? "keyvane " : "", 0), 0u);
        EXPECT_EQ(answer.output.empty(), c.status != 0);
    }
}

// An unknown option is named as it was typed, with its dashes and without its value.
TEST(CommandLineTest, AnUnknownOptionIsNamedAsTyped) {
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"keyvane", "--bogus"}, "--bogus"},
        {{"keyvane", "-bogus"}, "-bogus"},
        {{"keyvane", "--bogus=3"}, "--bogus"},
        {{"keyvane", "UI-Testing", "--help", "---bogus"}, "---bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto answer = readCommandLine(program, c.arguments);
        EXPECT_EQ(answer.status, commandLineUsageStatus);
        EXPECT_EQ(answer.error, "keyvane: Unknown option '" + c.named + "'. Try 'keyvane --help'.\n");
    }
}

// A refused word is shown on one line that reads as it is: whatever could move the terminal,
// reorder the line or hide between letters shows as '?', as do bytes that are not UTF-8.
TEST(CommandLineTest, ARefusalShowsAWordWithoutWhatWouldChangeTheLine) {
    const struct {
        const char* why;
        std::string word;
        std::string shown;
    } cases[] = {
        {"controls: line feed, escape, a C1 control", "--a\nb\x1b[2J\u009b2J", "a?b?[2J?2J"},
        {"right-to-left override", "--a\u202E", "a?"},
        {"right-to-left marks", "--\u200Fcom\u200F.\u200Fbank", "?com?.?bank"},
        {"isolates and embeddings", "--\u2066x\u202Ay\u202C", "?x?y?"},
        {"zero-width space and joiner, byte order mark", "--p\u200Ba\u200Dy\uFEFF", "p?a?y?"},
        {"line and paragraph separators", "--a\u2028b\u2029", "a?b?"},
        {"tag characters above the basic plane, one '?' each", "--x\U000E0041\U000E007F", "x??"},
        {"what draws nothing but is no format character", "--ali\u034Fce\uFE0F\u3164", "ali?ce??"},
        {"unassigned code points", "--a\u0378\U0010FFFF", "a??"},
        {"bytes that are not UTF-8", "--a\xC0" "b\xFF", "a?b?"},
        {"letters, marks and emoji stay", "--zo\u00EB-\u674E-e\u0301-\U0001F469", "zo\u00EB-\u674E-e\u0301-\U0001F469"},
    };
    for (const auto& [why, word, shown] : cases) {
        SCOPED_TRACE(why);
        const auto answer = readCommandLine(program, {"keyvane", word});
        EXPECT_EQ(answer.status, commandLineUsageStatus);
        EXPECT_EQ(answer.error, "keyvane: Unknown option '--" + shown + "'. Try 'keyvane --help'.\n");
        EXPECT_EQ(answer.output, "");
    }
    // An operand that is not the program's is shown the same way.
    EXPECT_EQ(readCommandLine(program, {"keyvane", "UI-Testing\u202E"}).error,
              "keyvane: Unexpected argument 'UI-Testing?'. Try 'keyvane --help'.\n");
}

} // namespace
} // namespace keyvane
