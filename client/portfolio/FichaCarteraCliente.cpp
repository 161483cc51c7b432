/*
 * Runs the window where customers' bills are listed, marked and processed in bulk. FormShow loads
 * the bills into one dataset of FichaCarteraMD, and the grid, the buttons and the helpers here all
 * work on that dataset and its cursor, filter and sort order. Actions on marked bills therefore
 * filter it for a while and put it back afterwards. The constructor wires some buttons to methods
 * and the rest to hooks supplied from outside. Changes stay in the dataset until GuardarCambios
 * sends them on or Deshacer drops them, and done settles what is pending before closing.
 */
#include "client/portfolio/FichaCarteraCliente.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
data::ClientDataSet& efectos() {
    return FichaCarteraMD->CarteraCliCDS;
}
QString u(const char* s) {
    return QString::fromUtf8(s);
}
// Null when no year is loaded, since there is then no row to read.
Value ejercicioActual() {
    data::ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsValue() : Value();
}
} // namespace

// Red is tested first, so a re-issued bill with promotion -1 shows red, not green. An invalid
// colour tells the caller to keep the default.
QColor ColorTipoEfecto(data::ClientDataSet& ds, int fila) {
    if (ds.ValueAt(fila, ds["REEMITIDO"]) == Value(std::string("S"))) return QColor(Qt::red);
    const Value promocion = ds.ValueAt(fila, ds["ID_PROMOCION"]);
    if (!promocion.isNull() && promocion.asInt() == -1) return QColor(Qt::darkGreen);
    return {};
}

namespace {
// Re-issued bills in red, rental bills in green.
class DelegadoTipo : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option first, or it would overwrite the colour. The grid row is used
    // directly as the dataset's visible row, so this holds only while both share one order; the
    // range test covers a repaint after the dataset has closed or shrunk.
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        data::ClientDataSet& ds = efectos();
        if (!ds.Active() || i.row() >= int(ds.VisibleRows().size())) return;
        const QColor c = ColorTipoEfecto(ds, i.row());
        if (c.isValid()) o->palette.setColor(QPalette::Text, c);
    }
};
} // namespace

// Needs at least one row and looks at the visible ones, so the caller filters to the marked bills
// first. estado takes the first row's state even when the answer is false. The cursor moves: it
// stops on the first row that differs, or on the last one when they agree.
bool SeleccionHomogenea(data::ClientDataSet& ds, QString& estado) {
    ds.First();
    estado = QString::fromStdString(ds["ESTADO"].AsString());
    for (; !ds.Eof(); ds.Next()) {
        if (QString::fromStdString(ds["ESTADO"].AsString()) != estado) {
            MuestraMensaje(u("Deberemos seleccionar efectos con el mismo estado"), QString(),
                           IDI_ERROR);
            return false;
        }
    }
    ds.Last();
    return true;
}

TFichaCarteraCliente::TFichaCarteraCliente(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(u("VALMO® ") + u("(Módulo Gestión Cartera de Clientes)"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    // The full tooltip is also the button's key in Botones, so changing its wording breaks lookups
    // by that text.
    auto boton = [&](const char* pista, auto accion) {
        auto* b = new QToolButton(this);
        b->setToolTip(u(pista));
        b->setText(u(pista).left(3));
        barra->addWidget(b);
        Botones[u(pista)] = b;
        connect(b, &QToolButton::clicked, this, accion);
        return b;
    };
    // The hook is looked up at click time, so it may be set after the window is built. With no
    // hook, or an empty one, the click does nothing. Keeping the bare pointer is fine because the
    // texts are literals.
    auto gancho = [this](const char* pista) {
        return [this, pista] {
            auto g = Ganchos.find(u(pista));
            if (g != Ganchos.end() && g->second) g->second(*this);
        };
    };
    EmisionFrasBtn =
        boton("Emisión de Efectos de Facturas", gancho("Emisión de Efectos de Facturas"));
    for (const char* p :
         {"Renovación de Efectos Devueltos", "Eliminar Efecto", "Imprimir Documento"})
        boton(p, gancho(p));
    FiltroBtn = boton("Seleccionar Filtro", gancho("Seleccionar Filtro"));
    CobroBtn = boton("Marcar como Cobrados los Efectos Señalados", [this] { CobroBtnClick(); });
    for (const char* p :
         {"Retroceder", "Remesar los Efectos Señalados",
          "Marcar como Devueltos los Efectos Señalados", "Facturar los Efectos Señalados"})
        boton(p, gancho(p));
    CtaPrevisionBtn =
        boton("Establecer Cta. Previsión a Efectos Señalados", [this] { CtaPrevisionBtnClick(); });
    boton("Emisión de Efectos Libres", gancho("Emisión de Efectos Libres"));
    boton("Marcar Todos", [this] { MarcarTodos(); });
    boton("Invertir Marcas", [this] { InvertirMarcas(); });
    boton("Desmarcar Todos", [this] { DesmarcarTodos(); });
    boton("Guardar Cambios", [this] { GuardarCambios(); });
    boton("Deshacer", [this] { Deshacer(); });
    boton("Salir", [this] { done(mrCancel); });
    barra->addStretch();
    raiz->addLayout(barra);

    Grid = new data::DBGrid(this);
    Grid->setDataSet(&efectos());
    Grid->model()->setColumns({{"SELECCIONADO", "S ", true},
                               {"ID_FACTURA", "Factura", true},
                               {"CTA_BANCO", "Cta. Prev.", false},
                               {"LuDescripcionCta", u("Descripción"), true},
                               {"NombreCli", "Cliente", true},
                               {"TipoPago", "Tipo", true},
                               {"ESTADO", "Estado", true},
                               {"IMPORTE", "Importe", true},
                               {"FECHA_VENCIMIENTO", "F. Vto.", false},
                               {"ASIENTONO", "Asiento", true},
                               {"ID_CANAL", "Canal", true},
                               {"ASIENTODIF", "As. IVA Dif.", true},
                               {"ASIENTO_EMITIDO", "As. Em.", true}});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    raiz->addWidget(Grid);
    // The grid switches the mark on a click or the space bar.
    Grid->model()->setMarkField("SELECCIONADO");
    // Column 5, counting from 0, is TipoPago; moving columns above means changing this number. A
    // Qt view does not own its delegate, so the grid is made its parent to have it deleted.
    Grid->setItemDelegateForColumn(5, new DelegadoTipo(Grid));
    connect(new QShortcut(QKeySequence("Ctrl+G"), this), &QShortcut::activated, this,
            [this] { GuardarCambios(); });
    connect(new QShortcut(QKeySequence("Ctrl+D"), this), &QShortcut::activated, this,
            &TFichaCarteraCliente::Deshacer);
    connect(new QShortcut(QKeySequence("Ctrl+X"), this), &QShortcut::activated, this,
            [this] { done(mrCancel); });
    resize(1000, 600);
}

// Call before the window is shown: this only stores the query, and FormShow runs it. The two
// disabled buttons would lead away from the contract's bills.
void TFichaCarteraCliente::ModoContrato(const Value& cliente, const Value& promocion,
                                        const Value& contrato) {
    Modo = 1;
    contrato_ = FichaCarteraMD->ConsultaEfectosContrato(cliente, promocion, contrato);
    FiltroBtn->setEnabled(false);
    EmisionFrasBtn->setEnabled(false);
}

void TFichaCarteraCliente::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        for (data::ClientDataSet* d : {&FichaModuloDatos->CentroCDS, &FichaModuloDatos->CanalCDS,
                                       &FichaModuloDatos->ClienteCDS,
                                       &FichaModuloDatos->FormaPagoCDS, &FichaModuloDatos->PGCCDS})
            AbreSiCerrado(*d);
        TFichaCarteraMD& c = *FichaCarteraMD;
        if (Modo == 1) {
            // Closed first, so that Open loads rows for the query just sent to the server instead
            // of keeping those of an earlier one.
            c.CarteraCliCDS.Close();
            c.ConexCartera->AppServer("VerCarteraCLI", contrato_);
            c.CarteraCliCDS.Open();
        } else {
            c.AbreCartera(c.CarteraCliCDS);
        }
        AbreSiCerrado(c.AsCtbleCarCDS);
        AbreSiCerrado(c.ApCtbleCarCDS);
    } catch (...) {
        // The wait cursor must be put back on this path too, or it would outlive the failed load.
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

// Switches the current bill. Anything other than "S", blank included, becomes "S". A row already
// being edited is not reopened, and the Post also stores its other pending changes.
void TFichaCarteraCliente::CambiaMarca() {
    data::ClientDataSet& ds = efectos();
    if (!ds.Active() || ds.IsEmpty()) return;
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
    ds["SELECCIONADO"] = Value(std::string(ds["SELECCIONADO"].AsString() == "S" ? "N" : "S"));
    ds.Post();
}

namespace {
// One pass over the rows, the view refreshed once at the end.
void marca(const std::function<std::string(const std::string&)>& nueva) {
    data::ClientDataSet& ds = efectos();
    if (!ds.Active() || ds.IsEmpty()) return;
    // Settles a pending edit before the cursor starts to move.
    ds.CheckBrowseMode();
    const auto marcaActual = ds.GetBookmark();
    ds.DisableControls();
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            const std::string antes = ds["SELECCIONADO"].AsString();
            const std::string despues = nueva(antes);
            // Rows that already hold the wanted mark are left alone, so they do not become pending
            // changes.
            if (despues == antes) continue;
            ds.Edit();
            ds["SELECCIONADO"] = Value(despues);
            ds.Post();
        }
        ds.GotoBookmark(marcaActual);
    } catch (...) {
        // Without this the grid would stay frozen after an error. Marks set before the failure
        // remain.
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}
} // namespace

void TFichaCarteraCliente::MarcarTodos() {
    marca([](const std::string&) { return std::string("S"); });
}
void TFichaCarteraCliente::DesmarcarTodos() {
    marca([](const std::string&) { return std::string("N"); });
}
void TFichaCarteraCliente::InvertirMarcas() {
    marca([](const std::string& s) { return std::string(s == "S" ? "N" : "S"); });
}

// Narrows the dataset to the marked bills, checks that they share one state, runs the operation
// through FichaCarteraMD and restores the view. With guardar, a successful run is saved at once.
void TFichaCarteraCliente::OperacionMarcados(const std::function<void()>& operacion, int aviso,
                                             bool guardar) {
    data::ClientDataSet& ds = efectos();
    ds.CheckBrowseMode();
    const int fila = ds.RecNo();
    ds.SetFilter("SELECCIONADO = 'S'");
    ds.SetFiltered(true);
    // The filter goes first, because fila was counted without it. Row numbers are positions, not
    // bills: if row 12 was current and 10 rows remain, the cursor goes to the first.
    auto vuelve = [&] {
        ds.SetFiltered(false);
        ds.SetFilter("");
        if (fila > 0 && fila <= ds.RecordCount())
            ds.SetRecNo(fila);
        else
            ds.First();
    };
    try {
        // The empty test must come before SeleccionHomogenea, which reads the first row. That
        // function shows its own message when states differ, so no further branch is needed.
        if (ds.IsEmpty()) {
            MuestraMensaje(u("Deberá Seleccionar al menos UN EFECTO"), windowTitle(), aviso);
        } else if (SeleccionHomogenea(ds, EstadoSeleccion)) {
            const std::string orden = ds.IndexFieldNames();
            // The operation meets the bills by company and due date. The user's order returns
            // before vuelve, since the saved row number belongs to it.
            ds.SetIndexFieldNames("ID_EMPRESA;FECHA_VENCIMIENTO");
            const bool hecho = FichaCarteraMD->Operacion(operacion);
            ds.SetIndexFieldNames(orden);
            if (!hecho)
                MuestraMensaje(u("Se desharán los cambios debido a un error en el proceso."),
                               windowTitle(), IDI_INFORMATION);
            else if (guardar) {
                // The filter is lifted before saving because GuardarCambios notes the current row
                // itself. The return avoids a second restore, which would undo the position it
                // leaves.
                vuelve();
                GuardarCambios();
                return;
            }
        }
    } catch (...) {
        vuelve();
        throw;
    }
    vuelve();
}

void TFichaCarteraCliente::CobroBtnClick() {
    // EstadoSeleccion is read when the operation runs, after OperacionMarcados has filled it from
    // the marked bills.
    OperacionMarcados([this] { FichaCarteraMD->CobroCarteraCliDeu(efectos(), EstadoSeleccion); },
                      IDI_WARNING);
}

void TFichaCarteraCliente::CtaPrevisionBtnClick() {
    data::ClientDataSet& ds = efectos();
    ds.CheckBrowseMode();
    bool alguno = false;
    // Looks for a mark by row number, stopping at the first, so the user is not asked for an
    // account when there is nothing to apply it to.
    for (int p = 0; p < int(ds.VisibleRows().size()) && !alguno; ++p)
        alguno = ds.ValueAt(p, ds["SELECCIONADO"]) == Value(std::string("S"));
    if (!alguno) {
        MuestraMensaje(u("Deberá Seleccionar al menos UN EFECTO"), windowTitle(), IDI_INFORMATION);
        return;
    }
    QString cuenta;
    // A chooser set from outside replaces the chart of accounts dialog. Cancelling the dialog
    // leaves the account empty, and nothing is written.
    if (EligeCuenta) {
        cuenta = EligeCuenta(this);
    } else {
        TFichaPGC::Crea();
        TFichaPGC* p = TFichaPGC::instancia();
        p->CuentaInicial = "5720";
        if (p->exec() == QDialog::Accepted) cuenta = p->CuentaSeleccionada;
    }
    if (!cuenta.isEmpty()) EstableceCtaPrevision(cuenta);
}

void TFichaCarteraCliente::EstableceCtaPrevision(const QString& cuenta) {
    data::ClientDataSet& ds = efectos();
    ds.CheckBrowseMode();
    const std::string orden = ds.IndexFieldNames();
    const int fila = ds.RecNo();
    ds.SetFilter("SELECCIONADO = 'S'");
    ds.SetFiltered(true);
    // Due date order decides which bills already have the account if a later one is refused.
    // Neither the filter nor this order uses CTA_BANCO, so writing it does not move the row out
    // from under the loop.
    ds.SetIndexFieldNames("FECHA_VENCIMIENTO");
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ds.Edit();
            ds["CTA_BANCO"] = Value(cuenta.toStdString());
            ds.Post();
        }
    } catch (const std::exception&) {
        // The bill's own rule told the user; those before it keep the account.
        if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    }
    // The filter and the old order are restored before the row number, which was taken under them.
    ds.SetFiltered(false);
    ds.SetFilter("");
    ds.SetIndexFieldNames(orden);
    if (fila > 0 && fila <= ds.RecordCount()) ds.SetRecNo(fila);
}

void TFichaCarteraCliente::FacturaEllipsis() {
    data::ClientDataSet& ds = efectos();
    if (ds.IsEmpty() || ds["ID_FACTURA"].IsNull()) return;
    // The invoice hook runs only for invoices of the year now open; for others the user is told
    // which year to change to.
    if (ds["ID_EJERCICIO_FRA"].AsValue() != ejercicioActual()) {
        MuestraMensaje(u("Esta Factura pertenece a otro Ejercicio (%1), cambie de Ejercicio para "
                         "verla.")
                           .arg(QString::fromStdString(ds["ID_EJERCICIO_FRA"].AsString())),
                       u("VALMO. ") + u("¡Atención!"), IDI_INFORMATION);
        return;
    }
    auto g = Ganchos.find("Factura");
    if (g != Ganchos.end() && g->second) g->second(*this);
}

// The result is that of GuardaCartera. The cursor returns to the same position either way, or to
// the first row if the list has become shorter.
bool TFichaCarteraCliente::GuardarCambios() {
    data::ClientDataSet& ds = efectos();
    ds.CheckBrowseMode();
    const int fila = ds.RecNo();
    const bool ok = FichaCarteraMD->GuardaCartera(this, {&ds});
    if (ds.Active() && !ds.IsEmpty()) {
        if (fila > 0 && fila <= ds.RecordCount())
            ds.SetRecNo(fila);
        else
            ds.First();
    }
    return ok;
}

void TFichaCarteraCliente::Deshacer() {
    data::ClientDataSet& ds = efectos();
    // An edit still open is dropped first, as it is not yet among the posted changes that
    // CancelUpdates discards.
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
    FichaCarteraMD->DeshaceCartera();
}

void TFichaCarteraCliente::done(int r) {
    TFichaCarteraMD& c = *FichaCarteraMD;
    // Posts an edit in progress, so PermiteSalir sees it as a change.
    if (c.CarteraCliCDS.Active()) c.CarteraCliCDS.CheckBrowseMode();
    // A refusal returns without calling the base method, so the window stays open with its data
    // untouched. The exit button and Ctrl+X both come through here.
    if (!FichaModuloDatos->PermiteSalir(3, {&c.CarteraCliCDS, &c.ApCtbleCarCDS, &c.AsCtbleCarCDS}))
        return;
    if (FichaModuloDatos->HabiaCambios) Deshacer();
    // Closing the datasets makes the next FormShow load them afresh, as AbreSiCerrado would
    // otherwise keep the old rows.
    for (data::ClientDataSet* d : {&c.CarteraCliCDS, &c.ApCtbleCarCDS, &c.AsCtbleCarCDS})
        d->Close();
    TMiForm::done(r);
}

} // namespace valmo
