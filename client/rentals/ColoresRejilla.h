#pragma once
// A grid delegate that colours a cell's text by its row and column (the rental windows'
// red rows and columns).

#include <QColor>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace valmo {

class DelegadoColor : public QStyledItemDelegate {
public:
    using Regla = std::function<std::optional<QColor>(int fila, int columna)>;
    DelegadoColor(Regla regla, QObject* parent) : QStyledItemDelegate(parent), regla_(regla) {}

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        if (const auto c = regla_(i.row(), i.column())) o->palette.setColor(QPalette::Text, *c);
    }

private:
    Regla regla_;
};

} // namespace valmo
