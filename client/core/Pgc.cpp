/*
 * Loads the chart of accounts and the annual-accounts layout of a year, and gives the chart's
 * dataset its behaviour: calculated balances, record filter, new-row defaults, questions on change
 * and delete guards. The dataset filter and the free AceptaCuentaPGC functions pass through the
 * same range and movement tests, fed by the shared accounting filter state. instalaReglasPGC
 * attaches the handlers. The remaining methods work on the open chart: one finds the last account
 * of group 7, the other brings in an account that was created in the database.
 */
#include "client/core/Pgc.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"

#include "client/data/Formatos.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace valmo {

namespace {

// The company of the session's main window: an administration session names the one
// it works on; a user session's is its own.
ParametrosConsulta conEmpresa(int ejercicio) {
    // EMPRESA is added only when the company dataset is open and has a row; otherwise the query
    // receives the year alone.
    ParametrosConsulta p{{"EJERCICIO", Value(ejercicio)}};
    if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
        !FichaModuloDatos->EmpresaCDS.IsEmpty())
        p.push_back({"EMPRESA", FichaModuloDatos->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue()});
    return p;
}

} // namespace

void InstalaPGC(TFichaModuloDatos& md, int ejercicio) {
    GrabaTrazasConsulta(md.CarpetaTemporal,
                        md.Llama("VerPGC", ArgumentosConsulta("PGC", conEmpresa(ejercicio))),
                        {"PGC.sql"});
}

void InstalaCuentasAnuales(TFichaModuloDatos& md, int ejercicio) {
    GrabaTrazasConsulta(
        md.CarpetaTemporal,
        md.Llama("VerCtasAnuales", ArgumentosConsulta("CuentasAnuales", conEmpresa(ejercicio))),
        {"CtasAnuales.sql"});
}

} // namespace valmo

// ---- the chart's dataset rules

#include "client/core/FiltroContable.h"
#include "client/core/ReglasMaestros.h"
#include "client/ui/FichaMensaje.h"

#include <array>
#include <memory>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::Field;
using data::FieldType;

constexpr std::array<std::string_view, 35> kCuentasProtegidas = {
    "5208000000", "5700000000", "4780000002", "4720000000", "4770000000", "6310000000",
    "4780000001", "4110000000", "4010000000", "4310000000", "4410000000", "2810000000",
    "2811000000", "2812000000", "2813000000", "2814000000", "2815000000", "2816000000",
    "2817000000", "2820000000", "2821000000", "2822000000", "2823000000", "2824000000",
    "2825000000", "2826000000", "2827000000", "2828000000", "2829000000", "6295000000",
    "6800000000", "6810000000", "6820000000", "4730000000", "1290000000"};

const char* const kDescripcionDesconocida = "Descripción Desconocida";

// The chart's columns, found once per field list instead of once per row.
struct CamposPGC {
    // No real field count is -1, so the first `prepara` always looks the columns up.
    int campos = -1;
    Field *cuenta = nullptr, *iD = nullptr, *iH = nullptr, *pD = nullptr, *pH = nullptr,
          *aD = nullptr, *aH = nullptr;
    Field *grupo = nullptr, *sub2 = nullptr, *sub3 = nullptr, *saldo = nullptr, *positivo = nullptr,
          *tipo = nullptr;
    // The account bounds of the filter state as bytes, kept while the state holds them.
    QString desdeQ, hastaQ;
    std::string desde, hasta;
    void prepara(ClientDataSet& d) {
        // The field count is the sign that the list changed. While it stays the same the pointers
        // are reused, so a calculated field added later triggers a new search. Without a
        // CUENTA_CONTABLE column the search is repeated on each call.
        if (campos == d.FieldCount() && cuenta) return;
        campos = d.FieldCount();
        cuenta = d.FindField("CUENTA_CONTABLE");
        iD = d.FindField("SALDOD_INICIAL");
        iH = d.FindField("SALDOH_INICIAL");
        pD = d.FindField("SALDOD_PERIODO");
        pH = d.FindField("SALDOH_PERIODO");
        aD = d.FindField("SALDOD_ACUMULADO");
        aH = d.FindField("SALDOH_ACUMULADO");
        grupo = d.FindField("Grupo");
        sub2 = d.FindField("SubGrupo2");
        sub3 = d.FindField("SubGrupo3");
        saldo = d.FindField("Saldo");
        positivo = d.FindField("SaldoPositivo");
        tipo = d.FindField("TipoSaldo");
    }
    // A missing column and a null balance both count as zero, so neither passes for movement.
    static double v(Field* f) {
        if (!f) return 0.0;
        const Value x = f->AsValue();
        return x.isNull() ? 0.0 : x.asDouble();
    }
    SaldosPGC saldos() const { return {v(iD), v(iH), v(pD), v(pH), v(aD), v(aH)}; }
    // Must run before `desde` and `hasta` are read: it pads the bounds again only when the filter
    // state has changed, which spares two string conversions per row.
    const TEstadoFiltroContable& limites() {
        const TEstadoFiltroContable& f = EstadoFiltroContable();
        if (f.CuentaDesde != desdeQ || f.CuentaDesde.isNull() != desdeQ.isNull()) {
            desdeQ = f.CuentaDesde;
            desde = LimiteCuentaPGC(desdeQ.toStdString(), '0');
        }
        // QString treats null and empty as equal, hence the extra isNull test. Without it, going
        // from a null to an empty bound would leave `hasta` as "", and each non-empty code would
        // compare above it and be refused; rebuilt, it is "9999999999".
        if (f.CuentaHasta != hastaQ || f.CuentaHasta.isNull() != hastaQ.isNull()) {
            hastaQ = f.CuentaHasta;
            hasta = LimiteCuentaPGC(hastaQ.toStdString(), '9');
        }
        return f;
    }
};

bool empiezaPor7(ClientDataSet& d) {
    const std::string c = d.FieldByName("CUENTA_CONTABLE").AsString();
    return !c.empty() && c[0] == '7';
}

// Removes the rows of an open layout whose HOJA is the account.
void borraHoja(ClientDataSet& ds, const std::string& cuenta) {
    ds.CheckBrowseMode();
    ds.First();
    // Next runs only for a row that is kept: after a delete the cursor already stands on the
    // following row, and moving again would skip it.
    while (!ds.Eof() && !ds.IsEmpty()) {
        Field* h = ds.FindField("HOJA");
        if (h && !h->IsNull() && h->AsString() == cuenta)
            ds.Delete();
        else
            ds.Next();
    }
}

// The year that picks the plan of a new account: 0 without the main module, today's calendar year
// while the year dataset is closed or empty, else the year of its current row.
int ejercicioActual() {
    if (!FichaModuloDatos) return 0;
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    if (!e.Active() || e.IsEmpty()) return QDate::currentDate().year();
    return e.FieldByName("ID_EJERCICIO").AsInteger();
}
} // namespace

bool CuentaProtegidaPGC(std::string_view cuenta) {
    // The whole code must match: "5700000000" is protected, its group "570" is not.
    for (std::string_view c : kCuentasProtegidas)
        if (c == cuenta) return true;
    return false;
}

namespace {
// The level and range test of a code.
bool enRango(std::string_view cuenta, const TEstadoFiltroContable& f, const std::string& desde,
             const std::string& hasta) {
    // Account codes are digits: one byte each.
    const int largo = int(cuenta.size());
    // The length is the account's level, so this test uses the code as stored, before any filling.
    // Both limits are inclusive.
    if (largo < f.LongitudMinimaCuenta || largo > f.LongitudMaximaCuenta) return false;
    // A group compares as its first account: the bounds are ten characters, the first
    // filled with '0' and the last with '9', so "0"-"9" keeps group 9's accounts too.
    char relleno[10];
    // Traced with both bounds "43": they become "4300000000" and "4399999999". Group "43" is
    // compared as "4300000000" and stays, as does "4310000000"; "44" becomes "4400000000" and is
    // refused. Codes of ten or more characters are compared as they are.
    std::string_view c = cuenta;
    if (cuenta.size() < 10) {
        std::fill(std::begin(relleno), std::end(relleno), '0');
        std::copy(cuenta.begin(), cuenta.end(), relleno);
        c = std::string_view(relleno, 10);
    }
    // With ten digits on both sides, text order equals numeric order. Whether a bound is open is
    // decided by the null QString, not by the padded text.
    if (!f.CuentaDesde.isNull() && c < std::string_view(desde)) return false;
    if (!f.CuentaHasta.isNull() && c > std::string_view(hasta)) return false;
    return true;
}

// The movement test of a listing kind; `valor` reads a balance (0: opening debit,
// 1 opening credit, 2 period debit, 3 period credit, 4 accumulated debit, 5 credit).
template <class Lee> bool conMovimiento(int tipo, Lee valor) {
    // Each balance is tested by itself, not the net: 100 debit against 100 credit still counts as
    // movement. Reading stops at the first one that is not zero, so later columns are not fetched.
    auto alguno = [&](std::initializer_list<int> cuales) {
        for (int c : cuales)
            if (valor(c) != 0) return true;
        return false;
    };
    // Kind 1 looks at the opening balances, 2 and 5 at all six, and 3, 4, 6 and 7 at the
    // accumulated ones. Another kind keeps the row whatever its balances.
    switch (tipo) {
    case 1:
        return alguno({0, 1});
    case 2:
    case 5:
        return alguno({0, 1, 2, 3, 4, 5});
    case 3:
    case 4:
    case 6:
    case 7:
        return alguno({4, 5});
    default:
        return true;
    }
}

bool aceptaCuenta(std::string_view cuenta, const SaldosPGC& s, int tipo,
                  const TEstadoFiltroContable& f, const std::string& desde,
                  const std::string& hasta) {
    if (!enRango(cuenta, f, desde, hasta)) return false;
    if (!f.SoloConSaldo) return true;
    // The order must follow the numbering `conMovimiento` uses, 0 for opening debit up to 5 for
    // accumulated credit.
    const double v[] = {s.inicialD, s.inicialH, s.periodoD, s.periodoH, s.acumuladoD, s.acumuladoH};
    return conMovimiento(tipo, [&](int i) { return v[i]; });
}
} // namespace

std::string LimiteCuentaPGC(std::string cuenta, char relleno) {
    // Trailing blanks go first, or they would take the place of the filler: "43  " gives
    // "4300000000" with '0' and "4399999999" with '9'. Text longer than ten characters is not cut.
    while (!cuenta.empty() && cuenta.back() == ' ')
        cuenta.pop_back();
    if (cuenta.size() < 10) cuenta.resize(10, relleno);
    return cuenta;
}

bool AceptaCuentaPGC(std::string_view cuenta, const SaldosPGC& s, int tipo) {
    // Pads both bounds on each call, with no cache, so a caller may change the filter state
    // between two accounts.
    const TEstadoFiltroContable& f = EstadoFiltroContable();
    return aceptaCuenta(cuenta, s, tipo, f, LimiteCuentaPGC(f.CuentaDesde.toStdString(), '0'),
                        LimiteCuentaPGC(f.CuentaHasta.toStdString(), '9'));
}

bool AceptaCuentaPGC(const QString& cuenta, const SaldosPGC& s, int tipo) {
    const std::string c = cuenta.toStdString();
    return AceptaCuentaPGC(std::string_view(c), s, tipo);
}

void TFichaModuloDatos::instalaReglasPGC() {
    // Sizes come from the names: "Grupo" and "TipoSaldo" take one character, and the ninth
    // character of "SubGrupo2" and "SubGrupo3" gives 2 and 3.
    for (const char* n : {"Grupo", "SubGrupo2", "SubGrupo3", "TipoSaldo"})
        PGCCDS.AddField(n, FieldType::String,
                        n[0] == 'G'   ? 1
                        : n[0] == 'T' ? 1
                                      : n[8] - '0',
                        data::FieldKind::Calculated);
    for (const char* n : {"Saldo", "SaldoPositivo"})
        PGCCDS.AddField(n, FieldType::Float, 0, data::FieldKind::Calculated).Tag = data::kTagMoneda;
    // Both handlers hold this pointer, so calculation and filter share one set of columns and
    // bounds, which lives as long as either handler does.
    auto campos = std::make_shared<CamposPGC>();
    PGCCDS.OnCalcFields = [campos](ClientDataSet& d) {
        campos->prepara(d);
        if (!campos->cuenta || campos->cuenta->IsNull()) return;
        const std::string c = campos->cuenta->AsString();
        // A code shorter than the cut gives what it has: account "4" yields "4" in all three
        // fields.
        campos->grupo->SetValue(Value(c.substr(0, 1)));
        campos->sub2->SetValue(Value(c.substr(0, 2)));
        campos->sub3->SetValue(Value(c.substr(0, 3)));
        const SaldosPGC s = campos->saldos();
        // Opening plus accumulated, debit less credit; the period columns are left out.
        // Accumulated 500 debit and 200 credit with an opening credit of 400 give -100:
        // SaldoPositivo is 100 and TipoSaldo "H". A zero balance gets a blank type.
        const double saldo = s.acumuladoD - s.acumuladoH + s.inicialD - s.inicialH;
        campos->saldo->SetValue(Value(saldo));
        campos->positivo->SetValue(Value(std::abs(saldo)));
        campos->tipo->SetValue(Value(std::string(saldo > 0 ? "D" : saldo < 0 ? "H" : " ")));
    };
    PGCCDS.OnFilterRecord = [this, campos](ClientDataSet& d, bool& accept) {
        campos->prepara(d);
        if (!campos->cuenta) {
            accept = false;
            return;
        }
        // `cuenta` is only a view into this value, so `c` has to live until the test is done. A
        // null or non-text code becomes an empty view and is judged as length 0.
        const Value c = campos->cuenta->AsValue();
        const std::string* texto = std::get_if<std::string>(&c.variant());
        const std::string_view cuenta = texto ? std::string_view(*texto) : std::string_view();
        const TEstadoFiltroContable& f = campos->limites();
        // Balances are read only for the rows the range keeps, and only those the
        // kind tests.
        accept = enRango(cuenta, f, campos->desde, campos->hasta) &&
                 (!f.SoloConSaldo || conMovimiento(TipoListadoPGC, [&](int i) {
                     // Same order as the balance numbers of `conMovimiento`; changing one without
                     // the other would test the wrong columns.
                     Field* const cols[] = {campos->iD, campos->iH, campos->pD,
                                            campos->pH, campos->aD, campos->aH};
                     return CamposPGC::v(cols[i]);
                 }));
    };
    PGCCDS.OnNewRecord = [](ClientDataSet& d) {
        if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
            !FichaModuloDatos->EmpresaCDS.IsEmpty())
            d["ID_EMPRESA"].SetValue(FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue());
        d["DESCRIPCION"].SetAsString(kDescripcionDesconocida);
        // Year 2008 gives 1 and year 2007 gives 0.
        d["TIPO_PGC"].SetAsInteger(ejercicioActual() > 2007 ? 1 : 0);
    };
    PGCCDS.BeforeEdit = [this](ClientDataSet& d) {
        Field* f = d.FindField("DESCRIPCION");
        // Kept before the user types, since the old text is gone from the field afterwards. The
        // reload flag is raised by starting an edit, even if nothing is changed in it.
        DescripcionAnterior = f && !f->IsNull() ? QString::fromStdString(f->AsString()) : QString();
        RecargarArbol = true;
    };
    PreparaCampoAlAbrir(PGCCDS, "DESCRIPCION", [this](Field& f) {
        // A cleared description is replaced at once with the default text, so the field is not
        // left null; any other text asks for the tree to be reloaded.
        f.OnChange = [this](Field& campo) {
            if (campo.IsNull())
                campo.SetAsString(kDescripcionDesconocida);
            else
                RecargarArbol = true;
        };
    });
    // A No keeps the old visibility and the row's other typed values.
    PreparaCampoAlAbrir(PGCCDS, "TIPO_PGC", [](Field& f) {
        // A new row takes its value without a question, and so does a write that leaves the stored
        // value as it was. Any answer but Yes aborts the change.
        f.OnValidate = [](Field& campo) {
            if (campo.DataSet().State() == data::DataSetState::Insert) return;
            if (campo.AsValue() == campo.OldValue()) return;
            if (MuestraMensaje(QString::fromUtf8("¿Está seguro/a de cambiar la visibilidad "
                                                 "de la Cuenta?"),
                               "VALMO", IDI_QUESTION) != mrYes)
                data::Abort();
        };
    });
    // Only Abort stops the delete; a plain return lets the account go and merely leaves the
    // remaining layouts alone. Both guards come before the first `borraHoja`, so a refused delete
    // has not removed any layout rows.
    PGCCDS.BeforeDelete = [this](ClientDataSet& d) {
        Field* m = d.FindField("MODIFICABLE");
        if (m && !m->IsNull() && m->AsString() == "N") data::Abort();
        const std::string cuenta = d["CUENTA_CONTABLE"].AsString();
        if (CuentaProtegidaPGC(cuenta)) data::Abort();
        // The layouts' rows of the account go with it, each only while the one before
        // is open.
        if (!CtasAnualesCDS.Active()) return;
        borraHoja(CtasAnualesCDS, cuenta);
        ClientDataSet* cash = LayoutsLedger.CashFlowCDS;
        if (!cash || !cash->Active()) return;
        borraHoja(*cash, cuenta);
        ClientDataSet* prev = LayoutsLedger.ConfPrevComercialCDS;
        if (!prev || !prev->Active()) return;
        borraHoja(*prev, cuenta);
    };

    // Both lookups use the key in NATURALEZA and differ only in the description column they bring.
    CtasAnualesCDS.AddLookupField("DescripcionNaturaleza", FieldType::String, 50, "NATURALEZA",
                                  NaturalezaCtaCDS, "CODIGO", "DESCRIPCION");
    CtasAnualesCDS.AddLookupField("DescripcionNat2008", FieldType::String, 50, "NATURALEZA",
                                  NaturalezaCtaCDS, "CODIGO", "DESCRIPCION_2008");
    CtasAnualesCDS.OnNewRecord = [](ClientDataSet& d) {
        if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
            !FichaModuloDatos->EmpresaCDS.IsEmpty())
            d["ID_EMPRESA"].SetValue(FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue());
    };
}

QString TFichaModuloDatos::UltimaCuentaGrupo7() {
    ClientDataSet& d = PGCCDS;
    if (!d.Active() || d.IsEmpty()) return {};
    // Remembered because the search moves the chart's own cursor; the last Locate puts it back on
    // this account.
    const std::string anterior = d["CUENTA_CONTABLE"].AsString();
    d.Locate("CUENTA_CONTABLE", Value(std::string("7")));
    while (!d.Eof() && empiezaPor7(d))
        d.Next();
    // The walk relies on rows in account order. It ends either on the first account past group 7,
    // where one step back is needed, or at the end of the data, where the cursor is still on an
    // account starting with 7 and must stay.
    if (!empiezaPor7(d)) d.Prior();
    const QString r = QString::fromStdString(d["CUENTA_CONTABLE"].AsString());
    d.Locate("CUENTA_CONTABLE", Value(anterior));
    return r;
}

void TFichaModuloDatos::MuestraCuentaNueva(const std::string& cuenta) {
    ClientDataSet& pgc = PGCCDS;
    if (!pgc.Active()) return;
    pgc.CheckBrowseMode();
    // With no pending changes the whole chart can simply be read again. Otherwise a refresh would
    // clash with the user's unsaved rows, so the path below is taken.
    if (pgc.ChangeCount() == 0) {
        pgc.Refresh();
        return;
    }
    // Pending chart changes stay pending: the one new row is read and added as stored.
    if (pgc.Locate("CUENTA_CONTABLE", Value(cuenta))) return;
    // A second, temporary dataset on the same provider reads the stored chart without touching the
    // open one.
    ClientDataSet lectura("PGCLectura");
    lectura.ProviderName = pgc.ProviderName;
    lectura.RemoteServer = pgc.RemoteServer;
    lectura.Open();
    if (!lectura.Locate("CUENTA_CONTABLE", Value(cuenta))) return;
    const auto ni = pgc.OnNewRecord, bi = pgc.BeforeInsert, ai = pgc.AfterInsert;
    // The handlers are set aside so that new-row defaults and insert actions do not act on a row
    // that already exists in the database.
    pgc.OnNewRecord = pgc.BeforeInsert = pgc.AfterInsert = nullptr;
    const bool log = pgc.LogChanges;
    // With the log off the row does not enter the pending changes; otherwise the next save would
    // try to insert an account the database already has.
    pgc.LogChanges = false;
    try {
        pgc.Append();
        for (int i = 0; i < lectura.FieldCount(); ++i) {
            Field& f = lectura.FieldByNumber(i);
            // Only stored columns are copied, and only those found in both datasets; calculated
            // and lookup fields work out their own values.
            if (f.Kind() != data::FieldKind::Data) continue;
            if (Field* g = pgc.FindField(f.FieldName()); g && g->Kind() == data::FieldKind::Data)
                g->SetValue(f.AsValue());
        }
        pgc.Post();
    } catch (...) {
        // A half-filled row is dropped first, then the log setting and the handlers are restored
        // before the error goes on, so a failure does not leave the chart without its rules.
        if (pgc.State() != data::DataSetState::Browse) pgc.Cancel();
        pgc.LogChanges = log;
        pgc.OnNewRecord = ni;
        pgc.BeforeInsert = bi;
        pgc.AfterInsert = ai;
        throw;
    }
    pgc.LogChanges = log;
    pgc.OnNewRecord = ni;
    pgc.BeforeInsert = bi;
    pgc.AfterInsert = ai;
}

} // namespace valmo
