#pragma once
// The invoice windows: issued invoices to clients and debtors, received invoices from
// suppliers and creditors. One family over the invoice store's datasets of one kind; the
// windows decide what may be touched, in which order things are recalculated and saved.

#include "client/ui/MiForm.h"

#include <QString>
#include <functional>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

class QCheckBox;
class QLabel;
class QMenuBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace valmo {

namespace data {
class DBGrid;
class DBEdit;
class DBCheckBox;
class DBLookupComboBox;
} // namespace data
class TFrameCursores;
class TFrameNewActDes;
class TFrameBtnInforme;
class TFrameSalir;

enum class ClaseFactura { Cliente, Deudor, Proveedor, Acreedor };

// The one-line question the "Ir A" buttons ask (tests replace it; default: PideDato).
inline std::function<bool(const QString& caption, const QString& prompt, QString& texto)>
    PideDatoFactura;
// The print window of issued invoices, filled by the printing subsystem: dates and number
// range as texts, kind 0 clients, 1 debtors.
inline std::function<void(QWidget* owner, const QString& fecha, const QString& factura,
                          int tipoImpresion)>
    ImprimeFacturas;
// The invoice report launcher, filled by the reports subsystem: party kind and headers.
inline std::function<void(QWidget* owner, const QString& sujeto, data::ClientDataSet& cabecera)>
    InformeFacturas;
// Fills the issued invoice the client window stands on from a contract (lines, amounts),
// filled by the invoice generation subsystem.
inline std::function<void(const Value& contrato, const Value& importe)> EstablecerDatosContrato;
// Opens a stored scanned document in the desktop's default application (tests replace it).
inline std::function<void(const QString& ruta)> AbreDocumentoEscaneado;
// Picks a scanned document (tests replace it; default: the file dialog).
inline std::function<QString(QWidget* owner, const QString& inicial)> EligeDocumentoEscaneado;

// True when a stored document path names an existing regular file with a PDF extension.
bool DocumentoAbrible(const QString& ruta);

class TFichaFacturacion : public TMiForm {
    Q_OBJECT
public:
    TFichaFacturacion(ClaseFactura clase, QWidget* parent);
    ~TFichaFacturacion() override;

    ClaseFactura Clase() const { return clase_; }
    bool FacturaEditable = true;
    bool Imprimiendo = false;
    // The list's end-of-list state (reached by the last-invoice button, on opening, or by
    // trying to move past the last invoice).
    bool FinDeLista = false;

    // ---- components
    data::DBEdit* FacturaNoEdit;
    data::DBEdit* DBEdit1 = nullptr; // custom number, client window
    data::DBEdit* RegistroIVAEdit;
    QToolButton* SpeedButton1;
    data::DBEdit* FFraEdit;
    QToolButton* FFraCalendarioBtn;
    data::DBEdit* FacturaProveedorNoEdit = nullptr; // received: the supplier's number
    data::DBEdit* FSFraEdit = nullptr;
    QToolButton* FSFraCalendarioBtn = nullptr;
    data::DBEdit* CanalEdit;
    data::DBLookupComboBox* CentroLookUp;
    data::DBLookupComboBox* PromocionCB = nullptr;
    data::DBEdit* PromocionEdit = nullptr;
    QWidget* PanelContrato;
    data::DBLookupComboBox* ContratoCB = nullptr;
    data::DBEdit* ContratoEdit;
    QLabel* EtiquetaLibre;
    QToolButton* SujetoBtn; // ClientesBtn, DeudorBtn, ProveedorBtn, AcreedorBtn
    data::DBEdit* NombreEdit;
    QWidget* PanelFormaPago;
    data::DBLookupComboBox* FormaPagoLookup;
    QToolButton* FormaPagoBtn;
    QLabel* EtiquetaEmision;
    QWidget* PIVADiferido = nullptr;
    data::DBCheckBox* IVADiferidoFraccionCheck = nullptr;
    data::DBCheckBox* IVADiferidoEnteroCheck = nullptr;
    data::DBCheckBox* CBRectificativa = nullptr;
    data::DBEdit* RectificativaEdit = nullptr;
    data::DBCheckBox* ISPCheck = nullptr;
    data::DBCheckBox* IvaDiferidoCheck = nullptr; // supplier
    data::DBCheckBox* DBCheckBox1 = nullptr;      // cash basis, received
    data::DBEdit* ObservacionesEdit;
    data::DBGrid* LineasGrid;
    QToolButton* ActualizarTotalesBtn;
    QToolButton* EliminarLineaBtn;
    QTabWidget* Paginas;
    data::DBEdit* TotalBaseEdit;
    data::DBEdit* TotalIVAEdit;
    QLabel* EtiquetaIVA;
    data::DBEdit* TotalREEdit = nullptr;
    data::DBEdit* BaseIRPFEdit = nullptr;
    data::DBLookupComboBox* IRPFLookUp;
    data::DBLookupComboBox* IRPF2LookUp = nullptr;
    data::DBEdit* IRPFEdit;
    data::DBEdit* IRPF2Edit = nullptr;
    data::DBEdit* TotalIRPF = nullptr;
    data::DBEdit* TotalFacturaEdit;
    data::DBEdit* AsientoNoEdit;
    QToolButton* AsientoBtn;
    data::DBGrid* IVAGrid;
    TFrameNewActDes* FrameNewActDes1;
    TFrameCursores* FrameCursores1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameSalir* FrameSalir1;
    QToolButton* ImprimirBtn = nullptr;
    QLabel* LImprimida = nullptr;
    QToolButton* CanalBtn;
    QToolButton* EliminarFacturaBtn;
    QToolButton* DocumentoScanerBtn;
    QToolButton* VerDocumentoBtn;
    QToolButton* IrABtn;
    QLabel* LRevisado = nullptr;
    QMenuBar* Menu;

    // ---- datasets of the window's kind
    data::ClientDataSet& Cabecera;
    data::ClientDataSet& Lineas;
    data::ClientDataSet& IVAs;
    data::ClientDataSet& Plazos;
    data::ClientDataSet& Sujetos;

    // ---- handlers
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FacturaNoEditChange();
    void HabilitaEdicion(bool habilitar);
    void RefrescaIVADiferido();
    void NuevaFacturaBtnClick();
    bool AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void PrimeraFacturaBtnClick();
    void AnteriorFacturaBtnClick();
    void SiguienteFacturaBtnClick();
    void UltimaFacturaBtnClick();
    void IrABtnClick();
    void SpeedButton1Click();
    void CanalBtnClick();
    void EliminarFacturaBtnClick();
    void ImprimirBtnClick();
    void InformesBtnClick();
    void AsientoBtnClick();
    void ActualizarTotalesBtnClick();
    void EliminarLineaBtnClick();
    void FormaPagoBtnClick();
    void FormaPagoLookupCloseUp();
    void FormaPagoLookupExit();
    void SujetoBtnClick();
    void PromocionCBCloseUp();
    void EstableceFacturaLibre(bool libre);
    void EstableceContrato(const Value& contrato);
    void ContratoCBCloseUp();
    void CambioDeContrato();
    void ContratoEditChange();
    void IVADiferidoCheckClick(data::DBCheckBox* marcada);
    void IVADiferidoCheckExit();
    void FFraCalendarioBtnClick();
    void FFraEditExit();
    void FSFraCalendarioBtnClick();
    void FacturaProveedorNoEditExit();
    void IvaDiferidoCheckMouseUp();
    void ISPCheckMouseUp();
    void IRPFLookUpClick();
    void GridEditButtonClick();
    void GridTitleClick(int columna);
    void GridColExit(int columna);
    void GridEnter();
    void GridExit();
    void DocumentoScanerBtnClick();
    void VerDocumentoBtnClick();
    void SalirBtnClick();

    // The window's caption for its dialogs ("Módulo Gestión de Facturación de ...").
    QString CaptionDialogos() const;
    // Moves to the invoice with this number in the channel shown.
    bool VaAFactura(int idFactura);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool emitida() const;
    void construye();
    void refiltraDetalle();
    void recalcula();
    void fijaHintsDocumento();
    void coloreaFormaPago();
    int icono(int cliente) const;
    bool guarda();
    void olvidaFactura(const Value& canal, const Value& factura, const Value& asiento);
    std::vector<data::ClientDataSet*> ordenGuardado() const;
    void mueve(int como);

    ClaseFactura clase_;
    const char* sujeto_;
    const char* nombreSujeto_;
    bool mostrada_ = false;
    bool enRefresco_ = false;
    int refrescos_ = 0;
};

class TFichaFacturacionCliente : public TFichaFacturacion {
    Q_OBJECT
public:
    explicit TFichaFacturacionCliente(QWidget* parent = nullptr)
        : TFichaFacturacion(ClaseFactura::Cliente, parent) {}
};

class TFichaFacturacionDeudor : public TFichaFacturacion {
    Q_OBJECT
public:
    explicit TFichaFacturacionDeudor(QWidget* parent = nullptr)
        : TFichaFacturacion(ClaseFactura::Deudor, parent) {}
};

class TFichaFacturacionProveedor : public TFichaFacturacion {
    Q_OBJECT
public:
    explicit TFichaFacturacionProveedor(QWidget* parent = nullptr)
        : TFichaFacturacion(ClaseFactura::Proveedor, parent) {}
};

class TFichaFacturacionAcreedor : public TFichaFacturacion {
    Q_OBJECT
public:
    explicit TFichaFacturacionAcreedor(QWidget* parent = nullptr)
        : TFichaFacturacion(ClaseFactura::Acreedor, parent) {}
};

// The instalments of the invoice the calling window stands on.
class TFichaFormasPagoFactura : public TMiForm {
    Q_OBJECT
public:
    TFichaFormasPagoFactura(ClaseFactura clase, QWidget* parent = nullptr);
    data::DBEdit* FacturaNoEdit;
    data::DBEdit* CanalEdit;
    data::DBEdit* ClienteEdit;
    data::DBEdit* TotalFraEdit;
    data::DBEdit* TotalLineasEdit;
    data::DBEdit* PendienteEdit;
    data::DBGrid* FormasPagoGrid;
    TFrameCursores* FrameCursores1;
    QToolButton* RecalcularBtn;
    QToolButton* EliminarBtn;
    QToolButton* BtnGenerarFP;
    TFrameSalir* FrameSalir1;
    bool Editable = false;

    data::ClientDataSet& Cabecera;
    data::ClientDataSet& Plazos;

    void FormShow();
    void FormClose();
    void RecalcularBtnClick();
    void EliminarBtnClick();
    void BtnGenerarFPClick();
    void SalirBtnClick();
    void FormasPagoGridEditButtonClick();
    // False (and the message) when the column left is the amount and it is zero.
    bool FormasPagoGridColExit(int columna);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    ClaseFactura clase_;
};

class TFichaFormasPagoCli : public TFichaFormasPagoFactura {
    Q_OBJECT
public:
    explicit TFichaFormasPagoCli(QWidget* p = nullptr)
        : TFichaFormasPagoFactura(ClaseFactura::Cliente, p) {}
};
class TFichaFormasPagoDeu : public TFichaFormasPagoFactura {
    Q_OBJECT
public:
    explicit TFichaFormasPagoDeu(QWidget* p = nullptr)
        : TFichaFormasPagoFactura(ClaseFactura::Deudor, p) {}
};
class TFichaFormasPagoPro : public TFichaFormasPagoFactura {
    Q_OBJECT
public:
    explicit TFichaFormasPagoPro(QWidget* p = nullptr)
        : TFichaFormasPagoFactura(ClaseFactura::Proveedor, p) {}
};
class TFichaFormasPagoAcr : public TFichaFormasPagoFactura {
    Q_OBJECT
public:
    explicit TFichaFormasPagoAcr(QWidget* p = nullptr)
        : TFichaFormasPagoFactura(ClaseFactura::Acreedor, p) {}
};

// How the invoice windows run their modal children (tests replace it; default: exec()).
inline std::function<int(QDialog&)> EjecutaVentanaFactura;

} // namespace valmo
