// Programs that share one touch token and one group directory at once, each in a process of its
// own as in use: the extension's registrations and sign-ins and the main program's listing and
// deletion, in processes forked from the test over the real services.
#include "ExtensionOnVirtualToken.h"

#include "../../keyvane/app/AppOnVirtualToken.h"
#include "ForkedProcesses.h"
#include "TemporaryFolder.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace keyvane::ext::testing {
namespace {

// Ends the process as Qt's X11 platform does when the display goes away: exit(1) on a thread
// while others work, which runs no clean-up of ours. Under a sanitizer its static destructors
// racing those threads would be reported as a race or a use after free (and the report can
// hang or end the process otherwise), so there the process leaves without them, which for the
// token and the group folder is the same end.
[[noreturn]] void exitAsWhenTheDisplayGoes() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    std::_Exit(1);
#else
    std::exit(1);
#endif
}

using namespace std::chrono_literals;
using test_support::runInForkedProcesses;
using MainProgram = app::testing::AppServices;
using app::testing::HeldRecords;

// How long a key generation waits, as a touch token's does for its touch: long enough for the
// other process to act meanwhile.
constexpr unsigned keyGenerationWaitMs = 1500;

// How long a process held at a point gives the other program to act before it goes on. Where
// the two are ordered as they must be, the other program cannot act meanwhile and this time
// passes; where they are not, it acts at once and the test sees the damage.
constexpr auto patience = 3s;

const auto pinLoginSucceeded = PinVerificationStatus(PinVerificationStatus::success{});

// Marks that the processes of one test leave for each other: empty files in a folder.
class Marks {
public:
    explicit Marks(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void set(const std::string& name) const { std::ofstream(folder_ / name).close(); }
    bool isSet(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

private:
    std::filesystem::path folder_;
};

// The user names, sorted and joined by commas.
std::string usersOf(const std::vector<std::string>& names) {
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (const auto& name : sorted) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

std::string usersOf(const std::vector<PasskeyCredentials>& passkeys) {
    std::vector<std::string> names;
    for (const auto& passkey : passkeys) {
        names.push_back(passkey.username);
    }
    return usersOf(names);
}

std::optional<PasskeyCredentials> passkeyOf(const std::vector<PasskeyCredentials>& passkeys, const std::string& user) {
    const auto found = std::find_if(passkeys.begin(), passkeys.end(),
                                    [&](const PasskeyCredentials& passkey) { return passkey.username == user; });
    return found == passkeys.end() ? std::nullopt : std::optional(*found);
}

// The main program launched and its token unlocked with the PIN: the token's serial, or nothing.
std::optional<std::string> unlock(MainProgram& main) {
    main.store->send(app::AppAction::appLaunched{});
    main.store->send(app::AppAction::startMonitoring{});
    // The launch's load of the records ends first, as it does long before a user can type a PIN.
    if (!main.waitFor([&] {
            return !main.store->isForwarding(app::testing::AppServices::launchMiddleware) &&
                   !main.state().loginViewState.connectedTokens.empty();
        })) {
        return std::nullopt;
    }
    const std::string serial = main.state().loginViewState.connectedTokens.begin()->serial;
    main.store->send(app::AppAction::performLoginOnToken{serial, SecretText(pin)});
    if (!main.waitFor([&] {
            return main.state().loginViewState.verificationStatus == pinLoginSucceeded &&
                   !main.state().credentialListState.tokens.empty();
        })) {
        const auto& state = main.state();
        std::cerr << "The main program's login did not end: " << printed(state.loginViewState.verificationStatus)
                  << ", pane " << printed(state.loginViewState.loginDisplayViewState) << ", "
                  << state.credentialListState.tokens.size() << " tokens recorded, "
                  << (state.navigationState.alert ? printed(*state.navigationState.alert) : "no alert") << "\n";
        return std::nullopt;
    }
    return serial;
}

// The main program's Synchronise: lists the token, then the users of its new list.
std::string synchronise(MainProgram& main, const std::string& serial) {
    const PasskeyCredentials placeholder{{0}, "placeholder.example", "placeholder", {0}, "none"};
    main.store->send(app::AppAction::updateCredentialsList{{placeholder}});
    main.store->send(app::AppAction::enumerateCredentials{serial});
    if (!main.waitFor([&] {
            return main.state().credentialListState.credentials != std::vector{placeholder} ||
                   main.state().navigationState.alert.has_value();
        })) {
        return "failed: no listing";
    }
    if (main.state().navigationState.alert) {
        return "failed: " + printed(*main.state().navigationState.alert);
    }
    return "listed " + usersOf(main.state().credentialListState.credentials);
}

// The main program deletes the user's passkey; answers once its list no longer shows it.
std::string deletePasskey(MainProgram& main, const std::string& serial, const std::string& user) {
    const auto passkey = passkeyOf(main.state().credentialListState.credentials, user);
    if (!passkey) {
        return "failed: no passkey of " + user;
    }
    main.store->send(app::AppAction::deleteCredentials{app::CredentialsDeleteRequest{{passkey->keyId}, serial}});
    if (!main.waitFor([&] {
            return !passkeyOf(main.state().credentialListState.credentials, user) ||
                   main.state().navigationState.alert.has_value();
        })) {
        return "failed: the deletion never ended";
    }
    return main.state().navigationState.alert ? "failed: " + printed(*main.state().navigationState.alert) : "deleted";
}

// The main program deletes Alice's passkey at the moment another process names: unlocked, it
// sets `ready`, deletes once `go` is set, and sets `done` when its list no longer shows it.
std::string deleteAliceWhenTold(const Marks& marks, const std::string& ready, const std::string& go,
                                const std::string& done) {
    MainProgram main;
    const auto serial = unlock(main);
    if (!serial) {
        return "failed: the main program's login";
    }
    marks.set(ready);
    if (!main.waitFor([&] { return marks.isSet(go); })) {
        return "failed: never told to delete";
    }
    auto report = deletePasskey(main, *serial, "alice");
    marks.set(done);
    return report;
}

// A registration in the extension, up to its answer: "registered", or what went wrong. The
// store registers as soon as the login is verified; with `beforeRegistering`, the ceremony is
// held before it starts until that holds.
std::string registration(ExtensionServices& extension, const std::string& user,
                         const std::function<bool()>& beforeRegistering = {}) {
    std::shared_ptr<HeldPasskeys> held;
    auto& request = beforeRegistering ? extension.startHeldRegistration(user, held) : extension.startRegistration(user);
    if (const auto status = extension.logIn(request, extension.serial, pin); status != pinLoginSucceeded) {
        return "failed: login " + printed(status);
    }
    if (held) {
        const bool waited = extension.waitFor([&] { return held->isHolding(); }) && extension.waitFor(beforeRegistering);
        held->release();
        if (!waited) {
            return "failed: waited in vain";
        }
    }
    extension.confirm(request);
    extension.waitFor([&] { return answered(request) || request.state().navigationState.alert.has_value(); });
    return request.context->only<ASPasskeyRegistrationCredential>() ? "registered"
                                                                     : "failed: " + extension.alert(request);
}

struct TwoPrograms : ::testing::Test {
    static VirtualTokenSettings touchToken() {
        VirtualTokenSettings settings;
        settings.touch = keyvane::testing::VirtualTouch{};
        return settings;
    }

    explicit TwoPrograms(std::vector<VirtualTokenSettings> tokens = {touchToken()}) : fixtures(std::move(tokens)) {}

    ExtensionFixtures fixtures;
    test_support::TemporaryFolder marksFolder{"keyvane-marks"};
    Marks marks{marksFolder.path()};

    static std::string inAProcess(const std::function<std::string()>& work) {
        return runInForkedProcesses(1, [&](int) { return work(); }).front();
    }

    // The work on the token, logged in, in a process of its own.
    static std::string onToken(const std::function<std::string(ExtensionServices&, const std::string&)>& work) {
        return inAProcess([&] {
            ExtensionServices extension;
            const auto event = extension.manager->startMonitoring().next(10s);
            if (!event) {
                return std::string("failed: no token");
            }
            extension.manager->getToken(event->serial())->login(pin);
            return work(extension, event->serial());
        });
    }
    // The users whose passkeys the token lists (the listing tidies the token up).
    static std::string usersOnToken() {
        return onToken([](ExtensionServices& extension, const std::string& serial) {
            return usersOf(extension.passkeys->getCredentials(serial));
        });
    }
    static std::string usersInRecords() {
        return usersOf(CredentialsStorage(std::make_shared<const ModelContainer>()).fetchAllCredentials());
    }
    static std::string usersPublished() {
        std::vector<std::string> names;
        for (const auto& identity : CredentialIdentityStore().publishedIdentities()) {
            names.push_back(identity.userName);
        }
        return usersOf(names);
    }
};

// Two registrations on one token at once: the second, confirmed while the first waits for its
// key, waits for the first to end; neither takes the other's metadata object for an orphan.
// Of the same user, the second is refused as the duplicate it is, however they overlap.
TEST_F(TwoPrograms, TwoRegistrationsAtOnce) {
    struct Case {
        std::string secondUser;
        std::vector<std::string> reports;
        std::string users;
    };
    const std::vector<Case> cases = {
        {"bob", {"registered", "registered"}, "alice,bob"},
        {"alice", {"registered", "failed: AppAlert.credsAlreadyExists"}, "alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondUser);
        fixtures.token.injectDelay("C_GenerateKeyPair", keyGenerationWaitMs, 1, 0);
        const auto reports = runInForkedProcesses(2, [&](int index) {
            ExtensionServices extension;
            if (index == 0) {
                return registration(extension, "alice");
            }
            return registration(extension, c.secondUser,
                                [&] { return extension.metadataObjects(extension.serial) > 0; });
        });
        fixtures.token.clearFaults();
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(usersOnToken(), c.users);
        EXPECT_EQ(usersInRecords(), c.users);
        ASSERT_EQ(onToken([](ExtensionServices& extension, const std::string& serial) {
                      for (const auto& passkey : extension.passkeys->getCredentials(serial)) {
                          extension.passkeys->deleteCredentials({passkey.keyId}, serial);
                      }
                      return std::string();
                  }),
                  "");
    }
}

// Whether a note of registrations under way is in the group directory of the environment.
bool registrationNoted() {
    for (const auto& entry : std::filesystem::directory_iterator(groupDirectory())) {
        if (entry.path().extension() == ".note") {
            return true;
        }
    }
    return false;
}

// Whether the call log holds a call of the function that succeeded, after the first successful
// call of `after` when given.
bool succeeded(const std::vector<keyvane::testing::VirtualTokenCall>& log, const std::string& function,
               const std::string& after = {}) {
    auto from = log.begin();
    if (!after.empty()) {
        from = std::find_if(log.begin(), log.end(),
                            [&](const auto& call) { return call.function == after && call.rv == CKR_OK; });
    }
    return std::any_of(from, log.end(), [&](const auto& call) { return call.function == function && call.rv == CKR_OK; });
}

// A registration that ends at one of its token calls, killed (kill -9, a power loss) or as a
// program ends when its display goes away (exit(1) on another thread, which runs no clean-up
// of ours): the token keeps what it had made then. The next login to the token, by either
// program, takes it off before it lists, and the records and the published identities follow;
// the same user then registers.
TEST_F(TwoPrograms, ARegistrationEndedAtAnyTokenCallLeavesNothingAfterTheNextLogin) {
    AutofillExtensionHelper().setEnabled(true);
    enum class End { kill, exit };
    struct Point {
        std::string name;
        std::string delayed; // the token call the registration is in when it ends
        // Whether the registration is there (on the token's call log, in the test's folders).
        std::function<bool(const std::vector<keyvane::testing::VirtualTokenCall>&)> reached;
    };
    const std::vector<Point> points = {
        {"writing its metadata object", "C_CreateObject",
         [](const auto&) { return registrationNoted(); }},
        {"generating its key pair", "C_GenerateKeyPair",
         [](const auto& log) { return succeeded(log, "C_CreateObject"); }},
        {"removing its public key", "C_DestroyObject",
         [](const auto& log) {
             const auto generated = std::find_if(log.begin(), log.end(), [](const auto& call) {
                 return call.function == "C_GenerateKeyPair" && call.rv == CKR_OK;
             });
             return std::count_if(generated, log.end(),
                                  [](const auto& call) { return call.function == "C_GetAttributeValue"; }) >= 2;
         }},
        {"listing the new passkey", "", {}}, // held once the token listed it, before the records
    };
    int index = 0;
    for (const Point& point : points) {
        for (const End end : {End::kill, End::exit}) {
            const bool mainProgramNext = index++ % 2 == 0;
            SCOPED_TRACE(point.name + (end == End::kill ? ", killed" : ", exit(1)") +
                         (mainProgramNext ? ", then the main program" : ", then the extension"));
            // The call log holds this registration's calls only, so that its point is reached
            // by this registration and not found at once in the calls of the rows before: an end
            // that came at once would land in the login, while the token writes its own state.
            fixtures.token.clearCallLog();
            if (point.reached) {
                ASSERT_FALSE(point.reached(fixtures.token.callLog()));
            }
            if (!point.delayed.empty()) {
                fixtures.token.injectDelay(point.delayed, 60000);
            }
            const auto report = inAProcess([&] {
                ExtensionServices extension;
                std::function<bool()> reached = [&] { return point.reached(fixtures.token.callLog()); };
                if (point.delayed.empty()) {
                    // The registration's second listing is the one that finds its new passkey.
                    auto held = std::make_shared<HeldPasskeys>(
                        extension.passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::getCredentials, 2, true});
                    extension.requestPasskeys = held;
                    reached = [held] { return held->isHolding(); };
                }
                std::thread([reached, end] {
                    const auto deadline = std::chrono::steady_clock::now() + 60s;
                    while (!reached() && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(10ms);
                    }
                    std::this_thread::sleep_for(100ms); // well inside the call now
                    if (end == End::kill) {
                        ::kill(::getpid(), SIGKILL);
                    }
                    exitAsWhenTheDisplayGoes();
                }).detach();
                return registration(extension, "kim");
            });
            fixtures.token.clearFaults();
            // exit(1) destroys static objects under the threads still working, which may crash
            // first: the process ends all the same, and none of our clean-up runs.
            EXPECT_TRUE(end == End::kill ? report == "failed: killed by signal 9"
                                         : report == "failed: exit status 1" ||
                                               report.rfind("failed: killed by signal ", 0) == 0)
                << report;

            if (mainProgramNext) {
                EXPECT_EQ(inAProcess([] {
                              MainProgram main;
                              const auto serial = unlock(main);
                              return serial ? synchronise(main, *serial) : "failed: the main program's login";
                          }),
                          "listed ");
                EXPECT_EQ(usersInRecords(), "");
                EXPECT_EQ(usersPublished(), "");
                EXPECT_EQ(onToken([](ExtensionServices& extension, const std::string& serial) {
                              return std::to_string(extension.metadataObjects(serial)) + " " +
                                     std::to_string(extension.privateKeys(serial)) + " " +
                                     std::to_string(extension.publicKeys(serial));
                          }),
                          "0 0 0");
            }
            EXPECT_EQ(inAProcess([] {
                          ExtensionServices extension;
                          return registration(extension, "kim");
                      }),
                      "registered");
            EXPECT_EQ(onToken([](ExtensionServices& extension, const std::string& serial) {
                          return std::to_string(extension.metadataObjects(serial)) + " " +
                                 std::to_string(extension.privateKeys(serial)) + " " +
                                 std::to_string(extension.publicKeys(serial));
                      }),
                      "1 1 0");
            EXPECT_EQ(usersInRecords(), "kim");
            EXPECT_EQ(usersPublished(), "kim");
            EXPECT_FALSE(registrationNoted());
            ASSERT_EQ(onToken([](ExtensionServices& extension, const std::string& serial) {
                          for (const auto& passkey : extension.passkeys->getCredentials(serial)) {
                              extension.passkeys->deleteCredentials({passkey.keyId}, serial);
                          }
                          return std::string();
                      }),
                      "");
        }
    }
}

// Two tokens whose serials differ only above the low 32 bits: the serial shown, and the short
// serial that files of the group folder are named after, is the same for both. Token A in slot
// 1, plugged in; token B in slot 2, out.
struct TokensOfOneShortSerial : TwoPrograms {
    static VirtualTokenSettings inSlot(std::uint64_t slot, const std::string& serial, bool present) {
        VirtualTokenSettings settings;
        settings.slot = slot;
        settings.serial = serial;
        settings.present = present;
        return settings;
    }
    TokensOfOneShortSerial()
        : TwoPrograms({inSlot(1, "0000000112AB34CD", true), inSlot(2, "0000000212AB34CD", false)}) {}

    // Token A out and B in, or the other way round: the next process finds only the one.
    void use(std::uint64_t slot) {
        fixtures.token.unplug(slot == 1 ? 2 : 1);
        fixtures.token.plug(slot);
    }
};

// A registration on token A killed once its passkey is on the token leaves its note. A listing
// of token B, whose short serial is A's, neither acts on A's note nor clears it: the next login
// to A takes the passkey off, and the same user registers on A again.
TEST_F(TokensOfOneShortSerial, ATokenOfTheSameShortSerialLeavesTheOthersRegistrationNote) {
    fixtures.token.injectDelay("C_DestroyObject", 60000); // the removal of the new public key
    const auto killed = inAProcess([&] {
        ExtensionServices extension;
        std::thread([&] {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!succeeded(fixtures.token.callLog(), "C_GenerateKeyPair") &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(100ms); // well inside the removal now
            ::kill(::getpid(), SIGKILL);
        }).detach();
        return registration(extension, "kim");
    });
    fixtures.token.clearFaults();
    ASSERT_EQ(killed, "failed: killed by signal 9");
    ASSERT_TRUE(registrationNoted());

    use(2);
    EXPECT_EQ(onToken([](ExtensionServices& extension, const std::string& serial) {
                  return extension.manager->getToken(serial)->serialNumber() + ": " +
                         usersOf(extension.passkeys->getCredentials(serial));
              }),
              "0000000212AB34CD: ");
    EXPECT_TRUE(registrationNoted()) << "token A's note is not token B's to clear";

    use(1);
    EXPECT_EQ(usersOnToken(), "");
    EXPECT_FALSE(registrationNoted());
    EXPECT_EQ(inAProcess([] {
                  ExtensionServices extension;
                  return registration(extension, "kim");
              }),
              "registered");
    EXPECT_EQ(usersOnToken(), "kim");
}

// The main window's Synchronise while a registration waits for its key: the new passkey is not
// complete yet, so it is not listed, and it is not destroyed either, although the
// registration's note names it: the note is acted on only by whoever holds the registration
// lock, which the registration keeps until its outcome is settled.
TEST_F(TwoPrograms, ASynchroniseWhileARegistrationWaitsKeepsTheNewPasskey) {
    fixtures.token.injectDelay("C_GenerateKeyPair", keyGenerationWaitMs, 1, 0);
    const auto reports = runInForkedProcesses(2, [&](int index) -> std::string {
        if (index == 0) {
            ExtensionServices extension;
            return registration(extension, "alice");
        }
        MainProgram main;
        const auto serial = unlock(main);
        if (!serial) {
            return "failed: the main program's login";
        }
        const auto token = main.manager->getToken(*serial);
        if (!main.waitFor([&] { return !token->findObjects(passkeyMetadataTemplate()).empty(); })) {
            return "failed: the registration never wrote";
        }
        if (!registrationNoted()) {
            return "failed: the registration left no note";
        }
        return synchronise(main, *serial); // its note names the passkey: not acted on
    });
    EXPECT_EQ(reports, (std::vector<std::string>{"registered", "listed "}));
    EXPECT_EQ(usersOnToken(), "alice");
    EXPECT_EQ(usersInRecords(), "alice");
}

// Alice's and Bob's passkeys, registered in a process of their own, and the extension on.
struct TwoPasskeys : TwoPrograms {
    void SetUp() override {
        AutofillExtensionHelper().setEnabled(true); // in the group directory of the environment
        ASSERT_EQ(inAProcess([] {
            ExtensionServices extension;
            for (const std::string user : {"alice", "bob"}) {
                if (const auto report = registration(extension, user); report != "registered") {
                    return report;
                }
                extension.finish(*extension.requests.back());
            }
            return std::string();
        }), "");
        ASSERT_EQ(usersPublished(), "alice,bob");
    }
};

// A sign-in refreshes the token's records from the token; the main program deletes a passkey
// right after that read. The deletion comes wholly after the refresh's write, never before it.
TEST_F(TwoPasskeys, ASignInNeverBringsBackAPasskeyDeletedMeanwhile) {
    const auto reports = runInForkedProcesses(2, [&](int index) -> std::string {
        if (index == 0) {
            ExtensionServices extension;
            // The sign-in's first listing is its refresh: held once the token answered.
            const auto held = std::make_shared<HeldPasskeys>(
                extension.passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::getCredentials, 1, true});
            extension.requestPasskeys = held;
            auto& request = extension.startChoice(rp);
            const auto bob = passkeyOf(passkeysForRequest(request.state()), "bob");
            if (!bob) {
                return "failed: Bob's passkey is not offered";
            }
            extension.serial = bob->tokenSerial;
            extension.choose(request, *bob);
            if (extension.waitForUnlockPane(request) != bob->tokenSerial ||
                extension.logIn(request, bob->tokenSerial, pin) != pinLoginSucceeded ||
                !extension.waitFor([&] { return marks.isSet("main program unlocked"); })) {
                return "failed: login";
            }
            extension.confirmSignIn(request);
            if (!extension.waitFor([&] { return held->isHolding(); })) {
                return "failed: the sign-in never read the token";
            }
            marks.set("token read");
            extension.waitFor([&] { return marks.isSet("deleted"); }, patience);
            held->release();
            extension.waitFor([&] { return answered(request) || request.state().navigationState.alert.has_value(); });
            return request.context->only<ASPasskeyAssertionCredential>() ? "signed in"
                                                                         : "failed: " + extension.alert(request);
        }
        return deleteAliceWhenTold(marks, "main program unlocked", "token read", "deleted");
    });
    EXPECT_EQ(reports, (std::vector<std::string>{"signed in", "deleted"}));
    EXPECT_EQ(usersOnToken(), "bob");
    EXPECT_EQ(usersInRecords(), "bob");
    EXPECT_EQ(usersPublished(), "bob");
}

// The token's shared login is lost just before a Synchronise's first search, which then finds
// no passkey at all: the Synchronise fails, and the records and the published identities keep
// both passkeys.
TEST_F(TwoPasskeys, ALoginLostBeforeASynchronisesFirstSearchKeepsTheRecords) {
    const auto report = inAProcess([&] {
        MainProgram main;
        const auto serial = unlock(main);
        if (!serial) {
            return std::string("failed: the main program's login");
        }
        fixtures.token.injectLogout("C_FindObjectsInit", 1);
        return synchronise(main, *serial);
    });
    fixtures.token.clearFaults();
    EXPECT_EQ(report.rfind("failed: AppAlert.", 0), 0u) << report;
    EXPECT_EQ(usersInRecords(), "alice,bob");
    EXPECT_EQ(usersPublished(), "alice,bob");
    EXPECT_EQ(usersOnToken(), "alice,bob");
}

// A token is shared with other programs. Their objects beside the passkeys, shaped like ours
// or not (a P-256 public key with an upper-case UUID as identifier and a colon in its label and
// no private key, a key pair of their own, a data object of another application), survive a
// sign-in, a Synchronise, a deletion and the removal of the token from the window.
TEST_F(TwoPasskeys, OtherProgramsObjectsOnTheTokenSurviveEverything) {
    const auto text = [](const std::string& value) { return Bytes(value.begin(), value.end()); };
    const auto others = [&](ExtensionServices& extension, const std::string& serial) {
        const auto token = extension.manager->getToken(serial);
        std::size_t found = 0;
        for (const auto& search : {publicKeyTemplate, privateKeyTemplate, dataObjectTemplate}) {
            for (const auto& object : token->findObjects(search())) {
                const auto label = object.getValue(Pkcs11DataAttribute::label);
                found += std::string(label.begin(), label.end()).rfind("Backup: ", 0) == 0 ? 1 : 0;
            }
        }
        return std::to_string(found) + " objects of another program";
    };
    ASSERT_EQ(onToken([&](ExtensionServices& extension, const std::string& serial) {
                  const auto token = extension.manager->getToken(serial);
                  const auto pair = [&](const std::string& id, const std::string& label, bool keepPrivate) {
                      auto publicKey = passkeyPublicKeyTemplate();
                      publicKey.dataAttrs[Pkcs11DataAttribute::id] = text(id);
                      publicKey.dataAttrs[Pkcs11DataAttribute::label] = text(label);
                      auto privateKey = privateKeyTemplate();
                      privateKey.ulongAttrs[Pkcs11CkUlongAttribute::keyType] = CKK_EC;
                      privateKey.dataAttrs[Pkcs11DataAttribute::id] = text(id);
                      privateKey.dataAttrs[Pkcs11DataAttribute::label] = text(label);
                      const auto made = token->generateKeyPair(publicKey, privateKey);
                      if (!keepPrivate) {
                          made.privateKey.deleteObject();
                      }
                  };
                  pair("0A1B2C3D-0000-4000-8000-000000000001", "Backup: work laptop", false);
                  pair("signing-key-7", "Backup: signing", true);
                  auto data = dataObjectTemplate();
                  data.dataAttrs[Pkcs11DataAttribute::label] = text("Backup: settings");
                  data.dataAttrs[Pkcs11DataAttribute::value] = text("another application's");
                  token->createObject(data);
                  return others(extension, serial);
              }),
              "4 objects of another program");

    ASSERT_EQ(inAProcess([] {
                  ExtensionServices extension;
                  auto& request = extension.startChoice(rp);
                  const auto alice = passkeyOf(passkeysForRequest(request.state()), "alice");
                  if (!alice) {
                      return std::string("failed: no passkey of alice");
                  }
                  extension.serial = alice->tokenSerial;
                  extension.choose(request, *alice);
                  return extension.signIn(request) ? std::string("signed in") : "failed: " + extension.alert(request);
              }),
              "signed in");
    EXPECT_EQ(inAProcess([] {
                  MainProgram main;
                  const auto serial = unlock(main);
                  if (!serial) {
                      return std::string("failed: the main program's login");
                  }
                  const auto listed = synchronise(main, *serial);
                  const auto deleted = deletePasskey(main, *serial, "bob");
                  main.store->send(app::AppAction::deleteToken{*serial});
                  const bool removed = main.waitFor([&] {
                      const auto& tokens = main.state().credentialListState.tokens;
                      return std::none_of(tokens.begin(), tokens.end(),
                                          [&](const TokenInfo& token) { return token.serial == *serial; });
                  });
                  return listed + ", " + deleted + (removed ? ", token removed" : ", token kept");
              }),
              "listed alice,bob, deleted, token removed");
    EXPECT_EQ(onToken(others), "4 objects of another program");
    EXPECT_EQ(usersOnToken(), "alice");
    EXPECT_EQ(onToken(others), "4 objects of another program");
}

// One main program reads the records to publish them; another deletes a passkey and publishes
// right after that read. The published list ends as the records are, never as they were.
TEST_F(TwoPasskeys, APublishedListIsNeverOlderThanTheRecords) {
    const auto reports = runInForkedProcesses(2, [&](int index) -> std::string {
        if (index == 0) {
            std::shared_ptr<HeldRecords> held;
            MainProgram main([&](std::shared_ptr<CredentialsStorageProtocol> records) {
                held = std::make_shared<HeldRecords>(std::move(records));
                return held;
            });
            const auto serial = unlock(main);
            if (!serial || !main.waitFor([&] { return marks.isSet("second unlocked"); })) {
                return "failed: login";
            }
            held->arm();
            const PasskeyCredentials placeholder{{0}, "placeholder.example", "placeholder", {0}, "none"};
            main.store->send(app::AppAction::updateCredentialsList{{placeholder}});
            main.store->send(app::AppAction::enumerateCredentials{*serial});
            if (!main.waitFor([&] { return held->isHolding(); })) {
                return "failed: the listing never read the records";
            }
            marks.set("records read");
            main.waitFor([&] { return marks.isSet("published"); }, patience);
            held->release();
            if (!main.waitFor([&] { return main.state().credentialListState.credentials != std::vector{placeholder}; })) {
                return "failed: the listing never ended";
            }
            return "listed";
        }
        return deleteAliceWhenTold(marks, "second unlocked", "records read", "published");
    });
    EXPECT_EQ(reports, (std::vector<std::string>{"listed", "deleted"}));
    EXPECT_EQ(usersInRecords(), "bob");
    EXPECT_EQ(usersPublished(), "bob");
}

} // namespace
} // namespace keyvane::ext::testing
