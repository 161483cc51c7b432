#pragma once
// The client portfolio window: the receivable bills, their marks and the operations run
// on the marked ones, saved with the entries in one transaction.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

#include <QColor>

#include <functional>
#include <map>

class QToolButton;

namespace valmo {

namespace data {
class DBGrid;
}

class TFichaCarteraCliente : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaCarteraCliente(QWidget* parent = nullptr);
    void done(int r) override;

    // Contract mode: only the bills of that contract (its payment history).
    void ModoContrato(const Value& cliente, const Value& promocion, const Value& contrato);
    void FormShow();

    data::DBGrid* Grid;
    QToolButton* EmisionFrasBtn;
    QToolButton* FiltroBtn;
    QToolButton* CobroBtn;
    QToolButton* CtaPrevisionBtn;
    std::map<QString, QToolButton*> Botones; // by hint

    int Modo = 0; // 0 normal, 1 contract
    QString EstadoSeleccion;

    void MarcarTodos();
    void DesmarcarTodos();
    void InvertirMarcas();
    void CambiaMarca();
    void CobroBtnClick();
    void CtaPrevisionBtnClick();
    // The marked bills in due-date order get `cuenta` until one refuses it.
    void EstableceCtaPrevision(const QString& cuenta);
    void FacturaEllipsis();
    bool GuardarCambios();
    void Deshacer();

    // The marked-bill road: filter, homogeneity, due-date order, the operation, the save,
    // back to the row. `aviso` is the icon of the no-bill message.
    void OperacionMarcados(const std::function<void()>& operacion, int aviso, bool guardar = true);

    // Operations that other windows bring (remit, return, renew...); by button hint.
    static inline std::map<QString, std::function<void(TFichaCarteraCliente&)>> Ganchos;
    // The account picker (default: the chart window).
    static inline std::function<QString(QWidget*)> EligeCuenta;

private:
    std::vector<Value> contrato_;
};

// The colour of the "Tipo" cell of a row: red re-issued, green rentals, else none.
QColor ColorTipoEfecto(data::ClientDataSet& ds, int fila);

// The common state of the marked bills (false, after telling the user, when they differ).
bool SeleccionHomogenea(data::ClientDataSet& efectos, QString& estado);

} // namespace valmo
