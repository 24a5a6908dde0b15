#include "keyvane/viewmodels/StartupRefusalModel.h"

#include "ForkedProcesses.h"
#include "ReadOnlyFolder.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/files/GroupDirectory.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/TokenStorage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

namespace keyvane::app {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const char* content, mode_t mode) {
    std::ofstream(path) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A folder of another user, named with a slash at its end. Root owns every folder it makes, so
// it gives one away; anyone else meets the root folder, which it neither owns nor may change.
fs::path folderOfAnotherUser(const fs::path& made) {
    if (::geteuid() != 0) {
        return "/";
    }
    fs::create_directory(made);
    EXPECT_EQ(::chown(made.c_str(), 65534, 65534), 0);
    return made.string() + "/";
}

// What the program meets when it opens the records at start-up on a folder prepared with a
// fault, and the sentence the user reads about it.
TEST(StartupRefusalModelTest, EachFaultOfTheFolderGivesItsSentenceAndTheFolder) {
    struct Case {
        std::string name;
        // Prepares the fault in the test's folder; answers the group folder to use.
        std::function<fs::path(const fs::path&)> prepare;
        QString expected;
    };
    const QString records = QStringLiteral("records.sqlite");
    const std::vector<Case> cases = {
        {"a damaged records file",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             writeFile(root / "group" / "records.sqlite", "not a database, however long it is made to look",
                       0600);
             return root / "group";
         },
         LocalizedStrings::text("Alert_RecordsDamaged_Description")},
        {"records other users may read",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             writeFile(root / "group" / "records.sqlite", "", 0644);
             return root / "group";
         },
         LocalizedStrings::format("StartupRefusal_FileOpenToOthers_Description", {records})},
        // What stands in the records' place is named as found, one kind of three.
        {"records that are a symbolic link",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             writeFile(root / "elsewhere", "", 0600);
             fs::create_symlink(root / "elsewhere", root / "group" / "records.sqlite");
             return root / "group";
         },
         LocalizedStrings::format("StartupRefusal_NotAFile_Description",
                                  {records, LocalizedStrings::text("StartupRefusal_Found_SymbolicLink")})},
        {"records that are a pipe",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             EXPECT_EQ(::mkfifo((root / "group" / "records.sqlite").c_str(), 0600), 0);
             return root / "group";
         },
         LocalizedStrings::format("StartupRefusal_NotAFile_Description",
                                  {records, LocalizedStrings::text("StartupRefusal_Found_Pipe")})},
        {"records that are a folder",
         [](const fs::path& root) {
             fs::create_directories(root / "group" / "records.sqlite");
             return root / "group";
         },
         LocalizedStrings::format("StartupRefusal_NotAFile_Description",
                                  {records, LocalizedStrings::text("StartupRefusal_Found_Folder")})},
        {"records of a newer version",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             {
                 const ModelContainer container(root / "group" / "records.sqlite");
                 container.makeContext()->execute("PRAGMA user_version = 99");
             }
             return root / "group";
         },
         LocalizedStrings::text("StartupRefusal_NewerVersion_Description")},
        {"a folder of another user", [](const fs::path& root) { return folderOfAnotherUser(root / "group"); },
         LocalizedStrings::text("StartupRefusal_FolderNotYours_Description")},
        {"a file where the folder goes",
         [](const fs::path& root) {
             writeFile(root / "group", "", 0600);
             return root / "group";
         },
         LocalizedStrings::text("StartupRefusal_NotAFolder_Description")},
        {"another user's log beside the records",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             writeFile(root / "group" / "records.sqlite", "", 0600);
             writeFile(root / "group" / "records.sqlite-wal", "", 0600);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown((root / "group" / "records.sqlite-wal").c_str(), 12345, 12345), 0);
             } else {
                 ::chmod((root / "group" / "records.sqlite-wal").c_str(), 0644); // refused all the same
             }
             return root / "group";
         },
         ::geteuid() == 0
             ? LocalizedStrings::format("StartupRefusal_FileNotYours_Description", {QStringLiteral("records.sqlite-wal")})
             : LocalizedStrings::format("StartupRefusal_FileOpenToOthers_Description",
                                        {QStringLiteral("records.sqlite-wal")})},
        {"a folder other users could write to, holding a link",
         [](const fs::path& root) {
             fs::create_directory(root / "group");
             writeFile(root / "group" / "records.sqlite", "", 0600);
             fs::create_symlink("/etc/passwd", root / "group" / "preferences.json");
             EXPECT_EQ(::chmod((root / "group").c_str(), 0777), 0);
             return root / "group";
         },
         LocalizedStrings::format("StartupRefusal_EntryOfOpenFolder_Description", {QStringLiteral("preferences.json")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TemporaryGroupDirectory scope;
        const auto folder = c.prepare(scope.path().parent_path());
        ::setenv("KEYVANE_GROUP_DIR", folder.c_str(), 1);
        std::optional<AnyError> failure;
        try {
            ModelContainer container;
        } catch (...) {
            failure = AnyError::fromCurrentException();
        }
        ASSERT_TRUE(failure) << "the records opened";
        const StartupRefusalModel model(*failure, groupDirectoryLocation());
        EXPECT_EQ(model.message().toStdString(), c.expected.toStdString()) << failure->description();
        EXPECT_EQ(model.folder().toStdString(), folder.string());
        EXPECT_TRUE(model.line().contains(c.expected));
        EXPECT_TRUE(model.line().endsWith(QStringLiteral("(") + model.folder() + QStringLiteral(")")))
            << model.line().toStdString();
    }
}

// The records opened at start in a child process of its own, whose environment the case sets
// (in a folder it sees read-only when asked): the refusal's line for standard error, the
// sentence the window shows and the folder it names, one a line; or why there was none.
std::string refusalInChild(const std::function<void()>& environment, const std::optional<fs::path>& readOnly = {}) {
    const auto refuse = [&] {
        environment();
        try {
            ModelContainer container;
        } catch (...) {
            const auto failure = AnyError::fromCurrentException();
            fs::path folder;
            try {
                folder = groupDirectoryLocation();
            } catch (const std::exception&) {
                // No folder to name, as the program's entry finds it.
            }
            const StartupRefusalModel model(failure, folder);
            return (model.line() + QStringLiteral("\n") + model.message() + QStringLiteral("\n") + model.folder())
                .toStdString();
        }
        return std::string("the records opened");
    };
    return readOnly ? test_support::runWithReadOnlyFolder(*readOnly, refuse)
                    : test_support::runInForkedProcessWithin(std::chrono::seconds(60), refuse);
}

// A folder that cannot be made is named (the first of its path that is not there) with the
// system's reason, in the window as on standard error, where the window lays the path out to
// break after its slashes; a start without any variable that names a folder says that.
TEST(StartupRefusalModelTest, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason) {
    const test_support::TemporaryGroupDirectory scope;
    const fs::path root = scope.path().parent_path();
    writeFile(root / "file", "", 0600);
    fs::create_directory(root / "read-only");
    fs::create_directory(root / "not-yours");
    ASSERT_EQ(::chmod((root / "not-yours").c_str(), 0555), 0);
    const auto placedBy = [](const char* variable, const fs::path& value) {
        return [variable, value] {
            ::unsetenv("KEYVANE_GROUP_DIR");
            ::setenv(variable, value.c_str(), 1);
        };
    };
    // Root writes whatever the mode bits say: its child runs as nobody (65534), who may enter
    // the test's folder.
    const auto asAnUnprivilegedUser = [root](std::function<void()> environment) {
        return [root, environment] {
            environment();
            if (::geteuid() == 0 &&
                (::chmod(root.c_str(), 0711) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                throw std::runtime_error("cannot become nobody");
            }
        };
    };
    struct Case {
        std::string name;
        std::function<void()> environment;
        std::optional<fs::path> readOnly;
        fs::path named; // the folder that could not be made
        std::string reason;
    };
    const Case cases[] = {
        {"a file in its path", placedBy("KEYVANE_GROUP_DIR", root / "file" / "group"), std::nullopt, root / "file",
         std::system_category().message(ENOTDIR)},
        {"XDG_DATA_HOME on a read-only mount", placedBy("XDG_DATA_HOME", root / "read-only"), root / "read-only",
         root / "read-only" / "keyvane", std::system_category().message(EROFS)},
        {"XDG_DATA_HOME that the user may not write to",
         asAnUnprivilegedUser(placedBy("XDG_DATA_HOME", root / "not-yours")), std::nullopt,
         root / "not-yours" / "keyvane", std::system_category().message(EACCES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seen = refusalInChild(c.environment, c.readOnly);
        if (seen.starts_with(test_support::cannotMakeReadOnlyMount)) {
            std::cout << "skipped, this machine cannot make a read-only folder: " << seen << "\n";
            continue;
        }
        const QStringList lines = QString::fromStdString(seen).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << seen;
        const QString sentence = LocalizedStrings::format(
            "StartupRefusal_CannotUse_Description",
            {QString::fromStdString(c.named.string()), QString::fromStdString(c.reason)});
        EXPECT_TRUE(lines[0].contains(sentence)) << seen;
        EXPECT_TRUE(lines[1].contains(QStringLiteral("/\u200B") + QString::fromStdString(c.named.filename().string())))
            << seen;
        EXPECT_EQ(QString(lines[1]).remove(QChar(0x200B)).remove(QChar(0x2060)), sentence) << seen;
    }
    const auto unplaced = refusalInChild([] {
        for (const char* variable : {"KEYVANE_GROUP_DIR", "XDG_DATA_HOME", "HOME"}) {
            ::unsetenv(variable);
        }
    });
    EXPECT_EQ(unplaced, (LocalizedStrings::text("StartupRefusal_Title") + QStringLiteral(": ") +
                         LocalizedStrings::text("StartupRefusal_NoFolderLocation_Description") + QStringLiteral("\n") +
                         LocalizedStrings::text("StartupRefusal_NoFolderLocation_Description") + QStringLiteral("\n"))
                            .toStdString());
}

// A long path is laid out in lines that break between its folders: the text shown holds a break
// opportunity (a zero-width space) after each '/' that a name follows, a word joiner where a
// name would allow a break of its own (after a hyphen), a space that takes no break for a space,
// and nothing else changes;
// what the window says the path is and standard error keep the path itself.
TEST(StartupRefusalModelTest, ThePathShownBreaksAfterItsSlashesAndThePathStaysWhole) {
    const struct {
        std::string path;
        QString shown;
    } cases[] = {
        {"/home/ann/.local/share/keyvane/group.Keyvane.shared",
         QStringLiteral("/\u200Bhome/\u200Bann/\u200B.local/\u200Bshare/\u200Bkeyvane/\u200Bgroup.Keyvane.shared")},
        {"/srv/group/", QStringLiteral("/\u200Bsrv/\u200Bgroup/")},
        {"//srv///group", QStringLiteral("//\u200Bsrv///\u200Bgroup")},
        {"relative/group", QStringLiteral("relative/\u200Bgroup")},
        {"/", QStringLiteral("/")},
        {"group.Keyvane.shared", QStringLiteral("group.Keyvane.shared")},
        {"/home/with-a-long name/g", QStringLiteral("/\u200Bhome/\u200Bwith-\u2060a-\u2060long\u00A0\u2060name/\u200Bg")},
        {"", QString()},
    };
    const AnyError failure(SqliteError(SQLITE_NOTADB, "file is not a database"));
    for (const auto& [path, shown] : cases) {
        SCOPED_TRACE(path);
        const StartupRefusalModel model(failure, path);
        EXPECT_EQ(model.shownFolder(), shown);
        EXPECT_EQ(model.folder().toStdString(), path);
        if (!path.empty()) {
            EXPECT_TRUE(model.line().endsWith(QStringLiteral("(") + QString::fromStdString(path) + QStringLiteral(")")));
        }
    }
}

// The names in a folder.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A group folder that takes no writes (a read-only mount, which stops root too) is refused at
// start with a sentence that says so, never opened partly: with SQLite's -wal and -shm beside
// the records (SQLite would open them read-only) as without them (SQLite could not open them at
// all). A records file that alone takes no writes is refused as records that can only be read.
TEST(StartupRefusalModelTest, AFolderThatTakesNoWritesIsRefusedWithItsSentence) {
    struct Case {
        std::string name;
        bool sideFilesKept;
        // What is mounted read-only: the folder, or the records file alone.
        bool recordsFileAlone;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"a read-only folder, its records with -wal and -shm", true, false,
         LocalizedStrings::text("StartupRefusal_ReadOnlyFolder_Description")},
        {"a read-only folder, its records alone", false, false,
         LocalizedStrings::text("StartupRefusal_ReadOnlyFolder_Description")},
        {"a read-only records file", false, true, LocalizedStrings::text("Alert_RecordsReadOnly_Description")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TemporaryGroupDirectory scope;
        const fs::path records = scope.path() / "records.sqlite";
        // Five passkeys in the records; with the side files kept, a connection stays open
        // meanwhile, as another program's would.
        auto container = std::make_shared<const ModelContainer>();
        auto tokens = std::make_unique<TokenStorage>(container);
        auto passkeys = std::make_unique<CredentialsStorage>(container);
        tokens->syncToken(TokenInfo{"Token", "Model", "A", "1.0", 1024, std::nullopt, true});
        std::vector<PasskeyCredentials> five;
        for (std::uint8_t i = 1; i <= 5; ++i) {
            five.push_back(PasskeyCredentials{{i}, "example.com", "user" + std::to_string(i), {i}, "A"});
        }
        passkeys->updateCredentials(five, "A");
        if (!c.sideFilesKept) {
            passkeys.reset();
            tokens.reset();
            container.reset();
        }
        ASSERT_EQ(fs::exists(records.string() + "-shm"), c.sideFilesKept);
        const auto before = namesIn(scope.path());

        const auto seen = test_support::runWithReadOnlyFolder(c.recordsFileAlone ? records : scope.path(), [&] {
            try {
                ModelContainer opened;
            } catch (...) {
                const auto failure = AnyError::fromCurrentException();
                return StartupRefusalModel(failure, groupDirectoryLocation()).message().toStdString() + "\n" +
                       failure.description();
            }
            return std::string("the records opened");
        });
        if (seen.starts_with(test_support::cannotMakeReadOnlyMount)) {
            GTEST_SKIP() << "this machine cannot make a read-only folder: " << seen;
        }
        EXPECT_EQ(seen.substr(0, seen.find('\n')), c.expected.toStdString()) << seen;
        if (!c.recordsFileAlone) {
            EXPECT_NE(seen.find("takes no writes"), std::string::npos) << seen;
        }
        EXPECT_EQ(namesIn(scope.path()), before);
        EXPECT_EQ(CredentialsStorage(std::make_shared<const ModelContainer>()).fetchAllCredentials().size(), 5u);
    }
}

} // namespace
} // namespace keyvane::app
