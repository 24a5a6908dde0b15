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
// interrupted or partial writes and waiting while a non-blocking descriptor is full (EAGAIN);
// false when the descriptor refuses it (the reader went away: EPIPE) or takes none of what is
// left within `patience`.
bool writeAll(int fileDescriptor, const std::string& line, std::chrono::milliseconds patience = answerPatience);

} // namespace keyvane::ext
