// Whether the desktop has a program for an address, as the About sheet asks before handing it
// over: a stand-in xdg-mime on PATH answers as the desktop's would.
#include "keyvane/app/DesktopUrlOpener.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace keyvane::app {
namespace {

// PATH holds only a folder of stand-ins for the test's length, then is restored.
class StandInPath {
public:
    StandInPath() : saved_(qgetenv("PATH")) { qputenv("PATH", folder_.path().toUtf8()); }
    ~StandInPath() { qputenv("PATH", saved_); }
    StandInPath(const StandInPath&) = delete;
    StandInPath& operator=(const StandInPath&) = delete;

    // An xdg-mime that notes its arguments and runs the given shell lines.
    void xdgMime(const std::string& body) {
        QFile script(folder_.filePath(QStringLiteral("xdg-mime")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho \"$@\" > '" + asked().toStdString() + "'\n" + body + "\n").c_str());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString asked() const { return folder_.filePath(QStringLiteral("asked")); }
    std::string question() const {
        QFile file(asked());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string("(not asked)");
    }

private:
    QTemporaryDir folder_;
    QByteArray saved_;
};

TEST(DesktopUrlOpenerTest, ASchemeWithoutADefaultProgramHasNoHandler) {
    const struct {
        const char* name;
        const char* xdgMime; // null: none on PATH
        const char* scheme;
        bool handled;
        const char* asked;
    } cases[] = {
        {"no default program", "exit 0", "tel", false, "query default x-scheme-handler/tel"},
        {"a blank answer", "echo '  '", "tel", false, "query default x-scheme-handler/tel"},
        {"a default program", "echo org.gnome.Calls.desktop", "tel", true, "query default x-scheme-handler/tel"},
        {"xdg-mime fails", "exit 3", "tel", true, "query default x-scheme-handler/tel"},
        {"no xdg-mime", nullptr, "tel", true, "(not asked)"},
        // xdg-open hands a web address to a browser when no default program is named.
        {"a web address", "exit 0", "https", true, "(not asked)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPath path;
        if (c.xdgMime != nullptr) {
            path.xdgMime(c.xdgMime);
        }
        EXPECT_EQ(DesktopUrlOpener::hasHandler(QString::fromUtf8(c.scheme)), c.handled);
        EXPECT_EQ(path.question(), c.asked);
    }
}

} // namespace
} // namespace keyvane::app
