#include "keyvane/viewmodels/MainWindowModel.h"

#include "shared/localization/LocalizedStrings.h"
#include "shared/viewmodels/CredentialsSections.h"
#include "shared/viewmodels/OneLineText.h"

#include <QVariantMap>

#include <algorithm>

namespace keyvane::app {

MainWindowModel::MainWindowModel(MainWindowPort& port, flowkeep::MainExecutor& executor, QObject* parent)
    : AlertPresenter(parent), port_(port), executor_(executor),
      tokenDetails_([this](const std::string& serial) { port_.deleteToken(serial); }) {
    subscription_ = port_.observe([this](const MainWindowSlice& next) { receive(next); });
}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::receive(const MainWindowSlice& next) {
    // Only what the window shows notifies: a sheet appearing or going away sends actions of
    // its own while the window's bindings are being evaluated.
    // A listing that found what the records held already changes only what the empty list says.
    bool changes = next.alert != slice_.alert || next.onboardingShown != slice_.onboardingShown ||
                   next.listedSerials != slice_.listedSerials;
    slice_ = next;
    const bool shown = next.loginSheetShown;
    if (shown != loginSheetShown_) {
        if (shown) {
            // What a verified login was for, the store follows by itself.
            loginSheet_ = std::make_unique<views::LoginSheetModel>(port_.loginPort(), executor_);
            connect(loginSheet_.get(), &views::LoginSheetModel::dismissRequested, this,
                    [this] { port_.dismissLoginView(); });
            connect(loginSheet_.get(), &views::LoginSheetModel::openUrlRequested, this,
                    &MainWindowModel::openUrlRequested);
        }
        loginSheetShown_ = shown;
        changes = true;
    }
    if (next.settingsShown != settingsShown_) {
        if (next.settingsShown) {
            settingsSheet_ =
                std::make_unique<views::SettingsSheetModel>(port_.loginPort(), port_.settingsPort(), executor_);
            connect(settingsSheet_.get(), &views::SettingsSheetModel::closeRequested, this,
                    [this] { port_.quitMasterPasswordSettings(); });
        }
        settingsShown_ = next.settingsShown;
        changes = true;
    }
    changes = triggerChanged() || changes;
    if (changes) {
        emit changed();
    }
}

bool MainWindowModel::triggerChanged() {
    const auto& lists = slice_;
    auto search = searchText_.toStdString();
    // Compared field by field: most changes of the slice leave the lists alone, and building a
    // trigger first would copy them for nothing.
    if (trigger_ && trigger_->searchText == search && trigger_->tokens == lists.tokens &&
        trigger_->credentials == lists.credentials) {
        return false;
    }
    trigger_ = FilterTrigger{lists.tokens, lists.credentials, std::move(search)};
    // Selected passkeys that are gone (deleted, or their token's records removed) leave the
    // selection: the toolbar would count them and a deletion would ask for them.
    std::erase_if(selection_, [&](const Bytes& key) {
        return std::none_of(lists.credentials.begin(), lists.credentials.end(),
                            [&](const PasskeyCredentials& credential) { return credential.keyId == key; });
    });
    sideBarItems_ = views::groupIntoSections(lists.tokens, lists.credentials, true);
    refilter();
    if (chosen_) {
        const auto found = std::find_if(lists.tokens.begin(), lists.tokens.end(),
                                        [&](const TokenInfo& token) { return token.serial == chosen_->token.serial; });
        if (found == lists.tokens.end()) {
            setChoice(std::nullopt);
        } else {
            auto refreshed = *chosen_;
            refreshed.token = *found;
            setChoice(std::move(refreshed));
        }
    }
    showCards();
    showSelection();
    return true;
}

void MainWindowModel::setChoice(std::optional<CredentialsSection> choice) {
    const bool same = choice.has_value() == chosen_.has_value() && (!choice || *choice == *chosen_);
    if (same) {
        return;
    }
    chosen_ = std::move(choice);
    selection_.clear();
    refilter();
    tokenDetails_.setToken(chosen_ ? std::optional<TokenInfo>(chosen_->token) : std::nullopt);
    showCards();
    showSelection();
}

void MainWindowModel::refilter() {
    const auto& lists = slice_;
    filteredSections_ = views::filterSections(lists.tokens, lists.credentials, searchText_,
                                              chosen_ ? std::optional<std::string>(chosen_->token.serial) : std::nullopt);
    passkeys_.setSections(filteredSections_, !chosen_.has_value());
}

void MainWindowModel::showCards() {
    std::vector<SidebarModel::Card> cards;
    cards.push_back(SidebarModel::Card{true, {}, {}, slice_.credentials.size(), !chosen_});
    for (const auto& section : sideBarItems_) {
        cards.push_back(SidebarModel::Card{false, section.token.model, section.token.serial, section.credentials.size(),
                                           chosen_ && chosen_->token.serial == section.token.serial});
    }
    sidebar_.setCards(std::move(cards));
}

std::optional<std::string> MainWindowModel::selectionSerial() const {
    if (selection_.empty()) {
        return std::nullopt;
    }
    const auto& credentials = slice_.credentials;
    for (const auto& key : selection_) {
        const auto found = std::find_if(credentials.begin(), credentials.end(),
                                        [&](const PasskeyCredentials& credential) { return credential.keyId == key; });
        if (found != credentials.end()) {
            return found->tokenSerial;
        }
    }
    return std::nullopt;
}

void MainWindowModel::showSelection() {
    passkeys_.setSelection(selection_, selectionSerial());
}

int MainWindowModel::chosenCard() const {
    if (!chosen_) {
        return 0;
    }
    for (std::size_t i = 0; i < sideBarItems_.size(); ++i) {
        if (sideBarItems_[i].token.serial == chosen_->token.serial) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

void MainWindowModel::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    triggerChanged();
    emit changed();
}

QString MainWindowModel::title() const {
    return chosen_ ? views::oneLineText(chosen_->token.model) : LocalizedStrings::passkeysAllPasskeysName();
}

QString MainWindowModel::subtitle() const {
    std::size_t listed = 0;
    for (const auto& section : filteredSections_) {
        listed += section.credentials.size();
    }
    if (listed == 0) {
        return {};
    }
    auto text = LocalizedStrings::counted("PasskeysView_AllCount", static_cast<int>(listed));
    if (!selection_.empty()) {
        text += LocalizedStrings::counted("PasskeysView_SelectedCount", static_cast<int>(selection_.size()));
    }
    return text;
}

QString MainWindowModel::emptyTitle() const {
    return searchText_.isEmpty() ? LocalizedStrings::passkeysScreenEmptyViewTitle()
                                 : LocalizedStrings::passkeysScreenSearchViewNotFoundTitle();
}

QString MainWindowModel::emptyDescription() const {
    if (!searchText_.isEmpty()) {
        return LocalizedStrings::passkeysScreenSearchViewNotFoundDescription();
    }
    // That a token holds no passkeys is known only once a listing of it has read it and
    // recorded what it found. Otherwise (a listing that failed after the token was recorded,
    // records of an earlier run) only the records are known to hold none of its passkeys.
    const auto listed = [this](const TokenInfo& token) { return slice_.listedSerials.contains(token.serial); };
    if (chosen_) {
        return listed(chosen_->token)
                   ? LocalizedStrings::varnelPasskeysEmptyDescription()
                   : LocalizedStrings::text("PasskeysScreen_EmptyView_TokenNotListed_Description");
    }
    // Tokens are known and none holds a passkey: asking to connect one and synchronise would
    // tell the user to do again what was just done.
    const auto tokens = slice_.tokens.size();
    if (tokens == 0) {
        return LocalizedStrings::passkeysScreenEmptyViewDescription();
    }
    if (std::all_of(slice_.tokens.begin(), slice_.tokens.end(), listed)) {
        return LocalizedStrings::text(tokens == 1 ? "PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description"
                                                  : "PasskeysScreen_EmptyView_TokensWithoutPasskeys_Description");
    }
    return LocalizedStrings::text(tokens == 1 ? "PasskeysScreen_EmptyView_TokenNotListed_Description"
                                              : "PasskeysScreen_EmptyView_TokensNotListed_Description");
}

MainWindowModel::EmptyButton MainWindowModel::emptyButton() const {
    if (!searchText_.isEmpty()) {
        return NoButton;
    }
    return chosen_ ? MoreDetailsButton : SyncButton;
}

QString MainWindowModel::deleteAlertTitle() const {
    if (!deleteRequest_) {
        return {};
    }
    const auto count = deleteRequest_->credsIds.size();
    return count == 1 ? LocalizedStrings::alertKeyDeleteTitle()
                      : LocalizedStrings::counted("Alert_KeysDelete_Title", static_cast<int>(count));
}

QString MainWindowModel::deleteAlertMessage() const {
    return LocalizedStrings::keysChooseDeleteDescription();
}

QVariantList MainWindowModel::deleteAlertButtons() const {
    const auto count = deleteRequest_ ? deleteRequest_->credsIds.size() : selection_.size();
    return views::confirmationButtons(LocalizedStrings::alertCancelButtonLabel(),
                                      LocalizedStrings::counted("KeysChoose_DeleteButton", static_cast<int>(count)),
                                      QStringLiteral("delete"));
}

void MainWindowModel::synchronise() {
    // Asks to turn the extension on first when it is off; startSync follows an agreement.
    port_.syncingButtonPressed();
}

void MainWindowModel::openMasterPasswordSettings() {
    port_.startEnteringMasterPasswordSettings();
}

void MainWindowModel::openAbout() {
    if (!aboutShown_) {
        aboutShown_ = true;
        emit changed();
    }
}

void MainWindowModel::closeAbout() {
    if (aboutShown_) {
        aboutShown_ = false;
        emit changed();
    }
}

void MainWindowModel::resetPersistentData() {
    port_.resetPersistentData();
}

void MainWindowModel::chooseCard(int card) {
    if (card == 0) {
        setChoice(std::nullopt);
    } else if (card > 0 && card <= static_cast<int>(sideBarItems_.size())) {
        setChoice(sideBarItems_[static_cast<std::size_t>(card - 1)]);
    } else {
        return;
    }
    emit changed();
}

void MainWindowModel::chooseRow(int row) {
    const auto* chosen = passkeys_.row(row);
    if (chosen == nullptr || !passkeys_.isSelectable(*chosen)) {
        return;
    }
    selection_ = {chosen->credential->keyId};
    showSelection();
    emit changed();
}

void MainWindowModel::toggleRow(int row) {
    const auto* chosen = passkeys_.row(row);
    if (chosen == nullptr || !passkeys_.isSelectable(*chosen)) {
        return;
    }
    if (!selection_.erase(chosen->credential->keyId)) {
        selection_.insert(chosen->credential->keyId);
    }
    showSelection();
    emit changed();
}

void MainWindowModel::clearSelection() {
    if (selection_.empty()) {
        return;
    }
    selection_.clear();
    showSelection();
    emit changed();
}

// Acts on what the list shows: the first selected passkey must be listed (a search may hide
// it), and its token is the request's; the request names the whole selection.
void MainWindowModel::deletePressed() {
    if (selection_.empty() || deleteRequest_) {
        return;
    }
    const auto& first = *selection_.begin();
    for (const auto& section : filteredSections_) {
        for (const auto& credential : section.credentials) {
            if (credential.keyId == first) {
                deleteRequest_ = CredentialsDeleteRequest{selection_, credential.tokenSerial};
                emit changed();
                return;
            }
        }
    }
}

void MainWindowModel::pressDeleteAlertButton(int index) {
    if (!deleteRequest_ || (index != views::confirmationCancel && index != views::confirmationDestroy)) {
        return;
    }
    auto request = std::move(*deleteRequest_);
    deleteRequest_.reset();
    if (index == views::confirmationDestroy) {
        // The login sheet opens for the token; the selection is spent at once.
        selection_.clear();
        showSelection();
        port_.deleteButtonPressed(std::move(request));
    }
    emit changed();
}

const std::optional<AppAlert>& MainWindowModel::alert() const {
    // An open sheet presents the alert itself.
    static const std::optional<AppAlert> none;
    if (loginSheetShown_ || settingsShown_) {
        return none;
    }
    return slice_.alert;
}

void MainWindowModel::pressAlertButton(int index) {
    const auto& shown = alert();
    if (shown && index >= 0 && index < static_cast<int>(shown->actions().size())) {
        port_.hideAlert();
    }
}

} // namespace keyvane::app
