#pragma once
// The invoice filter dialog and the report launcher: ranges of numbers, parties, dates,
// developments and contracts or supplier-invoice dates, payment form, totals, series and
// centres go to the invoice store's filter, then the full or compact report of the kind
// is previewed over the invoices that pass.

#include "client/ui/MiForm.h"
#include "shared/Value.h"

#include <QStringList>
#include <functional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace valmo::data {
class ClientDataSet;
}

namespace valmo {

class TFichaFacturacionMD;
class TFrameBtnAceptarCancelar;
namespace report {
class Report;
}

class TFichaFiltrosFacturacion : public TMiForm {
public:
    explicit TFichaFiltrosFacturacion(QWidget* parent = nullptr);

    int TipoSujeto = 2; // 0 creditor, 1 supplier, 2 client, 3 debtor
    int IndiceFormaPago = 1;
    static const QStringList& FormasPago(); // "Todas" ... "Cheque"

    QLineEdit *FraNoIEdit, *FraNoFEdit, *SujetoNoIEdit, *SujetoNoFEdit, *FechaIEdit, *FechaFEdit;
    QToolButton *SujetosI, *SujetosF;
    QListWidget *ListaCanalCheck, *ListaCentrosCheck;
    QFrame* PPromocion;
    QLineEdit *PromocionIEdit, *PromocionFEdit, *ContratoIEdit, *ContratoFEdit;
    QToolButton *PromocionIBtn, *PromocionFBtn;
    QFrame* PanelFechaSF;
    QLineEdit *FSFraIEdit, *FSFraFEdit;
    QLineEdit* FPagoEdit;
    QLineEdit *TotalFacIEdit, *TotalFacFEdit;
    QCheckBox *CheckTodos, *CBSaltoPagina, *CBFPago, *CBCompacto;
    QFrame* PPagada;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // Where the values go and what the lists show (the session's by default).
    TFichaFacturacionMD* MD = nullptr;
    data::ClientDataSet* CanalCDS = nullptr;
    data::ClientDataSet* CentroCDS = nullptr;
    data::ClientDataSet* EjercicioCDS = nullptr;
    // The party list of the kind (by default the party lists): the number picked (null: none).
    std::function<Value(int tipoSujeto)> ListaSujetos;
    // Shows the report (the preview by default; tests replace it).
    static std::function<void(report::Report&)> Previsualiza;

    void FormShow();
    // Stores the filter; false (and the dialog stays open) when a date does not convert.
    bool ActualizarBtnClick();
    int CalculaModoFiltro() const;
    // Steps a number edit by one, never below `minimo`.
    static void Paso(QLineEdit* e, int delta, int minimo);
    void PasoFormaPago(int delta);
    void FPagoEditChange();
    void SujetosClick(QLineEdit* e);
    void PromocionIBtnClick();
    void PromocionFBtnClick();
    bool IdentificadorEditExit(QLineEdit* e);
    bool TotalFacEditExit(QLineEdit* e);

    // Shows the dialog for the kind ("Acreedor", "Cliente", "Deudor", otherwise supplier),
    // filters `facturas` and previews its report.
    void ImprimirInformeFacturas(const QString& sujeto, data::ClientDataSet& facturas);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void EligePromocion(QLineEdit* e, Value* limite);
};

} // namespace valmo
