#include "ForkedProcesses.h"
#include "NoFileGrows.h"
#include "ReadOnlyFolder.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/files/FileError.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

using namespace keyvane;
namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class SecureFileTest : public ::testing::Test {
protected:
    test_support::TemporaryGroupDirectory group;
    fs::path directory = groupDirectory();
};

TEST_F(SecureFileTest, GroupDirectoryIsCreatedPrivateAndNarrowedWhenOpen) {
    EXPECT_EQ(directory, group.path());
    EXPECT_EQ(modeOf(directory), 0700u);
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    groupDirectory();
    EXPECT_EQ(modeOf(directory), 0700u);
}

// A folder that takes no writes is told as such before anything is tried, without writing: a
// read-only mount (which stops root too) and, for any other user, a folder without its write
// permission. Root, whom permissions do not stop, writes there.
TEST_F(SecureFileTest, AFolderThatTakesNoWritesIsToldWithoutWriting) {
    EXPECT_NO_THROW(checkTakesWrites(directory));
    const auto kindOfFailure = [&] {
        try {
            checkTakesWrites(directory);
        } catch (const FileError& error) {
            return std::string(error.kind == FileError::Kind::takesNoWrites ? "takesNoWrites: " : "other: ") +
                   error.description();
        }
        return std::string("takes writes");
    };
    const auto mounted = test_support::runWithReadOnlyFolder(directory, kindOfFailure);
    if (mounted.starts_with(test_support::cannotMakeReadOnlyMount)) {
        GTEST_SKIP() << "this machine cannot make a read-only folder: " << mounted;
    }
    EXPECT_TRUE(mounted.starts_with("takesNoWrites: ")) << mounted;
    EXPECT_NE(mounted.find("takes no writes"), std::string::npos) << mounted;
    EXPECT_NE(mounted.find("Read-only file system"), std::string::npos) << mounted;

    ASSERT_EQ(::chmod(directory.c_str(), 0500), 0);
    const auto unwritable = kindOfFailure();
    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    EXPECT_EQ(unwritable.substr(0, unwritable.find(':')), ::geteuid() == 0 ? "takes writes" : "takesNoWrites")
        << unwritable;
    EXPECT_TRUE(fs::is_empty(directory));
}

// A group folder that other users could write to may hold anything of theirs, put there while
// it was open: it is narrowed only when every entry is a plain file of ours that no one else may
// use, and otherwise refused with the first such entry named and left as it was found. One that
// others could only read holds nothing of theirs and is narrowed as it is.
TEST_F(SecureFileTest, AnOpenFolderIsNarrowedOnlyWhenAllItHoldsIsOurs) {
    constexpr uid_t anotherUser = 12345;
    using Refusal = FileError::Refusal;
    struct Case {
        std::string name;
        mode_t folderMode;
        // Plants the entry that decides, beside our own files; nothing plants none.
        std::function<void(const fs::path&)> plant;
        std::optional<Refusal> refused; // nothing when the folder is narrowed
        bool needsRoot = false;
    };
    const auto file = [](const fs::path& path, mode_t mode) {
        writeSecureFile(path, "content");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    const std::vector<Case> cases = {
        {"only our own files", 0777, nullptr, std::nullopt},
        {"another user's file, others only reading", 0755,
         [&](const fs::path& entry) {
             file(entry, 0600);
             ASSERT_EQ(::chown(entry.c_str(), anotherUser, anotherUser), 0);
         },
         std::nullopt, true},
        {"another user's file", 0777,
         [&](const fs::path& entry) {
             file(entry, 0600);
             ASSERT_EQ(::chown(entry.c_str(), anotherUser, anotherUser), 0);
         },
         Refusal::ownedByAnotherUser, true},
        {"a file of ours that others may change", 0770, [&](const fs::path& entry) { file(entry, 0666); },
         Refusal::openToOthers},
        {"a symbolic link", 0777,
         [](const fs::path& entry) { fs::create_symlink("/etc/passwd", entry); }, Refusal::wrongType},
        {"a FIFO", 0703, [](const fs::path& entry) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); },
         Refusal::wrongType},
        {"a folder", 0777, [](const fs::path& entry) { fs::create_directory(entry); }, Refusal::wrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can give a file away
        }
        fs::remove_all(directory);
        directory = groupDirectory();
        file(directory / "records.sqlite", 0600);
        file(directory / ".preferences.json.tmp-aBc123", 0600); // left by a crash, ours all the same
        const fs::path entry = directory / "records.sqlite-wal";
        if (c.plant) {
            c.plant(entry);
        }
        ASSERT_EQ(::chmod(directory.c_str(), c.folderMode), 0);
        try {
            groupDirectory();
            EXPECT_FALSE(c.refused) << "narrowed";
            EXPECT_EQ(modeOf(directory), 0700u);
        } catch (const FileError& error) {
            ASSERT_TRUE(c.refused) << error.description();
            EXPECT_EQ(error.kind, FileError::Kind::entryOfOpenFolder) << error.description();
            EXPECT_EQ(error.refusal, *c.refused) << error.description();
            EXPECT_EQ(error.path, entry.string());
            EXPECT_EQ(modeOf(directory), c.folderMode) << "the folder was changed";
        }
        EXPECT_EQ(readSecureFile(directory / "records.sqlite"), "content");
        ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    }
}

// What stands where a plain file of ours should be is named as found, the one kind of it, in the
// description that the log keeps as in what the caller tells the user, by the check and by a
// read; also for an entry of a folder that other users could write to.
TEST_F(SecureFileTest, WhatStandsInAFilesPlaceIsNamedAsFound) {
    using Found = FileError::Found;
    const fs::path path = directory / "records.sqlite";
    const struct {
        const char* name;
        std::function<void()> plant;
        Found found;
        const char* logged;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, Found::pipe, "(a FIFO)"},
        {"a folder", [&] { fs::create_directory(path); }, Found::folder, "(a directory)"},
        {"a socket",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.string().size(), sizeof address.sun_path);
             std::copy_n(path.c_str(), path.string().size(), address.sun_path);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         Found::socket, "(a socket)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        c.plant();
        try {
            checkPrivateFileIfPresent(path);
            ADD_FAILURE() << "taken for a plain file";
        } catch (const FileError& error) {
            EXPECT_EQ(error.refusal, FileError::Refusal::wrongType);
            EXPECT_EQ(error.found, c.found);
            EXPECT_NE(error.description().find(c.logged), std::string::npos) << error.description();
        }
        // A read finds the same, also where nothing can be opened (a socket).
        try {
            (void)readSecureFile(path);
            ADD_FAILURE() << "read as a plain file";
        } catch (const FileError& error) {
            EXPECT_EQ(error.refusal, FileError::Refusal::wrongType) << error.description();
            EXPECT_EQ(error.found, c.found);
        }
        ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
        try {
            groupDirectory();
            ADD_FAILURE() << "the folder was narrowed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind, FileError::Kind::entryOfOpenFolder);
            EXPECT_EQ(error.found, c.found);
        }
        ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    }
    fs::remove_all(path);
    fs::create_symlink("/etc/passwd", path);
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
    try {
        groupDirectory();
        ADD_FAILURE() << "the folder was narrowed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.found, Found::symbolicLink);
    }
    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
}

// Nothing that stands at a path of the group folder makes an opening wait: a FIFO is opened
// without blocking, found not to be a plain file and refused. Each opening runs in a child with
// a limit, so that one that waits fails the test rather than hanging the suite.
TEST_F(SecureFileTest, AFifoIsRefusedByEveryOpeningWithoutWaiting) {
    using namespace std::chrono_literals;
    const fs::path fifo = directory / "item.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto keep = [](const std::optional<std::string>& current) { return current; };
    const std::vector<std::pair<std::string, std::function<void()>>> openings = {
        {"readSecureFile", [&] { readSecureFile(fifo); }},
        {"ensurePrivateFile", [&] { ensurePrivateFile(fifo); }},
        {"checkPrivateFileIfPresent", [&] { checkPrivateFileIfPresent(fifo); }},
        {"updateSecureFile", [&] { updateSecureFile(fifo, keep); }},
        {"FileLock", [&] { FileLock lock(fifo); }},
        {"SharedFileLock::take", [&] { SharedFileLock::take(fifo, SharedFileLock::Mode::shared); }},
        {"SharedFileLock::tryTake", [&] { SharedFileLock::tryTake(fifo, SharedFileLock::Mode::exclusive); }},
    };
    for (const auto& [name, open] : openings) {
        const auto report = test_support::runInForkedProcessWithin(10s, [&]() -> std::string {
            try {
                open();
            } catch (const FileError& error) {
                return error.refusal == FileError::Refusal::wrongType ? "not a plain file" : error.description();
            }
            return "opened";
        });
        EXPECT_EQ(report, "not a plain file") << name;
    }
    // The lock beside it, which an update takes first.
    ASSERT_EQ(::mkfifo(lockPathFor(directory / "other.json").c_str(), 0600), 0);
    EXPECT_EQ(test_support::runInForkedProcessWithin(10s,
                                                      [&]() -> std::string {
                                                          try {
                                                              updateSecureFile(directory / "other.json", keep);
                                                          } catch (const FileError& error) {
                                                              return error.path;
                                                          }
                                                          return "updated";
                                                      }),
              lockPathFor(directory / "other.json").string());
}

TEST_F(SecureFileTest, WritesArePrivateAndReplaceTheWholeFile) {
    const fs::path file = directory / "item.json";
    EXPECT_EQ(readSecureFile(file), std::nullopt);
    writeSecureFile(file, "first, longer content");
    writeSecureFile(file, "second");
    EXPECT_EQ(readSecureFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    EXPECT_TRUE(removeSecureFile(file));
    EXPECT_FALSE(removeSecureFile(file));
}

TEST_F(SecureFileTest, FilesOthersCanUseAndSymbolicLinksAreRefused) {
    const fs::path file = directory / "item.json";
    writeSecureFile(file, "secret");
    for (const mode_t mode : {0640, 0604, 0620, 0602}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_THROW(readSecureFile(file), FileError) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    const fs::path link = directory / "link.json";
    fs::create_symlink(file, link);
    EXPECT_THROW(readSecureFile(link), FileError);
    EXPECT_THROW(FileLock{link}, FileError);
    EXPECT_THROW(ensurePrivateFile(link), FileError);
    // Writing over a link replaces the link, never the file it points to.
    writeSecureFile(link, "replaced");
    EXPECT_EQ(readSecureFile(file), "secret");
    EXPECT_FALSE(fs::is_symlink(link));
}

// A write that fails on a full disk names the file that was written, the one the user knows:
// the temporary file that the write went to is already gone when anyone reads the error.
TEST_F(SecureFileTest, AWriteThatFailsNamesItsFileAndLeavesNoTemporaryFile) {
    const fs::path file = directory / "registration-0A0B.note";
    writeSecureFile(file, "old");
    std::optional<FileError> failure;
    {
        const keyvane::testing::NoFileGrows full;
        try {
            writeSecureFile(file, "new content");
        } catch (const FileError& error) {
            failure = error;
        }
    }
    ASSERT_TRUE(failure) << "written on a full disk";
    EXPECT_EQ(failure->path, file.string()) << failure->description();
    EXPECT_EQ(failure->systemError, EFBIG) << failure->description();
    EXPECT_EQ(failure->description().find(".tmp-"), std::string::npos) << failure->description();
    EXPECT_EQ(readSecureFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

FileError::Kind kindOfFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no FileError";
    return FileError::Kind::failed;
}

TEST_F(SecureFileTest, AWriteWhoseDirectorySyncFailsSaysItLanded) {
    const fs::path file = directory / "item.json";
    writeSecureFile(file, "old");
    {
        DirectorySyncFailureForTesting failingDisk(EIO);
        try {
            writeSecureFile(file, "new");
            ADD_FAILURE() << "the failed directory fsync was not reported";
        } catch (const FileError& error) {
            EXPECT_TRUE(error.landed());
            EXPECT_NE(error.description().find("in place"), std::string::npos) << error.description();
        }
        EXPECT_EQ(readSecureFile(file), "new");
        EXPECT_EQ(kindOfFailure([&] { removeSecureFile(file); }), FileError::Kind::landedNotDurable);
        EXPECT_FALSE(fs::exists(file));
    }
    // A write that fails before its rename changed nothing, and says so.
    const auto kind = kindOfFailure([&] { writeSecureFile(directory / "missing" / "item.json", "new"); });
    EXPECT_EQ(kind, FileError::Kind::failed);
}

TEST_F(SecureFileTest, AnUpdateSeesTheCurrentContentAndWritesOnlyWhatItIsGiven) {
    const fs::path file = directory / "item.json";
    std::vector<std::optional<std::string>> seen;
    const auto append = [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        seen.push_back(current);
        return current.value_or("") + "+";
    };
    EXPECT_EQ(updateSecureFile(file, append), FileUpdate::written);
    EXPECT_EQ(updateSecureFile(file, append), FileUpdate::written);
    EXPECT_EQ(updateSecureFile(file, [](const auto&) { return std::optional<std::string>(); }), FileUpdate::unchanged);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "+"}));
    EXPECT_EQ(readSecureFile(file), "++");
    EXPECT_EQ(modeOf(lockPathFor(file)), 0600u);
    EXPECT_EQ(lockPathFor(directory / "keychain-group.a.json"), directory / "keychain-group.a.lock");

    // A change that throws leaves the file as it was.
    EXPECT_THROW(updateSecureFile(file, [](const auto&) -> std::optional<std::string> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(readSecureFile(file), "++");
}

TEST_F(SecureFileTest, AnUpdateReplacesARefusedFileOnlyWhenAskedAndNeverALink) {
    const fs::path file = directory / "item.json";
    writeSecureFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const auto replace = [](const std::optional<std::string>& current) -> std::optional<std::string> {
        EXPECT_EQ(current, std::nullopt);
        return "new";
    };
    EXPECT_EQ(kindOfFailure([&] { updateSecureFile(file, replace); }), FileError::Kind::refused);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(updateSecureFile(file, replace, RefusedFile::replace), FileUpdate::written);
    EXPECT_EQ(readSecureFile(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);

    const fs::path link = directory / "link.json";
    fs::create_symlink(file, link);
    EXPECT_EQ(kindOfFailure([&] { updateSecureFile(link, replace, RefusedFile::replace); }),
              FileError::Kind::symbolicLink);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readSecureFile(file), "new");
}

using test_support::entriesStartingWith;

// A write ended between its temporary file and the rename (a kill, a power cut) leaves that
// file behind. The next write of the same file, under the lock that every writer of it holds,
// removes such files of its own, and only those: the user's own plain files named as a write
// of that file names its temporary file, never another file's, a name that only looks alike, a
// link (nor what it points to), a FIFO, a folder or another user's file.
TEST_F(SecureFileTest, AnUpdateRemovesTheTemporaryFilesThatEarlierWritesOfItsFileLeft) {
    constexpr uid_t anotherUser = 12345;
    const fs::path file = directory / "credential-identities.json";
    const fs::path elsewhere = directory / "elsewhere";
    fs::create_directory(elsewhere);
    const auto plain = [](const fs::path& path) {
        std::ofstream(path) << "{\"format\": 1, \"ide";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    };
    struct Entry {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool goes;
    };
    const std::vector<Entry> entries = {
        {".credential-identities.json.tmp-aB3xY9", plain, true},
        {".credential-identities.json.tmp-000000", plain, true},
        {".credential-identities.json.tmp-ZzZzZz",
         [&](const fs::path& path) {
             plain(path);
             ASSERT_EQ(::chmod(path.c_str(), 0644), 0); // open to others, ours all the same
         },
         true},
        {".preferences.json.tmp-aB3xY9", plain, false},
        {".credential-identities.lock.tmp-aB3xY9", plain, false},
        {".credential-identities.json.tmp-aB3xY", plain, false},
        {".credential-identities.json.tmp-aB3xY9Z", plain, false},
        {".credential-identities.json.tmp-aB3x.9", plain, false},
        {".credential-identities.json.tmp-aB3x-9", plain, false},
        {".credential-identities.json.tmp-aB3x\xC3\xA9", plain, false},
        {".credential-identities.json.TMP-aB3xY9", plain, false},
        {".credential-identities.json.tmp_aB3xY9", plain, false},
        {"credential-identities.json.tmp-aB3xY9", plain, false},
        {"..credential-identities.json.tmp-aB3xY9", plain, false},
        {".credential-identities.jsonx.tmp-aB3xY9", plain, false},
        {".xcredential-identities.json.tmp-aB3xY9", plain, false},
        {".credential-identities.json.tmp-L1nk00",
         [&](const fs::path& path) {
             plain(elsewhere / "target");
             fs::create_symlink(elsewhere / "target", path);
         },
         false},
        {".credential-identities.json.tmp-L1nk01", [](const fs::path& path) { fs::create_symlink("missing", path); },
         false},
        {".credential-identities.json.tmp-F1f000",
         [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        {".credential-identities.json.tmp-D1r000",
         [&](const fs::path& path) {
             fs::create_directory(path);
             plain(path / "inside");
         },
         false},
        {".credential-identities.json.tmp-0ther0",
         [&](const fs::path& path) {
             plain(path);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(path.c_str(), anotherUser, anotherUser), 0);
             } // else it stays as one of ours would: the case then shows nothing
         },
         ::geteuid() != 0},
    };
    for (const auto& entry : entries) {
        entry.make(directory / entry.name);
    }

    EXPECT_EQ(updateSecureFile(file, [](const auto&) { return std::optional<std::string>("{}"); }),
              FileUpdate::written);
    EXPECT_EQ(readSecureFile(file), "{}");
    for (const auto& entry : entries) {
        EXPECT_EQ(fs::exists(fs::symlink_status(directory / entry.name)), !entry.goes) << entry.name;
    }
    EXPECT_TRUE(fs::exists(elsewhere / "target"));
    EXPECT_TRUE(fs::exists(directory / ".credential-identities.json.tmp-D1r000" / "inside"));
}

// A process killed while it writes (here by the file-size limit, whose signal ends it inside
// write(2), between the temporary file and the rename) leaves its temporary file; a second kill
// does not leave a second one beside it, and the next write that completes leaves none.
TEST_F(SecureFileTest, AWriteEndedByTheProcessDyingLeavesNoTemporaryFileAfterTheNextWrite) {
    const fs::path file = directory / "preferences.json";
    const auto content = [](std::string text) {
        return [text](const std::optional<std::string>&) { return std::optional<std::string>(text); };
    };
    updateSecureFile(file, content("before"));
    for (int kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE(kill);
        const auto reports = test_support::runInForkedProcesses(1, [&](int) {
            const rlimit noCore{0, 0};
            const rlimit small{4096, 4096};
            if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0) {
                return std::string("failed: setrlimit");
            }
            updateSecureFile(file, content(std::string(64 * 1024, 'x')));
            return std::string("written");
        });
        EXPECT_EQ(reports, std::vector<std::string>{"failed: killed by signal " + std::to_string(SIGXFSZ)});
        EXPECT_EQ(entriesStartingWith(directory, ".preferences.json.tmp-").size(), 1U);
        EXPECT_EQ(readSecureFile(file), "before");
    }
    updateSecureFile(file, content("after"));
    EXPECT_EQ(entriesStartingWith(directory, ".preferences.json.tmp-"), std::vector<std::string>{});
    EXPECT_EQ(readSecureFile(file), "after");
}

// Read-modify-write under the lock from several processes loses no update.
TEST_F(SecureFileTest, LockedUpdatesFromSeveralProcessesAreAllKept) {
    const fs::path counter = directory / "counter";
    const fs::path lock = lockPathFor(counter);
    writeSecureFile(counter, "0");
    constexpr int processes = 4;
    constexpr int rounds = 50;
    const auto reports = test_support::runInForkedProcesses(processes, [&](int) {
        for (int round = 0; round < rounds; ++round) {
            updateSecureFile(counter, [](const std::optional<std::string>& current) {
                return std::optional(std::to_string(std::stoi(*current) + 1));
            });
        }
        return std::string();
    });
    EXPECT_EQ(reports, std::vector<std::string>(processes, ""));
    EXPECT_EQ(readSecureFile(counter), std::to_string(processes * rounds));
    EXPECT_EQ(modeOf(lock), 0600u);
}

// Shared holders exclude an exclusive one and nothing else, within one process as between two.
TEST_F(SecureFileTest, SharedLocksExcludeOnlyAnExclusiveHolder) {
    using Mode = SharedFileLock::Mode;
    const fs::path lock = directory / "token.lock";
    const auto available = [&](Mode mode) { return SharedFileLock::tryTake(lock, mode).has_value(); };
    struct Case {
        std::vector<Mode> held;
        bool sharedAvailable;
        bool exclusiveAvailable;
    };
    for (const Case& c : {Case{{}, true, true}, Case{{Mode::shared}, true, false},
                          Case{{Mode::shared, Mode::shared}, true, false}, Case{{Mode::exclusive}, false, false}}) {
        SCOPED_TRACE(c.held.size());
        std::vector<SharedFileLock> holders;
        for (const Mode mode : c.held) {
            holders.push_back(SharedFileLock::take(lock, mode));
        }
        EXPECT_EQ(available(Mode::shared), c.sharedAvailable);
        EXPECT_EQ(available(Mode::exclusive), c.exclusiveAvailable);
        const auto reports = test_support::runInForkedProcesses(1, [&](int) {
            return std::string(available(Mode::exclusive) ? "exclusive" : "busy");
        });
        EXPECT_EQ(reports, std::vector<std::string>{c.exclusiveAvailable ? "exclusive" : "busy"});
    }
    EXPECT_TRUE(available(Mode::exclusive)) << "every holder let go";
    EXPECT_EQ(modeOf(lock), 0600u);

    const fs::path link = directory / "link.lock";
    fs::create_symlink(lock, link);
    EXPECT_THROW(SharedFileLock::tryTake(link, Mode::exclusive), FileError);
}

} // namespace
