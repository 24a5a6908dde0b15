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

// What the command line decided: run the program (no status), or leave at once with `status`
// once `output` is on standard output and `error` on standard error.
struct CommandLineAnswer {
    std::optional<int> status;
    std::string output;
    std::string error;
};

// A command line that the program cannot run with.
inline constexpr int commandLineUsageStatus = 2;

// Reads ARGUMENTS (argv, the program's path first) before any Qt application object exists, so
// --help and --version need no display and touch no file: each answers with text and status 0.
// An unknown option, a missing value or a word that is not one of the program's operands gets
// one line and status 2. Qt's own options (-platform NAME, -display NAME, -reverse, ...) are
// accepted and left in place for the application object, which reads them later.
CommandLineAnswer readCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments);

// readCommandLine on main's arguments, with its texts written out: the status to leave main
// with, or nothing when the program runs. A help or version text that cannot be written
// (standard output closed or full) ends with status 1 rather than a silent success.
std::optional<int> answerCommandLine(const CommandLineProgram& program, int argc, char** argv);

} // namespace keyvane
