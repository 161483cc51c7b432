/*
 * Shows one journal entry, header and lines, in a read-only window. The base viewer builds the
 * controls, Enlaza ties them to a pair of datasets and Muestra runs the window; the derived
 * viewers differ in where the entry comes from. The number and channel must be set before exec,
 * which makes them the current entry, looks for the header and turns on the line filter before
 * showing. The order of those steps matters, since the filter is switched on only once the current
 * entry is settled.
 */
#include "client/ledger/FichaAsientoEnlazado.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace valmo {

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
// Wait cursor for the length of a scope. The destructor puts the normal one back on every way out,
// early returns and exceptions included.
struct Reloj {
    Reloj() { TFichaModuloDatos::CursorEspera(); }
    ~Reloj() { TFichaModuloDatos::CursorNormal(); }
};
} // namespace

TFichaAsientoVisor::TFichaAsientoVisor(QWidget* parent, bool conOrden, bool conDescripcion)
    : TMiForm(parent), conDescripcion_(conDescripcion) {
    setObjectName("FichaAsientoEnlazado");
    setWindowTitle(u("VALMO® ") + u("(ASIENTO ENLAZADO)"));
    auto* root = new QVBoxLayout(this);
    auto* cab = new QHBoxLayout;
    auto edit = [this](const char* nombre) {
        auto* e = new data::DBEdit(this);
        e->setObjectName(nombre);
        e->setReadOnly(true);
        return e;
    };
    FAsientoEdit = edit("FAsientoEdit");
    AsientoNoEdit = edit("AsientoNoEdit");
    CanalEdit = edit("CanalEdit");
    OrdenEdit = edit("OrdenEdit");
    OrdenEdit->setToolTip(u("Nº Asiento Oficial"));
    cab->addWidget(new QLabel("Fecha Asiento:", this));
    cab->addWidget(FAsientoEdit);
    cab->addWidget(new QLabel(u("Asiento Número:"), this));
    cab->addWidget(AsientoNoEdit);
    cab->addWidget(CanalEdit);
    auto* ordenLabel = new QLabel("Orden:", this);
    cab->addWidget(ordenLabel);
    cab->addWidget(OrdenEdit);
    // The order controls are created in every viewer and only hidden, so Enlaza can bind OrdenEdit
    // without asking which viewer it serves.
    ordenLabel->setVisible(conOrden);
    OrdenEdit->setVisible(conOrden);
    cab->addStretch();
    root->addLayout(cab);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->model()->sortByTitle = false;
    Grid->horizontalHeader()->setStretchLastSection(false);
    root->addWidget(Grid);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    root->addWidget(FrameBtnAceptar1, 0, Qt::AlignRight);
    resize(820, 420);
}

// May be called again with other datasets, as the standard viewer does each time it shows an
// entry; the whole column list is set anew.
void TFichaAsientoVisor::Enlaza(data::ClientDataSet& cabecera, data::ClientDataSet& lineas) {
    FAsientoEdit->setDataSource(&cabecera, "FECHA");
    AsientoNoEdit->setDataSource(&cabecera, "ASIENTONO");
    CanalEdit->setDataSource(&cabecera, "ID_CANAL");
    OrdenEdit->setDataSource(&cabecera, "ID_ASIENTO");
    Grid->setDataSet(&lineas);
    std::vector<data::DataSetModel::Column> c = {{"CUENTA_CONTABLE", "Subcuenta", true}};
    if (conDescripcion_) {
        // The description field has a different name from one module to another. LuDescripcion is
        // preferred, and DescripcionCuenta is used without checking that it exists.
        const char* desc =
            lineas.FindField("LuDescripcion") ? "LuDescripcion" : "DescripcionCuenta";
        c.push_back({desc, u("Descripción"), true});
    }
    for (auto [f, t] : {std::pair{"ID_CENTRO", "C.C."},
                        {"DOCUMENTO", "Documento"},
                        {"CONCEPTO", "Concepto"},
                        {"SALDO_DEBE", "Debe"},
                        {"SALDO_HABER", "Haber"}})
        c.push_back({f, u(t), true});
    Grid->model()->setColumns(c);
}

// When EjecutaVisor is set it takes the place of the modal loop, and its result is returned as the
// window's own.
int TFichaAsientoVisor::Muestra() {
    return EjecutaVisor ? EjecutaVisor(*this) : TMiForm::exec();
}

// ---- the ledger's working set

TFichaAsientoEnlazado::TFichaAsientoEnlazado(QWidget* parent)
    : TFichaAsientoVisor(parent, false, false) {
    Enlaza(FichaContabilidadMD->AsientoCtbleCDS, FichaContabilidadMD->ApunteCtbleCDS);
}

// Returns false when the standard viewer has already shown the entry, and then exec must not open
// this window. Any other outcome returns true, even an entry that was not found.
bool TFichaAsientoEnlazado::Prepara() {
    Reloj reloj;
    TFichaContabilidadMD& md = *FichaContabilidadMD;
    data::ClientDataSet& h = md.AsientoCtbleCDS;
    if (!h.Active()) h.Open();
    if (!md.ApunteCtbleCDS.Active()) md.ApunteCtbleCDS.Open();
    // Set before the search and before the filter is renewed below, so that the lines are picked
    // with the new entry as the current one.
    md.AsientoActual = Value(AsientoEnlazado);
    md.CanalActual = Value(CanalEnlazado);
    if (h.Lookup("ASIENTONO;ID_CANAL", {Value(AsientoEnlazado), Value(CanalEnlazado)}, "ASIENTONO")
            .isNull()) {
        // Older than the working set: the standard viewer shows it, and this one has
        // nothing left to show.
        const int empresa = h.IsEmpty() ? md.Empresa() : h["ID_EMPRESA"].AsInteger();
        // Company and year come from the header row the cursor is on, and from the module only
        // when the working set is empty.
        const int ejercicio = h.IsEmpty() ? md.Ejercicio() : h["ID_EJERCICIO"].AsInteger();
        // If the entry cannot be loaded either, control goes on to the Locate below, which fails
        // and tells the user.
        if (md.CargaAsiento(empresa, ejercicio, CanalEnlazado, AsientoEnlazado, true, true))
            return false;
    }
    // Beyond checking that the entry exists, this moves the header's cursor to it, and the edits
    // show the row under the cursor.
    if (!h.Locate("ASIENTONO;ID_CANAL", {Value(AsientoEnlazado), Value(CanalEnlazado)})) {
        // The normal cursor is restored early so that the message does not appear under the wait
        // cursor.
        TFichaModuloDatos::CursorNormal();
        MuestraMensaje("Asiento Inexistente.", windowTitle(), IDI_ERROR);
        md.AsientoActual = Value(-3);
    }
    // The filter may still be on from an earlier entry. Turning it off and on makes the lines be
    // chosen again now that the current entry has changed.
    md.ApunteCtbleCDS.SetFiltered(false);
    md.ApunteCtbleCDS.SetFiltered(true);
    return true;
}

int TFichaAsientoEnlazado::exec() {
    // The entry has been shown by the other viewer, so the caller gets the same result as from an
    // accepted window.
    if (!Prepara()) return mrOk;
    return Muestra();
}

// ---- another module's entries

TFichaAsientoEnlazadoModulo::TFichaAsientoEnlazadoModulo(QWidget* parent,
                                                         data::ClientDataSet& cabecera,
                                                         data::ClientDataSet& lineas,
                                                         std::function<void(int, int)> fijaAsiento,
                                                         int iconoInexistente)
    : TFichaAsientoVisor(parent, false, true), cabecera_(cabecera), lineas_(lineas),
      fijaAsiento_(std::move(fijaAsiento)), icono_(iconoInexistente) {
    // The datasets are kept as references and belong to the module that passed them, so they must
    // outlive this window.
    Enlaza(cabecera, lineas);
}

void TFichaAsientoEnlazadoModulo::Prepara() {
    Reloj reloj;
    if (!cabecera_.Active()) cabecera_.Open();
    if (!lineas_.Active()) lineas_.Open();
    // Both filters are lifted first, so that the search covers every header and not just those a
    // former filter let through. The header stays unfiltered afterwards.
    cabecera_.SetFiltered(false);
    lineas_.SetFiltered(false);
    // How the current entry is stored depends on the module, so it goes through the function given
    // to the constructor. It must run before the line filter is switched on at the end.
    fijaAsiento_(AsientoEnlazado, CanalEnlazado);
    if (!cabecera_.Locate("ASIENTONO;ID_CANAL", {Value(AsientoEnlazado), Value(CanalEnlazado)})) {
        MuestraMensaje("Asiento Inexistente.", windowTitle(), icono_);
        // The current entry is replaced before the filter goes on, so the lines are not filtered
        // by the number that was not found. The window still opens after the message.
        fijaAsiento_(-3, CanalEnlazado);
    }
    lineas_.SetFiltered(true);
}

int TFichaAsientoEnlazadoModulo::exec() {
    Prepara();
    return Muestra();
}

// The constructor passes datasets of FichaCarteraMD, so that module must exist before this window
// is made.
TFichaAsientoEnlazadoCar::TFichaAsientoEnlazadoCar(QWidget* parent)
    : TFichaAsientoEnlazadoModulo(
          parent, FichaCarteraMD->AsCtbleCarCDS, FichaCarteraMD->ApCtbleCarCDS,
          [](int asiento, int canal) {
              FichaCarteraMD->AsientoActualCar = asiento;
              FichaCarteraMD->CanalActualCar = canal;
          },
          IDI_ERROR) {
    // Overrides the row selection set by the base viewer: here single cells can be selected.
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
}

TFichaAsientoEnlazadoFra::TFichaAsientoEnlazadoFra(QWidget* parent)
    : TFichaAsientoEnlazadoModulo(
          parent, FichaFacturacionMD->AsCtbleFraCDS, FichaFacturacionMD->ApCtbleFraCDS,
          [](int asiento, int canal) {
              FichaFacturacionMD->AsientoFactura = Value(asiento);
              FichaFacturacionMD->CanalFactura = canal;
          },
          IDI_WARNING) {}

// ---- the standard viewer

TFichaAsientoEnlazadoStandar::TFichaAsientoEnlazadoStandar(QWidget* parent)
    : TFichaAsientoVisor(parent, true, false) {
    setWindowTitle(u("VALMO® ") + u("Visualización de Asientos"));
}

// Unlike the viewers above, an entry that is not found returns false without opening the window.
// On success it returns true once the window has closed.
bool TFichaAsientoEnlazadoStandar::MuestraAsientoEnlazado(data::ClientDataSet& cabecera,
                                                          data::ClientDataSet& lineas, int numero,
                                                          int canal) {
    Reloj reloj;
    Enlaza(cabecera, lineas);
    cabecera.SetFiltered(false);
    lineas.SetFiltered(false);
    if (!cabecera.Locate("ASIENTONO;ID_CANAL", {Value(numero), Value(canal)})) {
        MuestraMensaje("Asiento Inexistente.", windowTitle(), IDI_WARNING);
        return false;
    }
    lineas.SetFiltered(true);
    for (const char* f : {"SALDO_DEBE", "SALDO_HABER"})
        if (data::Field* c = lineas.FindField(f)) c->DisplayFormat = "#,##0.00";
    Muestra();
    return true;
}

// Shows the datasets just as they are, with no search and no filter change. The caller must have
// placed the header on the entry and limited the lines to it.
void TFichaAsientoEnlazadoStandar::MuestraAsiento(data::ClientDataSet& cabecera,
                                                  data::ClientDataSet& lineas) {
    Reloj reloj;
    Enlaza(cabecera, lineas);
    // Datasets lacking either amount field are accepted; the format is set on those that are
    // found.
    for (const char* f : {"SALDO_DEBE", "SALDO_HABER"})
        if (data::Field* c = lineas.FindField(f)) c->DisplayFormat = "#,##0.00";
    Muestra();
}

} // namespace valmo
