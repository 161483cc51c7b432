/*
 * Keeps the depreciable elements and their schedules of quotas, and turns marked quotas into
 * ledger entries. CuentaActual and ElementoActual say which element is being worked on:
 * SeleccionaActual copies them from the cursor, and the filters and new-row defaults read them, so
 * commands call it before they touch the schedule. Posting gathers the keys of marked rows, sums
 * them into one group per element and hands the groups to contabiliza, which creates the entries,
 * stamps the quotas and calls the save it was given. If any of that fails, deshazAsientos takes
 * the entries out and gives the quotas their former values.
 */
#include "client/ledger/AmortizacionMD.h"
#include "client/core/ConsultasNombradas.h"

#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ledger/FichaCobroPago.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/LogicaContable.h"
#include "client/ledger/TablaAmortizacion.h"
#include "client/ui/FichaMensaje.h"

#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <cmath>
#include <map>
#include <tuple>

namespace valmo {

namespace {

using data::ClientDataSet;
using data::Field;
using data::FieldType;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// A null field reads as an empty string, so comparisons and isEmpty tests treat null and blank
// alike.
QString texto(const Field& f) {
    return f.IsNull() ? QString() : QString::fromStdString(f.AsString());
}

QString texto(const Value& v) {
    return v.isNull() ? QString() : QString::fromStdString(v.asString());
}

DateTime aFecha(const QDate& d) {
    return DateTime{d.year(), d.month(), d.day()};
}

// Null gives an invalid QDate, and the time of day is dropped.
QDate aQDate(const Value& v) {
    if (v.isNull()) return {};
    const DateTime d = v.asDateTime();
    return QDate(d.year, d.month, d.day);
}

// Two nulls do not count as the same date.
bool mismaFecha(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && aQDate(a) == aQDate(b);
}

// Gives 0 when the company dataset is closed or has no row, so callers need no check of their own.
int empresa() {
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EMPRESA"].AsInteger() : 0;
}

int ejercicio() {
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsInteger() : 0;
}

// An unset channel counts as channel 0.
Value canalDesde() {
    const QVariant c = FichaModuloDatos->CanalDesde;
    return c.isValid() && !c.isNull() ? Value(c.toInt()) : Value(0);
}

// Opens the chart of accounts if it is closed and leaves it open. A null lookup result means there
// is no such account.
bool existeCuenta(const QString& cuenta) {
    ClientDataSet& p = FichaModuloDatos->PGCCDS;
    if (!p.Active()) p.Open();
    return !p.Lookup("CUENTA_CONTABLE", Value(cuenta.toStdString()), "CUENTA_CONTABLE").isNull();
}

// An account field holds a full code or nothing.
void validaCuenta(Field& f) {
    // Null passes, but a text of any length other than ten stops the change: "430000" is refused
    // and "4300000001" accepted. An empty text that is not null has length 0 and is refused as
    // well, so an account is removed with Clear.
    if (!f.IsNull() && f.AsString().size() != 10) data::Abort();
}

// Hooks the currency treatment to each named field, so it runs whenever the value changes, whether
// a user or the code sets it.
void redondea(ClientDataSet& d, std::initializer_list<const char*> campos) {
    for (const char* c : campos)
        d[c].OnChange = [](Field& f) { data::TrataMoneda(f); };
}

// An account that no entry line can take.
bool cuentaVacia(const Value& v) {
    // Blanks are trimmed first, so a code made only of spaces counts as empty. Ten zeros have a
    // valid length and pass validaCuenta, which is why they are tested here.
    const QString c = texto(v).trimmed();
    return c.isEmpty() || c == "0000000000";
}

void cursorEspera(bool si) {
    if (si)
        TFichaModuloDatos::CursorEspera();
    else
        TFichaModuloDatos::CursorNormal();
}

} // namespace

// One ledger entry in the making: the quotas of a single element, their sum, and the accounts and
// centre its two lines will use.
struct TAmortizacionMD::Grupo {
    Value cuenta, elemento;
    std::vector<Clave> cuotas;
    double total = 0;
    Value centro, dotacion, amortizacion, descripcion;
    // -1 until the entry exists; deshazAsientos skips groups that still have it.
    int asiento = -1;
    // What the marked rows held, to give back when the posting is undone.
    struct Antes {
        Clave clave;
        Value asiento, ejercicio, seleccionado;
    };
    // Filled row by row just before each quota is changed, so after a failure halfway it lists
    // only the quotas that were reached.
    std::vector<Antes> antes;
};

// Being a QObject child of the ledger module, it is destroyed together with it. The object name
// set here is what AmortizacionMD() searches for.
TAmortizacionMD::TAmortizacionMD(TFichaContabilidadMD& md) : QObject(&md), md_(md) {
    setObjectName("AmortizacionMD");
    AmortizacionCDS.ProviderName = "prAmortizacion";
    ConceptoAmortCDS.ProviderName = "prConcepAmortizacion";
    ConceptoAmortPendCDS.ProviderName = "prAmortizacionPend";
    for (ClientDataSet* ds : {&AmortizacionCDS, &ConceptoAmortCDS, &ConceptoAmortPendCDS})
        md.RegistraDataSet(*ds);
    // Elements and quotas follow the current company through their master link. The pending list
    // has none, since its company is bound by the query.
    if (FichaModuloDatos) {
        AmortizacionCDS.SetMasterSource(&FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
        ConceptoAmortCDS.SetMasterSource(&FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
    }
    defineElementos();
    defineCuotas();
    definePendientes();
    // The default way to ask for the posting date, held in a replaceable function. Cancelling the
    // card and leaving an invalid date both return false, and the posting then stops before
    // anything is created.
    PideFechaAsiento = [](QWidget* v, QDate& fecha) {
        TFichaCobroPago f(v);
        f.Titulo->setText(u("ASIENTO DE AMORTIZACIÓN"));
        f.DatosBanco->hide();
        if (f.exec() != 1) return false;
        fecha = f.Fecha();
        return fecha.isValid();
    };
}

// Gives the single instance of the ledger module, creating it on first use, or null when that
// module does not exist. The parent owns the new object, so callers must not delete it.
TAmortizacionMD* AmortizacionMD() {
    if (!FichaContabilidadMD) return nullptr;
    if (auto* a = FichaContabilidadMD->findChild<TAmortizacionMD*>("AmortizacionMD",
                                                                   Qt::FindDirectChildrenOnly))
        return a;
    return new TAmortizacionMD(*FichaContabilidadMD);
}

// ---- datasets and their rules

void TAmortizacionMD::defineElementos() {
    ClientDataSet& a = AmortizacionCDS;
    if (FichaModuloDatos) {
        a.AddLookupField("DescripcionCta", FieldType::String, 100, "CUENTA_CONTABLE",
                         FichaModuloDatos->PGCCDS, "CUENTA_CONTABLE", "DESCRIPCION");
        a.AddLookupField("NombreCentro", FieldType::String, 40, "ID_CENTRO",
                         FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
    }
    // Runs at each opening, so the index and the field handlers are in place again after a close.
    a.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;CUENTA_CONTABLE;ID_ELEMENTO");
        redondea(d, {"VALOR_ADQUISICION", "VALOR_RESIDUAL"});
        for (const char* c : {"CUENTA_CONTABLE", "CTA_AMORTIZACION", "CTA_DOTACION"})
            d[c].OnValidate = validaCuenta;
    };
    // The flag and the account are read when a row is tested, so changing either has no effect
    // until the filter runs again; FiltraCuenta does that.
    a.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = !filtroCuenta_ || texto(d["CUENTA_CONTABLE"]) == CuentaActual;
    };
    a.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetAsInteger(empresa());
        d["ID_CENTRO"].SetAsInteger(0);
        d["VIDA_UTIL"].SetAsInteger(1);
        // Takes the day selected in the shared calendar, or today when none is valid.
        const QDate hoy = TFichaCalendario::instancia()->FechaSeleccionada();
        d["FECHA_ADQUISICION"].SetAsDateTime(aFecha(hoy.isValid() ? hoy : QDate::currentDate()));
        for (const char* c : {"FECHA_INICIO", "FECHA_BAJA", "ID_PROVEEDOR"})
            d[c].Clear();
        d["VALOR_ADQUISICION"].SetAsFloat(0);
        d["VALOR_RESIDUAL"].SetAsFloat(0);
        d["TIPO_METODO"].SetAsInteger(0);
        d["TIPO_PERIODICIDAD"].SetAsInteger(1);
        d["COEFICIENTE"].SetAsFloat(50);
        d["CUENTA_CONTABLE"].SetAsString(CuentaActual.toStdString());
        ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
        if (ej.Active() && !ej.IsEmpty() && ej.FindField("ID_MONEDA"))
            d["ID_MONEDA"].SetValue(ej["ID_MONEDA"].AsValue());
        d["ID_ELEMENTO"].SetAsInteger(-3);
        const QString dotacion = CuentaDotacionDe(CuentaActual);
        const QString amortizacion = CuentaAmortizacionDe(CuentaActual);
        // The derived accounts are stored only if the chart has them. A missing dotación account
        // returns at once, leaving both fields unset; a missing amortización account leaves just
        // that one unset. The element can still be kept, but CreaTabla refuses it until both are
        // filled.
        if (!existeCuenta(dotacion)) {
            MuestraMensaje(u("No existe la Cuenta de Dotación \"") + dotacion +
                               u("\". Deberá crearla para continuar."),
                           u("VALMO"), IDI_INFORMATION);
            return;
        }
        d["CTA_DOTACION"].SetAsString(dotacion.toStdString());
        if (!existeCuenta(amortizacion)) {
            MuestraMensaje(u("No existe la Cuenta de Amortización \"") + amortizacion +
                               u("\". Deberá crearla para continuar."),
                           u("VALMO"), IDI_INFORMATION);
            return;
        }
        d["CTA_AMORTIZACION"].SetAsString(amortizacion.toStdString());
    };
}

void TAmortizacionMD::defineCuotas() {
    ClientDataSet& c = ConceptoAmortCDS;
    c.AfterOpen = [](ClientDataSet& d) {
        // Within a company the quotas run in date order.
        d.SetIndexFieldNames("ID_EMPRESA;CUOTA");
        redondea(d, {"CUOTA_DOTACION", "AMORTIZACION_ACUMULADA", "VALOR_NETO"});
    };
    c.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // An element is identified by account and number together, so both are compared. A row
        // without an element number is hidden while the filter is on.
        acepta = !filtroElemento_ ||
                 (texto(d["CUENTA_CONTABLE"]) == CuentaActual && !d["ID_ELEMENTO"].IsNull() &&
                  d["ID_ELEMENTO"].AsInteger() == ElementoActual);
    };
    // The new quota belongs to whatever element is current, so SeleccionaActual must have run
    // before an Insert. With these values the row also passes the element filter and stays
    // visible.
    c.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetAsInteger(empresa());
        d["CUENTA_CONTABLE"].SetAsString(CuentaActual.toStdString());
        d["ID_ELEMENTO"].SetAsInteger(ElementoActual);
        d["ID_CANAL"].SetValue(canalDesde());
        d["SELECCIONADO"].SetAsString("N");
    };
    // A posted quota stays: the caller tells why.
    c.BeforeDelete = [](ClientDataSet& d) {
        // Aborting here also breaks off any loop of deletions, which is why callers ask
        // tieneAsientos before they start one.
        if (!d["ID_ASIENTO"].IsNull()) data::Abort();
    };
}

void TAmortizacionMD::definePendientes() {
    ClientDataSet& p = ConceptoAmortPendCDS;
    p.AfterOpen = [](ClientDataSet& d) {
        // GenerarAsientosPendientes depends on this order: it compares each quota with the last
        // group only, so the quotas of one element must be adjacent.
        d.SetIndexFieldNames("CUENTA_CONTABLE;ID_ELEMENTO;CUOTA");
    };
    p.OnFilterRecord = [](ClientDataSet&, bool& acepta) { acepta = true; };
}

// ---- selection

void TAmortizacionMD::FiltraCuenta(bool si) {
    // Switching Filtered off and on makes every row be tested again. It stays on even when `si` is
    // false, because the handler then accepts everything. On a closed dataset only the flag is
    // kept.
    filtroCuenta_ = si;
    if (!AmortizacionCDS.Active()) return;
    AmortizacionCDS.SetFiltered(false);
    AmortizacionCDS.SetFiltered(true);
}

// Calling it with true while it is already true is useful: the rows are tested again against a
// changed ElementoActual.
void TAmortizacionMD::FiltraElemento(bool si) {
    filtroElemento_ = si;
    if (!ConceptoAmortCDS.Active()) return;
    ConceptoAmortCDS.SetFiltered(false);
    ConceptoAmortCDS.SetFiltered(true);
}

void TAmortizacionMD::QuitaFiltros() {
    FiltraCuenta(false);
    FiltraElemento(false);
}

// With no current row the former account and element stay. If the schedule is being filtered, the
// filter runs again so that it shows the newly selected element.
void TAmortizacionMD::SeleccionaActual() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active() || a.IsEmpty()) return;
    CuentaActual = texto(a["CUENTA_CONTABLE"]);
    ElementoActual = a["ID_ELEMENTO"].AsInteger();
    if (filtroElemento_) FiltraElemento(true);
}

// Only datasets that were closed are opened and noted in abiertos_. Should one fail, those opened
// before it stay open and noted, and the wait cursor is taken back before the exception leaves.
void TAmortizacionMD::Abre() {
    abiertos_.clear();
    cursorEspera(true);
    try {
        for (ClientDataSet* ds : {&AmortizacionCDS, &ConceptoAmortCDS, &ConceptoAmortPendCDS})
            if (!ds->Active()) {
                ds->Open();
                abiertos_.push_back(ds);
            }
    } catch (...) {
        cursorEspera(false);
        throw;
    }
    cursorEspera(false);
}

// The filters go first, so neither flag is still set when the datasets are opened again.
void TAmortizacionMD::Cierra() {
    QuitaFiltros();
    for (ClientDataSet* ds : {&AmortizacionCDS, &ConceptoAmortCDS, &ConceptoAmortPendCDS})
        ds->Close();
}

// ---- commands

void TAmortizacionMD::NuevoElemento() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active()) a.Open();
    // Insert fires the new-record handler, which fills the defaults from CuentaActual. The row is
    // saved at once; if that fails, the current account and element are left as they were.
    a.Insert();
    if (!FichaModuloDatos->GrabaCambios(a)) return;
    a.Last();
    SeleccionaActual();
}

// Blank text is ignored without a message, while "12a" does not convert and is reported. The
// search goes by element number alone.
void TAmortizacionMD::IrAElemento(const QString& t) {
    const QString s = t.trimmed();
    if (s.isEmpty()) return;
    bool ok = false;
    const int n = s.toInt(&ok);
    if (!ok) {
        MuestraMensaje(u("El elemento ha de ser un NÚMERO, y no \"") + t + "\"", u("VALMO"),
                       IDI_INFORMATION);
        return;
    }
    if (!AmortizacionCDS.Locate("ID_ELEMENTO", Value(n)))
        MuestraMensaje(u("Elemento No Existente"), u("VALMO"), IDI_INFORMATION);
}

// Whether a schedule row of the current element carries an entry.
bool TAmortizacionMD::tieneAsientos() {
    // Works on the current element, so SeleccionaActual must come first. The rows are read by
    // position instead of walking the cursor, and a filter that was off is switched off again.
    ClientDataSet& c = ConceptoAmortCDS;
    const bool antes = filtroElemento_;
    FiltraElemento(true);
    bool hay = false;
    for (int i = 0; i < int(c.VisibleRows().size()) && !hay; ++i)
        hay = !c.ValueAt(i, c["ID_ASIENTO"]).isNull();
    if (!antes) FiltraElemento(false);
    return hay;
}

// Deletes in the datasets only; sending the deletions to the server is left to a later save.
// Returns false when there is no row or when a quota is already posted.
bool TAmortizacionMD::BorraElemento() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active() || a.IsEmpty()) return false;
    a.CheckBrowseMode();
    const bool antes = filtroElemento_;
    SeleccionaActual();
    // Checked before anything goes, so that nothing has to be cancelled.
    if (tieneAsientos()) {
        MuestraMensaje(u("Al Existir un Asiento, NO se podrá Borrar el elemento."), u("VALMO"),
                       IDI_INFORMATION);
        return false;
    }
    ClientDataSet& c = ConceptoAmortCDS;
    FiltraElemento(true);
    // Each deletion shortens the filtered set, so the first row is taken until none is left. The
    // element filter must be on, or the quotas of other elements would go too.
    while (!c.IsEmpty()) {
        c.First();
        c.Delete();
    }
    if (!antes) FiltraElemento(false);
    a.Delete();
    return true;
}

// Retires the element without deleting it: the row and its schedule stay and only the state
// changes.
void TAmortizacionMD::BajaElemento() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active() || a.IsEmpty()) return;
    a.Edit();
    a["ESTADO"].SetAsString("B");
    a.Post();
}

// Replaces the schedule of the current element. The new table is calculated and the posted quotas
// are looked for before any old row goes, so a refusal leaves the existing schedule whole. The
// result is not saved here, and the element filter stays on.
bool TAmortizacionMD::CreaTabla() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active() || a.IsEmpty()) return false;
    a.CheckBrowseMode();
    SeleccionaActual();
    if (texto(a["CTA_AMORTIZACION"]).isEmpty() || texto(a["CTA_DOTACION"]).isEmpty()) return false;
    // Null amounts count as 0 and a null periodicity as 1, while a null useful life keeps the
    // default of the structure.
    ElementoAmortizacion e;
    e.ValorAdquisicion = a["VALOR_ADQUISICION"].IsNull() ? 0 : a["VALOR_ADQUISICION"].AsFloat();
    e.ValorResidual = a["VALOR_RESIDUAL"].IsNull() ? 0 : a["VALOR_RESIDUAL"].AsFloat();
    if (!a["VIDA_UTIL"].IsNull()) e.VidaUtil = a["VIDA_UTIL"].AsInteger();
    e.Coeficiente = a["COEFICIENTE"].IsNull() ? 0 : a["COEFICIENTE"].AsFloat();
    e.FechaAdquisicion = aQDate(a["FECHA_ADQUISICION"].AsValue());
    e.Metodo = a["TIPO_METODO"].IsNull() ? 0 : a["TIPO_METODO"].AsInteger();
    e.Periodicidad = a["TIPO_PERIODICIDAD"].IsNull() ? 1 : a["TIPO_PERIODICIDAD"].AsInteger();
    e.Decimales = data::DecimalesMoneda();
    const TablaAmortizacion t = CalculaTablaAmortizacion(e);
    // An error is told to the user, whereas a calculation that does not apply ends silently; both
    // return false.
    if (!t.Error.isEmpty()) {
        MuestraMensaje(t.Error, u("VALMO"), IDI_INFORMATION);
        return false;
    }
    if (!t.Procede) return false;
    if (tieneAsientos()) {
        MuestraMensaje(u("Al Existir un Asiento, NO se podrá rehacer la tabla de Amortizaciones."),
                       u("VALMO"), IDI_INFORMATION);
        return false;
    }
    ClientDataSet& c = ConceptoAmortCDS;
    FiltraElemento(true);
    c.DisableControls();
    try {
        while (!c.IsEmpty()) {
            c.First();
            c.Delete();
        }
        for (const CuotaAmortizacion& f : t.Filas) {
            // The company, account, element, channel and mark come from the new-record handler;
            // only the calculated values are set below.
            c.Insert();
            c["CUOTA"].SetAsDateTime(aFecha(f.Cuota));
            c["ID_EJERCICIO"].SetAsInteger(f.Ejercicio);
            c["CUOTA_DOTACION"].SetAsFloat(f.CuotaDotacion);
            c["AMORTIZACION_ACUMULADA"].SetAsFloat(f.Acumulada);
            // Without a net value the field stays null, which is different from a net value of 0.
            if (f.ValorNeto) c["VALOR_NETO"].SetAsFloat(*f.ValorNeto);
            c.Post();
        }
        c.First();
    } catch (...) {
        c.EnableControls();
        throw;
    }
    c.EnableControls();
    return true;
}

// Removes the whole schedule but keeps the element. Unlike BorraElemento, it leaves the element
// filter on.
bool TAmortizacionMD::EliminaTabla() {
    ClientDataSet& a = AmortizacionCDS;
    if (!a.Active() || a.IsEmpty()) return false;
    SeleccionaActual();
    if (tieneAsientos()) {
        MuestraMensaje(u("Al Existir un Asiento, NO se podrá eliminar la tabla de Amortizaciones."),
                       u("VALMO"), IDI_INFORMATION);
        return false;
    }
    ClientDataSet& c = ConceptoAmortCDS;
    FiltraElemento(true);
    while (!c.IsEmpty()) {
        c.First();
        c.Delete();
    }
    return true;
}

// Mode 0 marks every visible row, 2 unmarks them and any other value inverts them. The cursor
// returns to its row, and the controls and the pointer are restored even if a row fails.
void TAmortizacionMD::Marca(ClientDataSet& ds, int modo) {
    if (!ds.Active() || ds.IsEmpty()) return;
    ds.CheckBrowseMode();
    cursorEspera(true);
    const data::Bookmark b = ds.GetBookmark();
    ds.DisableControls();
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            const bool s = ds["SELECCIONADO"].AsString() == "S";
            const bool nuevo = modo == 0 ? true : modo == 2 ? false : !s;
            // Rows that already have the wanted mark are not edited, which avoids needless pending
            // changes. A null mark counts as unmarked but is still written: in mode 2 it becomes
            // "N".
            if (nuevo == s && !ds["SELECCIONADO"].IsNull()) continue;
            ds.Edit();
            ds["SELECCIONADO"].SetAsString(nuevo ? "S" : "N");
            ds.Post();
        }
        ds.GotoBookmark(b);
    } catch (...) {
        ds.EnableControls();
        cursorEspera(false);
        throw;
    }
    ds.EnableControls();
    cursorEspera(false);
}

// ---- posting

std::vector<TAmortizacionMD::Clave> TAmortizacionMD::seleccionadas(ClientDataSet& ds) {
    // The keys are taken first: marking a row must not move the walk.
    std::vector<Clave> r;
    // Posts a mark that is still being edited, so that the reading below sees it. Only visible
    // rows are read, so the active filter limits what can be posted.
    ds.CheckBrowseMode();
    Field &sel = ds["SELECCIONADO"], &em = ds["ID_EMPRESA"], &cu = ds["CUENTA_CONTABLE"],
          &el = ds["ID_ELEMENTO"], &fe = ds["CUOTA"];
    for (int i = 0; i < int(ds.VisibleRows().size()); ++i) {
        const Value s = ds.ValueAt(i, sel);
        if (s.isNull() || s.asString() != "S") continue;
        r.push_back({ds.ValueAt(i, em), ds.ValueAt(i, cu), ds.ValueAt(i, el), ds.ValueAt(i, fe)});
    }
    return r;
}

namespace {
using ClaveFila = std::tuple<int, std::string, int, qint64>;
// Reduces a key to plain values that a map can order. The date becomes a day number, so a quota
// stored at 00:00 and the same one at 10:30 give the same key.
ClaveFila claveFila(const Value& em, const Value& cu, const Value& el, const Value& fe) {
    return {em.isNull() ? 0 : em.asInt(), cu.isNull() ? std::string() : cu.asString(),
            el.isNull() ? 0 : el.asInt(), fe.isNull() ? 0 : aQDate(fe).toJulianDay()};
}
} // namespace

// The schedule rows by key while many are marked in a row, so that each is found without
// comparing every row.
struct TAmortizacionMD::Posiciones {
    std::map<ClaveFila, data::Bookmark> filas;
};

// Keeps only the rows visible now, so filters must be removed before indexing and the index
// rebuilt or dropped once the rows are read again. If two rows share a key, the first one is kept.
void TAmortizacionMD::indexaCuotas(bool si) {
    posiciones_.reset();
    if (!si) return;
    ClientDataSet& c = ConceptoAmortCDS;
    c.CheckBrowseMode();
    posiciones_ = std::make_unique<Posiciones>();
    Field &em = c["ID_EMPRESA"], &cu = c["CUENTA_CONTABLE"], &el = c["ID_ELEMENTO"],
          &fe = c["CUOTA"];
    for (int i = 0; i < int(c.VisibleRows().size()); ++i)
        posiciones_->filas.emplace(
            claveFila(c.ValueAt(i, em), c.ValueAt(i, cu), c.ValueAt(i, el), c.ValueAt(i, fe)),
            data::Bookmark{std::int64_t(c.VisibleRows()[i])});
}

// Leaves the cursor on the quota when it returns true. While the index exists its answer is final,
// with no search after a miss. Without it, an exact search is tried first and then a comparison
// row by row.
bool TAmortizacionMD::localizaCuota(const Clave& k) {
    ClientDataSet& c = ConceptoAmortCDS;
    if (posiciones_) {
        auto it = posiciones_->filas.find(claveFila(k.empresa, k.cuenta, k.elemento, k.cuota));
        if (it == posiciones_->filas.end()) return false;
        // The row may have gone since the index was built.
        if (!c.BookmarkValid(it->second)) return false;
        c.GotoBookmark(it->second);
        return true;
    }
    if (c.Locate("ID_EMPRESA;CUENTA_CONTABLE;ID_ELEMENTO;CUOTA",
                 {k.empresa, k.cuenta, k.elemento, k.cuota}))
        return true;
    // Dates are matched by day, whatever time either side carries.
    Field &em = c["ID_EMPRESA"], &cu = c["CUENTA_CONTABLE"], &el = c["ID_ELEMENTO"],
          &fe = c["CUOTA"];
    const std::string cuenta = k.cuenta.isNull() ? std::string() : k.cuenta.asString();
    for (int i = 0; i < int(c.VisibleRows().size()); ++i) {
        const Value e = c.ValueAt(i, el);
        if (e.isNull() || e.asInt() != k.elemento.asInt()) continue;
        const Value ct = c.ValueAt(i, cu);
        if (ct.isNull() || ct.asString() != cuenta) continue;
        const Value m = c.ValueAt(i, em);
        if (m.isNull() || m.asInt() != k.empresa.asInt()) continue;
        if (!mismaFecha(c.ValueAt(i, fe), k.cuota)) continue;
        // Record numbers start at 1 and positions at 0, so the row at position 0 is record 1.
        c.SetRecNo(i + 1);
        return true;
    }
    return false;
}

// For each group it creates the header, stamps the quotas and adds two lines; a single call to
// `guarda` then stores everything. A failed creation or save is undone and returns false, while an
// exception is undone and thrown again.
bool TAmortizacionMD::contabiliza(QWidget* ventana, std::vector<Grupo>& grupos, const QDate& fecha,
                                  const std::function<bool()>& guarda) {
    TFichaContabilidadMD& s = md_;
    const Value canal = canalDesde();
    const Value anio(ejercicio());
    ClientDataSet& c = ConceptoAmortCDS;
    try {
        for (Grupo& g : grupos) {
            // A negative number means that no entry was created; the groups done before this one
            // are undone too.
            g.asiento = s.CreaAsiento(Value(aFecha(fecha)), canal, Value(std::string("P")));
            if (g.asiento < 0) {
                deshazAsientos(ventana, grupos);
                return false;
            }
            s.AsientoCtbleCDS.CheckBrowseMode();
            for (const Clave& k : g.cuotas) {
                // Thrown rather than returned, so that the handler below undoes the entries made
                // so far.
                if (!localizaCuota(k)) throw std::runtime_error("ConceptoAmortCDS");
                // Must come before Edit: these are the values deshazAsientos writes back.
                g.antes.push_back({k, c["ID_ASIENTO"].AsValue(), c["ID_EJERCICIO"].AsValue(),
                                   c["SELECCIONADO"].AsValue()});
                c.Edit();
                c["ID_ASIENTO"].SetAsInteger(g.asiento);
                c["ID_EJERCICIO"].SetValue(anio);
                // Unmarked, so that a later run does not pick up a quota that is already posted.
                c["SELECCIONADO"].SetAsString("N");
                c.Post();
            }
            const QString concepto = ConceptoCuotaAmortizacion(texto(g.cuenta), g.elemento.asInt(),
                                                               texto(g.descripcion));
            const Value doc(std::string(" "));
            const Value con(concepto.left(80).toStdString());
            // Both lines use the same amount in opposite columns, which keeps the entry balanced.
            // A total of 125.00 gives 125.00 and 0 on the dotación account, then 0 and 125.00 on
            // the amortización account.
            const Value total(g.total);
            if (s.CreaApunte(Value(g.asiento), canal, g.centro, g.dotacion, total, Value(0.0), doc,
                             con, Value(std::string("P"))))
                s.ApunteCtbleCDS.Post();
            if (s.CreaApunte(Value(g.asiento), canal, g.centro, g.amortizacion, Value(0.0), total,
                             doc, con, Value(std::string("P"))))
                s.ApunteCtbleCDS.Post();
        }
    } catch (...) {
        deshazAsientos(ventana, grupos);
        throw;
    }
    // The save re-reads the rows: positions kept so far no longer hold.
    indexaCuotas(false);
    if (guarda()) return true;
    deshazAsientos(ventana, grupos);
    return false;
}

// A posting that could not be saved leaves no entry behind: the headers stored at
// their creation go, and the marked rows get back what they held.
void TAmortizacionMD::deshazAsientos(QWidget* ventana, std::vector<Grupo>& grupos) {
    // The filter changes and saves below would leave the kept positions out of date, so the rows
    // are searched for directly.
    indexaCuotas(false);
    TFichaContabilidadMD& s = md_;
    ClientDataSet& h = s.AsientoCtbleCDS;
    const Value canal = canalDesde();
    // A header or line still being edited is dropped first, so the searches start from settled
    // datasets.
    if (h.State() != data::DataSetState::Browse) h.Cancel();
    if (s.ApunteCtbleCDS.State() != data::DataSetState::Browse) s.ApunteCtbleCDS.Cancel();
    bool borrados = false;
    for (const Grupo& g : grupos) {
        if (g.asiento < 0) continue;
        if (!h.Locate("ID_CANAL;ASIENTONO", {canal, Value(g.asiento)})) continue;
        // Goes back to the stored header before deleting it. It is then searched for again, so
        // that the deletion does not depend on where the revert left the cursor.
        if (h.GetUpdateStatus() == data::UpdateStatus::Modified) h.RevertRecord();
        if (h.Locate("ID_CANAL;ASIENTONO", {canal, Value(g.asiento)})) {
            h.Delete();
            borrados = true;
        }
    }
    // The header deletions are stored on their own at once. The quotas get their values back below
    // as changes in the dataset only, without a save.
    if (borrados) FichaModuloDatos->GuardaCambios(ventana, {&h});
    ClientDataSet& c = ConceptoAmortCDS;
    const bool filtro = filtroElemento_;
    // The groups may belong to several elements, so all quotas must be visible to be found.
    FiltraElemento(false);
    for (Grupo& g : grupos) {
        for (const Grupo::Antes& a : g.antes) {
            if (!localizaCuota(a.clave)) continue;
            c.Edit();
            c["ID_ASIENTO"].SetValue(a.asiento);
            c["ID_EJERCICIO"].SetValue(a.ejercicio);
            c["SELECCIONADO"].SetValue(a.seleccionado);
            c.Post();
        }
        // With the list emptied and the number back at -1, a second call on the same groups
        // changes nothing.
        g.antes.clear();
        g.asiento = -1;
    }
    if (filtro) FiltraElemento(true);
}

// Posts the marked quotas of the current element as one entry. Everything is checked before the
// date is asked for, and nothing is created until there is a date. Returns false without a message
// when nothing is marked or the sum is 0.
bool TAmortizacionMD::GeneraAsientos(QWidget* ventana) {
    ClientDataSet& a = AmortizacionCDS;
    ClientDataSet& c = ConceptoAmortCDS;
    if (!a.Active() || a.IsEmpty() || !c.Active()) return false;
    a.CheckBrowseMode();
    SeleccionaActual();
    FiltraElemento(true);
    const std::vector<Clave> claves = seleccionadas(c);
    if (claves.empty()) return false;
    if (cuentaVacia(a["CTA_DOTACION"].AsValue()) || cuentaVacia(a["CTA_AMORTIZACION"].AsValue())) {
        MuestraMensaje(u("Debe asignar una Cuenta Contable correcta a la Cuenta de Dotación o "
                         "Cuenta de Amortización."),
                       u("VALMO"), IDI_INFORMATION);
        return false;
    }
    Grupo g;
    g.cuenta = a["CUENTA_CONTABLE"].AsValue();
    g.elemento = a["ID_ELEMENTO"].AsValue();
    g.centro = a["ID_CENTRO"].IsNull() ? Value(0) : a["ID_CENTRO"].AsValue();
    g.dotacion = a["CTA_DOTACION"].AsValue();
    g.amortizacion = a["CTA_AMORTIZACION"].AsValue();
    g.descripcion = a["DESCRIPCION"].AsValue();
    for (const Clave& k : claves) {
        localizaCuota(k);
        // One quota already posted refuses the whole request, whereas GenerarAsientosPendientes
        // just skips it.
        if (!c["ID_ASIENTO"].IsNull()) {
            MuestraMensaje(u("El Asiento ya está creado."), u("VALMO"), IDI_INFORMATION);
            return false;
        }
        g.total += c["CUOTA_DOTACION"].IsNull() ? 0 : c["CUOTA_DOTACION"].AsFloat();
        g.cuotas.push_back(k);
    }
    // Treated once after adding up, because sums of decimals in floating point carry small
    // remainders: 0.1 + 0.2 is not exactly 0.3. The test for zero and both lines then use the same
    // figure.
    g.total = data::TrataMonedaTres(g.total, data::DecimalesMoneda());
    if (g.total == 0) return false;
    QDate fecha;
    if (!PideFechaAsiento || !PideFechaAsiento(ventana, fecha)) return false;
    std::vector<Grupo> grupos{g};
    return contabiliza(ventana, grupos, fecha, [&] { return GuardaFicha(ventana); });
}

// Fills the pending list for a range of dates. It is closed first so that Open brings the rows of
// the new range, and the arguments must reach the server before that Open.
void TAmortizacionMD::AbrePendientes(const QDate& desde, const QDate& hasta) {
    ClientDataSet& p = ConceptoAmortPendCDS;
    p.Close();
    // The server builds the statement and binds these and the company.
    GrabaTrazasConsulta(
        FichaModuloDatos->CarpetaTemporal,
        md_.ConexContabilidad->AppServer(
            "VerAmortizPend",
            ArgumentosConsulta("Pendientes", {{"FECHA_INICIAL", Value(aFecha(desde))},
                                              {"FECHA_FINAL", Value(aFecha(hasta))}})),
        {"AmortizPend.sql"});
    p.Open();
}

// Posts the quotas marked in the pending list, one entry per element, all with the same date and
// in one save. The marks come from the pending list, but the rows that get stamped are those of
// the schedule dataset.
bool TAmortizacionMD::GenerarAsientosPendientes(QWidget* ventana) {
    ClientDataSet& p = ConceptoAmortPendCDS;
    ClientDataSet& a = AmortizacionCDS;
    ClientDataSet& c = ConceptoAmortCDS;
    if (!p.Active()) return false;
    const std::vector<Clave> claves = seleccionadas(p);
    if (claves.empty()) return false;
    if (!a.Active()) a.Open();
    if (!c.Active()) c.Open();
    a.CheckBrowseMode();
    c.CheckBrowseMode();
    const bool filtroC = filtroCuenta_, filtroE = filtroElemento_;
    FiltraCuenta(false);
    FiltraElemento(false);
    // Built after the filters are removed, since the index covers visible rows only.
    indexaCuotas(true);
    // Drops the index and restores both filters; every way out from here on has to call it.
    auto vuelve = [&] {
        indexaCuotas(false);
        FiltraCuenta(filtroC);
        FiltraElemento(filtroE);
    };
    // Everything is checked before the first entry is made.
    std::vector<Grupo> grupos;
    bool releido = false;
    for (const Clave& k : claves) {
        if (!localizaCuota(k)) {
            // The schedule in memory may be older than the pending list, so it is read again, once
            // per run and only when it has no pending changes that the reading could lose. The
            // index is rebuilt because its positions belong to the former rows.
            if (!releido && c.ChangeCount() == 0) {
                c.Refresh();
                indexaCuotas(true);
                releido = true;
            }
            if (!localizaCuota(k)) {
                vuelve();
                MuestraMensaje(u("No se encuentra la cuota del %1 de la Cuenta %2, Elemento %3. "
                                 "No se ha generado ningún asiento.")
                                   .arg(aQDate(k.cuota).toString("dd/MM/yyyy"), texto(k.cuenta))
                                   .arg(k.elemento.asInt()),
                               u("VALMO"), IDI_INFORMATION);
                return false;
            }
        }
        if (!c["ID_ASIENTO"].IsNull()) {
            MuestraMensaje(u("El Asiento ya está creado."), u("VALMO"), IDI_INFORMATION);
            continue;
        }
        // A new group starts when the account or the element changes. Quotas of elements 1, 1 and
        // 2 of one account give two groups, with two quotas and one.
        if (grupos.empty() || texto(grupos.back().cuenta) != texto(k.cuenta) ||
            grupos.back().elemento.asInt() != k.elemento.asInt()) {
            Grupo g;
            g.cuenta = k.cuenta;
            g.elemento = k.elemento;
            if (!a.Locate("CUENTA_CONTABLE;ID_ELEMENTO", {k.cuenta, k.elemento})) {
                vuelve();
                MuestraMensaje(
                    u("No se encuentra el elemento %1 en AmortizacionCDS").arg(k.elemento.asInt()),
                    u("VALMO"), IDI_INFORMATION);
                return false;
            }
            g.centro = a["ID_CENTRO"].IsNull() ? Value(0) : a["ID_CENTRO"].AsValue();
            g.dotacion = a["CTA_DOTACION"].AsValue();
            g.amortizacion = a["CTA_AMORTIZACION"].AsValue();
            g.descripcion = a["DESCRIPCION"].AsValue();
            // One element without proper accounts stops the whole run, including the elements
            // already grouped.
            if (cuentaVacia(g.dotacion) || cuentaVacia(g.amortizacion)) {
                vuelve();
                MuestraMensaje(u("Debe asignar una Cuenta Contable correcta a la Cuenta de "
                                 "Dotación o Cuenta de Amortización."),
                               u("VALMO"), IDI_INFORMATION);
                return false;
            }
            grupos.push_back(g);
        }
        Grupo& g = grupos.back();
        g.total += c["CUOTA_DOTACION"].IsNull() ? 0 : c["CUOTA_DOTACION"].AsFloat();
        g.cuotas.push_back(k);
    }
    // Groups that add up to 0 get no entry, and their quotas stay marked and without an entry
    // number.
    std::erase_if(grupos, [](Grupo& g) {
        g.total = data::TrataMonedaTres(g.total, data::DecimalesMoneda());
        return g.total == 0;
    });
    if (grupos.empty()) {
        vuelve();
        return false;
    }
    QDate fecha;
    if (!PideFechaAsiento || !PideFechaAsiento(ventana, fecha)) {
        vuelve();
        return false;
    }
    bool ok = false;
    try {
        ok = contabiliza(ventana, grupos, fecha, [&] { return GuardaPendientes(ventana); });
    } catch (...) {
        // The entries were already undone inside contabiliza; only the filters and the index
        // remain to be put back.
        vuelve();
        throw;
    }
    vuelve();
    return ok;
}

// ---- saves

bool TAmortizacionMD::GuardaFicha(QWidget* ventana) {
    ClientDataSet& c = ConceptoAmortCDS;
    // The save reads the rows again, so the place is remembered by key and not by position.
    std::optional<Clave> actual;
    if (c.Active() && !c.IsEmpty()) {
        c.CheckBrowseMode();
        actual = Clave{c["ID_EMPRESA"].AsValue(), c["CUENTA_CONTABLE"].AsValue(),
                       c["ID_ELEMENTO"].AsValue(), c["CUOTA"].AsValue()};
    }
    const bool ok = FichaModuloDatos->GuardaCambios(
        ventana, {&md_.AsientoCtbleCDS, &md_.ApunteCtbleCDS, &AmortizacionCDS, &c});
    if (ok && actual) localizaCuota(*actual);
    return ok;
}

// The quotas are listed before the elements, so the rows deleted by BorraElemento come ahead of
// the element they belonged to.
bool TAmortizacionMD::GuardaInventario(QWidget* ventana) {
    return FichaModuloDatos->GuardaCambios(
        ventana, {&md_.AsientoCtbleCDS, &md_.ApunteCtbleCDS, &ConceptoAmortCDS, &AmortizacionCDS});
}

// Returns to the element that was current before the save. Not finding it is reported, but the
// result stays true because the data was stored.
bool TAmortizacionMD::GuardaPendientes(QWidget* ventana) {
    ClientDataSet& a = AmortizacionCDS;
    std::optional<Clave> elemento;
    if (a.Active() && !a.IsEmpty())
        elemento = Clave{a["ID_EMPRESA"].AsValue(), a["CUENTA_CONTABLE"].AsValue(),
                         a["ID_ELEMENTO"].AsValue(), Value()};
    const bool ok = FichaModuloDatos->GuardaCambios(
        ventana, {&md_.ApunteCtbleCDS, &md_.AsientoCtbleCDS, &a, &ConceptoAmortCDS});
    if (ok && elemento &&
        !a.Locate("ID_EMPRESA;CUENTA_CONTABLE;ID_ELEMENTO",
                  {elemento->empresa, elemento->cuenta, elemento->elemento}))
        MuestraMensaje(
            u("No se encuentra el elemento %1 en AmortizacionCDS").arg(elemento->elemento.asInt()),
            u("VALMO"), IDI_INFORMATION);
    return ok;
}

// Drops pending changes only. A header that CreaAsiento has already stored is not removed by this;
// that is the work of deshazAsientos.
void TAmortizacionMD::Deshaz() {
    for (ClientDataSet* ds :
         {&ConceptoAmortCDS, &AmortizacionCDS, &md_.ApunteCtbleCDS, &md_.AsientoCtbleCDS})
        if (ds->Active()) ds->CancelUpdates();
}

bool TAmortizacionMD::PermiteSalir() {
    return FichaModuloDatos->PermiteSalir(
        4, {&AmortizacionCDS, &ConceptoAmortCDS, &md_.AsientoCtbleCDS, &md_.ApunteCtbleCDS});
}

// The report runs with the schedule filtered to the current element, and the filter stays on
// afterwards. If no report function is set, only the selection and the filter change.
void TAmortizacionMD::Informe(QWidget* ventana) {
    SeleccionaActual();
    FiltraElemento(true);
    if (InformeAmortizaciones) InformeAmortizaciones(ventana);
}

// Defined here because the pointer to Posiciones can be destroyed only where that structure is
// complete, and its definition is in this source.
TAmortizacionMD::~TAmortizacionMD() = default;

} // namespace valmo
