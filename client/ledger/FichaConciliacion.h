#pragma once
// Bank reconciliation: the ledger lines of one bank account against the bank's Norma 43
// statement, the automatic pairing, the totals and the saved reconciliations.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "client/ledger/Conciliacion.h"
#include "client/ledger/Norma43.h"
#endif

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameActDes;
class TFrameBtnInforme;
class TFrameSalir;
class TFrameCursores;
class TFrameBtnAceptarCancelar;

// The reconciliation's datasets in the ledger data module: the ledger lines of the
// account (installed by VerExtracto) and the saved reconciliations.
class TConciliacionDatos {
public:
    TConciliacionDatos();
    data::ClientDataSet ConciliaBancariaCDS{"ConciliaBancariaCDS"};
    data::ClientDataSet ConciliacionCCDS{"ConciliacionCCDS"};
    data::ClientDataSet ConciliacionLCDS{"ConciliacionLCDS"};
    // Made on first use and registered in the ledger data module.
    static TConciliacionDatos& instancia();
};

// What the filter dialog chose.
struct FiltroConciliacion {
    std::vector<int> Canales;
    std::vector<int> Centros;
    QDate FechaIni;
    QDate FechaFin;
    QString Cuenta;
};

// The report hook: the dates, the nine totals as shown and the two lists.
struct DatosInformeConciliacion {
    QString FechaIni, FechaFin;
    QStringList Totales; // Conciliado, Pendiente, Total, each Debe, Haber, Saldo
    QString Canales, Centros;
};
using InformeConciliacionB = std::function<void(QWidget*, const DatosInformeConciliacion&)>;
void RegistraInformeConciliacionB(InformeConciliacionB informe);

class TFichaConciliacion : public TMiForm {
    Q_OBJECT
public:
    TFichaConciliacion(const FiltroConciliacion& filtro, QWidget* parent = nullptr);
    ~TFichaConciliacion() override;

    // Bank panel
    QLabel* CuentaLbl;
    QLabel* DescripcionCtaLbl;
    QLabel* EntidadLbl;
    QLabel* OficinaLbl;
    QLabel* NumCuentaLbl;
    TFrameActDes* FrameActDes1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameSalir* FrameSalir1;
    // Statement panel
    QLineEdit* EntidadEdit;
    QLineEdit* OficinaEdit;
    QLineEdit* NumCtaEdit;
    QLineEdit* FInicioEdit;
    QLineEdit* FFinEdit;
    data::DBGrid* DiarioGrid;
    data::DBGrid* BancoGrid;
    QPushButton* AutoConciliarBtn;
    QPushButton* SopMagneticoBtn;
    QMenu* MenuGrids;
    QAction* MarcarTodos;
    QAction* DesmarcarTodos;
    QAction* InvertirMarcacion;
    QMenuBar* MainMenu;
    QAction* RecuperarConciliacion;
    QAction* GuardarNuevaConciliacion;
    QAction* Imprimir;
    QAction* Salir;
    // "Debe", "Haber", "Saldo" of "Conciliado:", "Pendiente:", "Total:".
    QLabel* ConciliadoDebe;
    QLabel* ConciliadoHaber;
    QLabel* ConciliadoSaldo;
    QLabel* PendienteDebe;
    QLabel* PendienteHaber;
    QLabel* PendienteSaldo;
    QLabel* TotalDebe;
    QLabel* TotalHaber;
    QLabel* TotalSaldo;

    // The statement list (local) and its currency.
    data::ClientDataSet ExtractoBancoCDS{"ExtractoBancoCDS"};
    QString MonedaExtracto;

    // Handlers
    void SopMagneticoBtnClick();
    // Reads a chosen Norma 43 file into the statement list; false when nothing changed.
    bool CargaNorma43(const QString& ruta);
    void AutoConciliarBtnClick();
    void MarcarTodosClick();
    void DesmarcarTodosClick();
    void InvertirMarcacionClick();
    void GuardarNuevaConciliacionClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void RecuperarConciliacionClick();
    void ImprimirClick();
    // Switches the mark of the current ledger line, totals following.
    void MarcaApunte();

    const ledger::TotalesConciliacion& Totales() const { return totales_; }
    // The nine totals as shown.
    QStringList TextosTotales() const;
    bool NuevaCreada() const { return nuevaCreada_; }

    // Tests and headless runs choose the file and answer the dialogs through these.
    static std::function<QString(QWidget*)> PideFichero;
    static std::function<int(class TFichaConciliacionGuardar&)> EjecutaGuardar;
    static std::function<int(class TFichaConciliacionCargar&)> EjecutaCargar;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void construye();
    void calculaTotales();
    void muestraBanco();
    void muestraTotales();
    void rebuildLineas();
    bool guardaNueva();
    bool guardaExistente();
    void aplicaMarcas(data::DBGrid* grid, int modo);
    void cierra();

    TConciliacionDatos& d_;
    FiltroConciliacion filtro_;
    ledger::TotalesConciliacion totales_;
    bool nuevaCreada_ = false;
    bool recalculando_ = false;
    data::DBGrid* ultimaRejilla_ = nullptr;
};

// The journal's "Conciliación Bancaria (Mod. 43)...": the filter dialog, the ledger lines
// of the account through VerExtracto, then the reconciliation window.
void AbreConciliacionBancaria(QWidget* parent);
// Tests answer the filter dialog through this (the dialog is set up when it is called).
extern std::function<int(class TFichaFiltroContabilidad&)> EjecutaFiltroConciliacion;
// And look at the reconciliation window while it is open (instead of running it).
extern std::function<void(TFichaConciliacion&)> EjecutaVentanaConciliacion;

// "Guardar Conciliación Bancaria": the description of a new reconciliation.
class TFichaConciliacionGuardar : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaConciliacionGuardar(QWidget* parent = nullptr);
    QLineEdit* DescripcionEdit;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
};

// "Recuperar Conciliación Bancaria": the saved reconciliations of the company.
class TFichaConciliacionCargar : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaConciliacionCargar(data::ClientDataSet& cabeceras, QWidget* parent = nullptr);
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    QPushButton* EliminarBtn;
    TFrameSalir* FrameSalir1;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void EliminarBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    data::ClientDataSet& cabeceras_;
};

} // namespace valmo
