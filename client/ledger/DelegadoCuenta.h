#pragma once
// The account column of the ledger's line grids: what the user types is handed to the
// window's own rule (expansion, checks) instead of being written as typed.

#include <QStyledItemDelegate>
#include <functional>

namespace valmo {

class TDelegadoCuenta : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDelegadoCuenta(std::function<void(const QString&)> salida, QObject* parent)
        : QStyledItemDelegate(parent), salida_(std::move(salida)) {}
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    std::function<void(const QString&)> salida_;
};

} // namespace valmo
