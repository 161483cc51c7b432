/*
 * Wires the datasets behind the accounting journal: most of the behaviour lives in event handlers
 * set in the constructor, which fill new rows, filter, check and recalculate. AsientoCtbleCDS and
 * ApunteCtbleCDS hold the entries and lines being worked on; AsientosCDS and ApuntesCDS hold one
 * requested entry for viewing or copying. AsientoActual and CanalActual are shared by the line
 * filter, the defaults of new lines and the balance calculation, so they must be set before the
 * lines are refiltered or inserted. Posting a line runs RecalculoSaldoAsiento, which writes the
 * balance into the header. The main data module must exist first, or the journal handlers are not
 * installed.
 */
#include "client/ledger/FichaContabilidadMD.h"
#include "client/core/ConsultasNombradas.h"

#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ledger/FichaAsientoEnlazado.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/Fechas.h"

#include <QDate>
#include <cmath>

namespace valmo {

TFichaContabilidadMD* FichaContabilidadMD = nullptr;

namespace {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Null equals nothing here, not even another null. The line and template filters rely on this:
// while no entry or template is current, they accept no rows.
bool igual(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    return a.asInt() == b.asInt();
}

// The working date: the calendar's selected date, today when none.
DateTime fechaSeleccionada() {
    QDate d = TFichaCalendario::instancia()->FechaSeleccionada();
    if (!d.isValid()) d = QDate::currentDate();
    return DateTime{d.year(), d.month(), d.day()};
}

// Calculated balance fields and the template lookups of a header dataset.
void camposCabecera(ClientDataSet& ds, ClientDataSet& predef) {
    ds.AddField("TipoSaldo", FieldType::String, 1, FieldKind::Calculated);
    ds.AddField("SaldoPositivo", FieldType::Float, 0, FieldKind::Calculated).DisplayFormat =
        "#,##0.00";
    ds.AddLookupField("DescripcionAsPredef", FieldType::String, 3, "ID_ASIENTOPREDEF", predef,
                      "ID_ASIENTO", "COD_TIPOASIENTO");
    ds.AddLookupField("TituloAsPredef", FieldType::String, 40, "ID_ASIENTOPREDEF", predef,
                      "ID_ASIENTO", "DESCRIPCION");
    // Splits the signed SALDO into a one-letter kind and an unsigned amount: -25.5 shows 25.5 in
    // SaldoPositivo, and the sign survives only through TipoSaldo. A null balance takes the letter
    // of 0 but leaves the amount null.
    ds.OnCalcFields = [](ClientDataSet& d) {
        Field* saldo = d.FindField("SALDO");
        if (!saldo) return;
        const double s = saldo->IsNull() ? 0 : saldo->AsFloat();
        d["TipoSaldo"].SetAsString(std::string(1, TipoSaldo(s).toLatin1()));
        if (saldo->IsNull())
            d["SaldoPositivo"].Clear();
        else
            d["SaldoPositivo"].SetAsFloat(std::abs(s));
    };
}

// Centre and account lookups of a lines dataset.
void camposLineas(ClientDataSet& ds) {
    TFichaModuloDatos& md = *FichaModuloDatos;
    ds.AddLookupField("NombreCentro", FieldType::String, 40, "ID_CENTRO", md.CentroCDS, "ID_CENTRO",
                      "TITULO");
    // Looks up the centre's own key, so the field has a value only when the line's ID_CENTRO is
    // present in the centre list.
    ds.AddLookupField("EnlaceCentro", FieldType::Integer, 0, "ID_CENTRO", md.CentroCDS, "ID_CENTRO",
                      "ID_CENTRO");
    ds.AddLookupField("DescripcionCuenta", FieldType::String, 100, "CUENTA_CONTABLE", md.PGCCDS,
                      "CUENTA_CONTABLE", "DESCRIPCION");
}

} // namespace

TFichaContabilidadMD::TFichaContabilidadMD(QObject* parent)
    : TModuloDatosModulo("FichaContabilidadMD", "DMContabilidad",
                         data::FormatVariant::SinTresDecimales, parent) {
    ConexContabilidad = Conexion();
    FichaContabilidadMD = this;
    FijaEstadoFiltroContable(this);

    CashFlowCDS.ProviderName = "prCashFlow";
    ConfPrevComercialCDS.ProviderName = "prConfPrevisionComercial";
    for (data::ClientDataSet* ds : {&CashFlowCDS, &ConfPrevComercialCDS}) {
        RegistraDataSet(*ds);
        if (FichaModuloDatos) ds->SetMasterSource(&FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
        // The index is set before each opening, so the rows are ordered by company, heading and
        // description from the start.
        ds->BeforeOpen = [ds](data::ClientDataSet&) {
            ds->SetIndexFieldNames("ID_EMPRESA;EPIGRAFE;DESCRIPCION");
        };
        // New rows belong to the current company.
        ds->OnNewRecord = [](data::ClientDataSet& d) {
            if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
                !FichaModuloDatos->EmpresaCDS.IsEmpty())
                d["ID_EMPRESA"].SetValue(FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue());
        };
    }
    if (FichaModuloDatos)
        ConfPrevComercialCDS.AddLookupField("NombreCta", FieldType::String, 100, "HOJA",
                                            FichaModuloDatos->PGCCDS, "CUENTA_CONTABLE",
                                            "DESCRIPCION");
    LayoutsLedger = {&CashFlowCDS, &ConfPrevComercialCDS};
    defineInformes();

    const std::pair<ClientDataSet*, const char*> proveedores[] = {
        {&AsientoCtbleCDS, "prAsientoCtble"},
        {&ApunteCtbleCDS, "prApunteCtble"},
        {&AsientosCDS, "prAsientos"},
        {&ApuntesCDS, "prApuntes"},
        {&AsientoPredefCDS, "prAsientoPredefinido"},
        {&ApuntePredefCDS, "prApuntePredefinido"},
        {&SaldosCDS, "prSaldos"}};
    for (auto [ds, proveedor] : proveedores) {
        ds->ProviderName = proveedor;
        RegistraDataSet(*ds);
    }
    // These two calls build lookups on the main module's datasets and read its current company and
    // year, so they are skipped when it does not exist. The templates are set up either way.
    if (FichaModuloDatos) {
        defineAsientos();
        defineApuntes();
    }
    definePredefinidos();
    // A replaceable callback: CargaAsiento calls it while the viewing datasets are open and closes
    // them when it returns, so a replacement must not keep using them afterwards.
    MuestraAsiento = [](ClientDataSet& cabecera, ClientDataSet& lineas) {
        TFichaAsientoEnlazadoStandar visor;
        visor.MuestraAsiento(cabecera, lineas);
    };
}

TFichaContabilidadMD::~TFichaContabilidadMD() {
    if (FichaContabilidadMD == this) FichaContabilidadMD = nullptr;
    FijaEstadoFiltroContable(nullptr);
    LayoutsLedger = {};
}

// Gives 0, not an error, when no company is open or selected. Ejercicio() does the same for the
// year, so callers must not take 0 for a real key.
int TFichaContabilidadMD::Empresa() const {
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EMPRESA"].AsInteger() : 0;
}

int TFichaContabilidadMD::Ejercicio() const {
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsInteger() : 0;
}

// ---- headers

void TFichaContabilidadMD::defineAsientos() {
    camposCabecera(AsientoCtbleCDS, AsientoPredefCDS);
    camposCabecera(AsientosCDS, AsientoPredefCDS);
    AsientoCtbleCDS.AfterOpen = [this](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ASIENTONO");
        // The OnChange hooks are attached in AfterOpen, so they are set again each time
        // AbreAsientos closes and reopens the dataset.
        d["ID_ASIENTOPREDEF"].OnChange = [this](Field& f) { cambioAsientoPredef(f); };
        // A date the year does not admit is replaced by the corrected one. An empty result from
        // CorrigeFechaEjercicio means the date stands, and that is what ends the chain if writing
        // the field runs this handler again.
        d["FECHA"].OnChange = [](Field& f) {
            if (auto c =
                    util::CorrigeFechaEjercicio(f.AsValue(), FichaModuloDatos->EjercicioActual()))
                f.SetAsDateTime(*c);
        };
    };
    for (ClientDataSet* ds : {&AsientoCtbleCDS, &AsientosCDS, &ApuntesCDS})
        ds->OnFilterRecord = [](ClientDataSet&, bool& acepta) { acepta = true; };
    // CanalActual must hold the target channel before a header is inserted. The entry number set
    // here is only a placeholder until AfterInsert stores the row.
    AsientoCtbleCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetAsInteger(Empresa());
        d["ID_EJERCICIO"].SetAsInteger(Ejercicio());
        d["ID_CANAL"].SetValue(CanalActual);
        d["FECHA"].SetAsDateTime(fechaSeleccionada());
        d["SALDO"].SetAsFloat(0);
        d["ACTIVO"].SetAsString("S");
        d["MODULO"].SetAsString("B");
        d["ASIENTONO"].SetAsInteger(-3);
    };
    // The header is stored at once, so that its lines carry the number the database gave.
    AsientoCtbleCDS.AfterInsert = [](ClientDataSet& d) {
        if (!FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
    };
    // Deleting an opening (1) or closing (2) entry also frees its slot in the channel's yearly
    // record. For example, deleting a header of kind 2 clears ASIENTO_CIERRE, after which
    // compruebaAperturaCierre(2) accepts a new closing entry.
    AsientoCtbleCDS.BeforeDelete = [this](ClientDataSet& d) {
        const Value canal = d["ID_CANAL"].AsValue(), numero = d["ASIENTONO"].AsValue();
        const Value tipo = d["ID_ASIENTOPREDEF"].AsValue();
        ClientDataSet& ec = FichaModuloDatos->EjercicioCtbleCDS;
        if (!tipo.isNull() && (tipo.asInt() == 1 || tipo.asInt() == 2) && ec.Active() &&
            ec.Locate("ID_CANAL", canal)) {
            ec.Edit();
            ec[tipo.asInt() == 1 ? "ASIENTO_APERTURA" : "ASIENTO_CIERRE"].Clear();
            ec.Post();
        }
        // The database removes the stored lines with the header: what is pending of
        // them here would only fail later saves.
        soltarLineas(canal, numero);
    };
}

// Keeps each channel to one opening and one closing entry per year. The yearly record stores the
// number of each, is created on first use, and a filled slot refuses the new entry by clearing the
// header's template field. Callers must therefore test that field afterwards. The change is posted
// to the dataset here, not sent to the database.
void TFichaContabilidadMD::compruebaAperturaCierre(int tipo) {
    ClientDataSet& h = AsientoCtbleCDS;
    ClientDataSet& ec = FichaModuloDatos->EjercicioCtbleCDS;
    if (!ec.Active()) ec.Open();
    const Value canal = h["ID_CANAL"].AsValue();
    if (!ec.Locate("ID_CANAL", canal)) {
        ec.Insert();
        if (ec["ID_EMPRESA"].IsNull()) ec["ID_EMPRESA"].SetAsInteger(Empresa());
        if (ec["ID_EJERCICIO"].IsNull()) ec["ID_EJERCICIO"].SetAsInteger(Ejercicio());
        ec["ID_CANAL"].SetValue(canal);
        ec["ASIENTO_APERTURA"].Clear();
        ec["ASIENTO_CIERRE"].Clear();
        ec.Post();
    }
    const char* campo = tipo == 1 ? "ASIENTO_APERTURA" : "ASIENTO_CIERRE";
    if (!ec[campo].IsNull()) {
        MuestraMensaje((tipo == 1
                            ? u("Ya existe un Asiento de Apertura en este Canal: Asiento Nº ")
                            : u("Ya existe un Asiento de Cierre en este Canal: Asiento Nº ")) +
                           QString::number(ec[campo].AsInteger()),
                       u("VALMO. Error"), IDI_ERROR);
        h["ID_ASIENTOPREDEF"].Clear();
        return;
    }
    ec.Edit();
    ec[campo].SetValue(h["ASIENTONO"].AsValue());
    ec.Post();
}

// Not a plain query: it makes the header under the cursor the current entry and refilters the
// lines to it. Template lines inserted afterwards depend on that. With the lines dataset closed it
// answers false.
bool TFichaContabilidadMD::tieneLineas() {
    AsientoActual = AsientoCtbleCDS["ASIENTONO"].AsValue();
    CanalActual = AsientoCtbleCDS["ID_CANAL"].AsValue();
    if (!ApunteCtbleCDS.Active()) return false;
    refiltraApuntes();
    return !ApunteCtbleCDS.IsEmpty();
}

void TFichaContabilidadMD::cambioAsientoPredef(Field& f) {
    // Clearing the field, as the refusals below do, may come back through this handler; the null
    // test ends it there.
    if (f.IsNull()) return;
    const int id = f.AsInteger();
    // A duplicated entry copies the source's lines itself, but a copy of the opening or
    // closing entry must not become the channel's second one.
    if (duplicando_) {
        if (id == 1 || id == 2) compruebaAperturaCierre(id);
        return;
    }
    // Kind 1 is accepted even when the entry already has lines, and the test order means
    // tieneLineas is then not called. Every other kind needs an entry without lines.
    if (id == 1 || !tieneLineas()) {
        if (id == 1 || id == 2) compruebaAperturaCierre(id);
        // The field is null at this point when compruebaAperturaCierre refused the entry, and then
        // no template lines may be added.
        if (f.IsNull() || !ApunteCtbleCDS.Active() || !ApuntePredefCDS.Active()) return;
        struct Linea {
            Value concepto, cuenta, debe, haber;
        };
        // The template lines are gathered first with the filter off, because that filter shows the
        // template selected in AsientoPredefActual, which need not be the one chosen here. The
        // filter is put back before the journal lines are inserted.
        std::vector<Linea> lineas;
        ClientDataSet& p = ApuntePredefCDS;
        const bool filtrado = p.Filtered();
        p.SetFiltered(false);
        for (int i = 0; i < int(p.VisibleRows().size()); ++i)
            if (p.ValueAt(i, p["ID_ASIENTO"]).asInt() == id)
                lineas.push_back({p.ValueAt(i, p["CONCEPTO"]), p.ValueAt(i, p["CUENTA_CONTABLE"]),
                                  p.ValueAt(i, p["SALDO_DEBE"]), p.ValueAt(i, p["SALDO_HABER"])});
        if (filtrado) p.SetFiltered(true);
        for (const Linea& l : lineas) {
            ApunteCtbleCDS.Insert();
            ApunteCtbleCDS["CONCEPTO"].SetValue(l.concepto);
            // BeforeInsert may have proposed an amount, and these writes replace it. With 100
            // proposed in the debit and a template of 0 and 100, the zero debit overwrites the
            // proposal and the credit of 100 clears the debit again through cambioImporte.
            ApunteCtbleCDS["CUENTA_CONTABLE"].SetValue(l.cuenta);
            ApunteCtbleCDS["SALDO_DEBE"].SetValue(l.debe);
            ApunteCtbleCDS["SALDO_HABER"].SetValue(l.haber);
            ApunteCtbleCDS.Post();
        }
        return;
    }
    f.Clear();
    MuestraMensaje(
        u("Deberá BORRAR todos los apuntes antes de poder insertar un asiento predefinido."),
        u("(Módulo Gestión Contable). Asientos Predefinidos"), IDI_INFORMATION);
}

// Removes an entry's lines from the local dataset without recording the deletions as changes to
// send. It borrows AsientoActual and CanalActual to aim the filter at that entry, then restores
// them and the earlier filter setting. An edit in progress on a line is cancelled first.
void TFichaContabilidadMD::soltarLineas(const Value& canal, const Value& asiento) {
    ClientDataSet& l = ApunteCtbleCDS;
    if (!l.Active()) return;
    if (l.State() != data::DataSetState::Browse) l.Cancel();
    const Value a = AsientoActual, c = CanalActual;
    const bool filtrado = l.Filtered();
    auto antes = l.BeforeDelete;
    auto despues = l.AfterDelete;
    // The handlers are taken off because BeforeDelete aborts on lines of other modules, which
    // would stop the loop, and AfterDelete would recalculate the balance of a header that is being
    // deleted.
    l.BeforeDelete = nullptr;
    l.AfterDelete = nullptr;
    l.DisableControls();
    AsientoActual = asiento;
    CanalActual = canal;
    l.SetFiltered(false);
    l.SetFiltered(true);
    l.LogChanges = false;
    try {
        // Deleting shrinks the filtered view, so the loop ends when the entry has no lines left.
        // It must run with the filter on, or it would empty the whole dataset.
        while (!l.IsEmpty()) {
            l.First();
            l.Delete();
        }
    } catch (...) {
        l.LogChanges = true;
        throw;
    }
    l.LogChanges = true;
    AsientoActual = a;
    CanalActual = c;
    l.SetFiltered(false);
    if (filtrado) l.SetFiltered(true);
    l.BeforeDelete = antes;
    l.AfterDelete = despues;
    l.EnableControls();
}

// ---- lines

void TFichaContabilidadMD::refiltraApuntes() {
    // Switching the filter off and on makes the rows be tested again with the present
    // AsientoActual and CanalActual; changing those two alone does not refresh the view. The
    // filter is left on whatever its earlier setting.
    ApunteCtbleCDS.SetFiltered(false);
    ApunteCtbleCDS.SetFiltered(true);
}

// Keeps a line to one side: typing 50 in the debit of a line with 20 in the credit sets the credit
// to 0. Null and zero are ignored, so clearing one side does not wipe the other. The importe_ flag
// keeps writes made here from entering again, and is lowered on failure too, or later amounts
// would go unchecked.
void TFichaContabilidadMD::cambioImporte(Field& f, const char* otro) {
    if (importe_ || f.IsNull() || f.AsFloat() == 0) return;
    importe_ = true;
    try {
        f.DataSet()[otro].SetAsFloat(0);
        data::TrataMoneda(f);
    } catch (...) {
        importe_ = false;
        throw;
    }
    importe_ = false;
}

void TFichaContabilidadMD::defineApuntes() {
    camposLineas(ApunteCtbleCDS);
    camposLineas(ApuntesCDS);
    ApunteCtbleCDS.AfterOpen = [this](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_EJERCICIO;APUNTENO");
        d["SALDO_DEBE"].OnChange = [this](Field& f) { cambioImporte(f, "SALDO_HABER"); };
        d["SALDO_HABER"].OnChange = [this](Field& f) { cambioImporte(f, "SALDO_DEBE"); };
    };
    // The lines of one entry: its number and its channel (two channels may share numbers).
    ApunteCtbleCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = igual(d["ASIENTONO"].AsValue(), AsientoActual) &&
                 igual(d["ID_CANAL"].AsValue(), CanalActual);
    };
    ApunteCtbleCDS.BeforeInsert = [this](ClientDataSet& d) {
        Propuesta p;
        if (!d.IsEmpty()) {
            d.Last();
            p.Numero = d["APUNTENO"].AsInteger() + 1;
            p.Centro = d["ID_CENTRO"].IsNull() ? 0 : d["ID_CENTRO"].AsInteger();
            p.Documento = d["DOCUMENTO"].AsValue();
            p.Concepto = d["CONCEPTO"].AsValue();
        }
        double saldo = 0;
        // The balance is looked up by channel and number instead of read at the header cursor,
        // which may stand on another entry. A header that is not found counts as balance 0.
        if (AsientoCtbleCDS.Active() && !AsientoActual.isNull() && !CanalActual.isNull()) {
            const Value s =
                AsientoCtbleCDS.Lookup("ID_CANAL;ASIENTONO", {CanalActual, AsientoActual}, "SALDO");
            if (!s.isNull()) saldo = s.asDouble();
        }
        // The type needs its namespace because the member PropuestaApunte hides the name inside
        // the class.
        valmo::PropuestaApunte ip;
        ProponeImportes(saldo, ip);
        p.Debe = ip.debe;
        p.Haber = ip.haber;
        PropuestaApunte = p;
    };
    ApunteCtbleCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetAsInteger(Empresa());
        d["ID_EJERCICIO"].SetAsInteger(Ejercicio());
        d["ID_CANAL"].SetValue(CanalActual);
        d["PUNTEADO"].SetAsString("N");
        // With no current entry the line goes to number 1, and AsientoActual keeps that value for
        // the lines that follow.
        if (AsientoActual.isNull()) AsientoActual = Value(1);
        d["ASIENTONO"].SetValue(AsientoActual);
        d["CUENTA_CONTABLE"].SetAsString("0000000000");
        d["APUNTENO"].SetAsInteger(PropuestaApunte.Numero);
        d["DOCUMENTO"].SetValue(PropuestaApunte.Documento);
        d["CONCEPTO"].SetValue(PropuestaApunte.Concepto);
        d["SALDO_DEBE"].SetAsFloat(PropuestaApunte.Debe);
        d["SALDO_HABER"].SetAsFloat(PropuestaApunte.Haber);
        d["ID_CENTRO"].SetAsInteger(PropuestaApunte.Centro);
        d["MODULO"].SetAsString("B");
    };
    // Only lines of module B can be deleted through the dataset; for the others the abort cancels
    // the deletion quietly.
    ApunteCtbleCDS.BeforeDelete = [](ClientDataSet& d) {
        if (d["MODULO"].AsString() != "B") data::Abort();
    };
    ApunteCtbleCDS.AfterPost = [this](ClientDataSet&) { RecalculoSaldoAsiento(); };
    ApunteCtbleCDS.AfterDelete = [this](ClientDataSet&) {
        if (VentanaContableVisible) RecalculoSaldoAsiento();
    };
}

// Adds up the current entry's lines and stores debit less credit in the header's SALDO, tidying
// incomplete lines on the way. Tidying posts lines, which calls this method again through
// AfterPost, so recalculando_ blocks the nested run. An entry left without lines gets 0.
void TFichaContabilidadMD::RecalculoSaldoAsiento() {
    if (recalculando_ || !ApunteCtbleCDS.Active() || !AsientoCtbleCDS.Active()) return;
    recalculando_ = true;
    ClientDataSet& l = ApunteCtbleCDS;
    ClientDataSet& h = AsientoCtbleCDS;
    ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
    TFichaModuloDatos::CursorEspera();
    pgc.DisableControls();
    l.DisableControls();
    double debe = 0, haber = 0;
    bool completo = true;
    // The loop moves the cursor, so the line number is kept to bring the user back to the same
    // line.
    const Value recordado = l.IsEmpty() ? Value() : l["APUNTENO"].AsValue();
    // The header whose lines the filter shows.
    if (!h.IsEmpty() &&
        !(igual(h["ASIENTONO"].AsValue(), AsientoActual) &&
          igual(h["ID_CANAL"].AsValue(), CanalActual)) &&
        !AsientoActual.isNull() && !CanalActual.isNull() && h.State() == data::DataSetState::Browse)
        h.Locate("ID_CANAL;ASIENTONO", {CanalActual, AsientoActual});
    try {
        if (!h.IsEmpty() && h["MODULO"].AsString() == "B" && !l.IsEmpty()) {
            l.CheckBrowseMode();
            l.First();
            while (!l.Eof()) {
                const std::string cuenta = l["CUENTA_CONTABLE"].AsString();
                const bool nulos = l["SALDO_DEBE"].IsNull() || l["SALDO_HABER"].IsNull();
                // Short accounts are filled with zeros on the right up to ten characters: "4300"
                // becomes "4300000000". An empty account is left as it is, and null amounts become
                // 0 so that they can be summed.
                if ((!cuenta.empty() && cuenta.size() < 10) || nulos) {
                    l.Edit();
                    if (!cuenta.empty() && cuenta.size() < 10)
                        l["CUENTA_CONTABLE"].SetAsString(cuenta +
                                                         std::string(10 - cuenta.size(), '0'));
                    if (l["SALDO_DEBE"].IsNull()) l["SALDO_DEBE"].SetAsFloat(0);
                    if (l["SALDO_HABER"].IsNull()) l["SALDO_HABER"].SetAsFloat(0);
                    l.Post();
                }
                debe += l["SALDO_DEBE"].AsFloat();
                haber += l["SALDO_HABER"].AsFloat();
                l.Next();
            }
        }
    } catch (...) {
        // Totals of part of the lines are no balance: SALDO stays as it was.
        completo = false;
    }
    try {
        if (!recordado.isNull()) l.Locate("APUNTENO", recordado);
        if (completo && !h.IsEmpty() && !h["ASIENTONO"].IsNull()) {
            // Summed doubles leave traces far below a cent: the balance is money.
            const double saldo = data::TrataMonedaTres(debe - haber, data::DecimalesMoneda());
            if (h["SALDO"].IsNull() || h["SALDO"].AsFloat() != saldo) {
                // A header at rest is edited and posted here. One already being edited only
                // receives the value, so the user's unfinished changes are not posted along with
                // it.
                if (h.State() == data::DataSetState::Browse) {
                    h.Edit();
                    h["SALDO"].SetAsFloat(saldo);
                    h.Post();
                } else {
                    h["SALDO"].SetAsFloat(saldo);
                }
            }
        }
    } catch (...) {
        l.EnableControls();
        pgc.EnableControls();
        TFichaModuloDatos::CursorNormal();
        recalculando_ = false;
        throw;
    }
    l.EnableControls();
    pgc.EnableControls();
    TFichaModuloDatos::CursorNormal();
    recalculando_ = false;
}

// ---- templates

void TFichaContabilidadMD::definePredefinidos() {
    AsientoPredefCDS.AfterOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("ID_ASIENTO"); };
    AsientoPredefCDS.OnNewRecord = [](ClientDataSet& d) {
        d["ID_ASIENTO"].SetAsInteger(-3);
        d["DESCRIPCION"].SetAsString("??");
        d["COD_TIPOASIENTO"].SetAsString("??");
    };
    // The template is stored on insertion, so it has its final number before lines are attached to
    // it; if saving fails, the insertion is aborted.
    AsientoPredefCDS.AfterInsert = [](ClientDataSet& d) {
        if (FichaModuloDatos && !FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
    };
    // Templates numbered 4 or lower are reserved and cannot be deleted, in line with the limit
    // that keeps lines out of them.
    AsientoPredefCDS.BeforeDelete = [](ClientDataSet& d) {
        if (d["ID_ASIENTO"].AsInteger() <= 4) data::Abort();
    };
    ApuntePredefCDS.AfterOpen = [this](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_ASIENTO;APUNTENO");
        d["SALDO_DEBE"].OnChange = [this](Field& f) { cambioImporte(f, "SALDO_HABER"); };
        d["SALDO_HABER"].OnChange = [this](Field& f) { cambioImporte(f, "SALDO_DEBE"); };
        // Template accounts must already have ten characters: "430" is refused and "4300000000"
        // passes. Journal lines are filled up by RecalculoSaldoAsiento instead.
        d["CUENTA_CONTABLE"].OnValidate = [](Field& f) {
            if (f.AsValue().isNull() || f.AsString().size() != 10) data::Abort();
        };
    };
    ApuntePredefCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = igual(d["ID_ASIENTO"].AsValue(), AsientoPredefActual);
    };
    ApuntePredefCDS.BeforeInsert = [this](ClientDataSet& d) {
        // The reserved kinds hold no lines.
        if (!AsientoPredefCDS.Active() || AsientoPredefCDS.IsEmpty() ||
            AsientoPredefCDS["ID_ASIENTO"].AsInteger() <= 4)
            data::Abort();
        // PropuestaApunte is shared with the journal lines, so the number and concept are reset
        // here; otherwise an empty template would start from the values of the last journal line.
        PropuestaApunte.Numero = 1;
        PropuestaApunte.Concepto = Value();
        if (!d.IsEmpty()) {
            d.Last();
            PropuestaApunte.Numero = d["APUNTENO"].AsInteger() + 1;
            PropuestaApunte.Concepto = d["CONCEPTO"].AsValue();
        }
    };
    ApuntePredefCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_ASIENTO"].SetValue(AsientoPredefCDS["ID_ASIENTO"].AsValue());
        d["APUNTENO"].SetAsInteger(PropuestaApunte.Numero);
        d["CONCEPTO"].SetValue(PropuestaApunte.Concepto);
        d["SALDO_DEBE"].SetAsFloat(0);
        d["SALDO_HABER"].SetAsFloat(0);
        d["CUENTA_CONTABLE"].SetAsString("0000000000");
    };
}

// ---- writers for other modules

int TFichaContabilidadMD::CreaAsiento(const Value& Fecha, const Value& Canal, const Value& Modulo) {
    if (Canal.isNull()) return -1;
    ClientDataSet& h = AsientoCtbleCDS;
    if (!h.Active()) h.Open();
    CanalActual = Canal;
    try {
        h.Insert();
    } catch (const data::EAbort&) {
        return -1;
    }
    // GrabaCambios left the cursor on the header it stored; under another channel's
    // working set that is not the last row.
    h.Edit();
    h["FECHA"].SetValue(Fecha);
    h["ACTIVO"].SetAsString("N");
    h["MODULO"].SetValue(Modulo);
    return h["ASIENTONO"].AsInteger();
}

bool TFichaContabilidadMD::CreaApunte(const Value& Asiento, const Value& Canal, const Value& Centro,
                                      const Value& Cuenta, const Value& Debe, const Value& Haber,
                                      const Value& Documento, const Value& Concepto,
                                      const Value& Modulo) {
    // All checks come before any shared state is touched, so a refused line leaves the current
    // entry and filter as they were. A line with both amounts at zero is skipped without a
    // message.
    const double debe = Debe.isNull() ? 0 : Debe.asDouble();
    const double haber = Haber.isNull() ? 0 : Haber.asDouble();
    if (debe == 0 && haber == 0) return false;
    if (Cuenta.isNull()) {
        MuestraMensaje("Error. Cuenta Contable NULA", QString(), IDI_ERROR);
        return false;
    }
    if (Asiento.isNull() || Canal.isNull() || Centro.isNull()) {
        MuestraMensaje("Error. Asiento, Canal o Centro Inexistente", QString(), IDI_ERROR);
        return false;
    }
    if (debe != 0 && haber != 0) {
        MuestraMensaje(u("Error. Un apunte no puede llevar importe en el Debe y en el Haber"),
                       QString(), IDI_ERROR);
        return false;
    }
    // The entry must be current before Insert, since BeforeInsert reads its last line and balance
    // and OnNewRecord copies its number and channel.
    CanalActual = Canal;
    AsientoActual = Asiento;
    ClientDataSet& l = ApunteCtbleCDS;
    if (!l.Active()) l.Open();
    refiltraApuntes();
    l.Insert();
    l["MODULO"].SetValue(Modulo);
    // Both amounts are written to override the proposal. For 0 and 50, the debit becomes 0 and the
    // credit of 50 then clears the other side; for 50 and 0, the credit is cleared first and then
    // set to 0.
    l["SALDO_DEBE"].SetAsFloat(debe);
    l["SALDO_HABER"].SetAsFloat(haber);
    l["CONCEPTO"].SetValue(Concepto);
    l["DOCUMENTO"].SetValue(Documento);
    l["ACTIVO"].SetAsString("N");
    l["CUENTA_CONTABLE"].SetValue(Cuenta);
    l["ID_CENTRO"].SetValue(Centro);
    // True means the line was filled in, not stored: it is still in insert state and the caller
    // has to post it.
    return true;
}

// Sums the lines themselves instead of trusting the header's SALDO, and warns the user when they
// differ. The current entry is switched for the count and restored before the result is judged.
// With the lines dataset closed there is nothing to check and the answer is true.
bool TFichaContabilidadMD::AsientoCuadrado(const Value& Canal, const Value& Asiento) {
    ClientDataSet& l = ApunteCtbleCDS;
    if (!l.Active()) return true;
    l.CheckBrowseMode();
    const Value a = AsientoActual, c = CanalActual;
    AsientoActual = Asiento;
    CanalActual = Canal;
    refiltraApuntes();
    double debe = 0, haber = 0;
    for (int i = 0; i < int(l.VisibleRows().size()); ++i) {
        const Value d = l.ValueAt(i, l["SALDO_DEBE"]), hb = l.ValueAt(i, l["SALDO_HABER"]);
        debe += d.isNull() ? 0 : d.asDouble();
        haber += hb.isNull() ? 0 : hb.asDouble();
    }
    AsientoActual = a;
    CanalActual = c;
    refiltraApuntes();
    // Rounding comes before the comparison because doubles rarely cancel exactly: debits of 0.1
    // and 0.2 against a credit of 0.3 leave about 5.6e-17, which would otherwise be reported as
    // unbalanced.
    if (data::TrataMonedaTres(debe - haber, data::DecimalesMoneda()) == 0) return true;
    MuestraMensaje(u("¡¡Asiento Nº %1 con Descuadre!!").arg(Asiento.isNull() ? 0 : Asiento.asInt()),
                   u("VALMO. Aviso"), IDI_WARNING);
    return false;
}

// ---- named statements

void TFichaContabilidadMD::AbreAsientos(int Tipo, const QString& N, int Canal) {
    // Tipo 0 the last N entries, 1 the manual ones, 2 all.
    ParametrosConsulta p{{"EJERCICIO", Value(Ejercicio())}, {"CANAL", Value(Canal)}};
    if (Tipo == 0) p.push_back({"ULTIMOS", Value(NumeroAsientos(N))});
    if (Tipo == 1) p.push_back({"MANUALES", Value(true)});
    // Both datasets are closed before the server is told which entries to serve, and opened after
    // it, so that they load the new selection. N counts only for Tipo 0.
    ApunteCtbleCDS.Close();
    AsientoCtbleCDS.Close();
    GrabaTrazasConsulta(
        FichaModuloDatos->CarpetaTemporal,
        ConexContabilidad->AppServer("VerAsientos", ArgumentosConsulta("Asientos", p)),
        {"Asientos.sql", "Apuntes.sql"});
    AsientoCtbleCDS.Open();
    ApunteCtbleCDS.Open();
}

// Looks for one entry by its number or its identifier and returns whether it exists, with a
// message when it does not. With Mostrar false it only checks. The viewing datasets are closed on
// every way out, so their rows can be used only during the MuestraAsiento call.
bool TFichaContabilidadMD::CargaAsiento(int Empresa, int Ejercicio, int Canal, int Valor,
                                        bool PorNumero, bool Mostrar) {
    AsientosCDS.Close();
    ApuntesCDS.Close();
    // The server reads the session's company; `Empresa` is the same one.
    (void)Empresa;
    bool hallado = false;
    try {
        GrabaTrazasConsulta(
            FichaModuloDatos->CarpetaTemporal,
            ConexContabilidad->AppServer(
                "PeticionAsientos",
                ArgumentosConsulta(PorNumero ? "PorNumero" : "PorIdentificador",
                                   {{"EJERCICIO", Value(Ejercicio)},
                                    {"CANAL", Value(Canal)},
                                    {PorNumero ? "ASIENTONO" : "ID_ASIENTO", Value(Valor)}})),
            {"PeticionAsiento.sql", "PeticionApuntes.sql"});
        AsientosCDS.Open();
        ApuntesCDS.Open();
        hallado = !AsientosCDS.IsEmpty();
        if (!hallado)
            MuestraMensaje("Asiento Inexistente", "Contabilidad", IDI_ERROR);
        else if (Mostrar && MuestraAsiento)
            MuestraAsiento(AsientosCDS, ApuntesCDS);
    } catch (...) {
        AsientosCDS.Close();
        ApuntesCDS.Close();
        throw;
    }
    AsientosCDS.Close();
    ApuntesCDS.Close();
    return hallado;
}

// Copies the entry held in AsientosCDS and ApuntesCDS into the given datasets, so it has to run
// while those are open, as they are during MuestraAsiento; otherwise it does nothing. The target
// header must already exist with its number and channel. It keeps both and takes the working date,
// not the source's.
void TFichaContabilidadMD::DuplicaAsiento(ClientDataSet& Cabecera, ClientDataSet& Lineas) {
    if (!AsientosCDS.Active() || AsientosCDS.IsEmpty()) return;
    // Setting ID_ASIENTOPREDEF below fires cambioAsientoPredef; the flag stops it from adding the
    // template's lines on top of the copied ones. It is lowered on failure as well, or later
    // template choices would add no lines.
    duplicando_ = true;
    try {
        if (Cabecera.State() == data::DataSetState::Browse) Cabecera.Edit();
        Cabecera["SALDO"].SetValue(AsientosCDS["SALDO"].AsValue());
        Cabecera["ACTIVO"].SetValue(AsientosCDS["ACTIVO"].AsValue());
        Cabecera["ID_ASIENTOPREDEF"].SetValue(AsientosCDS["ID_ASIENTOPREDEF"].AsValue());
        Cabecera["FECHA"].SetAsDateTime(fechaSeleccionada());
        Cabecera["MODULO"].SetAsString("B");
        Cabecera["RUTA_DOC"].SetValue(AsientosCDS["RUTA_DOC"].AsValue());
    } catch (...) {
        duplicando_ = false;
        throw;
    }
    duplicando_ = false;
    // The copy becomes the current entry before its lines are inserted, because the insertion
    // handlers take the channel, number and balance from it.
    CanalActual = Cabecera["ID_CANAL"].AsValue();
    AsientoActual = Cabecera["ASIENTONO"].AsValue();
    if (&Lineas == &ApunteCtbleCDS) refiltraApuntes();
    for (ApuntesCDS.First(); !ApuntesCDS.Eof(); ApuntesCDS.Next()) {
        Lineas.Insert();
        // The source's line number replaces the proposed one, so the copy keeps the numbering,
        // while ASIENTONO comes from the new header. When the target is ApunteCtbleCDS, each Post
        // also recalculates the new header's balance.
        Lineas["APUNTENO"].SetValue(ApuntesCDS["APUNTENO"].AsValue());
        Lineas["ASIENTONO"].SetValue(Cabecera["ASIENTONO"].AsValue());
        for (const char* c : {"CUENTA_CONTABLE", "DOCUMENTO", "SALDO_DEBE", "SALDO_HABER",
                              "PUNTEADO", "ACTIVO", "MODULO", "CONCEPTO"})
            Lineas[c].SetValue(ApuntesCDS[c].AsValue());
        Lineas.Post();
    }
}

} // namespace valmo
