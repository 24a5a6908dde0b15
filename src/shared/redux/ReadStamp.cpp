/*
 * Issues read stamps from one process-wide counter; the first is 1, never 0.
 */
#include "shared/redux/ReadStamp.h"

#include <atomic>

namespace keyvane {

ReadStamp ReadStamp::next() {
    static std::atomic<std::uint64_t> last{0};
    return ReadStamp{last.fetch_add(1, std::memory_order_relaxed) + 1};
}

} // namespace keyvane
