/*
 * ExtensionPortRecorder serves the slice held in `published` to the views, forwards their
 * subscriptions to it, and hands out `login` as the login sheet's port. Each action the views send
 * is appended to `sent` as its name, plus details for a chosen credential. `take()` empties that
 * list, so each check sees only what was sent since the previous one.
 */
#pragma once

// Stand-ins for a request's store in view-model tests: ports that keep the slices the test
// sets and record what the views send, as text.

#include "../../shared/viewmodels/LoginPortRecorder.h"
#include "credential_ext/viewmodels/ExtensionStorePort.h"

#include <string>
#include <vector>

namespace keyvane::ext::views::testing {

using namespace keyvane;
using keyvane::views::LoginSlice;
using keyvane::views::testing::LoginPortRecorder;
using keyvane::views::testing::Published;
using Strings = std::vector<std::string>;

inline TokenInfo token(std::string serial) {
    // A braced list is evaluated left to right, so both concatenations read `serial` before the
    // last field moves it.
    return TokenInfo{"Label " + serial, "Varnel " + serial, std::move(serial), "1.0.2.3", 64000, 1000, true};
}

class ExtensionPortRecorder final : public ExtensionStorePort {
public:
    // With no argument, the port starts from an empty slice.
    explicit ExtensionPortRecorder(ExtensionSlice initial = {}) { published.set(std::move(initial)); }

    ExtensionSlice slice() const override { return published.value(); }
    flowkeep::Subscription observe(std::function<void(const ExtensionSlice&)> onChange) override {
        return published.observe(std::move(onChange));
    }
    keyvane::views::LoginStorePort& loginPort() override { return login; }

    void appLaunched() override { sent.push_back("appLaunched"); }
    void cancelRequest() override { sent.push_back("cancelRequest"); }
    void dismissLoginView() override { sent.push_back("dismissLoginView"); }
    void hideAlert() override { sent.push_back("hideAlert"); }
    void syncingButtonPressed() override { sent.push_back("syncingButtonPressed"); }
    // Recorded as "name user@site", so one string shows which credential was chosen.
    void credForAuthenticationSelected(const PasskeyCredentials& credential) override {
        sent.push_back("credForAuthenticationSelected " + credential.username + "@" + credential.relyingPartyId);
    }
    void completeRegistrationButtonIsPressed() override { sent.push_back("completeRegistrationButtonIsPressed"); }

    // The actions sent since the last call.
    std::vector<std::string> take() { return std::exchange(sent, {}); }

    // Tests set this directly to change what `slice()` returns and what observers receive.
    Published<ExtensionSlice> published;
    // Returned by `loginPort()`; it has its own published slice and its own list of sent actions.
    LoginPortRecorder login;
    std::vector<std::string> sent;
};

} // namespace keyvane::ext::views::testing
