#pragma once

#include "shared/model/TokenInfo.h"

#include <QAbstractListModel>

#include <set>
#include <string>
#include <vector>

namespace keyvane::views {

// One section of connected tokens, in the order the state holds them: each row's model and
// serial (never the label), whether the token can hold passkeys, and whether another
// connected token shares its serial (then the row says so and cannot be chosen).
class TokenListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ModelRole = Qt::UserRole + 1, SerialRole, SupportedRole, SharedSerialRole };

    explicit TokenListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int count() const { return static_cast<int>(tokens_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows, and the serials among them that more than one connected token has.
    void setTokens(std::vector<TokenInfo> tokens, std::set<std::string> sharedSerials = {});
    const std::vector<TokenInfo>& tokens() const { return tokens_; }
    bool isShared(const std::string& serial) const { return sharedSerials_.contains(serial); }

signals:
    void countChanged();

private:
    std::vector<TokenInfo> tokens_;
    std::set<std::string> sharedSerials_;
};

} // namespace keyvane::views
