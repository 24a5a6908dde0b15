#pragma once

#include "keyvane/viewmodels/AboutViewModel.h"

namespace keyvane::app {

// Hands addresses to the desktop: web pages to the browser, tel: links to the telephony
// handler. Whether the desktop found a program for the address is returned; what the
// program then does with it is not observed.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace keyvane::app
