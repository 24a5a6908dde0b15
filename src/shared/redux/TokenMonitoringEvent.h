#pragma once

#include "shared/errors/CaseEnum.h"
#include "shared/model/TokenInfo.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace keyvane {

// Numbers the monitoring runs of one store, so that token lists of a run that has ended never
// reach the state: a list is delivered in a later main-thread step than the one that gathered
// it, and a stop may come in between. Every startMonitoring begins a new run and every
// stopMonitoring retires the current one; the reducer and the monitoring middlewares count
// the same actions from the same start, so they agree on the number.
using TokenMonitoringRun = std::uint64_t;

inline TokenMonitoringRun nextTokenMonitoringRun(TokenMonitoringRun run) { return run + 1; }

namespace token_monitoring_event {
// A token was found in a slot, with its information as read when it arrived; or what is
// connected under a serial changed while a token of it stays. `sharedSerial`: more than one
// connected token has the serial now, and the information is of one of them (read without a
// call to either); the login acts on neither until only one is left.
struct addConnectedToken {
    TokenInfo token;
    bool sharedSerial = false;
    bool operator==(const addConnectedToken&) const = default;
};
// The serial of a token that left its slot, with no other token of the serial left.
struct removeToken {
    std::string serial;
    bool operator==(const removeToken&) const = default;
};
// A token is in the slot, and the module could not read it (it answered the token's discovery
// with an error): it cannot be used, and the login window says that it cannot be read rather
// than that none is connected. Such a token has no serial to tell it by: its slot, as the
// module numbers it, written out.
struct addUnreadableToken {
    std::string slot;
    bool operator==(const addUnreadableToken&) const = default;
};
// The token that could not be read left its slot (or was read at last, and arrives as itself).
struct removeUnreadableToken {
    std::string slot;
    bool operator==(const removeUnreadableToken&) const = default;
};
} // namespace token_monitoring_event

class TokenMonitoringEvent final
    : public CaseEnum<token_monitoring_event::addConnectedToken, token_monitoring_event::removeToken,
                      token_monitoring_event::addUnreadableToken, token_monitoring_event::removeUnreadableToken> {
public:
    using CaseEnum::CaseEnum;
    using addConnectedToken = token_monitoring_event::addConnectedToken;
    using removeToken = token_monitoring_event::removeToken;
    using addUnreadableToken = token_monitoring_event::addUnreadableToken;
    using removeUnreadableToken = token_monitoring_event::removeUnreadableToken;

    friend std::ostream& operator<<(std::ostream& out, const TokenMonitoringEvent& event);
};

} // namespace keyvane
