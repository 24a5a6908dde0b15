/*
 * Builds two test fixtures: a list of errors meant to reach every path by which an alert is built
 * from an error, and a list with one alert per kind. The error list starts with the enumeration
 * cases and then appends file errors, SQLite failures bare and wrapped, PIN-cache and monitoring
 * wrappers, and plain text, foreign and D-Bus errors. The alert list walks the kind indices in
 * order. The alert tests feed both lists through their title-and-sentence checks.
 */
#pragma once

#include "EveryErrorCase.h"

#include "shared/biometrics/DBusError.h"
#include "shared/biometrics/LaContextError.h"
#include "shared/crypto/CryptoManagerError.h"
#include "shared/crypto/DeviceKeyError.h"
#include "shared/files/FileError.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/passkeys/PasskeyMetadataError.h"
#include "shared/pin_cache/AuthResult.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/AppAlert.h"
#include "shared/redux/DeletedNotListedError.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/TokenMonitoringError.h"
#include "shared/redux/TokenNotListedError.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/TokenStorageError.h"
#include "shared/utils/Version.h"

#include <string>
#include <vector>

namespace keyvane::test_support {

// Every error that an alert is built from, as both programs meet them: every case of every
// error enumeration of the shared services (a case added later is taken in without being
// named), a file error of every kind and refusal, each of SQLite's failures raised and carried
// by a record store or the PIN cache, and the plain errors.
inline std::vector<AnyError> everyErrorAnAlertIsBuiltFrom() {
    auto errors = everyCaseOfEach<AuthResult, CredentialIdentityStoreError, CredentialsStorageError,
                                  CryptoManagerError, DecodingError, DeviceKeyError, ExtensionError, LaContextError,
                                  PasskeyManagerError, PasskeyMetadataError, PinCodeCacheError, PinCodeStorageError,
                                  Pkcs11Error, TokenLoginManagerError, TokenStorageError>();
    // One path is shared by every file error, so the alerts built from them differ only by kind or
    // refusal.
    const std::string path = "/home/someone/.local/share/keyvane/group.Keyvane.shared/preferences.json";
    for (const auto kind : {FileError::Kind::failed, FileError::Kind::refused, FileError::Kind::symbolicLink,
                            FileError::Kind::landedNotDurable, FileError::Kind::takesNoWrites,
                            FileError::Kind::entryOfOpenFolder, FileError::Kind::noLocation}) {
        // Each of the seven kinds gets the same reason text, so a sentence that differs between
        // them comes from the kind alone.
        errors.emplace_back(FileError(path, "the reason", kind));
    }
    for (const auto refusal :
         {FileError::Refusal::ownedByAnotherUser, FileError::Refusal::openToOthers, FileError::Refusal::wrongType}) {
        // Refusals go through FileError::refused rather than the plain constructor, so each one
        // carries its Refusal value.
        errors.emplace_back(FileError::refused(path, "the reason", refusal));
    }
    // One code of each failure that SQLite's answer is read as, and one that it is not.
    for (const int code : {SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY, SQLITE_CORRUPT, SQLITE_CANTOPEN, SQLITE_MISMATCH}) {
        // Each code yields five errors: raised bare, carried by the three record stores' general
        // cases, and carried two deep by the PIN cache over the PIN store. For example, six codes
        // give thirty errors.
        const SqliteError sqlite(code, "SQLite's own text");
        errors.emplace_back(sqlite);
        errors.emplace_back(CredentialsStorageError::general("updateCredentials(_:for:)", sqlite));
        errors.emplace_back(TokenStorageError::general("syncToken(_:)", sqlite));
        errors.emplace_back(PinCodeStorageError::general("savePin", sqlite));
        errors.emplace_back(PinCodeCacheError::general("getPin", PinCodeStorageError::general("getPin", sqlite)));
    }
    errors.emplace_back(TextError("Token not found"));
    errors.emplace_back(ForeignError("std::runtime_error", "disk full"));
    errors.emplace_back(DBusError("net.reactivated.Fprint.Error.NoSuchDevice", "no device"));
    // A deletion count of 2 is used, so the plural form of the sentence is exercised.
    errors.emplace_back(DeletedNotListedError(2, PasskeyManagerError::general("getCredentials(serial:)", "logged out")));
    errors.emplace_back(TokenNotListedError(PasskeyManagerError::general("getCredentials(serial:)", "logged out")));
    errors.emplace_back(TokenNotListedError(PasskeyManagerError(PasskeyManagerError::tokenNotFound{})));
    // Each of the four kinds of work gives both a lost login and a refusal, eight errors in all.
    for (const auto work : {TokenWork::listing, TokenWork::deletion, TokenWork::registration, TokenWork::signing}) {
        errors.emplace_back(PasskeyManagerError(PasskeyManagerError::loginLost{work, "f", "work"}));
        errors.emplace_back(PasskeyManagerError(PasskeyManagerError::refused{work, {}}));
    }
    // A monitoring error over an internal error is added here, and over a module load failure for
    // each problem below, so both of its outcomes are reached.
    errors.emplace_back(TokenMonitoringError(Pkcs11Error::internal("startMonitoring()", {.rv = 0x30})));
    for (const auto problem : {ModuleProblem::notConfigured, ModuleProblem::notOpened, ModuleProblem::notAModule,
                               ModuleProblem::failedToStart}) {
        errors.emplace_back(
            TokenMonitoringError(Pkcs11Error(Pkcs11Error::moduleNotLoaded{"libz.so.1", "the reason", {}, problem})));
    }
    return errors;
}

// Every alert kind, as raised for its situation.
inline std::vector<AppAlert> everyAlertKind() {
    std::vector<AppAlert> alerts;
    // Every index below kindCount is cast to a Kind, so this treats the kinds as numbered
    // contiguously from zero.
    for (std::size_t kind = 0; kind < AppAlert::kindCount; ++kind) {
        alerts.emplace_back(static_cast<AppAlert::Kind>(kind));
    }
    return alerts;
}

} // namespace keyvane::test_support
