#pragma once

#include "shared/errors/Error.h"
#include "shared/utils/Bytes.h"

#include <sqlite3.h>

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace keyvane {

// A failed SQLite call: its result code and the library's message.
class SqliteError final : public ErrorValue<SqliteError> {
public:
    // What the failure means to the person using the program, from SQLite's primary code.
    enum class Failure {
        diskFull,   // SQLITE_FULL
        readOnly,   // SQLITE_READONLY
        busy,       // SQLITE_BUSY, SQLITE_LOCKED: another connection holds the records
        damaged,    // SQLITE_CORRUPT, SQLITE_NOTADB
        cannotOpen, // SQLITE_CANTOPEN, SQLITE_IOERR, SQLITE_PERM: the file cannot be opened, read or written
        other,
    };

    SqliteError(int code, std::string message) : code(code), message(std::move(message)) {}
    std::string description() const override {
        return "SqliteError " + std::to_string(code) + ": " + message;
    }
    Failure failure() const {
        switch (code & 0xFF) {
        case SQLITE_FULL:
            return Failure::diskFull;
        case SQLITE_READONLY:
            return Failure::readOnly;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Failure::busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Failure::damaged;
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_PERM:
            return Failure::cannotOpen;
        default:
            return Failure::other;
        }
    }

    int code;
    std::string message;
};

class SqliteStatement;

// One connection to the record database, set up the same way every time: busy timeout
// first, then WAL, and foreign keys on (SQLite turns them off per connection). A file that
// SQLite could open only for reading is refused (SQLITE_READONLY) before it is read: the
// records are never used read-only. The database and the files that SQLite keeps beside it
// (-wal, -shm, -journal) are refused with FileError before SQLite opens any of them when one is
// not a plain file of ours that no one else may use (another user's, a symbolic link, a FIFO).
class SqliteConnection {
public:
    // A writer waits up to busyTimeout for another connection's write to end.
    explicit SqliteConnection(const std::filesystem::path& path,
                              std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    static constexpr std::chrono::milliseconds defaultBusyTimeout{10000};
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute(const char* sql);
    // Copies what the write-ahead log holds into the database file, as far as no reader of
    // another connection still needs it; the next write then starts the log over in the space
    // that the log already takes. Best effort: a checkpoint that cannot finish (a reader, a
    // full disk) changes nothing that a reader sees.
    void checkpoint() noexcept;
    SqliteStatement prepare(const char* sql);
    std::int64_t lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    [[noreturn]] void fail(int code) const;

    // Runs the work as one transaction: BEGIN IMMEDIATE for writes (a deferred transaction
    // that reads and then writes can fail with a busy error the timeout does not retry),
    // a deferred one for reads. Any failure rolls everything back before it leaves, so
    // nothing stays pending for a later, unrelated commit.
    template <class Work>
    auto write(Work&& work) -> decltype(work()) {
        return transaction("BEGIN IMMEDIATE", std::forward<Work>(work));
    }
    template <class Work>
    auto read(Work&& work) -> decltype(work()) {
        return transaction("BEGIN", std::forward<Work>(work));
    }

private:
    template <class Work>
    auto transaction(const char* begin, Work&& work) -> decltype(work()) {
        execute(begin);
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execute("COMMIT");
            } else {
                auto result = work();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }
    void rollback() noexcept;

    sqlite3* db_ = nullptr;
};

// A prepared statement; columns and parameters count from 0 and 1 as in SQLite.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
        : connection_(&connection), statement_(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept
        : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, const std::string& value);
    SqliteStatement& bind(int index, const Bytes& value);
    SqliteStatement& bind(int index, const std::optional<std::string>& value);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);

    // True while a row is available; false once the statement is done.
    bool step();
    void reset();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    Bytes blob(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;

private:
    void check(int code);

    SqliteConnection* connection_;
    sqlite3_stmt* statement_;
};

} // namespace keyvane
