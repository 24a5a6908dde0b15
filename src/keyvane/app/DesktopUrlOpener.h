#pragma once

#include "keyvane/viewmodels/AboutViewModel.h"

#include <QString>

namespace keyvane::app {

// Hands addresses to the desktop: web pages to the browser, tel: links to the telephony
// handler. Whether the desktop found a program for the address is returned; what the
// program then does with it is not observed.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;

    // Whether the desktop has a program for addresses of this scheme. Qt hands an address to
    // xdg-open and answers true once xdg-open has started, also where xdg-open then finds no
    // program for it (a tel: address on a desktop without a telephony program): the desktop's
    // default handler for the scheme, as xdg-mime names it, says so beforehand. Web addresses
    // always have one (xdg-open falls back to a browser); where xdg-mime is missing or gives
    // no answer, nothing is known and the address goes to the desktop.
    static bool hasHandler(const QString& scheme);
};

} // namespace keyvane::app
