/*
 * Serves connected tokens to QML by role and replaces the rows wholesale. setTokens drops shared
 * serials that no row carries, skips the reset when nothing differs, and otherwise resets the
 * whole model. countChanged fires only when the number of rows moves.
 */
#include "shared/viewmodels/TokenListModel.h"

#include "shared/viewmodels/OneLineText.h"

#include <algorithm>

namespace keyvane::views {

QVariant TokenListModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or a row past the last one, gives an empty QVariant instead of reading
    // past the vector.
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const auto& token = tokens_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case ModelRole:
        return oneLineText(token.model);
    case SerialRole:
        return QString::fromStdString(token.serial);
    case SupportedRole:
        return token.isSupported;
    case SharedSerialRole:
        return isShared(token.serial);
    default:
        return {};
    }
}

QHash<int, QByteArray> TokenListModel::roleNames() const {
    return {{ModelRole, "tokenModel"},
            {SerialRole, "serial"},
            {SupportedRole, "supported"},
            {SharedSerialRole, "sharedSerial"}};
}

void TokenListModel::setTokens(std::vector<TokenInfo> tokens, std::set<std::string> sharedSerials) {
    // Serials that no row carries are dropped first: {"A","Z"} with rows A and B keeps only "A".
    // So an unused serial neither shows nor makes equal lists look changed.
    std::erase_if(sharedSerials, [&](const std::string& serial) {
        return std::none_of(tokens.begin(), tokens.end(), [&](const TokenInfo& token) { return token.serial == serial; });
    });
    if (tokens == tokens_ && sharedSerials == sharedSerials_) {
        return;
    }
    // This is taken before the move, since tokens_ is replaced below.
    const bool countChanges = tokens.size() != tokens_.size();
    beginResetModel();
    tokens_ = std::move(tokens);
    sharedSerials_ = std::move(sharedSerials);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

} // namespace keyvane::views
