/*
 * Builds the About sheet's link labels and addresses from the configuration and the build info,
 * and turns a declined hand-off into a note over the sheet. links() lists the three web links in
 * linkButtons order, and openLink takes an index into that same order; call() reaches the phone
 * link. open() asks the UrlOpener first, and only when it declines stores the note and emits
 * unopenedChanged, which dismissUnopened clears again.
 */
#include "keyvane/viewmodels/AboutViewModel.h"

#include "shared/localization/LocalizedStrings.h"
#include "shared/redux/AppAlert.h"

#include <QUrlQuery>
#include <QVariantMap>

#include <array>

namespace keyvane::app {

namespace {

// The sheet's order and the index space of openLink; phone is left out and reached only through
// call().
constexpr std::array<LinkButton, 3> linkButtons = {LinkButton::instruction, LinkButton::privacyPolicy,
                                                   LinkButton::licenseAgreement};

// Every web link is https, with the host from the configuration and a fixed path.
QUrl webPage(const std::string& host, const char* path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(host));
    url.setPath(QString::fromUtf8(path));
    return url;
}

} // namespace

QString linkTitle(LinkButton link, const AboutConfiguration& configuration) {
    switch (link) {
    case LinkButton::instruction:
        return LocalizedStrings::aboutAppViewLinkButtonFAQLabel();
    case LinkButton::privacyPolicy:
        return LocalizedStrings::aboutAppViewLinkButtonPrivacyPolicyLabel();
    case LinkButton::licenseAgreement:
        return LocalizedStrings::aboutAppViewLinkButtonUserAgreementLabel();
    case LinkButton::phone:
        break;
    }
    // Reached only for phone: its label is the support line exactly as configured.
    return QString::fromStdString(configuration.supportPhone);
}

QUrl linkUrl(LinkButton link, const AboutConfiguration& configuration) {
    switch (link) {
    case LinkButton::instruction: {
        QUrl url = webPage(configuration.documentationHost, "/pages/viewpage.action");
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("pageId"), QString::fromStdString(configuration.documentationPageId));
        url.setQuery(query);
        return url;
    }
    case LinkButton::privacyPolicy:
        return webPage(configuration.privacyPolicyHost, "/company/policy/keyvane.html");
    case LinkButton::licenseAgreement:
        return webPage(configuration.userAgreementHost, "/products/all/keyvane/agreement/");
    case LinkButton::phone:
        break;
    }
    return telephoneUrl(configuration.supportPhone);
}

// Only these five characters are dropped, so a leading "+" is removed and put back once: "+7 (495)
// 123-45-67" gives tel:+74951234567. Any other character stays.
QUrl telephoneUrl(const std::string& displayText) {
    std::string kept;
    for (const char c : displayText) {
        if (c != '+' && c != '-' && c != '(' && c != ')' && c != ' ') {
            kept += c;
        }
    }
    return QUrl(QString::fromStdString("tel:+" + kept));
}

std::optional<std::string> versionAndBuild(const BuildInfo& info) {
    // Both parts are needed; one alone gives nothing rather than a half-filled "1.4.0()".
    if (!info.appVersion || !info.buildNumber) {
        return std::nullopt;
    }
    return *info.appVersion + "(" + *info.buildNumber + ")";
}

QString versionLine(const BuildInfo& info) {
    // Missing parts leave their blanks: version 1.4.0, build 213 and no commit give "1.4.0(213) ",
    // and only a commit abc gives " abc".
    const std::string argument = versionAndBuild(info).value_or("") + " " + info.commitHash.value_or("");
    return LocalizedStrings::format("AboutAppView_Version", {QString::fromStdString(argument)});
}

AboutViewModel::AboutViewModel(BuildInfo build, AboutConfiguration configuration, UrlOpener& opener, QObject* parent)
    : QObject(parent), build_(std::move(build)), configuration_(std::move(configuration)), opener_(opener) {}

QVariantList AboutViewModel::links() const {
    QVariantList links;
    for (const auto link : linkButtons) {
        links.append(QVariantMap{{QStringLiteral("label"), linkTitle(link, configuration_)},
                                 {QStringLiteral("identifier"), static_cast<int>(link)}});
    }
    return links;
}

void AboutViewModel::openLink(int index) {
    // An index outside the three links is ignored, with no note.
    if (index >= 0 && index < static_cast<int>(linkButtons.size())) {
        open(linkButtons[static_cast<std::size_t>(index)]);
    }
}

void AboutViewModel::call() {
    open(LinkButton::phone);
}

void AboutViewModel::open(LinkButton link) {
    const QUrl url = linkUrl(link, configuration_);
    if (opener_.open(url)) {
        return;
    }
    // A number is dialled as people write it; a page's address is copied whole.
    const bool phone = link == LinkButton::phone;
    // A later failure replaces the note that is shown.
    unopened_ = Unopened{phone, phone ? supportPhone() : url.toString()};
    emit unopenedChanged();
}

QString AboutViewModel::unopenedTitle() const {
    if (!unopened_) {
        return {};
    }
    return LocalizedStrings::text(unopened_->phone ? "AboutAppView_NoPhoneProgram_Title"
                                                   : "AboutAppView_NoBrowser_Title");
}

QString AboutViewModel::unopenedMessage() const {
    if (!unopened_) {
        return {};
    }
    return LocalizedStrings::text(unopened_->phone ? "AboutAppView_NoPhoneProgram_Description"
                                                   : "AboutAppView_NoBrowser_Description");
}

QVariantList AboutViewModel::unopenedButtons() const {
    // The OK of every alert that only closes, from the alert table.
    const AppAlert::Action done = AppAlert::Action::done;
    // The same single button whatever the note says, hence CONSTANT.
    return {QVariantMap{{QStringLiteral("label"), done.label()},
                        {QStringLiteral("identifier"), QString::fromStdString(done.id())},
                        {QStringLiteral("isDefault"), true}}};
}

void AboutViewModel::dismissUnopened() {
    // Emits only when a note was shown, so a repeated dismissal sends nothing.
    if (unopened_) {
        unopened_.reset();
        emit unopenedChanged();
    }
}

} // namespace keyvane::app
