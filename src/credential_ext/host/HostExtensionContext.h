#pragma once

// Where the host program's one answer goes: the extension context that the controller and its
// completion middleware are given. The first answer is written; any later one is ignored,
// whoever sends it (the ceremony, the window closing, a termination signal).

#include "credential_ext/host/HostAnswer.h"
#include "credential_ext/platform/AuthenticationServices.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace keyvane::ext {

class HostExtensionContext final : public ASCredentialProviderExtensionContext {
public:
    // `write` receives the answer's line once; `answered` runs after it, outside the lock
    // (the program ends its event loop there).
    explicit HostExtensionContext(std::function<void(const std::string&)> write,
                                  std::function<void()> answered = {});

    void completeRegistrationRequest(const ASPasskeyRegistrationCredential& credential) override;
    void completeAssertionRequest(const ASPasskeyAssertionCredential& credential) override;
    void cancelRequest(ASExtensionErrorCode code) override;

    bool isAnswered() const;
    // The answer given, if any.
    std::optional<HostAnswer> answer() const;

private:
    void complete(HostAnswer answer);

    std::function<void(const std::string&)> write_;
    std::function<void()> answered_;
    mutable std::mutex mutex_;
    std::optional<HostAnswer> answer_;
};

// How long the answer waits for a full standard output (a caller that has not read yet) to take
// more of it: a caller that reads nothing for that long is taken to be gone.
inline constexpr std::chrono::milliseconds answerPatience{10'000};

// Writes all of `line` to a file descriptor (standard output in the program), going on after
// interrupted or partial writes. It waits for room in poll only, never inside a write, whatever
// the descriptor's mode: a blocking pipe that nobody reads holds it no longer than a
// non-blocking one. False when the descriptor refuses the line (the reader went away: EPIPE),
// takes none of what is left within `patience`, or has no room once `stopDescriptor` (if not
// negative) is readable: from then on only what the descriptor takes at once is written.
bool writeAll(int fileDescriptor, const std::string& line, std::chrono::milliseconds patience = answerPatience,
              int stopDescriptor = -1);

} // namespace keyvane::ext
