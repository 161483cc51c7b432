#include "client/ledger/DelegadoCuenta.h"

#include "client/data/DBControls.h"

#include <QLineEdit>

namespace valmo {

void TDelegadoCuenta::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    auto* e = qobject_cast<QLineEdit*>(editor);
    if (!e) return;
    try {
        salida_(e->text());
    } catch (const data::EAbort&) {
        // Refused silently: the line keeps what it had.
    } catch (const std::exception& ex) {
        data::ReportControlError(ex);
    }
}

} // namespace valmo
