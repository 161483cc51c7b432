/*
 * Declares the modal windows through which four kinds of party are listed and edited, plus a
 * dialog for supplier balances. One base class serves the lists and another the cards; both
 * receive a TipoTercero and keep it in tipo_, so shared handlers need not know the concrete
 * window. A list button lands in a base handler, which reaches the concrete list through virtual
 * hooks such as abreFicha, informe and the two sort orders. The balance dialog stands apart and
 * derives straight from TMiForm. The windows hold plain pointers to their controls, so a pointer
 * without an initialiser must be set during construction before a handler reads it.
 */
#pragma once
// The party windows: the lists of clients, debtors, suppliers and creditors (maintenance
// and pick lists), their cards, and the supplier-balance dialog.

#include "client/ui/MiForm.h"

#include <QString>
#include <functional>
#include <vector>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "client/invoicing/OperacionesTerceros.h"
#endif

// Forward declarations are enough because the classes below hold these controls only by pointer;
// code that calls into one must include its header.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace valmo {

namespace data {
class DBGrid;
class DBEdit;
class DBText;
class DBCheckBox;
class DBLookupComboBox;
class DBMemo;
} // namespace data
// Lives directly in valmo, not in valmo::data like the other data-aware controls, hence no data::
// prefix where it is used below.
class DBRadioGroup;
class TFrameCursores;
class TFrameMasModMenos;
class TFrameActDes;
class TFrameBtnBuscar;
class TFrameBtnInforme;
class TFrameSalir;
class TFrameBtnAceptarCancelar;

// How the party windows run their modal children (tests replace it; default: exec()).
inline std::function<int(QDialog&)> EjecutaVentanaTerceros;
int EjecutaVentana(QDialog& d);

// What the four lists share: the tool bar, the grid and the list's common handlers.
class TFichaListaTerceros : public TMiForm {
    Q_OBJECT
public:
    // There is no default constructor, so a derived list has to name its party kind when it builds
    // the base.
    TFichaListaTerceros(const TipoTercero& tipo, QWidget* parent);
    // Has no initialiser, like the frames below, and is indeterminate until assigned. The two
    // buttons that follow start as null because a list may lack them, so shared code must test
    // them first.
    data::DBGrid* Grid;
    QToolButton* ClientesBtn = nullptr;   // client list only
    QToolButton* CalculoSaldos = nullptr; // supplier list only
    TFrameCursores* FrameCursores1;
    TFrameMasModMenos* FrameMasModMenos1;
    TFrameActDes* FrameActDes1;
    TFrameBtnBuscar* FrameBtnBuscar1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameSalir* FrameSalir1;

    void PrimeroBtnClick();
    void AnteriorBtnClick();
    void SiguienteBtnClick();
    void UltimoBtnClick();
    void SalirBtnClick();
    // Adds a party in key order (the new-row rule stores it at once) and opens its card.
    void AnniadirBtnClick();
    void ModificarBtnClick();
    void BuscarBtnClick();
    void InformeBtnClick();
    // Orders by "ID_EMPRESA;" + the column's field (key fields of a lookup column);
    // calculated columns do nothing.
    void GridTitleClick(int columna);

    // The pure virtuals from here on are the part that differs by list. They must not be called
    // from the base constructor, where the derived object does not exist yet.
    virtual void FormShow() = 0;
    virtual bool FormCloseQuery() = 0;
    virtual void FormClose() = 0;
    virtual void AplicarBtnClick() = 0;
    virtual void DeshacerBtnClick() = 0;
    // Has a body here, unlike its neighbours, so a list without special rules inherits it. The
    // per-kind names such as EliminarClienteBtnClick call it virtually, so a later override would
    // take effect for them too.
    virtual void EliminarBtnClick();

protected:
    virtual void abreFicha() = 0;
    // Returns a raw pointer, so the text must outlive the call; the overrides return string
    // literals, which do. The debtor list is the one that replaces this order, putting its key
    // ahead of the name.
    virtual const char* ordenAnniadir() const;
    // A semicolon-separated field list. The four overrides go by company, then name, then the
    // party's own key, so parties that share a name still print in a fixed order.
    virtual const char* ordenInforme() const = 0;
    virtual void informe() = 0;
    void showEvent(QShowEvent* e) override;
    // QDialog sends both accept() and reject() through done(), so one override covers every button
    // and key that ends the window by either of them.
    void done(int r) override;
    TipoTercero tipo_;
    bool cerrando_ = false;
};

class TFichaListaCliente : public TFichaListaTerceros {
    Q_OBJECT
public:
    explicit TFichaListaCliente(QWidget* parent = nullptr);
    bool EstabaActivo = false;
    int CanalFiltro = -1;
    int ClienteElegido = -1;
    data::DBText* NombreLabel;
    // Another name for the inherited Grid pointer, not a second grid: assigning one changes the
    // other. A reference member also rules out copy assignment of the class.
    data::DBGrid*& ClientesGrid = Grid;

    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void AplicarBtnClick() override;
    void DeshacerBtnClick() override;
    void EliminarClienteBtnClick() { EliminarBtnClick(); }
    void ClientesGridTitleClick(int c) { GridTitleClick(c); }
    void DeudoresBtnClick();
    void ActivarFiltroPorCanal();

protected:
    void abreFicha() override;
    const char* ordenInforme() const override { return "ID_EMPRESA;NOMBRE;ID_CLIENTE"; }
    void informe() override;
};

// Tracks clients and debtors with a flag each, where the other three lists keep a single
// EstabaActivo.
class TFichaListaDeudor : public TFichaListaTerceros {
    Q_OBJECT
public:
    explicit TFichaListaDeudor(QWidget* parent = nullptr);
    bool ClientesActivos = false;
    bool DeudoresActivos = false;
    data::DBGrid*& DeudorGrid = Grid;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void AplicarBtnClick() override;
    void DeshacerBtnClick() override;
    void EliminarDeudorBtnClick() { EliminarBtnClick(); }
    // A double click does exactly what the modify button does, so a rule added to
    // ModificarBtnClick covers both ways in.
    void DeudorGridDblClick() { ModificarBtnClick(); }
    void DeudorGridTitleClick(int c) { GridTitleClick(c); }

protected:
    void abreFicha() override;
    const char* ordenAnniadir() const override { return "ID_EMPRESA;ID_DEUDOR;NOMBRE"; }
    const char* ordenInforme() const override { return "ID_EMPRESA;NOMBRE;ID_DEUDOR"; }
    void informe() override;
};

class TFichaListaProveedor : public TFichaListaTerceros {
    Q_OBJECT
public:
    explicit TFichaListaProveedor(QWidget* parent = nullptr);
    bool EstabaActivo = false;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void AplicarBtnClick() override;
    void DeshacerBtnClick() override;
    void EliminarProveedorBtnClick() { EliminarBtnClick(); }
    void CalculoSaldosClick();

protected:
    void abreFicha() override;
    const char* ordenInforme() const override { return "ID_EMPRESA;NOMBRE;ID_PROVEEDOR"; }
    void informe() override;
};

class TFichaListaAcreedor : public TFichaListaTerceros {
    Q_OBJECT
public:
    explicit TFichaListaAcreedor(QWidget* parent = nullptr);
    bool EstabaActivo = false;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void AplicarBtnClick() override;
    void DeshacerBtnClick() override;
    void EliminarAcreedorBtnClick() { EliminarBtnClick(); }

protected:
    void abreFicha() override;
    const char* ordenInforme() const override { return "ID_EMPRESA;NOMBRE;ID_ACREEDOR"; }
    void informe() override;
};

// What the four cards share: closing (post, checks), the e-mail and the account buttons.
class TFichaTercero : public TMiForm {
    Q_OBJECT
public:
    TFichaTercero(const TipoTercero& tipo, QWidget* parent);
    TFrameSalir* FrameSalir1;
    // These three start as null, so a card that does not create one of them leaves a value that
    // can be tested.
    data::DBEdit* CuentaContableEdit = nullptr;
    data::DBEdit* EMailEdit = nullptr;
    QWidget* FocoTrasCorreo = nullptr;

    void SalirBtnClick();
    void PGCBtnClick();
    // Sets a bills or expense account from the picker, as returned (empty included).
    void CuentaDesdePicker(const char* campo);
    void EnviarMensajeBtnClick();
    // Leaving the identity edit: completes it and asks when another party has it.
    void IdentidadExit(const QString& texto);
    // The text editor on a long-text field.
    void EditaTexto(const char* campo, const QString& caption);
    // The client, debtor and supplier cards override this; the creditor card closes with this
    // version as it stands.
    virtual bool FormCloseQuery();

protected:
    // The card's bank check: accepts or tells the user.
    bool compruebaBanco(const QString& incompleta, const QString& incorrecta, int icono);
    void done(int r) override;
    void showEvent(QShowEvent* e) override;
    // Empty so that a card with nothing to prepare needs no override, as with the debtor and
    // creditor cards.
    virtual void FormShow() {}
    TipoTercero tipo_;
};

class TFichaCliente : public TFichaTercero {
    Q_OBJECT
public:
    explicit TFichaCliente(QWidget* parent = nullptr);
    QTabWidget* PaginaCliente;
    data::DBEdit* NIF_CIFEdit;
    data::DBEdit* NIFOtroTitularEdit;
    DBRadioGroup* CIF_NIFGroup;
    DBRadioGroup* IVAGroup;
    DBRadioGroup* RecEquivalenciaGroup;
    DBRadioGroup* RegimenGanancialGroup;
    DBRadioGroup* SexoGroup;
    DBRadioGroup* EstadoCivilGroup;
    DBRadioGroup* RGSexoOtroTitular;
    DBRadioGroup* ECivilOtroTitularGroup;
    DBRadioGroup* SexoRepresentanteGroup;
    QComboBox* EnvioFacturaComboBox;
    data::DBLookupComboBox* CanalCB;
    QMenu* MenuCanal;
    data::DBLookupComboBox* PaisCB;
    data::DBEdit* EntidadEdit;
    data::DBEdit* OficinaEdit;
    data::DBEdit* DCEdit;
    data::DBEdit* NumCtaEdit;
    data::DBEdit* PorcentajeRGEdit;
    QLabel* PorcentajeRGLabel;
    data::DBEdit* TrabajoEdit;
    data::DBEdit* EdadEdit;
    data::DBEdit* NombreConyugeEdit;
    data::DBEdit* EdadConyugeEdit;
    data::DBEdit* ObjetoSocialEdit;
    data::DBEdit* FNacimEdit;
    data::DBEdit* FNacimConyugeEdit;

    void FormShow() override;
    bool FormCloseQuery() override;
    void MuestraPaginasPersonaEmpresa();
    void PaginaClienteChange(int pagina);
    bool PaginaClienteChanging(int desde);
    void IVAGroupClick();
    void SexoGroupClick();
    void RGSexoOtroTitularChange();
    void RegimenGanancialGroupChange();
    void CalendarioFBtnClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void DatosConstitucionBtnClick();
    void IdClienteEditChange();
    void EnvioFacturaComboBoxSelect(int indice);
    void QuitarCanalClick();
    void NIF_CIFEditExit();
    void NIFOtroTitularExit();
    // Only forwards: the choice of pages stays in one method, whichever event asks for it.
    void CIF_NIFGroupExit() { MuestraPaginasPersonaEmpresa(); }

private:
    // Zero is the first index of a QTabWidget, so this matches the control as long as the window
    // opens on its first page.
    int paginaActual_ = 0;
    // QTabWidget signals a page change made by code just as it does one made by the user, so a
    // handler that sets the page itself needs a flag to tell the two apart.
    bool cambiandoPagina_ = false;
    // Starts as an invalid QVariant, so isValid() can tell "no client yet" from a stored 0.
    QVariant ultimoCliente_;
};

class TFichaDeudor : public TFichaTercero {
    Q_OBJECT
public:
    explicit TFichaDeudor(QWidget* parent = nullptr);
    data::DBEdit* NIF_CIFEdit;
    DBRadioGroup* IVAGroup;
    DBRadioGroup* RecEquivalenciaGroup;
    DBRadioGroup* PersonaEmpresaGroup;
    void SpeedButton2Click() { CuentaDesdePicker("CTA_EFECTO"); }
    bool FormCloseQuery() override;
};

class TFichaProveedor : public TFichaTercero {
    Q_OBJECT
public:
    explicit TFichaProveedor(QWidget* parent = nullptr);
    data::DBEdit* CIFEdit;
    data::DBEdit* WebEdit;
    QLabel* CtaRetLabel;
    data::DBEdit* CtaRetencionEdit;
    QToolButton* PGCRetencBtn;
    data::DBLookupComboBox* FormaPagoCB;
    void FormShow() override;
    bool FormCloseQuery() override;
    void MuestraRetencion(bool visible);
    void PGCRetencBtnClick();
    void SpeedButton1Click(); // web page
    // This button and the next share one routine; the field name passed is all that decides which
    // account of the supplier is written.
    void SpeedButton3Click() { CuentaDesdePicker("CUENTA_GASTOS"); }
    void SpeedButton4Click() { CuentaDesdePicker("CTA_EFECTO"); }
    void PGCProveedorBtnClick();
};

class TFichaAcreedor : public TFichaTercero {
    Q_OBJECT
public:
    explicit TFichaAcreedor(QWidget* parent = nullptr);
    data::DBEdit* CIFEdit;
    data::DBEdit* IdAcreedorEdit;
    data::DBLookupComboBox* FormaPagoCB;
    data::DBCheckBox* CriterioCajaCheck;
    void PGCCtaGtosBtnClick() { CuentaDesdePicker("CUENTA_GASTOS"); }
    void SpeedButton4Click() { CuentaDesdePicker("CTA_EFECTO"); }
};

// Supplier balances per company for one supplier or all.
class TFichaFiltroSaldoProveedor : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroSaldoProveedor(QWidget* parent = nullptr);
    QLineEdit* EjercicioEdit;
    QListWidget* EmpresasCheck;
    QRadioButton* RBTodos;
    QRadioButton* RBProveedor;
    QListWidget* ListaCanalCheck;
    TFrameBtnAceptarCancelar* Botones;
    QString ListaEmpresas;

    // Not an override of the cards' or lists' hook of the same name: this dialog has neither base.
    void FormShow();
    void AceptarBtnClick();
    void CancelarBtnClick();
    void IdFincaISiguienteClick();
    void IdFincaIAnteriorClick();
    void SpeedButton1Click(); // mark every company
    void SpeedButton3Click(); // unmark every company
    void SeleccionarTodoBtnClick();
    void BorrarTodosBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
