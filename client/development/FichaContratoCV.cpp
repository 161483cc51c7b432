/*
 * Runs the window for sale contracts: it binds the fields and grids to the datasets of the shared
 * FichaPromocionMD module and turns the user's commands into changes to contracts, their units and
 * the cancellation history. ContratoNoEditChange is the hub: it runs on each scroll of the
 * contract dataset and after many commands, and resets flags such as activo_ and sinEntregas_, the
 * enabled controls and the key that filters the units. Commands that move units post the pending
 * contract edit first and end in GuardarCambiosBtnClick, which hands contracts, units and history
 * to one save. Leaving goes through done, which can refuse.
 */
#include "client/development/FichaContratoCV.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/development/FichaListaFincaProm.h"
#include "client/development/VentanasPromocion.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ui/FichaMensaje.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;
using namespace promocion_ui;

namespace {

// FichaPromocionMD must exist before the window is built and until it is destroyed, because both
// the constructor and the destructor reach the datasets through it.
TFichaPromocionMD& st() {
    return *FichaPromocionMD;
}
ClientDataSet& contrato() {
    return FichaPromocionMD->ContratoCVCDS;
}
// A second dataset of contracts, with a cursor of its own, feeds the lower grid. Browsing it does
// not move contrato(), and it has to be refreshed after contrato() changes.
ClientDataSet& lista() {
    return FichaPromocionMD->cContratoCVCDS;
}
ClientDataSet& fincas() {
    return FichaPromocionMD->FincaCDS;
}

bool Vacio(const data::Field& f) {
    return f.IsNull() || f.AsString().empty();
}

// Text colour of a grid's cells from a rule over the row.
class ColorDelegate : public QStyledItemDelegate {
public:
    ColorDelegate(QObject* parent, std::function<QColor(int fila, int columna)> color)
        : QStyledItemDelegate(parent), color_(std::move(color)) {}

protected:
    // The base class fills the option first, otherwise it would overwrite the colour set here. An
    // invalid colour from the rule means the cell keeps its normal one. Selected cells are drawn
    // with the palette's highlighted text, so the rule does not show on them.
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        const QColor c = color_(i.row(), i.column());
        if (c.isValid()) o->palette.setColor(QPalette::Text, c);
    }

private:
    std::function<QColor(int, int)> color_;
};

} // namespace

// Shows the unit picker and tells whether it was accepted. The choice itself does not come back
// through the result: procesaMarcadas reads it from the SELECCIONADO mark on the units. Being a
// replaceable function, it lets that method run with another way of choosing.
std::function<bool(QWidget*)> TFichaContratoCV::EligeFincas = [](QWidget* owner) {
    TFichaListaFincaProm f(owner);
    return f.exec() == mrOk;
};

TFichaContratoCV::TFichaContratoCV(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaContratoCV");
    setWindowTitle(QString::fromUtf8("VALMO® (Módulo Gestión de Contratos de CV)"));
    ClientDataSet& ds = contrato();
    auto* raiz = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    raiz->setMenuBar(Menu);
    auto boton = [this](const QString& hint) {
        auto* b = new QToolButton(this);
        b->setToolTip(hint);
        b->setText(hint);
        return b;
    };
    auto* barra = new QHBoxLayout;
    NuevoContratoBtn = boton("Contrato Nuevo");
    GuardarCambiosBtn = boton("Guardar Cambios");
    DeshacerBtn = boton("Deshacer");
    EliminaContratoBtn = boton("Eliminar Contrato");
    AnadirBtn = boton(QString::fromUtf8("Añadir Elemento..."));
    QuitarBtn = boton("Quitar Elemento...");
    CancelarContratoBtn = boton("Cancelar Contrato");
    ImprimirBtn = boton("Imprimir Documento");
    HistoricoCobrosBtn = boton("Seguimiento de Formas de Pago");
    DatosHipotecaBtn = boton("Resumen Datos Hipoteca");
    InformesBtn = boton("Informes");
    PrimerContratoBtn = boton("|<");
    AnteriorContratoBtn = boton("<");
    SiguienteContratoBtn = boton(">");
    UltimoContratoBtn = boton(">|");
    IrABtn = boton("Ir A ...");
    SalirBtn = boton("Salir");
    for (QToolButton* b : {NuevoContratoBtn, GuardarCambiosBtn, DeshacerBtn, EliminaContratoBtn,
                           AnadirBtn, QuitarBtn, CancelarContratoBtn, ImprimirBtn,
                           HistoricoCobrosBtn, DatosHipotecaBtn, InformesBtn, PrimerContratoBtn,
                           AnteriorContratoBtn, SiguienteContratoBtn, UltimoContratoBtn, IrABtn})
        barra->addWidget(b);
    barra->addStretch();
    barra->addWidget(SalirBtn);
    raiz->addLayout(barra);

    // The field name doubles as the object name, so an edit can be found by the field it shows. Of
    // the edits made here, ContratoNoEditChange later switches read-only on FContratoEdit and
    // ClienteEdit alone; the totals stay read-only.
    auto edit = [this, &ds](const char* campo, bool soloLectura = false) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, campo);
        e->setObjectName(campo);
        e->setReadOnly(soloLectura);
        return e;
    };
    auto* datos = new QHBoxLayout;
    auto* izq = new QFormLayout;
    ContratoNoEdit = edit("CONTRATO_CVNO", true);
    izq->addRow(QString::fromUtf8("Nº de CV:"), ContratoNoEdit);
    FContratoEdit = edit("FECHA");
    FContratoCalendario = boton("...");
    auto* fc = new QHBoxLayout;
    fc->addWidget(FContratoEdit, 1);
    fc->addWidget(FContratoCalendario);
    izq->addRow("Fecha de Reserva:", fc);
    FFirmaEdit = edit("FECHA_FIRMA");
    izq->addRow("Fecha Firma:", FFirmaEdit);
    ClienteEdit = edit("Cliente");
    ClienteBtn = boton("Mantenimiento de Clientes");
    OtrosBtn = boton("y Otros...");
    OtrosBtn->setToolTip(QString::fromUtf8("Añadir más clientes al Contrato"));
    auto* cl = new QHBoxLayout;
    cl->addWidget(ClienteEdit, 1);
    cl->addWidget(ClienteBtn);
    cl->addWidget(OtrosBtn);
    izq->addRow("Nombre:", cl);
    TipoImposicionGroup = new QGroupBox(this);
    auto* ti = new QHBoxLayout(TipoImposicionGroup);
    IvaRadio = new QRadioButton("I.V.A.", TipoImposicionGroup);
    ItpRadio = new QRadioButton("I.T.P.", TipoImposicionGroup);
    ti->addWidget(IvaRadio);
    ti->addWidget(ItpRadio);
    auto* grupo = new QButtonGroup(this);
    grupo->addButton(IvaRadio, 0);
    grupo->addButton(ItpRadio, 1);
    // idClicked comes from a user's click and not from setChecked, so when ContratoNoEditChange
    // sets the radios for another contract nothing is written back to the record.
    connect(grupo, &QButtonGroup::idClicked, this, [this](int id) {
        if (!activo_ || contrato().IsEmpty()) return;
        Edita(contrato());
        // Button 0 stores "V" and button 1 stores "P", the same letters ContratoNoEditChange reads
        // to check the radios.
        contrato()["IVA_ITP"].SetAsString(id == 0 ? "V" : "P");
    });
    izq->addRow(TipoImposicionGroup);
    PlantillaText = new QLabel(this);
    PlantillaText->setObjectName("PlantillaText");
    PtllaContratoBtn = boton("Asociar Plantilla Word.");
    auto* pl = new QHBoxLayout;
    pl->addWidget(PlantillaText, 1);
    pl->addWidget(PtllaContratoBtn);
    izq->addRow("Plantilla CV:", pl);
    auto* memo = new data::DBMemo(this);
    memo->setDataSource(&ds, "OBSERVACIONES");
    memo->setMaximumHeight(70);
    izq->addRow("Observ.:", memo);
    datos->addLayout(izq, 1);
    auto* der = new QFormLayout;
    der->addRow("Reserva:", edit("FIANZA", true));
    der->addRow("Total Base Imp.:", edit("TOTAL_BASE_IMPONIBLE", true));
    der->addRow("Total I.V.A. / I.T.P.:", edit("TOTAL_IVA", true));
    der->addRow("R. Eq. :", edit("R_EQUIVALENCIA", true));
    der->addRow(QString::fromUtf8("Comisión:"), edit("COMISION", true));
    der->addRow("Total a Facturar:", edit("TotalFactura", true));
    datos->addLayout(der);
    raiz->addLayout(datos);

    FincasGroup = new QGroupBox("Elementos Individuales Comprados", this);
    auto* fg = new QVBoxLayout(FincasGroup);
    FincasGrid = new data::DBGrid(FincasGroup);
    FincasGrid->setObjectName("FincasGrid");
    FincasGrid->setDataSet(&fincas());
    FincasGrid->model()->setColumns(
        {{"ID_FINCA", "Id.", true},
         {"ENTIDAD", "N.O.D.H.", true},
         {"TIPO_FINCA", "Tipo", true},
         {"TIPO_CONSTRUCCION", QString::fromUtf8("Tipo Construcción"), true},
         {"BASE_IMPONIBLE", "Base Imponible", true},
         {"CuotaIVA", "I.V.A.", true}});
    FincasGrid->model()->sortByTitle = false;
    // Units enter and leave a contract through procesaMarcadas or the cancellation, which change
    // CONTRATO_CVNO and ESTADO_FINCA together, so the grid neither adds nor edits rows.
    FincasGrid->addsRows = false;
    FincasGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FincasGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The colour depends on the column and on the current contract, not on the row. It is asked
    // for at paint time, so a change of contract needs a repaint, which ContratoNoEditChange
    // requests.
    FincasGrid->setItemDelegate(new ColorDelegate(FincasGrid, [this](int, int c) {
        const auto& cols = FincasGrid->model()->columns();
        return c < int(cols.size()) ? ColorFinca(cols[c].field) : QColor();
    }));
    // The grid's own actions make up its context menu, so disabling them for a cancelled contract
    // greys the menu too. The toolbar buttons for the same commands are not disabled, which is why
    // procesaMarcadas tests activo_ itself.
    FincasGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Aadirelemento1 = new QAction(QString::fromUtf8("Añadir Elemento..."), FincasGrid);
    Quitarelemento1 = new QAction("Quitar Elemento...", FincasGrid);
    FincasGrid->addAction(Aadirelemento1);
    FincasGrid->addAction(Quitarelemento1);
    fg->addWidget(FincasGrid);
    raiz->addWidget(FincasGroup, 1);

    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setDataSet(&lista());
    Grid->model()->setColumns({{"CONTRATO_CVNO", QString::fromUtf8("Nº CV"), true},
                               {"FECHA_FIRMA", "Fecha", true},
                               {"Cliente", "Cliente", true},
                               {"TotalFactura", "Importe Total", true},
                               {"TOTAL_ENTREGADO", "Entrega", true},
                               {"Total_Pendiente", "Pendiente", true}});
    Grid->model()->sortByTitle = false;
    Grid->addsRows = false;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setToolTip(
        QString::fromUtf8("Click en Título --> Ordena por el Campo; Doble Click --> "
                          "Posicionamiento del Registro; Contratos Cancelados en Rojo"));
    // Painting asks for rows other than the current one, so the field is read through
    // WithRecordAt, after checking that the row is still among the visible ones.
    Grid->setItemDelegate(new ColorDelegate(Grid, [](int fila, int) {
        QColor c;
        ClientDataSet& l = lista();
        if (fila < int(l.VisibleRows().size()))
            l.WithRecordAt(fila, [&] {
                if (l["ACTIVO"].AsString() == "N") c = Qt::red;
            });
        return c;
    }));
    Grid->setMaximumHeight(160);
    raiz->addWidget(Grid);
    // A pending edit is posted before the move, and if that fails the window stays on its
    // contract. Locate then moves contrato(), whose scroll handler brings the rest of the window
    // into line.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (!lista().IsEmpty() && PostSiEdita(contrato()))
            contrato().Locate("CONTRATO_CVNO", lista()["CONTRATO_CVNO"].AsValue());
    });
    // The grid's own title sorting is off, so this handler decides the order. A click on Cliente
    // sorts by ID_CLIENTE, that is by the client's key and not by name; the two total columns do
    // not sort.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        const auto& cols = Grid->model()->columns();
        if (c >= int(cols.size())) return;
        std::string campo = cols[c].field;
        if (campo == "Cliente") campo = "ID_CLIENTE";
        if (campo == "TotalFactura" || campo == "Total_Pendiente") return;
        st().ColumnaEnOrden(lista(), campo);
    });

    QMenu* archivo = Menu->addMenu("&Archivo");
    AccionMenu(this, archivo, "&Nuevo Contrato CV", &TFichaContratoCV::NuevoContratoBtnClick,
               QKeySequence("Ctrl+N"));
    AccionMenu(
        this, archivo, "&Guardar Cambios", [this] { GuardarCambiosBtnClick(); },
        QKeySequence("Ctrl+G"));
    AccionMenu(this, archivo, "&Deshacer", &TFichaContratoCV::DeshacerBtnClick,
               QKeySequence("Ctrl+D"));
    AccionMenu(this, archivo, "&Informes...", &TFichaContratoCV::InformesBtnClick,
               QKeySequence("Ctrl+I"));
    AccionMenu(this, archivo, "&Salir", &TFichaContratoCV::SalirBtnClick, QKeySequence("Ctrl+X"));
    QMenu* acciones = Menu->addMenu("Acciones");
    AccionMenu(this, acciones, "Cancelar Contrato...", &TFichaContratoCV::CancelarContratoBtnClick);
    AccionMenu(this, acciones, "Formas de Pago...", &TFichaContratoCV::HistoricoCobrosBtnClick);
    AccionMenu(this, acciones, "Datos Hipoteca...", &TFichaContratoCV::DatosHipotecaBtnClick);
    QMenu* ayuda = Menu->addMenu("A&yuda");
    ayuda->addAction("Acerca de VALMO", this, [this] { AbreVentana("TFichaAcercaDe", this); });

    auto con = [this](QToolButton* b, auto fn) { connect(b, &QToolButton::clicked, this, fn); };
    con(NuevoContratoBtn, &TFichaContratoCV::NuevoContratoBtnClick);
    con(GuardarCambiosBtn, [this] { GuardarCambiosBtnClick(); });
    con(DeshacerBtn, &TFichaContratoCV::DeshacerBtnClick);
    con(EliminaContratoBtn, &TFichaContratoCV::EliminaContratoBtnClick);
    con(AnadirBtn, &TFichaContratoCV::Aadirelemento1Click);
    con(QuitarBtn, &TFichaContratoCV::Quitarelemento1Click);
    con(CancelarContratoBtn, &TFichaContratoCV::CancelarContratoBtnClick);
    con(ImprimirBtn, &TFichaContratoCV::ImprimirBtnClick);
    con(HistoricoCobrosBtn, &TFichaContratoCV::HistoricoCobrosBtnClick);
    con(DatosHipotecaBtn, &TFichaContratoCV::DatosHipotecaBtnClick);
    con(InformesBtn, &TFichaContratoCV::InformesBtnClick);
    con(IrABtn, &TFichaContratoCV::IrABtnClick);
    con(SalirBtn, &TFichaContratoCV::SalirBtnClick);
    con(ClienteBtn, &TFichaContratoCV::ClienteBtnClick);
    con(OtrosBtn, &TFichaContratoCV::OtrosBtnClick);
    con(PtllaContratoBtn, &TFichaContratoCV::PtllaContratoBtnClick);
    con(FContratoCalendario, &TFichaContratoCV::FContratoCalendarioClick);
    connect(FContratoEdit, &QLineEdit::returnPressed, this,
            &TFichaContratoCV::FContratoCalendarioClick);
    // Enter in the field opens the date prompt. It starts at the stored date, or at today when
    // there is none, and f comes back holding the chosen date. A cancelled prompt leaves the
    // record out of edit mode.
    connect(FFirmaEdit, &QLineEdit::returnPressed, this, [this] {
        if (contrato().IsEmpty()) return;
        QDate f = FechaDe(contrato()["FECHA_FIRMA"]);
        if (!f.isValid()) f = QDate::currentDate();
        if (!PideFecha(this, QString::fromUtf8("VALMO -- Fecha Firma de Contrato."), f)) return;
        Edita(contrato());
        contrato()["FECHA_FIRMA"].SetValue(ValorFecha(f));
    });
    connect(Aadirelemento1, &QAction::triggered, this, &TFichaContratoCV::Aadirelemento1Click);
    connect(Quitarelemento1, &QAction::triggered, this, &TFichaContratoCV::Quitarelemento1Click);
    // Wraps a cursor move so that a pending edit is posted first; if the post is refused, the
    // cursor does not move and the edit is kept.
    auto mueve = [this](auto fn) {
        return [this, fn] {
            if (PostSiEdita(contrato())) fn(contrato());
        };
    };
    con(PrimerContratoBtn, mueve([](ClientDataSet& d) { d.First(); }));
    con(AnteriorContratoBtn, mueve([](ClientDataSet& d) { d.Prior(); }));
    con(SiguienteContratoBtn, mueve([](ClientDataSet& d) { d.Next(); }));
    con(UltimoContratoBtn, mueve([](ClientDataSet& d) { d.Last(); }));
    // Ctrl with Up, Left, Right and Down goes to the first, previous, next and last contract. The
    // shortcuts press the buttons, so they share the posting done in mueve and do nothing while a
    // button is disabled.
    for (auto [tecla, b] :
         {std::pair{Qt::Key_Up, PrimerContratoBtn}, std::pair{Qt::Key_Left, AnteriorContratoBtn},
          std::pair{Qt::Key_Right, SiguienteContratoBtn},
          std::pair{Qt::Key_Down, UltimoContratoBtn}})
        connect(new QShortcut(QKeySequence(Qt::CTRL | tecla), this), &QShortcut::activated, b,
                &QToolButton::click);
    // Installed after the widgets exist because the handler touches many of them. It captures
    // this, so the destructor has to remove it.
    ds.AfterScroll = [this](ClientDataSet&) { ContratoNoEditChange(); };
    resize(1000, 740);
}

// The dataset belongs to the shared module and outlives the window; a handler left behind would
// call into a destroyed object at the next scroll.
TFichaContratoCV::~TFichaContratoCV() {
    contrato().AfterScroll = nullptr;
}

// A window can receive several show events, for instance when it is restored after being
// minimised. The flag keeps FormShow from reopening the data and jumping to the last contract
// again.
void TFichaContratoCV::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!mostrado_) {
        mostrado_ = true;
        FormShow();
    }
}

// Opens the data, sets the filters and places the window on the last contract. The wait cursor is
// put back on failure too, before the exception goes on to the caller.
void TFichaContratoCV::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        auto& m = *FichaModuloDatos;
        auto& p = st();
        for (ClientDataSet* d : {&m.ClienteCDS, &m.IVACDS, &m.IRPFCDS, &p.PromocionCDS, &p.FincaCDS,
                                 &p.HistoricoContratosCVCDS, &p.ContratoCVCDS, &p.cContratoCVCDS})
            if (!d->Active()) d->Open();
        // The order has to be set before Last below, which lands on the final record of this
        // index: the highest contract number within the last company and development.
        p.ContratoCVCDS.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
        p.ModoReserva = false;
        for (ClientDataSet* d : {&p.ContratoCVCDS, &p.cContratoCVCDS}) {
            // Switching the filter off and on makes it run afresh even if it was already on, so it
            // takes in the ModoReserva value just set.
            d->SetFiltered(false);
            d->SetFiltered(true);
            d->Last();
        }
        // Called directly as well, so that the controls are set up even when the moves above raise
        // no scroll, as with an empty dataset.
        ContratoNoEditChange();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

// Closes more datasets than FormShow opened, such as UsuarioCDS and PropietarioCDS, but leaves
// PromocionCDS open. The filters, the history flag and the contract key live in the shared module,
// so they are reset here and do not carry over to the next window that uses it.
void TFichaContratoCV::FormClose() {
    auto& m = *FichaModuloDatos;
    auto& p = st();
    for (ClientDataSet* d :
         {&m.IRPFCDS, &m.ClienteCDS, &m.IVACDS, &m.UsuarioCDS, &m.TipoConstruccionCDS,
          &p.ContratoCVCDS, &p.cContratoCVCDS, &p.FincaCDS, &p.HistoricoContratosCVCDS,
          &FichaInmobiliariaMD->PropietarioCDS})
        if (d->Active()) d->Close();
    p.FincaCDS.SetFiltered(false);
    p.ContratoCVCDS.SetFiltered(false);
    p.cContratoCVCDS.SetFiltered(false);
    p.FiltroHistorico = false;
    p.ContratoFiltro = Value();
}

// The window stays open if the contract's pending edit cannot be posted or if PermiteSalir
// refuses. FormClose comes after both, since they need the datasets open and their changes still
// in place.
void TFichaContratoCV::done(int r) {
    auto& p = st();
    if (!PostSiEdita(p.ContratoCVCDS)) return;
    if (!FichaModuloDatos->PermiteSalir(
            3, {&p.ContratoCVCDS, &p.FincaCDS, &p.HistoricoContratosCVCDS}))
        return;
    FormClose();
    TMiForm::done(r);
}

// The contract's own template wins; without one the label shows the development's, and with
// neither it is blank. Both datasets are checked for being open and not empty before a field is
// read.
void TFichaContratoCV::ponPlantilla() {
    ClientDataSet& c = contrato();
    QString t;
    if (c.Active() && !c.IsEmpty()) t = QString::fromStdString(c["PTLLA_CONTRATO"].AsString());
    if (t.isEmpty() && st().PromocionCDS.Active() && !st().PromocionCDS.IsEmpty())
        t = QString::fromStdString(st().PromocionCDS["PTLLA_CONTRATO"].AsString());
    PlantillaText->setText(t);
}

// Only the two amount columns get a colour. On a cancelled contract, or with none, both are red.
// On an active one the base is black, and the VAT is black when IVAS_N is "S" and red otherwise.
QColor TFichaContratoCV::ColorFinca(const std::string& campo) const {
    if (campo != "BASE_IMPONIBLE" && campo != "CuotaIVA") return {};
    if (!activo_) return Qt::red;
    if (campo == "BASE_IMPONIBLE") return Qt::black;
    const bool iva = !contrato().IsEmpty() && contrato()["IVAS_N"].AsString() == "S";
    return iva ? QColor(Qt::black) : QColor(Qt::red);
}

// Brings the window into line with the current contract. The flags come first because the
// controls, the template and the unit colours depend on them; the contract key has to be set
// before the units' filter runs, as the filter selects by it.
void TFichaContratoCV::ContratoNoEditChange() {
    ClientDataSet& c = contrato();
    const bool hay = c.Active() && !c.IsEmpty();
    // With no contract at all activo_ is false too, so an empty window locks the same controls as
    // a cancelled contract.
    activo_ = hay && c["ACTIVO"].AsString() == "S";
    for (data::DBEdit* e : {FContratoEdit, ClienteEdit})
        e->setReadOnly(!activo_);
    TipoImposicionGroup->setEnabled(activo_);
    Aadirelemento1->setEnabled(activo_);
    Quitarelemento1->setEnabled(activo_);
    FContratoCalendario->setEnabled(activo_);
    IvaRadio->setChecked(hay && c["IVA_ITP"].AsString() == "V");
    ItpRadio->setChecked(hay && c["IVA_ITP"].AsString() == "P");
    auto& p = st();
    // Without a contract number there is nothing to select units by. The key is cleared and the
    // filter run again, so that it does not go on working with the previous contract's number.
    if (!hay || Vacio(c["CONTRATO_CVNO"])) {
        p.ContratoFiltro = Value();
        fincas().SetFiltered(false);
        fincas().SetFiltered(true);
        ponPlantilla();
        return;
    }
    // A null total counts as nothing paid, like 0. ClienteBtnClick and OtrosBtnClick read this
    // flag to stop changes of buyer once there is a payment.
    sinEntregas_ = c["TOTAL_ENTREGADO"].IsNull() || c["TOTAL_ENTREGADO"].AsFloat() == 0;
    ponPlantilla();
    if (activo_) {
        FincasGroup->setTitle("Elementos Individuales Comprados");
        // The units of an active contract carry its number themselves, so the history flag is
        // turned off and the filter goes by CONTRATO_CVNO.
        p.ContratoFiltro = c["CONTRATO_CVNO"].AsValue();
        if (p.FiltroHistorico) p.FiltroHistorico = false;
    } else {
        FincasGroup->setTitle(
            QString::fromUtf8("Histórico de Elementos Individuales Comprados. Fecha de "
                              "Cancelación: ") +
            FechaDe(c["FECHA_CANCELACION"]).toString("dd/MM/yyyy"));
        // Cancelling clears the contract number on the units, so which ones belonged to it is
        // known only from the history records. Those are filtered by the new key first, and then
        // FiltroHistorico makes the units' filter go by them.
        if (!p.HistoricoContratosCVCDS.Active()) p.HistoricoContratosCVCDS.Open();
        p.ContratoFiltro = c["CONTRATO_CVNO"].AsValue();
        p.HistoricoContratosCVCDS.SetFiltered(false);
        p.HistoricoContratosCVCDS.SetFiltered(true);
        p.FiltroHistorico = true;
    }
    // One pass over the contract's units by the filter's key, not over the development's.
    if (!fincas().Filter().empty()) fincas().SetFilter("");
    fincas().SetFiltered(true);
    // The colours depend on activo_ and IVAS_N, which can change without a change in the grid's
    // own rows, so a repaint is requested.
    FincasGrid->viewport()->update();
}

// An EAbort from Append means the new record was given up, so the method leaves quietly with
// nothing else touched. Other exceptions go on to the caller.
void TFichaContratoCV::NuevoContratoBtnClick() {
    try {
        contrato().Append();
    } catch (const data::EAbort&) {
        return;
    }
    lista().Refresh();
    ContratoNoEditChange();
    FContratoEdit->setFocus();
}

// Posts the pending edits in each dataset before saving, so a refused post returns false with
// nothing handed to the save. The history takes part only when open. The result tells callers such
// as EliminaContratoBtnClick whether the save went through.
bool TFichaContratoCV::GuardarCambiosBtnClick() {
    auto& p = st();
    std::vector<ClientDataSet*> todos;
    if (p.HistoricoContratosCVCDS.Active()) todos.push_back(&p.HistoricoContratosCVCDS);
    todos.push_back(&p.ContratoCVCDS);
    todos.push_back(&p.FincaCDS);
    for (ClientDataSet* d : todos)
        if (!PostSiEdita(*d)) return false;
    // Remembered so that the window can return to the same contract if the save moves the cursor;
    // null when there is no contract left, and then no search is made.
    const Value numero = contrato().IsEmpty() ? Value() : contrato()["CONTRATO_CVNO"].AsValue();
    const bool ok = GuardaEnVentana(this, todos);
    if (ok) {
        if (!numero.isNull()) contrato().Locate("CONTRATO_CVNO", numero);
        lista().Refresh();
    }
    ContratoNoEditChange();
    return ok;
}

// Cancel drops the record being edited, and CancelUpdates then drops the changes already posted
// but not yet saved. The order matters, as an open edit would stand in the way. Changes to
// contracts, units and history since the last save go together.
void TFichaContratoCV::DeshacerBtnClick() {
    auto& p = st();
    for (ClientDataSet* d : {&p.ContratoCVCDS, &p.FincaCDS, &p.HistoricoContratosCVCDS}) {
        if (!d->Active()) continue;
        if (d->State() != data::DataSetState::Browse) d->Cancel();
        d->CancelUpdates();
    }
    lista().Refresh();
    ContratoNoEditChange();
}

// Adds the marked units to the current contract or takes them out of it. It needs an active
// contract with a number and its pending edit posted. The units' filter is lifted while it works
// and restored on success and on failure alike; then the totals are recalculated if a unit changed
// hands, and everything is saved.
void TFichaContratoCV::procesaMarcadas(bool anadir) {
    ClientDataSet& c = contrato();
    if (c.IsEmpty() || Vacio(c["CONTRATO_CVNO"]) || !activo_) return;
    if (!PostSiEdita(c)) return;
    if (!EligeFincas(this)) return;
    ClientDataSet& f = fincas();
    auto& p = st();
    const Value numero = c["CONTRATO_CVNO"].AsValue();
    // Every marked unit of the development, whatever its contract, in the units' order;
    // read once, then each is found by its key.
    const bool historico = p.FiltroHistorico;
    p.FiltroHistorico = false;
    f.SetFiltered(false);
    std::vector<Value> marcadas;
    for (int i = 0, n = int(f.VisibleRows().size()); i < n; ++i)
        f.WithRecordAt(i, [&] {
            if (f["SELECCIONADO"].AsString() == "S") marcadas.push_back(f["ID_FINCA"].AsValue());
        });
    // An exception can leave a unit in edit mode, so that edit is cancelled before the filter is
    // touched. The history flag goes back before the filter is switched on, because the filter
    // reads it.
    auto restaura = [&] {
        if (f.State() != data::DataSetState::Browse) f.Cancel();
        p.FiltroHistorico = historico; // puts the keyed filter back
        f.SetFiltered(true);
    };
    bool cambio = false;
    f.DisableControls();
    try {
        if (marcadas.empty()) {
            if (anadir)
                MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UN Elemento"),
                               windowTitle(), IDI_WARNING);
            else
                MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UN Elememto"),
                               windowTitle(), IDI_ERROR);
        }
        for (const Value& id : marcadas) {
            if (!f.Locate("ID_FINCA", id)) continue;
            // Adding takes only units with no contract, removing only those of this one. For
            // contract 12, a unit already in contract 7 is refused both ways: the user gets a
            // message and the unit keeps its number.
            const bool libre = Vacio(f["CONTRATO_CVNO"]);
            const bool deEste = !libre && f["CONTRATO_CVNO"].AsInteger() == numero.asInt();
            if (!(anadir ? libre : deEste))
                MuestraMensaje(anadir ? QString::fromUtf8("No se puede añadir este Elemento")
                                      : QString::fromUtf8("No se puede quitar este Elemento"),
                               windowTitle(), IDI_INFORMATION);
            // Refused units are edited as well, because their mark is cleared below; a mark left
            // on would bring the unit up again the next time.
            f.Edit();
            if (anadir && libre) {
                f["CONTRATO_CVNO"].SetValue(numero);
                f["ESTADO_FINCA"].SetAsString("Vendido");
                cambio = true;
            } else if (!anadir && deEste) {
                f["CONTRATO_CVNO"].SetValue(Value());
                f["ESTADO_FINCA"].SetAsString("En Venta");
                cambio = true;
            }
            f["SELECCIONADO"].SetAsString("N");
            f.Post();
        }
    } catch (...) {
        f.EnableControls();
        restaura();
        throw;
    }
    f.EnableControls();
    restaura();
    // The totals follow the units the contract now holds and the buyer's flags.
    if (cambio) p.RecalculaTotalesContrato();
    // Runs even when no unit changed hands, since the cleared marks are posted changes that also
    // have to be saved.
    GuardarCambiosBtnClick();
}

void TFichaContratoCV::Aadirelemento1Click() {
    procesaMarcadas(true);
}

void TFichaContratoCV::Quitarelemento1Click() {
    procesaMarcadas(false);
}

void TFichaContratoCV::EliminaContratoBtnClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty()) return;
    // Taken before the deletion, since afterwards the cursor stands on another contract. If the
    // save is refused, CancelUpdates brings the record back and this number finds it again.
    const Value numero = c["CONTRATO_CVNO"].AsValue();
    if (MuestraMensaje(QString::fromUtf8("¿Desea eliminar el Contrato nº ") +
                           QString::fromStdString(c["CONTRATO_CVNO"].AsString()) + "?",
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    c.Delete();
    if (!GuardarCambiosBtnClick()) {
        // Refused by the database (bills, invoices): the contract stays.
        c.CancelUpdates();
        c.Locate("CONTRATO_CVNO", numero);
    } else {
        // The database freed the contract's units: show them as they are now.
        fincas().Refresh();
    }
    lista().Refresh();
    ContratoNoEditChange();
}

// The buyer can be changed only while nothing has been paid. The new client is left in the edited
// contract; this method does not call the save itself.
void TFichaContratoCV::ClienteBtnClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty() || !sinEntregas_) return;
    ClientDataSet& pr = st().PromocionCDS;
    // The value -1 stands for no ID_CANAL: the development's own is passed to the client picker
    // only when VPO_VL is "C" and the field is not null.
    int canal = -1;
    if (pr["VPO_VL"].AsString() == "C" && !pr["ID_CANAL"].IsNull())
        canal = pr["ID_CANAL"].AsInteger();
    const Value cliente = EligeCliente(this, canal);
    if (cliente.isNull()) return;
    if (!FichaModuloDatos->ClienteCDS.Active()) FichaModuloDatos->ClienteCDS.Open();
    Edita(c);
    c["ID_CLIENTE"].SetValue(cliente);
    // The VAT and surcharge follow the new buyer.
    st().RecalculaTotalesContrato();
}

void TFichaContratoCV::OtrosBtnClick() {
    if (contrato().IsEmpty()) return;
    // After a payment the co-buyers are only shown.
    ClientDataSet& otros = st().ContratoOtrosCDS;
    // The dataset is shared, so its former read-only state is kept and put back even if the window
    // throws. Otherwise the lock for a paid contract would stay on for the next one.
    const bool antes = otros.ReadOnly;
    otros.ReadOnly = !sinEntregas_;
    try {
        AbreVentana("TFichaOtrosClientes", this);
    } catch (...) {
        otros.ReadOnly = antes;
        throw;
    }
    otros.ReadOnly = antes;
}

// Cancels the contract after two confirmations; refusing either one changes nothing. The contract
// is marked inactive and posted, then each of its units is copied to the history and put back on
// sale, and one save at the end takes all three datasets.
void TFichaContratoCV::CancelarContratoBtnClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty() || Vacio(c["CONTRATO_CVNO"]) || c["ACTIVO"].AsString() == "N") return;
    if (MuestraMensaje(QString::fromUtf8("Puede tener pendiente alguna forma de pago, ¿Está seguro "
                                         "de cancelar el contrato? "),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    const QString numero = QString::fromStdString(c["CONTRATO_CVNO"].AsString());
    QDate fecha = QDate::currentDate();
    if (!PideFechaDialogo(this, QString::fromUtf8("VALMO. Cancelación de Contratos de CV"),
                          QString::fromUtf8("¿Desea dar de Baja el Contrato Nº ") + numero + "?",
                          QString::fromUtf8("Fecha de Cancelación:"),
                          QString::fromUtf8("IMPORTANTE: Una vez cancelado el Contrato, no podrá "
                                            "realizar \ncambios en los efectos comerciales a "
                                            "cobrar del mismo."),
                          fecha))
        return;
    auto& p = st();
    Edita(c);
    c["FECHA_CANCELACION"].SetValue(ValorFecha(fecha));
    c["ACTIVO"].SetAsString("N");
    c.Post();
    ClientDataSet& h = p.HistoricoContratosCVCDS;
    if (!h.Active()) h.Open();
    ClientDataSet& f = fincas();
    // Shows exactly this contract's units: the key is set and the history flag turned off, so the
    // filter goes by the number the units still carry. Switching it off and on applies both.
    p.ContratoFiltro = c["CONTRATO_CVNO"].AsValue();
    p.FiltroHistorico = false;
    f.SetFiltered(false);
    f.SetFiltered(true);
    // Each freed unit leaves the contract's filtered view.
    while (!f.IsEmpty()) {
        // Posting a unit without its contract number takes it out of the view, so the next one
        // becomes the first: three units take three turns. If the number were not cleared below,
        // the loop would not end.
        f.First();
        // The history record is written while the unit still has the cursor, because posting the
        // unit moves the cursor on. These records are what ContratoNoEditChange uses later to list
        // the units of a cancelled contract.
        h.Append();
        h["ID_EMPRESA"].SetValue(p.PromocionCDS["ID_EMPRESA"].AsValue());
        h["ID_PROMOCION"].SetValue(p.PromocionCDS["ID_PROMOCION"].AsValue());
        h["ID_FINCA"].SetValue(f["ID_FINCA"].AsValue());
        h["CONTRATO_CVNO"].SetValue(c["CONTRATO_CVNO"].AsValue());
        h.Post();
        f.Edit();
        f["CONTRATO_CVNO"].SetValue(Value());
        f["ESTADO_FINCA"].SetAsString("En Venta");
        f["IMPORTE_SUBROGADO"].SetAsFloat(0);
        f.Post();
    }
    // Besides saving, this runs ContratoNoEditChange, which finds the contract inactive and
    // switches the units grid to its history.
    GuardarCambiosBtnClick();
}

void TFichaContratoCV::PtllaContratoBtnClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty()) return;
    const QString actual = QString::fromStdString(c["PTLLA_CONTRATO"].AsString());
    const QString ruta = PideArchivo(this, FichaModuloDatos->CarpetaDocumentos.mid(1),
                                     FiltroPlantillas(), actual.isEmpty() ? "*.dot" : actual);
    // A cancelled dialog, or a path that is not an existing file, leaves the contract as it was.
    if (ruta.isEmpty() || !QFileInfo(ruta).isFile()) return;
    Edita(c);
    c["PTLLA_CONTRATO"].SetAsString(NombrePlantilla(ruta).toStdString());
    c.Post();
    ponPlantilla();
}

void TFichaContratoCV::HistoricoCobrosBtnClick() {
    if (contrato().IsEmpty()) return;
    try {
        AbreVentana("TFichaHistoricoFPago", this);
    } catch (...) {
    }
    // The payments window may have changed what has been paid, so the flags are read again before
    // saving.
    ContratoNoEditChange();
    GuardarCambiosBtnClick();
}

// Needs a total that is neither null nor 0. The contract is posted and saved before the mortgage
// window opens, so that window starts from stored data; if either step fails it does not open.
void TFichaContratoCV::DatosHipotecaBtnClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty() || c["TotalFactura"].IsNull() || c["TotalFactura"].AsFloat() == 0) return;
    if (!PostSiEdita(c) || !GuardaEnVentana(this, {&c})) return;
    AbreVentana("TFichaContratoHipoteca", this);
    fincas().First();
}

void TFichaContratoCV::ImprimirBtnClick() {
    AbreVentana("TFichaDocumentoContratoCV", this);
}

void TFichaContratoCV::InformesBtnClick() {
    AbreVentana("TFichaInformesContratosPro", this);
}

void TFichaContratoCV::IrABtnClick() {
    IrA(this, contrato(), "CONTRATO_CVNO", QString::fromUtf8("Módulo Gestión Contratos de CV"),
        QString::fromUtf8("¿Identificador de Contrato?"),
        QString::fromUtf8("El Identificador de un Contrato ha de ser un NÚMERO, y no "),
        "Contrato No Existente");
}

// Leaves through done, so the button gets the same posting and exit checks as other ways out.
void TFichaContratoCV::SalirBtnClick() {
    done(mrCancel);
}

// Enter in the date field arrives here too, and a read-only field still reports it, so activo_ is
// tested here and not just through the disabled calendar button.
void TFichaContratoCV::FContratoCalendarioClick() {
    ClientDataSet& c = contrato();
    if (c.IsEmpty() || !activo_) return;
    QDate f = FechaDe(c["FECHA"]);
    if (!f.isValid()) f = QDate::currentDate();
    if (!PideFecha(this, QString::fromUtf8("VALMO -- Fecha Alta de Contrato."), f)) return;
    Edita(c);
    c["FECHA"].SetValue(ValorFecha(f));
}

} // namespace valmo
