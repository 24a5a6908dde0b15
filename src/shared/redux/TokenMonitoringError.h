#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

// The token monitoring of a login ended with a failure: no token arrives or leaves in sight
// until it starts again, so the login window can no longer tell whether one is plugged in. A
// module that cannot be loaded is said as that; any other failure (the module answering the
// watch for tokens with an error) as the watch that stopped, rather than that something went
// wrong.
class TokenMonitoringError final : public ErrorValue<TokenMonitoringError> {
public:
    explicit TokenMonitoringError(AnyError failure) : failure(std::move(failure)) {}

    std::string description() const override { return "TokenMonitoringError(" + failure.description() + ")"; }

    AnyError failure; // why the monitoring ended
};

} // namespace keyvane
