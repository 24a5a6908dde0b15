#include "shared/command_line/CommandLine.h"

#include "shared/utils/UnsafeCharacters.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdio>

namespace keyvane {

namespace {

// The options that QGuiApplication (-style among them, the style Qt Quick Controls draw in), its
// X11 platform plugin and the QML debugger take from the command line (QGuiApplication removes
// most of them from argv as it starts). Refusing them here would refuse a session manager
// restoring the program (-session) or `-platform offscreen`.
constexpr std::array qtOptionsWithValue{"platform", "platformpluginpath", "platformtheme", "plugin",
                                        "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon",
                                        "icon", "session", "display", "name", "visual", "style", "qmljsdebugger"};
constexpr std::array qtFlags{"reverse", "testability", "nograb", "dograb"};

// A help entry: the label in a column, then its text, continued lines indented to the text.
void appendEntry(std::string& help, const std::string& label, const std::string& text, std::size_t column) {
    help += "  " + label + std::string(column - label.size(), ' ');
    for (const char c : text) {
        help += c;
        if (c == '\n') {
            help += std::string(column + 2, ' ');
        }
    }
    help += '\n';
}

std::string helpText(const CommandLineProgram& program) {
    const std::string helpLabel = "-h, --help";
    const std::string versionLabel = "-v, --version";
    std::size_t column = versionLabel.size();
    std::string usage = "Usage: " + program.name + " [OPTION]...";
    for (const auto& operand : program.operands) {
        usage += " [" + operand.word + "]";
        column = std::max(column, operand.word.size());
    }
    column += 2;

    std::string help = usage + "\n" + program.summary + "\n\nOptions:\n";
    appendEntry(help, helpLabel, "show this help and exit", column);
    appendEntry(help, versionLabel, "show the version and exit", column);
    if (!program.operands.empty()) {
        help += "\nArguments:\n";
        for (const auto& operand : program.operands) {
            appendEntry(help, operand.word, operand.help, column);
        }
    }
    help += "\nQt's own options (-platform NAME, -display NAME, -reverse, ...) go to Qt.\n";
    if (!program.details.empty()) {
        help += "\n" + program.details + "\n";
    }
    help += "\nSee " + program.name + "(1) for the environment and the files it uses.\n";
    return help;
}

// The option that Qt found unknown, as the user typed it: Qt's text names it without its dashes
// ("Unknown option 'bogus'" for --bogus), which reads as another word than the one typed. Its
// value after '=' is left out, as Qt leaves it out.
QString typedOption(const QStringList& words, const QString& name) {
    for (const auto& word : words.mid(1)) {
        if (word == QLatin1String("--")) {
            break;
        }
        if (!word.startsWith(QLatin1Char('-'))) {
            continue;
        }
        // Qt takes "--" off a long option and "-" off a single-dash word.
        const QString option = word.section(QLatin1Char('='), 0, 0);
        if (option == QLatin1String("--") + name || option == QLatin1Char('-') + name) {
            return option;
        }
    }
    return name;
}

CommandLineAnswer refusal(const CommandLineProgram& program, const QString& reason) {
    return {commandLineUsageStatus, {},
            program.name + ": " + printableText(reason).toStdString() + " Try '" + program.name + " --help'.\n", {}};
}

} // namespace

CommandLineAnswer readCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform, -reverse), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : qtOptionsWithValue) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    }
    for (const char* name : qtFlags) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    }

    QStringList words;
    for (const auto& argument : arguments) {
        words.append(QString::fromLocal8Bit(argument));
    }
    if (!parser.parse(words)) {
        if (const auto unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            return refusal(program, QStringLiteral("Unknown option '%1'.").arg(typedOption(words, unknown.first())));
        }
        return refusal(program, parser.errorText());
    }
    // Every word is checked before --help or --version answer: a command line that the program
    // could not run with is refused as a whole, wherever the stray word stands.
    CommandLineAnswer answer;
    for (const auto& word : parser.positionalArguments()) {
        const auto known = std::find_if(program.operands.begin(), program.operands.end(), [&](const auto& operand) {
            return QString::fromStdString(operand.word) == word;
        });
        if (known == program.operands.end()) {
            return refusal(program, QStringLiteral("Unexpected argument '%1'.").arg(word));
        }
        answer.operands.push_back(known->word);
    }
    if (parser.isSet(help)) {
        return {0, helpText(program), {}, {}};
    }
    if (parser.isSet(version)) {
        return {0, program.name + " " + KEYVANE_VERSION + "\n", {}, {}};
    }
    return answer;
}

CommandLineAnswer answerCommandLine(const CommandLineProgram& program, int argc, char** argv) {
    auto answer = readCommandLine(program, std::vector<std::string>(argv, argv + argc));
    if (!answer.status) {
        return answer;
    }
    std::fputs(answer.error.c_str(), stderr);
    const bool written = std::fputs(answer.output.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "%s: standard output could not be written\n", program.name.c_str());
        answer.status = 1;
    }
    return answer;
}

} // namespace keyvane
