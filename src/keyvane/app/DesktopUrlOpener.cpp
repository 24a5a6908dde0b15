#include "keyvane/app/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace keyvane::app {

bool DesktopUrlOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace keyvane::app
