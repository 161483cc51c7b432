#pragma once
// Notice shown while a save runs, and the dialog that reports one refused row.

// moc cannot parse the C++20 library headers the data layer pulls in.
#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "shared/Protocol.h"
#endif

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace valmo {

class TFichaTransmitiendo : public QDialog {
    Q_OBJECT
public:
    explicit TFichaTransmitiendo(QWidget* parent = nullptr);
};

class TFichaTrataError : public QDialog {
    Q_OBJECT
public:
    explicit TFichaTrataError(QWidget* parent = nullptr);
    QLabel* TipoModificacion;
    QLabel* Origen;
    QPlainTextEdit* MensajeError;
};

// Text of the refused-row dialog for an error.
QString TextoErrorReconciliacion(const data::EReconcileError& e);
QString TextoTipoModificacion(proto::UpdateKind kind);

// Shows the refused row to the user and answers Abort, which stops applying the
// dataset and rolls the save back.
data::ReconcileAction TrataError(data::ClientDataSet& ds, proto::UpdateKind kind,
                                 const data::EReconcileError& e);

// Tests and headless runs: when set, TrataError calls it with the filled dialog
// instead of showing it.
void setObservadorTrataError(std::function<void(TFichaTrataError&)> f);

} // namespace valmo
