/*
 * The passkey choice of a sign-in request. Each slice change and each new search text rebuilds the
 * sections with filteredSections and hands them to the row model. The current choice is then
 * clamped to the new passkey count. A choice sends credForAuthenticationSelected through the port;
 * the reducer turns that into an auth login purpose, which brings up the login sheet. When nothing
 * is offered, emptyReason picks the title and sentence from the slice alone.
 */
#include "credential_ext/viewmodels/PasskeyChoiceModel.h"

#include "shared/localization/LocalizedStrings.h"
#include "shared/viewmodels/CredentialsSections.h"

#include <algorithm>
#include <set>
#include <utility>

namespace keyvane::ext::views {

PasskeyChoiceModel::PasskeyChoiceModel(ExtensionStorePort& port, flowkeep::MainExecutor& executor, QObject* parent)
    : ExtensionRootModel(port, executor, parent) {
    // Called last, once the base and every member exist, because the first slice arrives inside
    // start.
    start();
}

std::vector<CredentialsSection> PasskeyChoiceModel::filteredSections(const FilterTrigger& trigger) {
    // A serial listed twice gets one section: a passkey offered twice would be two choices of one.
    std::vector<TokenInfo> tokens;
    // Keeps only the first token of each serial, in order: tokens A, B, A become A, B.
    std::set<std::string> serials;
    for (const auto& token : trigger.tokens) {
        if (serials.insert(token.serial).second) {
            tokens.push_back(token);
        }
    }
    return keyvane::views::filterSections(tokens, trigger.credentials, QString::fromStdString(trigger.searchText),
                                          std::nullopt);
}

void PasskeyChoiceModel::setSearchText(const QString& text) {
    // The same text neither refilters nor signals.
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    refilter();
    emit changed();
}

bool PasskeyChoiceModel::sliceChanged(const ExtensionSlice& previous) {
    // Only the token or passkey lists trigger a refilter here; search text changes go through
    // setSearchText.
    const bool listChanged = previous.tokens != slice().tokens || previous.credentials != slice().credentials;
    const bool refiltered = listChanged && refilter();
    return refiltered || previous.purpose != slice().purpose || emptyReason(previous) != emptyReason(slice());
}

bool PasskeyChoiceModel::refilter() {
    auto next = filteredSections({slice().tokens, slice().credentials, searchText_.toStdString()});
    if (next == sections_) {
        return false;
    }
    sections_ = std::move(next);
    rows_.setSections(sections_, true, false);
    const int count = static_cast<int>(shownPasskeys().size());
    // Keeps the choice on a shown passkey. With choice 4 and a list shrunk to 3, it becomes 2.
    // From -1 with 3 passkeys, it becomes 0. An empty list gives -1.
    currentChoice_ = count == 0 ? -1 : std::clamp(currentChoice_, 0, count - 1);
    return true;
}

// Points into sections_, in the order the rows give places, so the pointers go stale once refilter
// replaces sections_.
std::vector<const PasskeyCredentials*> PasskeyChoiceModel::shownPasskeys() const {
    std::vector<const PasskeyCredentials*> passkeys;
    for (const auto& section : sections_) {
        for (const auto& passkey : section.credentials) {
            passkeys.push_back(&passkey);
        }
    }
    return passkeys;
}

PasskeyChoiceModel::Content PasskeyChoiceModel::content() const {
    if (!sections_.empty()) {
        return PasskeyList;
    }
    // No section: NotFound if a search text narrowed everything away, Empty otherwise.
    return searchText_.isEmpty() ? Empty : NotFound;
}

PasskeyChoiceModel::EmptyReason PasskeyChoiceModel::emptyReason(const ExtensionSlice& slice) {
    // Checked in order. No stored token gives noToken. Otherwise, for example, 2 site passkeys
    // with none offered give namedPasskeyMissing.
    if (slice.tokens.empty()) {
        return EmptyReason::noToken;
    }
    return slice.sitePasskeys == 0 ? EmptyReason::noSitePasskey : EmptyReason::namedPasskeyMissing;
}

namespace {

// The title and the sentence of the empty content, for each reason.
std::pair<QString, QString> emptyTexts(PasskeyChoiceModel::EmptyReason reason) {
    using Reason = PasskeyChoiceModel::EmptyReason;
    switch (reason) {
    case Reason::noToken:
        return {LocalizedStrings::passkeyChoiceEmptyViewNoTokenTitle(),
                LocalizedStrings::passkeysScreenEmptyViewDescription()};
    case Reason::noSitePasskey:
        return {LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyTitle(),
                LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyDescription()};
    case Reason::namedPasskeyMissing:
        return {LocalizedStrings::passkeyChoiceEmptyViewNamedPasskeyMissingTitle(),
                LocalizedStrings::passkeyChoiceEmptyViewNamedPasskeyMissingDescription()};
    }
    return {};
}

} // namespace

QString PasskeyChoiceModel::emptyTitle() const { return emptyTexts(emptyReason(slice())).first; }

QString PasskeyChoiceModel::emptyDescription() const { return emptyTexts(emptyReason(slice())).second; }

int PasskeyChoiceModel::currentRow() const { return rows_.rowOfPlace(currentChoice_); }

void PasskeyChoiceModel::moveChoice(int delta) {
    const int count = static_cast<int>(shownPasskeys().size());
    if (count == 0) {
        return;
    }
    // Stays within the list: with 3 passkeys and choice 2, +1 keeps 2 and emits nothing.
    const int next = std::clamp(currentChoice_ + delta, 0, count - 1);
    if (next != currentChoice_) {
        currentChoice_ = next;
        emit changed();
    }
}

void PasskeyChoiceModel::choose(int choice) {
    const auto passkeys = shownPasskeys();
    // Refused while the login sheet or an alert is up: one choice at a time.
    if (choice < 0 || choice >= static_cast<int>(passkeys.size()) || !contentEnabled()) {
        return;
    }
    currentChoice_ = choice;
    port().credForAuthenticationSelected(*passkeys[static_cast<std::size_t>(choice)]);
}

void PasskeyChoiceModel::refresh() {
    // Ignored while the login sheet is up, so no refresh starts over a pending login.
    if (!loginSheetShown()) {
        port().syncingButtonPressed();
    }
}

void PasskeyChoiceModel::pressAlertButton(int index) {
    if (!alertShown()) {
        return;
    }
    // The buttons the alert gives on this surface; an index outside them does nothing.
    const auto actions = alert()->actions(alertSurface());
    if (index < 0 || index >= static_cast<int>(actions.size())) {
        return;
    }
    // An alert that can only end the request ends it with its button, as the login sheet's does.
    if (actions[static_cast<std::size_t>(index)].kind() == AppAlert::Action::cancelRequest) {
        port().cancelRequest();
    }
    // Every valid button hides the alert; a cancelRequest button ends the request first.
    port().hideAlert();
}

} // namespace keyvane::ext::views
