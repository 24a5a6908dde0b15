/*
 * Keeps a login slice that a test sets and hands it to every observer, both when the observer
 * subscribes and on each later set. LoginPortRecorder answers slice() and observe() from its
 * Published member. It turns each command a view sends into one text line in `sent`. Tests drive
 * views through `published` and check `sent` afterwards.
 */
#pragma once

// A stand-in for a store's login side in view-model tests: a port that keeps the slice the test
// sets and records what the views send, as text.

#include "shared/viewmodels/LoginStorePort.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keyvane::views::testing {

// A slice the test sets, told to each observer at once and at each set.
template <class Slice>
class Published {
public:
    const Slice& value() const { return value_; }
    void set(Slice next) {
        value_ = std::move(next);
        // Observers are called in the order they subscribed, each with the value already stored.
        for (auto& [id, callback] : callbacks_) {
            callback(value_);
        }
    }
    flowkeep::Subscription observe(std::function<void(const Slice&)> callback) {
        // Each observer gets its own id, so cancelling one subscription removes only its entry,
        // even after other entries are gone.
        const int id = next_++;
        callbacks_.emplace_back(id, std::move(callback));
        callbacks_.back().second(value_);
        // The removal captures `this`, so the Published must outlive every Subscription it
        // returns.
        return flowkeep::Subscription([this, id] { std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; }); });
    }

private:
    Slice value_;
    int next_ = 0;
    std::vector<std::pair<int, std::function<void(const Slice&)>>> callbacks_;
};

class LoginPortRecorder final : public LoginStorePort {
public:
    LoginSlice slice() const override { return published.value(); }
    flowkeep::Subscription observe(std::function<void(const LoginSlice&)> onChange) override {
        return published.observe(std::move(onChange));
    }
    void startMonitoring() override { sent.push_back("startMonitoring"); }
    void stopMonitoring() override { sent.push_back("stopMonitoring"); }
    void setPassAuth(LoginAuthStatus) override { sent.push_back("setPassAuth"); }
    void setPinExist(StoredPinState) override { sent.push_back("setPinExist"); }
    // The serial is added to the line so a test can tell which token was chosen.
    void selectConnectedToken(const TokenInfo& token) override { sent.push_back("selectConnectedToken " + token.serial); }
    void performLoginOnToken(const std::string& serial, std::optional<SecretText>) override {
        sent.push_back("performLoginOnToken " + serial);
    }
    void validateMasterPassword(SecretText) override { sent.push_back("validateMasterPassword"); }
    void setMasterPassAuthError(std::optional<MasterPassAuthError>) override { sent.push_back("setMasterPassAuthError"); }
    void switchToPinView(const TokenInfo&) override { sent.push_back("switchToPinView"); }
    void hideAlert() override { sent.push_back("login hideAlert"); }

    Published<LoginSlice> published;
    // Command names are in call order; the other payloads are dropped.
    std::vector<std::string> sent;
};

} // namespace keyvane::views::testing
