#pragma once

#include "shared/errors/Error.h"

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

namespace keyvane::test_support {

// Every case of an error enumeration (ErrorEnum), each built from its case's default value, in
// the order declared. A table test over these covers a case added later without being told of it.
template <class E, std::size_t... index>
std::vector<AnyError> everyCaseOf(std::index_sequence<index...>) {
    return {AnyError(E(std::variant_alternative_t<index, typename E::Case>{}))...};
}

template <class E>
std::vector<AnyError> everyCaseOf() {
    return everyCaseOf<E>(std::make_index_sequence<std::variant_size_v<typename E::Case>>{});
}

// Every case of each of the error enumerations, one after another.
template <class... E>
std::vector<AnyError> everyCaseOfEach() {
    std::vector<AnyError> all;
    (
        [&] {
            for (auto& error : everyCaseOf<E>()) {
                all.push_back(std::move(error));
            }
        }(),
        ...);
    return all;
}

} // namespace keyvane::test_support
