/*
 * Flattens credential sections into rows of three kinds (Header, Passkey and Spacer) and serves
 * them to QML through named roles. Each passkey row carries place, a running count of passkeys
 * across all sections. Text roles pass through oneLineText, and the user name is cut to
 * longestShownUserName first. Selection is a set of key ids plus an optional serial, which limits
 * the rows that can be selected. The row helpers move among passkey rows and skip headers and
 * spacers.
 */
#include "shared/viewmodels/PasskeyListModel.h"

#include "shared/utils/Utf8.h"
#include "shared/viewmodels/OneLineText.h"

#include <QByteArray>

#include <algorithm>

namespace keyvane::views {
namespace {

// A request's user name is cut to 64 bytes as it enters, but a record may hold a longer one (an
// earlier version kept names whole, another program may write the token): a megabyte of marks on
// one letter would stall the window as a label lays it out. A row shows a readable name whole
// (also the test mode's long fixture name) and never more than this.
constexpr std::size_t longestShownUserName = 1024;

// Two lowercase hex digits per byte, so {0x0A, 0xFF} gives "0aff".
QString hex(const Bytes& bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex());
}

} // namespace

QVariant PasskeyListModel::data(const QModelIndex& index, int role) const {
    // An invalid index becomes -1, which row() rejects, so it reads as an empty QVariant.
    const auto* current = row(index.isValid() ? index.row() : -1);
    if (current == nullptr) {
        return {};
    }
    switch (role) {
    case KindRole:
        return current->kind;
    case TokenModelRole:
        return oneLineText(current->tokenModel);
    case SerialRole:
        return oneLineText(current->serial);
    case UsernameRole:
        // Header and spacer rows carry no credential, so every credential role gives an empty
        // string and SelectedRole gives false.
        return current->credential ? oneLineText(cutUtf8(current->credential->username, longestShownUserName))
                                   : QString();
    case RelyingPartyRole:
        return current->credential ? oneLineText(current->credential->relyingPartyId) : QString();
    case KeyIdRole:
        return current->credential ? hex(current->credential->keyId) : QString();
    case PlaceRole:
        return current->place;
    case SelectedRole:
        // Selected is looked up by key id alone; whether the row's token matches is the business
        // of SelectableRole.
        return current->credential && selection_.contains(current->credential->keyId);
    case SelectableRole:
        return isSelectable(*current);
    default:
        return {};
    }
}

QHash<int, QByteArray> PasskeyListModel::roleNames() const {
    return {{KindRole, "kind"},         {TokenModelRole, "tokenModel"},     {SerialRole, "serial"},
            {UsernameRole, "username"}, {RelyingPartyRole, "relyingParty"}, {KeyIdRole, "keyId"},
            {PlaceRole, "place"},       {SelectedRole, "selected"},         {SelectableRole, "selectable"}};
}

const PasskeyListModel::Row* PasskeyListModel::row(int index) const {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return &rows_[static_cast<std::size_t>(index)];
}

bool PasskeyListModel::isSelectable(const Row& row) const {
    // With no selection serial, every passkey row is selectable. With serial "A", only passkey
    // rows of the token with serial "A" are.
    return row.kind == Passkey && (!selectionSerial_ || row.serial == *selectionSerial_);
}

// Maps a passkey's place to its row index, headers and spacers included; it gives -1 for a
// negative place or one that no row holds.
int PasskeyListModel::rowOfPlace(int place) const {
    if (place < 0) {
        return -1;
    }
    const auto found = std::find_if(rows_.begin(), rows_.end(), [place](const Row& row) { return row.place == place; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int PasskeyListModel::nextPasskeyRow(int from, int direction) const {
    if (direction == 0) {
        return from;
    }
    // Only the sign of direction counts. A from below -1 starts as if it were -1, so from -1 going
    // forward checks row 0 first. For rows [Header, Passkey, Spacer, Header, Passkey], from 1
    // going forward checks rows 2 and 3 and then returns 4.
    for (int i = std::max(from, -1) + (direction > 0 ? 1 : -1); i >= 0 && i < count(); i += direction > 0 ? 1 : -1) {
        if (rows_[static_cast<std::size_t>(i)].kind == Passkey) {
            return i;
        }
    }
    return from;
}

int PasskeyListModel::passkeyRowNear(int place) const {
    if (place < 0) {
        return -1;
    }
    // The argument is clamped to the last row and then used as a row index. With 3 rows, 7 becomes
    // 2. If that row is not a passkey, rows before it are searched first, then rows after it.
    const int from = std::min(place, count() - 1);
    if (from >= 0 && rows_[static_cast<std::size_t>(from)].kind == Passkey) {
        return from;
    }
    for (const int direction : {-1, 1}) {
        const int found = nextPasskeyRow(from, direction);
        if (found != from) {
            return found;
        }
    }
    // Reached when no row is a passkey, including an empty list, where from is -1 and neither
    // search finds anything.
    return -1;
}

void PasskeyListModel::setSections(const std::vector<CredentialsSection>& sections, bool withHeaders, bool withSpacers) {
    std::vector<Row> rows;
    int place = 0;
    for (const auto& section : sections) {
        if (withHeaders) {
            rows.push_back(Row{Header, section.token.model, section.token.serial, std::nullopt});
        }
        for (const auto& credential : section.credentials) {
            rows.push_back(Row{Passkey, section.token.model, section.token.serial, credential, place++});
        }
        if (withSpacers) {
            rows.push_back(Row{Spacer, section.token.model, section.token.serial, std::nullopt});
        }
    }
    // Identical rows send no reset signals at all.
    if (rows == rows_) {
        return;
    }
    // The view is reset as a whole. countChanged is sent only when the number of rows differs,
    // since count() follows rows_.size().
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

void PasskeyListModel::setSelection(const std::set<Bytes>& selection, const std::optional<std::string>& selectionSerial) {
    if (selection == selection_ && selectionSerial == selectionSerial_) {
        return;
    }
    selection_ = selection;
    selectionSerial_ = selectionSerial;
    // Only the two selection roles are refreshed, across all rows, because changing the serial can
    // change which rows are selectable anywhere in the list.
    if (!rows_.empty()) {
        emit dataChanged(index(0), index(count() - 1), {SelectedRole, SelectableRole});
    }
}

} // namespace keyvane::views
