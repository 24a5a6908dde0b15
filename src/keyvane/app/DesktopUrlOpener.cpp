/*
 * Asks xdg-mime whether the desktop has a default handler for a URL's scheme before passing the
 * URL to QDesktopServices. Every uncertain outcome counts as having a handler. Only an empty
 * answer from a query that exits with status 0 blocks the URL.
 */
#include "keyvane/app/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace keyvane::app {

namespace {

// xdg-mime is a short shell script: a desktop that takes longer is left to open the address.
constexpr int answerWait = 3000;

} // namespace

bool DesktopUrlOpener::hasHandler(const QString& scheme) {
    // The comparison is exact and case-sensitive.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return true;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) {
        return true;
    }
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(program, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    // On timeout the child is killed and then waited for, so it is reaped before the QProcess is
    // destroyed.
    if (!query.waitForFinished(answerWait)) {
        query.kill();
        query.waitForFinished();
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        return true;
    }
    // A non-empty output, the handler's desktop file, means a handler; output of whitespace alone
    // counts as none.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool DesktopUrlOpener::open(const QUrl& url) {
    // Short-circuits: with no handler, openUrl is never called and false is returned.
    return hasHandler(url.scheme()) && QDesktopServices::openUrl(url);
}

} // namespace keyvane::app
