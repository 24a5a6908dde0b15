#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keyvane {

// What a program says about itself on its command line.
struct CommandLineProgram {
    // A word the program takes as it is, besides its options.
    struct Operand {
        std::string word;
        std::string help;
    };

    std::string name;             // as its manual page names it
    std::string summary;          // what it does, under the usage line of --help
    std::vector<Operand> operands;
    std::string details;          // what --help says after the options and operands
};

// What the command line decided: run the program (no status) with the operands given, or leave
// at once with `status` once `output` is on standard output and `error` on standard error.
struct CommandLineAnswer {
    std::optional<int> status;
    std::string output;
    std::string error;
    // The program's own words, in the order given: Qt's options and their values are not among
    // them, so "-session UI-Testing" names a session, never the test mode.
    std::vector<std::string> operands;
};

// A command line that the program cannot run with.
inline constexpr int commandLineUsageStatus = 2;

// Reads ARGUMENTS (argv, the program's path first) before any Qt application object exists, so
// --help and --version need no display and touch no file: each answers with text and status 0.
// An unknown option, a missing value or a word that is not one of the program's operands gets
// one line and status 2, also beside --help or --version, which answer only a command line the
// program could run with; what it shows of a word from the command line is one line with no
// character that could reorder it or draw nothing. Qt's own options (-platform NAME,
// -display NAME, -reverse, ...) are accepted and left in place for the application object,
// which reads them later; a value of one is the option's, never an operand.
CommandLineAnswer readCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments);

// readCommandLine on main's arguments, with its texts written out. Its status is the one to
// leave main with, none when the program runs. A help or version text that cannot be written
// (standard output closed or full) ends with status 1 rather than a silent success.
CommandLineAnswer answerCommandLine(const CommandLineProgram& program, int argc, char** argv);

} // namespace keyvane
