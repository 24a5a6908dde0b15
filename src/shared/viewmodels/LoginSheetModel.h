#pragma once

#include "shared/viewmodels/AlertButtons.h"
#include "shared/viewmodels/LoginStorePort.h"
#include "shared/viewmodels/MasterPassInputModel.h"
#include "shared/viewmodels/TokenListModel.h"
#include "shared/viewmodels/TouchCountdownModel.h"
#include "shared/viewmodels/TypedSecret.h"
#include "shared/viewmodels/ViewTimer.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace keyvane::views {

// Every decision of the login sheet: which pane shows for the state, what each pane reads,
// and which actions the user's acts send. The sheet's QML lays this out and nothing more.
//
// Monitoring runs while the sheet is shown: appeared() sends startMonitoring, disappeared()
// sets the unlock's outcome and the cached-PIN knowledge back and sends stopMonitoring (the
// PIN's verdict stays: the core clears it when a new login starts, and takes a success back
// when the work it led to fails). What the login does by itself meanwhile (the cached-PIN check, the biometric check, the cached PIN
// after an unlock) follows from the state in the port (LoginSteps); the sheet reads the state,
// sends what the user did and tells its host of a verified login.
// The base is named in full so that the QML tools find it (they do not resolve names by scope).
class LoginSheetModel : public keyvane::views::AlertPresenter {
    Q_OBJECT
    Q_PROPERTY(Pane pane READ pane NOTIFY changed)
    Q_PROPERTY(QString paneKey READ paneKey NOTIFY changed)
    Q_PROPERTY(QString tokenModel READ tokenModel NOTIFY changed)
    Q_PROPERTY(QString tokenSerial READ tokenSerial NOTIFY changed)
    Q_PROPERTY(QString connectionMessage READ connectionMessage NOTIFY changed)
    Q_PROPERTY(QString awaitDescription READ awaitDescription NOTIFY changed)
    Q_PROPERTY(QString sharedSerialNotice READ sharedSerialNotice NOTIFY changed)
    Q_PROPERTY(QString noTokenTitle READ noTokenTitle NOTIFY changed)
    Q_PROPERTY(QString noTokenDescription READ noTokenDescription NOTIFY changed)
    Q_PROPERTY(bool toolbarVisible READ toolbarVisible NOTIFY changed)
    Q_PROPERTY(bool switchToPinVisible READ switchToPinVisible NOTIFY changed)
    Q_PROPERTY(bool switchToPinEnabled READ switchToPinEnabled NOTIFY changed)
    Q_PROPERTY(QString pinError READ pinError NOTIFY changed)
    Q_PROPERTY(QString pinNotice READ pinNotice NOTIFY changed)
    Q_PROPERTY(bool loginInProgress READ loginInProgress NOTIFY changed)
    Q_PROPERTY(bool pinSubmittable READ pinSubmittable NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QString waitText READ waitText NOTIFY changed)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    Q_PROPERTY(bool noticeExpanded READ noticeExpanded NOTIFY changed)
    Q_PROPERTY(bool unsupportedExpanded READ unsupportedExpanded NOTIFY changed)
    Q_PROPERTY(QString unsupportedCountText READ unsupportedCountText NOTIFY changed)
    Q_PROPERTY(keyvane::views::TokenListModel* supportedTokens READ supportedTokens CONSTANT)
    Q_PROPERTY(keyvane::views::TokenListModel* unsupportedTokens READ unsupportedTokens CONSTANT)
    Q_PROPERTY(keyvane::views::TouchCountdownModel* countdown READ countdown CONSTANT)
    Q_PROPERTY(keyvane::views::MasterPassInputModel* masterPassInput READ masterPassInput CONSTANT)

public:
    // LookingForTokens stands for the panes that tell what is connected (waiting for any token
    // or for one, the token list) until this visit's monitoring has first reported: a pane
    // that says nothing about tokens, since nothing is known of them yet.
    enum Pane {
        WaitForAnyToken,
        WaitForSpecificToken,
        TokenList,
        EnterPin,
        EnterMasterPassword,
        WaitForTouch,
        LookingForTokens
    };
    Q_ENUM(Pane)

    // The help page about a locked PIN that the locked-PIN alert offers.
    static const QUrl& pinLockedHelpUrl();
    // How long the other-token notice waits between its two steps.
    static constexpr auto noticeStep = std::chrono::milliseconds(500);

    // onCancelRequest, when given, is called by an alert button that cancels the host's
    // request. What a verified login was for, the store follows by itself (LoginStore); the
    // sheet only reports it through submitted().
    LoginSheetModel(LoginStorePort& port, flowkeep::MainExecutor& executor, std::function<void()> onCancelRequest = {},
                    QObject* parent = nullptr);

    Pane pane() const;
    QString paneKey() const;
    QString tokenModel() const;
    QString tokenSerial() const;
    QString connectionMessage() const;
    QString awaitDescription() const;
    // While the awaited token's serial is one that several connected tokens share: that it
    // waits for one of them to be removed. Empty otherwise.
    QString sharedSerialNotice() const;
    // What the pane that sees no token says: that none is connected, or why one plugged in may
    // be out of sight: its module cannot be loaded, the watch for tokens stopped with the
    // module's error, or a token is there and could not be read.
    QString noTokenTitle() const;
    QString noTokenDescription() const;
    bool toolbarVisible() const { return pane() != WaitForTouch; }
    bool switchToPinVisible() const { return pane() == EnterMasterPassword; }
    // "Use PIN instead" waits with the pane while it waits (waiting()): the PIN pane it would
    // lead to could take nothing either.
    bool switchToPinEnabled() const { return switchToPinVisible() && !waiting(); }
    QString pinError() const { return pinErrorOf(slice_.login.verificationStatus); }
    // The line under the PIN field for a verdict: the attempts left when known, a plain "wrong
    // PIN" when the token does not tell them, and nothing otherwise. Looked up at each read.
    static QString pinErrorOf(const PinVerificationStatus& status);
    // Why the PIN pane asks for the PIN although the master password (or a finger) unlocked
    // the cache: no PIN of this token is kept there. Empty on every other road to the pane.
    QString pinNotice() const;
    bool loginInProgress() const { return slice_.login.isLoginInProgress; }
    // Whether the PIN pane's Return and Continue send a login now: a PIN is typed, no login is
    // in flight, and the sheet does not wait. Each login the token refuses spends one of its
    // PIN tries, so none is sent that the user cannot have meant: an empty PIN, or one typed
    // while the work of a verified login runs (until a new login is asked for, or that work
    // fails and the core takes the verdict back, so that the sheet asks for the login again).
    bool pinSubmittable() const;
    // Whether the unlock panes wait for the work of a verified login: from the pane's verdict of
    // success until that work ends (the sheet closes) or fails (the verdict is taken back). The
    // text says what for: what the host tells (setWaitText), or else that the login is done and
    // its work runs. While it waits, the unlock panes say so beside a busy indicator and take no
    // input: nothing typed then could be meant for this login.
    bool waiting() const { return !waitText().isEmpty(); }
    QString waitText() const;
    // What the work waits for on the token, as the host knows it (empty: nothing particular).
    void setWaitText(const QString& text);
    bool noticeShown() const { return noticeShown_; }
    bool noticeExpanded() const { return noticeExpanded_; }
    bool unsupportedExpanded() const { return unsupportedExpanded_; }
    QString unsupportedCountText() const;
    TokenListModel* supportedTokens() { return &supported_; }
    TokenListModel* unsupportedTokens() { return &unsupported_; }
    TouchCountdownModel* countdown() { return &countdown_; }
    MasterPassInputModel* masterPassInput() { return &masterPassInput_; }

    Q_INVOKABLE void appeared();
    // Also wipes whatever was typed: the PIN and the master-password entry.
    Q_INVOKABLE void disappeared();

    // The PIN is kept here, in one TypedSecret, from the first keystroke to the login; the
    // PIN field (a text input in password mode) never holds more of it than the characters of
    // one edit. Each edit of the field comes here: its new characters go into the PIN at the
    // field's cursor, what it removed goes from the PIN, and the field is set back to one
    // placeholder character per unit of the PIN (shown as password dots), cursor in place.
    static constexpr char16_t pinPlaceholder = u'\uE000';
    Q_INVOKABLE void pinEdited(QObject* field);
    // The PIN pane's Return and Continue: the PIN becomes the login's SecretText, its buffer
    // is wiped, the field is emptied and one login is sent. Refused (answers false, the PIN
    // and the field untouched) unless pinSubmittable(), and when no PIN pane shows.
    Q_INVOKABLE bool submitPin(QObject* field);
    // The PIN typed so far, in UTF-16 units (the field's length).
    int pinLength() const { return pin_.size(); }
    // Refused unless switchToPinEnabled().
    Q_INVOKABLE void switchToPin();
    Q_INVOKABLE void selectToken(const QString& serial);
    Q_INVOKABLE void toggleUnsupported();
    // An alert button, by its place in alertButtons: each closes the alert and does what its
    // kind says (cancel the host's request, close the sheet, open the help page).
    void pressAlertButton(int index) override;
    // The toolbar's Cancel and the touch pane's close button.
    Q_INVOKABLE void cancel();

signals:
    void submitted(const QString& serial);
    void dismissRequested();
    void openUrlRequested(const QUrl& url);

protected:
    const std::optional<AppAlert>& alert() const override { return slice_.alert; }

private:
    static Pane paneOf(const LoginSlice& slice);
    void receive(const LoginSlice& next);
    void paneEntered();
    void verificationChanged();
    void updateNotice();
    void submit();
    const TokenInfo* paneToken() const;
    // A verified login in the unlock pane shown, whose work runs: the sheet asks for nothing
    // more.
    bool verifiedLoginStands() const;

    LoginStorePort& port_;
    std::function<void()> onCancelRequest_;
    LoginSlice slice_;
    bool shown_ = false;
    // Where the other-token notice is heading; the two flags follow it in two steps.
    bool noticeWanted_ = false;
    bool noticeShown_ = false;
    bool noticeExpanded_ = false;
    bool unsupportedExpanded_ = false;
    TokenListModel supported_;
    TokenListModel unsupported_;
    TouchCountdownModel countdown_;
    MasterPassInputModel masterPassInput_;
    QString hostWaitText_;
    // The PIN being typed; wiped when it is sent, when the pane changes, when the sheet goes.
    TypedSecret pin_;
    ViewTimer noticeTimer_;
    flowkeep::Subscription subscription_;
};

} // namespace keyvane::views
