#pragma once

#include <ostream>

namespace keyvane {

// What a registration on its token waits for, once the login is verified: another
// registration of the token (in this program or another one) to let go of it, or the token
// to make the new key pair, which some tokens take seconds for. The views show it; nothing
// is typed or sent meanwhile.
enum class RegistrationWait { none, otherRegistration, keyGeneration };

inline std::ostream& operator<<(std::ostream& out, RegistrationWait wait) {
    switch (wait) {
    case RegistrationWait::none:
        return out << "none";
    case RegistrationWait::otherRegistration:
        return out << "otherRegistration";
    case RegistrationWait::keyGeneration:
        return out << "keyGeneration";
    }
    return out;
}

} // namespace keyvane
