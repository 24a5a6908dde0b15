#pragma once

#include "shared/model/TokenInfo.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

// The tokens connected now: at most one member per serial. A token announced again (its free
// memory read anew, say) replaces the member with its serial instead of standing beside it,
// so a removal by serial always takes the token away and the count is the number of serials.
// Members keep the order in which their serials first arrived.
//
// Two tokens can share a serial (it keeps only the low 32 bits of the serial number): while
// more than one connected token has it, its member stands for all of them and is marked
// shared. Nothing may be done to a shared member (isActionable), since no call could tell
// which of the tokens it reaches.
class TokenInfoSet {
public:
    using const_iterator = std::vector<TokenInfo>::const_iterator;

    TokenInfoSet() = default;
    TokenInfoSet(std::initializer_list<TokenInfo> tokens) {
        for (const auto& token : tokens) {
            insert(token);
        }
    }

    // Replaces the member with the token's serial, in its place, or adds the token at the end;
    // shared or not, as the arrival says.
    void insert(TokenInfo token, bool sharedSerial = false) {
        if (sharedSerial) {
            shared_.insert(token.serial);
        } else {
            shared_.erase(token.serial);
        }
        if (auto member = position(token.serial); member != members_.end()) {
            *member = std::move(token);
        } else {
            members_.push_back(std::move(token));
        }
    }

    // Removes every member with this serial; answers whether there was one.
    bool remove(std::string_view serial) {
        if (const auto shared = shared_.find(serial); shared != shared_.end()) {
            shared_.erase(shared);
        }
        return std::erase_if(members_, [serial](const TokenInfo& token) { return token.serial == serial; }) > 0;
    }

    // Whether more than one connected token has the serial.
    bool isShared(std::string_view serial) const { return shared_.find(serial) != shared_.end(); }
    // Whether a login may be made on the member: it can hold passkeys and is the only connected
    // token with its serial.
    bool isActionable(const TokenInfo& token) const { return token.isSupported && !isShared(token.serial); }

    const TokenInfo* find(std::string_view serial) const {
        auto member = std::find_if(members_.begin(), members_.end(),
                                   [serial](const TokenInfo& token) { return token.serial == serial; });
        return member == members_.end() ? nullptr : &*member;
    }
    bool contains(std::string_view serial) const { return find(serial) != nullptr; }

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void clear() {
        members_.clear();
        shared_.clear();
    }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }

    // Set equality: the same serials, each with equal fields, shared alike, in any order.
    bool operator==(const TokenInfoSet& other) const {
        return size() == other.size() && shared_ == other.shared_ &&
               std::all_of(members_.begin(), members_.end(), [&](const TokenInfo& token) {
                   const auto* match = other.find(token.serial);
                   return match != nullptr && *match == token;
               });
    }

private:
    std::vector<TokenInfo>::iterator position(std::string_view serial) {
        return std::find_if(members_.begin(), members_.end(),
                            [serial](const TokenInfo& token) { return token.serial == serial; });
    }

    std::vector<TokenInfo> members_;
    std::set<std::string, std::less<>> shared_; // serials of members that stand for several tokens
};

} // namespace keyvane
