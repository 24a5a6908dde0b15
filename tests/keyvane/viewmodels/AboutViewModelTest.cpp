/*
 * Tests the About sheet's view model and its free helpers: the version line, the tel: address made
 * from the displayed phone number, the link buttons that hand addresses to a UrlOpener, and the
 * note shown when no program takes an address. RecordingOpener stands in for the platform. It
 * records each address and answers by scheme, so a test can check both what the model tried to
 * open and how it reacts to a refusal. Each test builds its own model over the shared
 * configuration.
 */
#include "keyvane/viewmodels/AboutViewModel.h"

#include "shared/localization/LocalizedStrings.h"

#include <QSignalSpy>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace keyvane::views::testing {
namespace {

using namespace keyvane::app;

// Records each address; takes it unless told that no program is there for its scheme.
class RecordingOpener final : public UrlOpener {
public:
    // Records before answering, so a refused address still appears in opened; the answer depends
    // only on the scheme, such as "tel" or "https".
    bool open(const QUrl& url) override {
        opened.push_back(url.toString());
        return !refusedSchemes.contains(url.scheme());
    }
    std::vector<QString> opened;
    QStringList refusedSchemes;
};

// The expected addresses below are built from these values: the documentation host with page id
// 4711, the privacy and terms hosts, and the phone number as people read it.
const AboutConfiguration configuration{"docs.example.test", "4711", "privacy.example.test", "terms.example.test",
                                       "+7 (999) 123-45-67"};

TEST(AboutSheet, TheVersionLineNamesVersionBuildAndCommit) {
    struct Case {
        BuildInfo build;
        const char* argument;
    };
    // Worked example: version "2.0.1", build "57" and commit "9f3e2aa" give "2.0.1(57) 9f3e2aa". A
    // missing version or build drops the whole "2.0.1(57)" part but keeps the space before the
    // commit.
    const std::vector<Case> cases = {
        {{"2.0.1", "57", "9f3e2aa"}, "2.0.1(57) 9f3e2aa"},
        {{"2.0.1", "57", std::nullopt}, "2.0.1(57) "},
        // Without either half of version and build, that part goes; the commit stays.
        {{"2.0.1", std::nullopt, "9f3e2aa"}, " 9f3e2aa"},
        {{std::nullopt, "57", "9f3e2aa"}, " 9f3e2aa"},
        {{std::nullopt, std::nullopt, std::nullopt}, " "},
    };
    for (const auto& c : cases) {
        // Compares against the table's format with the same argument, so the check holds for any
        // text in the table; the next line pins one rendered text.
        EXPECT_EQ(versionLine(c.build), LocalizedStrings::format("AboutAppView_Version", {QString::fromUtf8(c.argument)}));
    }
    EXPECT_EQ(versionLine({"1.4.0", "213", "abc123"}), QStringLiteral("Version 1.4.0(213) abc123"));
}

TEST(AboutSheet, TheTelephoneLinkKeepsTheDigitsInOrder) {
    struct Case {
        const char* display;
        const char* url;
    };
    // Only digits are kept, after a leading "+"; "88005553535", written without a "+", gets one
    // too.
    for (const auto& c : std::vector<Case>{{"+7 (999) 123-45-67", "tel:+79991234567"},
                                           {"+1 (555) 010-0100", "tel:+15550100100"},
                                           {"88005553535", "tel:+88005553535"}}) {
        EXPECT_EQ(telephoneUrl(c.display).toString(), QString::fromUtf8(c.url));
    }
}

TEST(AboutSheet, EachButtonOpensItsAddressAndLeavesTheSheetOpen) {
    RecordingOpener opener;
    AboutViewModel about({"1.0.0", "1", "abc"}, configuration, opener);
    QSignalSpy closes(&about, &AboutViewModel::closeRequested);

    const auto links = about.links();
    // Exactly three link buttons: documentation, privacy policy and user agreement, in that order.
    // The telephone is reached through call().
    ASSERT_EQ(links.size(), 3);
    const std::vector<QString> labels = {LocalizedStrings::aboutAppViewLinkButtonFAQLabel(),
                                         LocalizedStrings::aboutAppViewLinkButtonPrivacyPolicyLabel(),
                                         LocalizedStrings::aboutAppViewLinkButtonUserAgreementLabel()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(links[i].toMap().value(QStringLiteral("label")).toString(), labels[static_cast<std::size_t>(i)]);
        about.openLink(i);
    }
    // Indices outside 0..2 open nothing, so opened holds only the three pages and the phone.
    about.openLink(3); // the telephone is no link button
    about.openLink(-1);
    about.call();
    EXPECT_EQ(opener.opened, (std::vector<QString>{"https://docs.example.test/pages/viewpage.action?pageId=4711",
                                                   "https://privacy.example.test/company/policy/keyvane.html",
                                                   "https://terms.example.test/products/all/keyvane/agreement/",
                                                   "tel:+79991234567"}));
    // Opening an address never asks to close the sheet; only close() emits closeRequested.
    EXPECT_EQ(closes.count(), 0);
    about.close();
    EXPECT_EQ(closes.count(), 1);
    // The phone's title is the number as configured, not its tel: form.
    EXPECT_EQ(linkTitle(LinkButton::phone, configuration), QStringLiteral("+7 (999) 123-45-67"));
}

// Where no program takes an address (no telephony handler, no browser that starts), the
// sheet says so over itself and shows the address to copy: the support line as people read
// it, a page's address whole. Dismissed, the note goes; an address a program takes shows none.
TEST(AboutSheet, AnAddressNoProgramTakesIsShownToCopy) {
    const auto text = [](const char* key) { return LocalizedStrings::text(key).toStdString(); };
    const struct {
        const char* what;
        std::function<void(AboutViewModel&)> press;
        const char* title;
        const char* message;
        const char* address;
    } cases[] = {
        {"the call button", [](AboutViewModel& about) { about.call(); }, "AboutAppView_NoPhoneProgram_Title",
         "AboutAppView_NoPhoneProgram_Description", "+7 (999) 123-45-67"},
        {"the documentation link", [](AboutViewModel& about) { about.openLink(0); }, "AboutAppView_NoBrowser_Title",
         "AboutAppView_NoBrowser_Description", "https://docs.example.test/pages/viewpage.action?pageId=4711"},
        {"the user agreement link", [](AboutViewModel& about) { about.openLink(2); }, "AboutAppView_NoBrowser_Title",
         "AboutAppView_NoBrowser_Description", "https://terms.example.test/products/all/keyvane/agreement/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOpener opener;
        // Both schemes are refused, so every press in the cases fails and shows the note.
        opener.refusedSchemes = {QStringLiteral("tel"), QStringLiteral("https")};
        AboutViewModel about({"1.0.0", "1", "abc"}, configuration, opener);
        QSignalSpy changes(&about, &AboutViewModel::unopenedChanged);
        EXPECT_FALSE(about.unopenedShown());
        c.press(about);
        ASSERT_TRUE(about.unopenedShown());
        // One change signal is sent when the note shows and one when it is dismissed, so the count
        // reaches 2 after dismissUnopened.
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(about.unopenedTitle().toStdString(), text(c.title));
        EXPECT_EQ(about.unopenedMessage().toStdString(), text(c.message));
        EXPECT_NE(about.unopenedMessage().toStdString(), c.message) << "a text of the table, not its key";
        // The phone shows in its readable form, and a page shows as the whole address built from
        // the configuration.
        EXPECT_EQ(about.unopenedAddress().toStdString(), c.address);
        ASSERT_EQ(about.unopenedButtons().size(), 1);
        EXPECT_EQ(about.unopenedButtons()[0].toMap().value(QStringLiteral("label")).toString().toStdString(),
                  text("Alert_DoneButton_Label"));
        about.dismissUnopened();
        EXPECT_FALSE(about.unopenedShown());
        EXPECT_EQ(about.unopenedAddress(), QString());
        EXPECT_EQ(changes.count(), 2);
    }
    // A program that takes the address leaves the sheet as it was.
    RecordingOpener opener;
    // This opener refuses nothing, so neither press shows the note, yet both addresses are
    // recorded.
    AboutViewModel about({"1.0.0", "1", "abc"}, configuration, opener);
    about.call();
    about.openLink(1);
    EXPECT_FALSE(about.unopenedShown());
    EXPECT_EQ(opener.opened.size(), 2U);
}

} // namespace
} // namespace keyvane::views::testing
