/*
 * Lets the user edit, pick and print payment forms, with the master window, the pick list and the
 * report all working on the one data set held by FichaModuloDatos, so they share its cursor and
 * its pending edits. In the master window a move or edit in that data set reaches Enlace, which
 * calls ActualizaControles to set what may be typed for the current form. FormShow has to open the
 * data sets before the form is used, and done closes them after settling unsaved changes. Edits
 * wait there until AplicarCambiosBtnClick checks and saves them.
 */
#include "client/portfolio/FichaFormasPago.h"

#include "client/core/ModuloDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/ledger/FichaPGC.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
data::ClientDataSet& formas() {
    return FichaModuloDatos->FormaPagoCDS;
}
data::ClientDataSet& confirmings() {
    return FichaModuloDatos->ConfirmingCDS;
}
QString u(const char* s) {
    return QString::fromUtf8(s);
}
// Gives 0 for a closed or empty data set and for a record whose key is still null. Callers compare
// the result with UltimaFormaPagoFija, so 0 falls on the built-in side and such a record cannot be
// deleted.
int idActual() {
    data::ClientDataSet& ds = formas();
    if (!ds.Active() || ds.IsEmpty()) return 0;
    data::Field& id = ds["ID_TIPOPAGO"];
    return id.IsNull() ? 0 : id.AsInteger();
}
} // namespace

// Follows the current form: the controls' rules change with it.
struct TFichaFormasPago::Enlace : data::DataLink {
    // The member initialiser of ds has already run here and points at the same data set the link
    // is added to.
    explicit Enlace(TFichaFormasPago& f) : ficha(f) { formas().AddDataLink(this); }
    ~Enlace() override {
        if (ds) ds->RemoveDataLink(this);
    }
    void dataEvent(data::DataEvent ev, data::Field* campo) override {
        using data::DataEvent;
        // Only the key and the direct payment mark decide which controls are open, so a change in
        // another field, such as the description, is dropped. A null campo passes this filter and
        // refreshes the controls.
        if (ev == DataEvent::RecordChange && campo && campo->FieldName() != "ID_TIPOPAGO" &&
            campo->FieldName() != "PAGO_DIRECTO")
            return;
        if (ev == DataEvent::FieldListChange || ev == DataEvent::UpdateRecord ||
            ev == DataEvent::State)
            return;
        ficha.ActualizaControles();
    }
    // The data set may go before the window; clearing ds keeps the destructor from calling
    // RemoveDataLink on a dead object.
    void dataSetDestroyed(data::ClientDataSet&) override { ds = nullptr; }
    TFichaFormasPago& ficha;
    data::ClientDataSet* ds = &formas();
};

TFichaInformeFormasPago::TFichaInformeFormasPago() {
    using report::BandType;
    data::ClientDataSet& ds = formas();
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = QStringLiteral("LISTADO FORMAS DE PAGO");
    Informe.Description << QStringLiteral("Listado de Formas de Pago");
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& titulo = Informe.AddBand(BandType::Title, 18);
    titulo.AddLabel(0, 0, 190, 8, QStringLiteral("LISTADO FORMAS DE PAGO"))
        .SetFont("Arial", 14, true)
        .SetAlign(Qt::AlignHCenter);
    // The company data set may be closed when the list is printed; the heading then carries an
    // empty label instead of reading a field.
    const QString empresa =
        FichaModuloDatos->EmpresaCDS.Active()
            ? QString::fromStdString(FichaModuloDatos->EmpresaCDS["NOMBRE"].AsString())
            : QString();
    titulo.AddLabel(0, 9, 190, 6, empresa).SetAlign(Qt::AlignHCenter);
    // Headings and detail fields use the same left edge and width, column by column, so a change
    // in one band must be repeated in the other. The last column starts at 166 and is 24 wide,
    // which ends at 190, the length of the rule below the headings.
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    col.AddLabel(0, 0, 18, 5, QStringLiteral("Id. Pago")).SetBold().SetAlign(Qt::AlignRight);
    col.AddLabel(22, 0, 90, 5, u("Descripción")).SetBold();
    col.AddLabel(114, 0, 28, 5, u("Intervalo 1º Pago")).SetBold().SetAlign(Qt::AlignRight);
    col.AddLabel(144, 0, 20, 5, QStringLiteral("Num. Pagos")).SetBold().SetAlign(Qt::AlignRight);
    col.AddLabel(166, 0, 24, 5, QStringLiteral("Periodicidad")).SetBold().SetAlign(Qt::AlignRight);
    col.AddLine(0, 6, 190);
    auto& det = Informe.AddBand(BandType::Detail, 5);
    det.AddField(0, 0, 18, 5, "ID_TIPOPAGO").SetAlign(Qt::AlignRight);
    det.AddField(22, 0, 90, 5, "DESCRIPCION");
    det.AddField(114, 0, 28, 5, "INTERVALO_PRIMERPAGO").SetAlign(Qt::AlignRight);
    det.AddField(144, 0, 20, 5, "NUM_PAGOS").SetAlign(Qt::AlignRight);
    det.AddField(166, 0, 24, 5, "PERIODICIDAD").SetAlign(Qt::AlignRight);
    auto& pie = Informe.AddBand(BandType::PageFooter, 6);
    pie.AddDate(0, 0, 40, 5, QStringLiteral("dd/mm/yyyy hh:nn"));
    pie.AddPageNumber(150, 0, 40, 5).SetAlign(Qt::AlignRight);
}

TFichaFormasPago::TFichaFormasPago(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(u("VALMO® ") + "Formas de Pago");
    data::ClientDataSet& ds = formas();
    auto* raiz = new QVBoxLayout(this);
    auto* botones = new QHBoxLayout;
    FrameCursores = new TFrameCursores(this);
    FrameCursores->Enlaza(ds, nullptr);
    FrameActDes = new TFrameActDes(this);
    FrameMasMenos = new TFrameMasMenos(this);
    FrameInforme = new TFrameBtnInforme(this);
    FrameBuscar = new TFrameBtnBuscar(this);
    FrameSalir = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{FrameCursores, FrameActDes, FrameMasMenos,
                                                      FrameInforme, FrameBuscar})
        botones->addWidget(w);
    botones->addStretch();
    botones->addWidget(FrameSalir);
    raiz->addLayout(botones);

    FormasPagoGrid = new data::DBGrid(this);
    FormasPagoGrid->setDataSet(&ds);
    FormasPagoGrid->model()->setColumns({{"DESCRIPCION", u("Descripción"), true},
                                         {"INTERVALO_PRIMERPAGO", u("Días Primer Pago"), true},
                                         {"NUM_PAGOS", u("Nº Pagos"), true},
                                         {"PERIODICIDAD", "Periodicidad", true}});
    // The grid only chooses the record; values are typed in the bound edits below, where the
    // read-only rules apply. It also leaves the double click free for ConfirmingBtnClick.
    FormasPagoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FormasPagoGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    raiz->addWidget(FormasPagoGrid);

    // Makes an edit owned by the window and bound to one field of the payment forms; a null pista
    // leaves it without a tooltip.
    auto edit = [&](const char* campo, const char* pista) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, campo);
        if (pista) e->setToolTip(u(pista));
        return e;
    };
    IdentificadorEdit = edit("ID_TIPOPAGO", nullptr);
    // The key is never typed: NuevoBtnClick saves the new record at once so that the stored key
    // shows here.
    IdentificadorEdit->setReadOnly(true);
    DiasEdit = edit("INTERVALO_PRIMERPAGO", "Días desde la Emisión hasta el 1er. Vencimiento");
    DescripcionEdit = edit("DESCRIPCION", nullptr);
    NumPagosEdit = edit("NUM_PAGOS", "Nº de Vencimientos");
    PeriodicidadEdit = edit("PERIODICIDAD", "Nº de días entre Vencimientos");
    ConfirmingCombo = new data::DBLookupComboBox(this);
    ConfirmingCombo->setListSource(&confirmings(), "ID_CONFIRMING", "DESCRIPCION");
    ConfirmingCombo->setDataSource(&ds, "ID_CONFIRMING");
    PagoDirectoCheck = new data::DBCheckBox("Es Pago Directo", this);
    // AplicarCambiosBtnClick compares PAGO_DIRECTO with this same "S", so both places must change
    // together.
    PagoDirectoCheck->ValueChecked = "S";
    PagoDirectoCheck->ValueUnchecked = "N";
    PagoDirectoCheck->setDataSource(&ds, "PAGO_DIRECTO");
    CuentaBancoLabel = new QLabel("Cuenta Banco:", this);
    CuentaBancoEdit = edit("CUENTA_BANCO", nullptr);
    CuentaBancoBtn = new QToolButton(this);
    CuentaBancoBtn->setText("...");
    CuentaBancoBtn->setToolTip(u("Selección de Cuenta"));
    ConfirmingBtn =
        new QPushButton(u("Configuración Archivo Confirming/Pagos Domiciliados..."), this);

    auto* f = new QFormLayout;
    f->addRow("Identificador:", IdentificadorEdit);
    f->addRow(u("Días hasta el 1er Pago:"), DiasEdit);
    f->addRow(u("Descripción:"), DescripcionEdit);
    f->addRow(u("Nº de Pagos:"), NumPagosEdit);
    f->addRow("Periodicidad:", PeriodicidadEdit);
    f->addRow("Confirming:", ConfirmingCombo);
    f->addRow(PagoDirectoCheck);
    auto* banco = new QHBoxLayout;
    banco->addWidget(CuentaBancoEdit);
    banco->addWidget(CuentaBancoBtn);
    f->addRow(CuentaBancoLabel, banco);
    raiz->addLayout(f);
    raiz->addWidget(ConfirmingBtn);

    connect(PagoDirectoCheck, &QCheckBox::clicked, this, &TFichaFormasPago::PagoDirectoCheckClick);
    connect(CuentaBancoBtn, &QToolButton::clicked, this, &TFichaFormasPago::CuentaBancoBtnClick);
    connect(ConfirmingBtn, &QPushButton::clicked, this, &TFichaFormasPago::ConfirmingBtnClick);
    connect(FormasPagoGrid, &QAbstractItemView::doubleClicked, this,
            &TFichaFormasPago::ConfirmingBtnClick);
    connect(FrameMasMenos->NuevoBtn, &QToolButton::clicked, this, &TFichaFormasPago::NuevoBtnClick);
    connect(FrameMasMenos->SpeedButton1, &QToolButton::clicked, this,
            &TFichaFormasPago::BorrarBtnClick);
    connect(FrameActDes->AplicarCambiosBtn, &QToolButton::clicked, this,
            [this] { AplicarCambiosBtnClick(); });
    connect(FrameActDes->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaFormasPago::DeshacerBtnClick);
    connect(FrameBuscar->BuscarBtn, &QToolButton::clicked, this, &TFichaFormasPago::BuscarBtnClick);
    connect(FrameInforme->SalirBtn, &QToolButton::clicked, this,
            &TFichaFormasPago::InformeBtnClick);
    // Leaving goes through done, so this button asks about unsaved changes like the other ways of
    // closing.
    connect(FrameSalir->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    connect(new QShortcut(QKeySequence("Ctrl+B"), this), &QShortcut::activated, this,
            &TFichaFormasPago::BuscarBtnClick);
    // Created last because an event of the data set may call ActualizaControles, which uses the
    // edits and the check box made above. As a member it is destroyed before the base class
    // deletes those child widgets, so no event reaches a deleted control.
    enlace_ = std::make_unique<Enlace>(*this);
    resize(620, 560);
}

// Defined here, where Enlace is a complete type, because the unique_ptr must be able to delete it.
TFichaFormasPago::~TFichaFormasPago() = default;

// Opens the forms and the confirming list that feeds the combo. If either fails to open, the
// normal cursor is put back before the exception goes on to the caller.
void TFichaFormasPago::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        AbreSiCerrado(formas());
        AbreSiCerrado(confirmings());
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
    ActualizaControles();
}

// Locks the terms of the built-in forms: key 21 is read-only, key 22 can be edited. A record whose
// key is still null counts as 0 and is locked too, while a closed or empty data set locks nothing.
// The account edit is also locked for a built-in form, but its button follows the direct payment
// mark alone, so an account can still be picked there.
void TFichaFormasPago::ActualizaControles() {
    const int id = idActual();
    // The built-in forms' terms are data the portfolio relies on.
    const bool fija =
        id >= 0 && id <= UltimaFormaPagoFija && formas().Active() && !formas().IsEmpty();
    for (data::DBEdit* e : {DiasEdit, DescripcionEdit, NumPagosEdit, PeriodicidadEdit})
        e->setReadOnly(fija);
    CuentaBancoEdit->setReadOnly(fija);
    PagoDirectoCheckClick();
}

// Reads the check box and not the field, so a click takes effect before the record is posted.
// Disabling the account controls does not clear an account already stored.
void TFichaFormasPago::PagoDirectoCheckClick() {
    const bool directo = PagoDirectoCheck->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{CuentaBancoEdit, CuentaBancoLabel, CuentaBancoBtn})
        w->setEnabled(directo);
}

// Takes the account from EligeCuenta when it is set and from the chart window otherwise.
// Cancelling or returning an empty account leaves the record as it was, so this path cannot erase
// an account.
void TFichaFormasPago::CuentaBancoBtnClick() {
    QString cuenta;
    if (EligeCuenta) {
        cuenta = EligeCuenta(this);
    } else {
        TFichaPGC::Crea();
        TFichaPGC* p = TFichaPGC::instancia();
        if (p->exec() != QDialog::Accepted) return;
        cuenta = p->CuentaSeleccionada;
    }
    if (cuenta.isEmpty()) return;
    data::ClientDataSet& ds = formas();
    // A field can be set only while the record is being edited or inserted; a record already in
    // one of those states must not be started again.
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
    ds["CUENTA_BANCO"].SetAsString(cuenta.toStdString());
}

void TFichaFormasPago::ConfirmingBtnClick() {
    if (AbreConfirming) AbreConfirming(this);
}

void TFichaFormasPago::NuevoBtnClick() {
    data::ClientDataSet& ds = formas();
    ds.Append();
    // Stored at once: the form shows its real key from the start.
    FichaModuloDatos->GrabaCambios(ds);
    // Has to follow the save: until the record has its key it counts as form 0 and its edits would
    // stay locked, including the description that gets the focus next.
    ActualizaControles();
    DescripcionEdit->setFocus();
}

void TFichaFormasPago::BorrarBtnClick() {
    data::ClientDataSet& ds = formas();
    // The comparison covers the built-in forms and, through 0, a record without a key. The
    // deletion is not saved here, so DeshacerBtnClick can still take it back.
    if (ds.IsEmpty() || idActual() <= UltimaFormaPagoFija) return;
    ds.Delete();
}

// Checks each form before saving, not just the current one, since several may have been changed
// since the last save.
bool TFichaFormasPago::AplicarCambiosBtnClick() {
    data::ClientDataSet& ds = formas();
    // Posts the record being edited, so the scan below sees the values just typed.
    ds.CheckBrowseMode();
    // Direct payment books against the bank at issue: without its account the bills
    // of the form could not be issued.
    const auto marca = ds.GetBookmark();
    // The scan moves the shared cursor; with the controls disabled the grid and the edits do not
    // follow it row by row.
    ds.DisableControls();
    bool sinCuenta = false;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // The length must be exactly 10: an empty account or one of 9 characters stops the save,
        // and forms without direct payment are skipped.
        if (ds["PAGO_DIRECTO"].AsString() == "S" && ds["CUENTA_BANCO"].AsString().size() != 10) {
            sinCuenta = true;
            break;
        }
    }
    // After a failure the cursor stays on the offending form on purpose: the message reads its
    // description, and the account edit that gets the focus belongs to it.
    if (!sinCuenta) ds.GotoBookmark(marca);
    ds.EnableControls();
    if (sinCuenta) {
        MuestraMensaje(u("La forma de pago ") +
                           QString::fromStdString(ds["DESCRIPCION"].AsString()) +
                           u(" es de pago directo: indique una cuenta de banco de diez dígitos."),
                       "VALMO", IDI_ERROR);
        CuentaBancoEdit->setFocus();
        return false;
    }
    return FichaModuloDatos->GuardaCambios(this, {&ds});
}

void TFichaFormasPago::DeshacerBtnClick() {
    data::ClientDataSet& ds = formas();
    // An open edit is cancelled first; CancelUpdates then drops the changes that were posted but
    // not saved.
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
    ActualizaControles();
}

void TFichaFormasPago::BuscarBtnClick() {
    TFichaBusqueda::instancia()->BuscaEnLista(formas(), "ID_TIPOPAGO", "DESCRIPCION");
}

void TFichaFormasPago::InformeBtnClick() {
    data::ClientDataSet& ds = formas();
    ds.CheckBrowseMode();
    // The report reads its rows through the shared cursor, so the place is kept after the open
    // edit is posted and restored once the report has been shown.
    const auto marca = ds.GetBookmark();
    TFichaInformeFormasPago informe;
    if (MuestraInforme)
        MuestraInforme(informe.Informe);
    else
        PrevisualizaInforme(informe.Informe, this);
    ds.GotoBookmark(marca);
}

void TFichaFormasPago::done(int r) {
    data::ClientDataSet& ds = formas();
    if (ds.Active()) ds.CheckBrowseMode();
    // Returning without calling the base keeps the window open, with its data sets still open and
    // its changes intact.
    if (!FichaModuloDatos->PermiteSalir(1, {&ds})) return;
    // Changes still flagged at this point are discarded, which has to happen while the data set is
    // open.
    if (FichaModuloDatos->HabiaCambios) DeshacerBtnClick();
    ds.Close();
    confirmings().Close();
    TMiForm::done(r);
}

// Has no result of its own: the form picked is the record on which the shared cursor stands when
// the window closes.
TFichaListaFPago::TFichaListaFPago(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(u("VALMO® ") + "Lista de Formas de Pago");
    data::ClientDataSet& ds = formas();
    auto* raiz = new QVBoxLayout(this);
    auto* botones = new QHBoxLayout;
    FrameCursores = new TFrameCursores(this);
    FrameCursores->Enlaza(ds, nullptr);
    FrameSalir = new TFrameSalir(this);
    botones->addWidget(FrameCursores);
    botones->addStretch();
    botones->addWidget(FrameSalir);
    raiz->addLayout(botones);
    DescripcionText = new data::DBText(this);
    DescripcionText->setDataSource(&ds, "DESCRIPCION");
    raiz->addWidget(DescripcionText);
    FPagoGrid = new data::DBGrid(this);
    FPagoGrid->setDataSet(&ds);
    FPagoGrid->model()->setColumns({{"ID_TIPOPAGO", "Identif.", true},
                                    {"DESCRIPCION", u("Descripción"), true},
                                    {"NUM_PAGOS", u("Número Pagos"), true}});
    FPagoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FPagoGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    raiz->addWidget(FPagoGrid);
    // The exit button accepts just as a double click does, so both end with the current record as
    // the choice.
    connect(FrameSalir->SalirBtn, &QToolButton::clicked, this, [this] { accept(); });
    connect(FPagoGrid, &QAbstractItemView::doubleClicked, this,
            &TFichaListaFPago::FPagoGridDblClick);
    resize(460, 400);
}

// Opens the data set before the base class shows the window; nothing in this class closes it, so
// the picked record can still be read afterwards.
void TFichaListaFPago::showEvent(QShowEvent* e) {
    AbreSiCerrado(formas());
    TMiForm::showEvent(e);
}

void TFichaListaFPago::FPagoGridDblClick() {
    accept();
}

} // namespace valmo
