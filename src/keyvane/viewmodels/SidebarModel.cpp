/*
 * Serves the sidebar's cards to QML by role and replaces them with the lightest notice that keeps
 * views right. data() turns a card's fields into the text each role asks for; the name lambda is
 * shared by NameRole and SpokenNameRole. setCards sends nothing for an equal list. A list that
 * differs only in which card is selected gets a SelectedRole dataChanged over all rows. Any other
 * change resets the model and emits countChanged when the row count moved.
 */
#include "keyvane/viewmodels/SidebarModel.h"

#include "shared/localization/LocalizedStrings.h"
#include "shared/viewmodels/OneLineText.h"

#include <algorithm>

namespace keyvane::app {

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or a row past the end such as one kept from before a reset, gets an empty
    // variant.
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const auto& card = cards_[static_cast<std::size_t>(index.row())];
    const auto name = [&] {
        return card.all ? LocalizedStrings::passkeysAllPasskeysName() : views::oneLineText(card.tokenModel);
    };
    switch (role) {
    case AllRole:
        return card.all;
    case NameRole:
        return name();
    case SerialRole:
        return views::oneLineText(card.serial);
    case CountTextRole:
        return LocalizedStrings::format("%lld", {QString::number(card.count)});
    case SpokenNameRole:
        // A token card with model "K5" and serial "123" reads "K5 123, " followed by the counted
        // text for its passkeys; the all card leaves the serial out.
        return (card.all ? name() : name() + QLatin1Char(' ') + views::oneLineText(card.serial)) +
               QStringLiteral(", ") + LocalizedStrings::counted("PasskeysView_AllCount", static_cast<int>(card.count));
    case SelectedRole:
        return card.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
    return {{AllRole, "all"},         {NameRole, "name"},           {SerialRole, "serial"},
            {CountTextRole, "countText"}, {SpokenNameRole, "spokenName"}, {SelectedRole, "selected"}};
}

void SidebarModel::setCards(std::vector<Card> cards) {
    // Equal lists, selection included, change nothing and emit nothing.
    if (cards == cards_) {
        return;
    }
    // Only the choice moved: the cards stay, their look changes.
    const bool sameCards = cards.size() == cards_.size() && std::equal(cards.begin(), cards.end(), cards_.begin(), [](const Card& a, const Card& b) {
        return a.all == b.all && a.tokenModel == b.tokenModel && a.serial == b.serial && a.count == b.count;
    });
    if (sameCards) {
        cards_ = std::move(cards);
        // count() is at least 1 here, because two empty lists returned as equal above, so
        // index(count() - 1) is a real row.
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
        return;
    }
    // Sizes are compared before the move replaces cards_.
    const bool countChanges = cards.size() != cards_.size();
    beginResetModel();
    cards_ = std::move(cards);
    endResetModel();
    // Emitted after endResetModel, so a view reading count gets the new size.
    if (countChanges) {
        emit countChanged();
    }
}

} // namespace keyvane::app
