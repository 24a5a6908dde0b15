#include "ForkedProcesses.h"
#include "FullDisk.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/files/FileError.h"
#include "shared/files/SecureFile.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/PinCodeStorage.h"
#include "shared/storage/TokenStorage.h"
#include "shared/storage/TokenStorageError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace keyvane;

TokenInfo token(const std::string& serial, std::optional<std::string> label = "Token") {
    return TokenInfo{std::move(label), "Model X", serial, "1.0.2.3", 65536, 4096, true};
}

PasskeyCredentials passkey(std::uint8_t id, const std::string& serial = "ignored") {
    return PasskeyCredentials{{id, 0xaa}, "example.com", "user" + std::to_string(id), {id}, serial};
}

class RecordStoreTest : public ::testing::Test {
protected:
    test_support::TemporaryGroupDirectory group;
    std::shared_ptr<ModelContainer> container = std::make_shared<ModelContainer>();
    TokenStorage tokens{container};
    CredentialsStorage credentials{container};
    PinCodeStorage pins{container};

    // A connection of its own, as another process would have: it sees only what was saved.
    std::int64_t countThroughFreshConnection(const char* sql) {
        SqliteConnection fresh(container->path());
        auto statement = fresh.prepare(sql);
        statement.step();
        return statement.int64(0);
    }
    void executeThroughFreshConnection(const char* sql) {
        SqliteConnection fresh(container->path());
        fresh.execute(sql);
    }
    std::vector<std::int64_t> passkeyIds() {
        std::vector<std::int64_t> ids;
        for (const auto& record : credentials.fetchRecords()) {
            ids.push_back(*record.persistentId);
        }
        return ids;
    }
};

TEST_F(RecordStoreTest, TokenRecordsKeepTheirFieldsAndAlwaysReadBackAsSupported) {
    TokenInfo unsupported = token("A");
    unsupported.isSupported = false;
    TokenInfo bare{std::nullopt, "M", "B", "2.0", 0, std::nullopt, true};
    TokenInfo huge = token("C");
    huge.totalMemory = UINT64_MAX;
    huge.availableMemory = (std::uint64_t{1} << 63) + 5;
    for (const auto& info : {unsupported, bare, huge}) {
        tokens.syncToken(info);
    }

    const auto back = tokens.getToken("A");
    EXPECT_TRUE(back.isSupported);
    EXPECT_NE(back, unsupported);
    EXPECT_EQ(tokens.getToken("B"), bare);
    EXPECT_EQ(tokens.getToken("C"), huge);
    const auto all = tokens.listTokens();
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const TokenInfo& t) { return t.isSupported; }));
}

TEST_F(RecordStoreTest, SyncInsertsOnceThenUpdatesKeepingTheModel) {
    EXPECT_TRUE(tokens.listTokens().empty());
    tokens.syncToken(token("S1", "first"));
    TokenInfo changed = token("S1", "second");
    changed.model = "Other model";
    changed.version = "9.9";
    changed.availableMemory = std::nullopt;
    tokens.syncToken(changed);

    const auto records = tokens.fetchRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].label, "second");
    EXPECT_EQ(records[0].version, "9.9");
    EXPECT_EQ(records[0].model, "Model X");
    EXPECT_FALSE(records[0].availableMemory.has_value());
}

// Each extension request opens the store anew, and every login records its token: while the
// store is in use, neither may need a byte of disk when nothing changed (SQLite leaves a row
// that an update does not change unwritten).
TEST_F(RecordStoreTest, OpeningAndSyncingAnUnchangedTokenNeedNoFreeDisk) {
    tokens.syncToken(token("S1", "label"));
    tokens.listTokens(); // the store is in use: its shared memory exists before the disk fills
    {
        const keyvane::testing::FullDisk full;
        EXPECT_NO_THROW(ModelContainer().makeContext());
        EXPECT_NO_THROW(tokens.syncToken(token("S1", "label")));
        try {
            tokens.syncToken(token("S1", "renamed"));
            ADD_FAILURE() << "a changed token was written on a full disk";
        } catch (const TokenStorageError& error) {
            const auto& cause = error.as<TokenStorageError::generalError>()->error;
            ASSERT_TRUE(cause && cause->is<SqliteError>()) << error.description();
            EXPECT_EQ(cause->as<SqliteError>()->code & 0xFF, SQLITE_FULL) << error.description();
        }
    }
    EXPECT_EQ(tokens.getToken("S1").label, "label");
    tokens.syncToken(token("S1", "renamed"));
    EXPECT_EQ(tokens.getToken("S1").label, "renamed");
}

TEST_F(RecordStoreTest, DuplicateSerialsAreDetectedUpdatedOnceAndDeletedTogether) {
    tokens.syncToken(token("DUP", "one"));
    executeThroughFreshConnection(
        "INSERT INTO TokenStorableInfo (label, model, serial, version, totalMemory) VALUES ('two', 'M', 'DUP', '1', 1)");
    credentials.updateCredentials({passkey(1)}, "DUP");
    tokens.syncToken(token("DUP", "three"));

    const auto records = tokens.fetchRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].label, "three");
    EXPECT_EQ(records[1].label, "two");
    try {
        tokens.getToken("DUP");
        FAIL() << "two records of one serial answered a token";
    } catch (const TokenStorageError& error) {
        EXPECT_TRUE(error.is<TokenStorageError::multipleTokensWithSameSerial>());
    }

    tokens.deleteToken("DUP");
    EXPECT_TRUE(tokens.listTokens().empty());
    EXPECT_EQ(countThroughFreshConnection("SELECT count(*) FROM PasskeyStorableInfo"), 0);
}

TEST_F(RecordStoreTest, UnknownSerialsFailToReadAndChangeNothing) {
    tokens.syncToken(token("KNOWN"));
    credentials.updateCredentials({passkey(1)}, "KNOWN");
    try {
        tokens.getToken("known"); // exact text equality
        FAIL();
    } catch (const TokenStorageError& error) {
        EXPECT_TRUE(error.is<TokenStorageError::tokenNotFound>());
    }
    tokens.deleteToken("UNKNOWN");
    pins.deletePin("UNKNOWN");
    credentials.deleteCredentials({{0x99}});
    try {
        credentials.updateCredentials({passkey(2)}, "UNKNOWN");
        FAIL();
    } catch (const CredentialsStorageError& error) {
        const auto* general = error.as<CredentialsStorageError::generalError>();
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(general->function, "updateCredentials(_:for:)");
        EXPECT_EQ(general->error->as<TextError>()->text, "Token not found");
    }
    EXPECT_EQ(tokens.listTokens().size(), 1u);
    EXPECT_EQ(credentials.fetchAllCredentials(), std::vector<PasskeyCredentials>{passkey(1, "KNOWN")});
}

TEST_F(RecordStoreTest, DeletingATokenCascadesToItsPasskeysForOtherConnections) {
    tokens.syncToken(token("A"));
    tokens.syncToken(token("B"));
    credentials.updateCredentials({passkey(1), passkey(2)}, "A");
    credentials.updateCredentials({passkey(3)}, "B");
    tokens.deleteToken("A");

    EXPECT_EQ(countThroughFreshConnection("SELECT count(*) FROM PasskeyStorableInfo"), 1);
    EXPECT_EQ(credentials.fetchAllCredentials(), std::vector<PasskeyCredentials>{passkey(3, "B")});
}

TEST_F(RecordStoreTest, UpdateCredentialsReplacesOneTokensRecordsWithNewOnes) {
    tokens.syncToken(token("A"));
    tokens.syncToken(token("B"));
    credentials.updateCredentials({passkey(9)}, "B");
    const auto bBefore = passkeyIds();

    // The elements' own serial is not used; equal elements give two records.
    credentials.updateCredentials({passkey(1, "B"), passkey(2, "B"), passkey(2, "B")}, "A");
    auto stored = credentials.fetchAllCredentials();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), passkey(2, "A")), 2);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), passkey(9, "B")), 1);
    EXPECT_EQ(stored.size(), 4u);

    const auto firstIds = passkeyIds();
    credentials.updateCredentials({passkey(1), passkey(2), passkey(2)}, "A");
    const auto secondIds = passkeyIds();
    ASSERT_EQ(secondIds.size(), 4u);
    EXPECT_EQ(secondIds[0], bBefore[0]); // token B untouched
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(std::count(firstIds.begin(), firstIds.end(), secondIds[i]), 0) << "a record was reused";
    }

    credentials.updateCredentials({}, "A");
    EXPECT_EQ(credentials.fetchAllCredentials(), std::vector<PasskeyCredentials>{passkey(9, "B")});
    EXPECT_EQ(tokens.listTokens().size(), 2u);
}

TEST_F(RecordStoreTest, FetchSkipsPasskeysWithoutATokenAndDeleteMatchesEveryToken) {
    EXPECT_TRUE(credentials.fetchAllCredentials().empty());
    tokens.syncToken(token("A"));
    tokens.syncToken(token("B"));
    credentials.updateCredentials({passkey(1), passkey(2)}, "A");
    credentials.updateCredentials({passkey(1)}, "B");
    executeThroughFreshConnection(
        "INSERT INTO PasskeyStorableInfo (keyId, relyingPartyId, username, userHandle, token) "
        "VALUES (x'07', 'orphan.example', 'nobody', x'07', NULL)");
    EXPECT_EQ(credentials.fetchRecords().size(), 4u);
    EXPECT_EQ(credentials.fetchAllCredentials().size(), 3u);

    credentials.deleteCredentials({passkey(1).keyId, {0x42}});
    EXPECT_EQ(credentials.fetchAllCredentials(), std::vector<PasskeyCredentials>{passkey(2, "A")});
}

TEST_F(RecordStoreTest, AFailedOperationLeavesNothingPendingForTheNextSave) {
    tokens.syncToken(token("A"));
    credentials.updateCredentials({passkey(1), passkey(2)}, "A");
    // Another writer's constraint makes the insertion of one element fail midway, after the
    // old records were already deleted in the same transaction.
    executeThroughFreshConnection(
        "CREATE TRIGGER refuse BEFORE INSERT ON PasskeyStorableInfo WHEN NEW.keyId = x'bad0' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    PasskeyCredentials refused = passkey(3);
    refused.keyId = {0xba, 0xd0};
    try {
        credentials.updateCredentials({passkey(3), refused}, "A");
        FAIL() << "the refused insertion was reported as success";
    } catch (const CredentialsStorageError& error) {
        EXPECT_EQ(error.as<CredentialsStorageError::generalError>()->function, "makeDefaultError(_:)");
    }
    // The next, unrelated operation of the same store commits only its own change.
    credentials.deleteCredentials({{0x55}});
    const std::vector<PasskeyCredentials> before{passkey(1, "A"), passkey(2, "A")};
    EXPECT_EQ(credentials.fetchAllCredentials(), before);
    EXPECT_EQ(countThroughFreshConnection("SELECT count(*) FROM PasskeyStorableInfo"), 2);
}

// Passkeys deleted from their token on a disk that filled up: the deletion of their records
// needs room only for its pages in the records' write-ahead log, which a checkpoint gives back
// (the log then starts over in the room it takes). With no room at all it fails, and keeps the
// records as they were.
TEST_F(RecordStoreTest, ADeletionOnAFullDiskTakesTheRoomOfTheRecordsLog) {
    tokens.syncToken(token("A"));
    credentials.updateCredentials({passkey(1), passkey(2), passkey(3)}, "A");
    // The database file holds every page, the log none; two writes then give the log its room.
    executeThroughFreshConnection("PRAGMA wal_checkpoint(TRUNCATE)");
    credentials.updateCredentials({passkey(1), passkey(2), passkey(3)}, "A");
    credentials.updateCredentials({passkey(1), passkey(2), passkey(3)}, "A");
    const auto count = [&] { return countThroughFreshConnection("SELECT count(*) FROM PasskeyStorableInfo"); };

    {
        const keyvane::testing::FullDisk full;
        try {
            credentials.deleteCredentials({passkey(1).keyId});
            ADD_FAILURE() << "deleted with no room at all";
        } catch (const CredentialsStorageError& error) {
            const auto& cause = error.as<CredentialsStorageError::generalError>()->error;
            ASSERT_TRUE(cause && cause->is<SqliteError>()) << error.description();
            EXPECT_EQ(cause->as<SqliteError>()->failure(), SqliteError::Failure::diskFull) << error.description();
        }
    }
    EXPECT_EQ(count(), 3);

    {
        const keyvane::testing::DiskFullUpToTheFiles full;
        EXPECT_NO_THROW(credentials.deleteCredentials({passkey(1).keyId}));
    }
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(credentials.fetchAllCredentials(), (std::vector{passkey(2, "A"), passkey(3, "A")}));
}

TEST_F(RecordStoreTest, PinEntriesAreOnePerSerial) {
    EXPECT_FALSE(pins.hasPins());
    EXPECT_EQ(pins.getPin("S"), std::nullopt);
    pins.savePin("S", {1, 2, 3}, "0001");
    pins.savePin("S", {4, 5}, "1001");
    pins.savePin("T", {6}, "0002");
    EXPECT_TRUE(pins.hasPins());
    EXPECT_EQ(pins.getPin("S")->encryptedPin, Bytes({4, 5}));
    EXPECT_EQ(pins.getPin("S")->serialNumber, "1001"); // the token the PIN was last saved for
    EXPECT_EQ(countThroughFreshConnection("SELECT count(*) FROM PinEntry"), 2);
    pins.deletePin("S");
    EXPECT_EQ(pins.getPin("T")->encryptedPin, Bytes({6}));
    pins.clean();
    EXPECT_FALSE(pins.hasPins());
}

TEST_F(RecordStoreTest, DatabaseFilesAreOnlyTheOwners) {
    tokens.syncToken(token("A"));
    for (const char* name : {"records.sqlite", "records.sqlite-wal", "records.sqlite-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat((group.path() / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// SQLite opens the files it keeps beside the records by itself, with no look at their owner or
// type. Each of them, and the records themselves, must be a plain file of ours before SQLite
// meets it: another user's, a link, a FIFO (which would make the open wait for ever) and one that
// others may read are refused, with the file named, and nothing is opened. Each opening runs in
// a child with a limit, so that one that waits fails rather than hangs.
TEST_F(RecordStoreTest, FilesBesideTheRecordsAreCheckedBeforeSqliteOpensThem) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    using Refusal = FileError::Refusal;
    struct Plant {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string expected;
        bool needsRoot = false;
    };
    const auto ours = [](const fs::path& path, mode_t mode) {
        writeSecureFile(path, "");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    const std::vector<Plant> plants = {
        {"another user's file",
         [&](const fs::path& path) {
             ours(path, 0600);
             ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
         },
         "owned by another user", true},
        {"a symbolic link",
         [&](const fs::path& path) {
             ours(path.string() + ".target", 0600);
             fs::create_symlink(path.filename().string() + ".target", path);
         },
         "symbolic link"},
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a plain file"},
        {"a file others may read", [&](const fs::path& path) { ours(path, 0644); }, "open to others"},
    };
    const auto outcome = [](const std::function<void()>& open) {
        return test_support::runInForkedProcessWithin(10s, [&]() -> std::string {
            try {
                open();
            } catch (const FileError& error) {
                const std::string what = error.kind == FileError::Kind::symbolicLink  ? "symbolic link"
                                          : error.refusal == Refusal::ownedByAnotherUser ? "owned by another user"
                                          : error.refusal == Refusal::wrongType          ? "not a plain file"
                                          : error.refusal == Refusal::openToOthers       ? "open to others"
                                                                                         : error.description();
                return what + " " + fs::path(error.path).filename().string();
            }
            return std::string("opened");
        });
    };
    int folderNumber = 0;
    for (const auto& plant : plants) {
        if (plant.needsRoot && ::geteuid() != 0) {
            continue; // only root can give a file away
        }
        for (const std::string name : {"records.sqlite", "records.sqlite-wal", "records.sqlite-shm",
                                       "records.sqlite-journal"}) {
            SCOPED_TRACE(plant.name + " at " + name);
            const fs::path folder = group.path() / ("case-" + std::to_string(++folderNumber));
            fs::create_directory(folder);
            const fs::path records = folder / "records.sqlite";
            ModelContainer{records};
            fs::remove(folder / name);
            plant.make(folder / name);
            const std::string expected = plant.expected + " " + name;
            EXPECT_EQ(outcome([&] { ModelContainer{records}; }), expected);
            EXPECT_EQ(outcome([&] { SqliteConnection{records}; }), expected);
        }
    }
}

// Another user's write-ahead log beside the records is refused, not merged into them: SQLite
// would take its pages as the records' own, show them and write them into records.sqlite at
// its next checkpoint.
TEST_F(RecordStoreTest, AnotherUsersLogIsNeverMergedIntoTheRecords) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file away";
    }
    const fs::path folder = group.path() / "planted";
    fs::create_directory(folder);
    const fs::path records = folder / "records.sqlite";
    const fs::path log = folder / "records.sqlite-wal";
    TokenStorage(std::make_shared<ModelContainer>(records)).syncToken(token("OURS"));
    {
        // A log that holds one token more than the records, copied with them while its writer
        // is open (the last connection to close folds its log into the records).
        SqliteConnection writer(records);
        writer.execute("PRAGMA wal_autocheckpoint=0");
        writer.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        writer.execute("INSERT INTO TokenStorableInfo (label, model, serial, version, totalMemory) "
                       "VALUES ('Planted', 'M', 'THEIRS', '1.0', 1)");
        fs::copy_file(records, folder / "copy.sqlite");
        fs::copy_file(log, folder / "copy.sqlite-wal");
    }
    fs::remove(folder / "records.sqlite-shm");
    fs::rename(folder / "copy.sqlite", records);
    fs::rename(folder / "copy.sqlite-wal", log);
    ASSERT_EQ(::chown(log.c_str(), 12345, 12345), 0);
    const auto before = test_support::TemporaryGroupDirectory::readAll(records);

    try {
        ModelContainer{records};
        ADD_FAILURE() << "the records opened beside another user's log";
    } catch (const FileError& error) {
        EXPECT_EQ(error.refusal, FileError::Refusal::ownedByAnotherUser) << error.description();
        EXPECT_EQ(error.path, log.string());
    }
    EXPECT_EQ(test_support::TemporaryGroupDirectory::readAll(records), before);

    // The same log of our own is what SQLite would have merged: the planted token shows.
    ASSERT_EQ(::chown(log.c_str(), ::geteuid(), ::getegid()), 0);
    std::vector<std::string> serials;
    for (const auto& info : TokenStorage(std::make_shared<ModelContainer>(records)).listTokens()) {
        serials.push_back(info.serial);
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"OURS", "THEIRS"}));
}

// A store of the first schema keeps its PIN entries, which now tell no token's full serial
// number (so the PIN cache sends them to no token).
TEST_F(RecordStoreTest, AStoreOfTheFirstSchemaKeepsItsPinEntries) {
    const auto path = group.path() / "first.sqlite";
    {
        ensurePrivateFile(path);
        SqliteConnection first(path);
        first.execute("CREATE TABLE PinEntry (id INTEGER PRIMARY KEY AUTOINCREMENT, serial TEXT NOT NULL UNIQUE, "
                      "encryptedPin BLOB NOT NULL); INSERT INTO PinEntry (serial, encryptedPin) VALUES ('S', x'0102'); "
                      "PRAGMA user_version = 1;");
    }
    PinCodeStorage migrated(std::make_shared<ModelContainer>(path));
    const auto entry = migrated.getPin("S");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->encryptedPin, Bytes({1, 2}));
    EXPECT_EQ(entry->serialNumber, std::nullopt);
    migrated.savePin("S", {3}, "0001");
    EXPECT_EQ(migrated.getPin("S")->serialNumber, "0001");
}

TEST_F(RecordStoreTest, ANewerSchemaIsRefused) {
    executeThroughFreshConnection("PRAGMA user_version = 99");
    EXPECT_THROW(ModelContainer{container->path()}, SqliteError);
}

// Processes that sync the same new token at the same moment must not both insert it, or
// getToken would fail for that serial from then on.
TEST_F(RecordStoreTest, ConcurrentProcessesSyncingANewTokenInsertItOnce) {
    constexpr int processes = 4;
    const auto reports = test_support::runInForkedProcesses(processes, [&](int) {
        TokenStorage own(std::make_shared<ModelContainer>(container->path()));
        for (int round = 0; round < 20; ++round) {
            own.syncToken(token("RACE" + std::to_string(round)));
        }
        return std::string();
    });
    EXPECT_EQ(reports, std::vector<std::string>(processes, ""));
    for (int round = 0; round < 20; ++round) {
        EXPECT_NO_THROW(tokens.getToken("RACE" + std::to_string(round)));
    }
    EXPECT_EQ(tokens.listTokens().size(), 20u);
}

// Programs that start at the same moment on a group directory without a record store all open
// it: one of them makes it, none is turned away while another sets it up.
TEST_F(RecordStoreTest, ProcessesOpeningANewStoreAtOnceAllOpenIt) {
    constexpr int processes = 4;
    for (int round = 0; round < 10; ++round) {
        const auto path = group.path() / ("fresh-" + std::to_string(round) + ".sqlite");
        const auto reports = test_support::runInForkedProcesses(processes, [&](int) {
            TokenStorage own(std::make_shared<ModelContainer>(path));
            return std::to_string(own.listTokens().size());
        });
        ASSERT_EQ(reports, std::vector<std::string>(processes, "0")) << "round " << round;
    }
}

TEST(RecordStoreRegistryDeathTest, UsingAStoreBeforeTheEntryInstalledOneStops) {
    EXPECT_DEATH(Dependencies::get(tokenStorage), "TokenStorage.liveValue не реализован");
    EXPECT_DEATH(Dependencies::get(credentialsStorage), "CredentialsStorage.liveValue не реализован");
    EXPECT_DEATH(Dependencies::get(pinCodeStorage), "PinCodeStorage.liveValue не реализован");
}

} // namespace
