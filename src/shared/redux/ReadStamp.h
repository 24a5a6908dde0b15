#pragma once

#include <compare>
#include <cstdint>

namespace keyvane {

// When a list was read from the records, in this process's order.
//
// Lists reach the state through the streams of different middlewares, and a stream hands over
// one action a step, so a list read earlier (a launch whose load waited for another program's
// lock) can arrive after one read later (the login that has just recorded its token). The state
// keeps the list of the latest read. A stamp is taken just before its read: a middleware that
// writes the records and then reads them back always carries a later stamp than any read that
// could have missed its write.
struct ReadStamp {
    // 0: a list that does not come from the records (a fixture's): always taken.
    std::uint64_t value = 0;

    // A stamp later than every stamp taken before it, from any thread.
    static ReadStamp next();

    friend auto operator<=>(const ReadStamp&, const ReadStamp&) = default;

    // Whether a list stamped `incoming` replaces one stamped `*this`.
    bool yieldsTo(ReadStamp incoming) const { return incoming.value == 0 || incoming >= *this; }
};

} // namespace keyvane
