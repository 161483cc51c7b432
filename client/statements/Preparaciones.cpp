/*
 * Prepares the data behind the accounting statements: it asks for the filter, has the server set
 * up a named query, opens the result and, for most balances, loads it into the chart of accounts.
 * The chart serves as a shared work area, so its balances are zeroed, filled from the result and
 * then summed upwards into the group accounts, strictly in that order. The cash flow reads the
 * balances left there, so its chart preparation must run first. Small guard objects restore the
 * cursor, handlers and controls even when an exception ends the work.
 */
#include "client/statements/Preparaciones.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/statements/FiltroEstados.h"
#include "client/ui/FichaMensaje.h"

#include <map>
#include <vector>

namespace valmo {

// Slots 1 to 8 hold the sums in the order of kOrden in CalculaTotalesBalance; slot 0 stays at 0.
std::array<long double, 9> TotalesBalance{};

namespace {

using data::ClientDataSet;
using data::Field;

// The module must already exist, as the global pointer is used without a test.
TFichaContabilidadMD& cmd() {
    return *FichaContabilidadMD;
}
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// The eight balance columns of the chart, in the roll-up's order.
constexpr const char* kColumnas[8] = {"SALDOD_INICIAL", "SALDOH_INICIAL",   "SALDOD_PERIODO",
                                      "SALDOH_PERIODO", "SALDOD_ACUMULADO", "SALDOH_ACUMULADO",
                                      "SALDOD_PARCIAL", "SALDOH_PARCIAL"};

// Looks the eight fields up once, so loops over the chart avoid a search by name per row. Index i
// means the same column here as in kColumnas.
struct Columnas {
    std::array<Field*, 8> f{};
    explicit Columnas(ClientDataSet& d) {
        for (int i = 0; i < 8; ++i)
            f[std::size_t(i)] = &d.FieldByName(kColumnas[i]);
    }
};

// A null balance counts as zero in sums.
double valor(const Field& f) {
    return f.IsNull() ? 0.0 : f.AsFloat();
}

// The hourglass while a preparation runs.
struct Espera {
    Espera() { TFichaModuloDatos::CursorEspera(); }
    ~Espera() { TFichaModuloDatos::CursorNormal(); }
};

// The chart while the preparation walks it: controls suspended, filter off, calculated
// fields and the edit hook (which marks the tree for a reload) detached; all back after.
struct ChartEnPreparacion {
    ClientDataSet& pgc;
    ClientDataSet::Event calculos, antesEditar;
    explicit ChartEnPreparacion(ClientDataSet& d) : pgc(d) {
        pgc.DisableControls();
        pgc.SetFiltered(false);
        calculos = std::move(pgc.OnCalcFields);
        // A handler that has been moved from is not sure to be empty, so it is cleared explicitly.
        pgc.OnCalcFields = nullptr;
        antesEditar = std::move(pgc.BeforeEdit);
        pgc.BeforeEdit = nullptr;
    }
    ~ChartEnPreparacion() {
        // The handlers go back before the controls are enabled, so they are in place when the
        // screen starts to follow the chart again.
        pgc.OnCalcFields = std::move(calculos);
        pgc.BeforeEdit = std::move(antesEditar);
        pgc.EnableControls();
    }
};

// The values the named statements over a range of the year take.
ParametrosConsulta parametros(bool cuentas, bool fechas) {
    // Year, channels and centres are always sent; the account and date bounds are added only for
    // the statements that take them.
    TFichaContabilidadMD& c = cmd();
    ParametrosConsulta p{{"EJERCICIO", Value(c.Ejercicio())},
                         {"CANALES", ListaConsulta(c.FiltroCanales)},
                         {"CENTROS", ListaConsulta(c.FiltroCentros)}};
    if (cuentas) {
        p.push_back({"CUENTA_INICIAL", Value(c.FiltroCuentaInicial.trimmed().toStdString())});
        p.push_back({"CUENTA_FINAL", Value(c.FiltroCuentaFinal.trimmed().toStdString())});
    }
    if (fechas) {
        p.push_back({"FECHA_INICIAL", Value(c.FiltroFechaInicial)});
        p.push_back({"FECHA_FINAL", Value(c.FiltroFechaFinal)});
    }
    return p;
}

// The server call is evaluated as an argument, so the query is set up before its trace is written.
// Callers close the dataset first and open it afterwards, so that it reads the new query.
void instala(const char* miembro, const char* consulta, const ParametrosConsulta& p,
             const char* traza) {
    GrabaTrazasConsulta(
        md().CarpetaTemporal,
        cmd().ConexContabilidad->AppServer(miembro, ArgumentosConsulta(consulta, p)), {traza});
}

void pide(FiltroEstado tipo, QWidget* propietario, const QString& titulo = {}) {
    // The callers test no result: they rely on Abort to end the preparation when the dialog is
    // cancelled.
    if (!PideFiltroEstado(propietario, tipo, titulo)) data::Abort();
}

// Trial balance into the chart: the per-account statement, incorporated and rolled up.
void balanceEnPGC(const QString& modo) {
    ClientDataSet& pgc = md().PGCCDS;
    ClientDataSet& r = cmd().BalanceSySCDS;
    Espera espera;
    ChartEnPreparacion chart(pgc);
    try {
        // The balances must start at zero because IncorporaSaldosPGC adds to what a row already
        // holds.
        InicializaSaldosPGC();
        auto p = parametros(true, true);
        p.push_back({"MODO", Value(modo.toStdString())});
        r.Close();
        instala("VerBalanceSyS", "BalanceSyS", p, "BalanceSyS.sql");
        r.Open();
        IncorporaSaldosPGC(r, true);
        AcumulaNivelesPGC();
    } catch (...) {
        // The result is only a source for the chart, so it is closed on failure as well as at the
        // normal end.
        r.Close();
        throw;
    }
    r.Close();
}

// Account code of a dataset's row as text.
std::string codigo(const Field& f) {
    return f.IsNull() ? std::string() : f.AsString();
}

} // namespace

// ---- trial balances

void PreparaSumasYSaldos(int tipo, const QString& modo, QWidget* propietario) {
    // The order is that of the caller's numbers 1 to 5, read with tipo - 1; the range test comes
    // before the lookup.
    static const FiltroEstado kTipos[] = {
        FiltroEstado::SumasYSaldosEjercicio, FiltroEstado::SumasYSaldosPeriodos,
        FiltroEstado::SumasYSaldosGeneral, FiltroEstado::SumasYSaldosCentros,
        FiltroEstado::SumasYSaldosMensual};
    if (tipo < 1 || tipo > 5) throw std::invalid_argument("tipo de balance desconocido");
    pide(kTipos[tipo - 1], propietario);
    TFichaContabilidadMD& c = cmd();
    // The first three kinds differ only in the filter requested and share the same load into the
    // chart.
    if (tipo <= 3) {
        balanceEnPGC(modo);
        return;
    }
    Espera espera;
    // The balance by centre stays in its own dataset, which is left open for the caller; the chart
    // is not touched.
    if (tipo == 4) {
        ClientDataSet& d = c.BalanceSySCCCDS;
        d.SetFiltered(false);
        d.Close();
        instala("VerBalanceSySCC", "BalanceSySCC", parametros(true, true), "BalanceSySCC.sql");
        d.Open();
        return;
    }
    c.BalanceSySMesAPCDS.SetFiltered(false);
    c.BalanceSySMesExCDS.SetFiltered(false);
    c.BalanceSySMesAPCDS.Close();
    c.BalanceSySMesExCDS.Close();
    // The monthly balance sends neither account nor date bounds, only the level. One query feeds
    // both datasets, so both are closed before it is set up.
    auto p = parametros(false, false);
    p.push_back({"NIVEL", Value(c.FiltroNivelInicial)});
    instala("VerBalanceSySMes", "BalanceSySMes", p, "BalanceSySMes.sql");
    // The filters are switched on before opening, so the rows are restricted from the start.
    c.BalanceSySMesAPCDS.SetFiltered(true);
    c.BalanceSySMesExCDS.SetFiltered(true);
    c.BalanceSySMesAPCDS.Open();
    c.BalanceSySMesExCDS.Open();
}

// Opens the chart if necessary and leaves the eight columns of every row it visits at a real 0.
void InicializaSaldosPGC() {
    ClientDataSet& pgc = md().PGCCDS;
    if (!pgc.Active()) pgc.Open();
    Columnas col(pgc);
    // Rows already at 0 are left alone: the same end, without a change per row.
    for (pgc.First(); !pgc.Eof(); pgc.Next()) {
        // A null does not count as zero here, so rows with nulls are edited and end up with actual
        // zeros.
        bool cero = true;
        for (Field* f : col.f)
            cero = cero && !f->IsNull() && f->AsFloat() == 0;
        if (cero) continue;
        pgc.Edit();
        for (Field* f : col.f)
            f->SetAsFloat(0);
        pgc.Post();
    }
}

// Walks the result and the chart side by side in a single pass. This works only if both are sorted
// by account code, so the result is given that index here and the chart must already be in that
// order.
void IncorporaSaldosPGC(ClientDataSet& resultado, bool conPeriodos) {
    ClientDataSet& pgc = md().PGCCDS;
    Field& cuentaPGC = pgc.FieldByName("CUENTA_CONTABLE");
    Columnas col(pgc);
    resultado.SetIndexFieldNames("CUENTA_CONTABLE");
    Field& cuentaR = resultado.FieldByName("CUENTA_CONTABLE");
    // The first two columns are the opening balances and the next four the period and accumulated
    // ones; the two PARCIAL columns are not loaded.
    const int n = conPeriodos ? 6 : 2;
    std::vector<Field*> origen;
    for (int i = 0; i < n; ++i)
        origen.push_back(&resultado.FieldByName(kColumnas[i]));
    QStringList ausentes;
    pgc.First();
    for (resultado.First(); !resultado.Eof(); resultado.Next()) {
        const std::string c = codigo(cuentaR);
        // The chart moves on only while its code sorts first: a code it lacks stops here
        // and the accounts after it still find their rows.
        while (!pgc.Eof() && codigo(cuentaPGC) < c)
            pgc.Next();
        // With chart codes 4300 and 4310 and a result of 4300, 4305 and 4310, the chart waits at
        // 4310 while 4305 is noted as absent, and 4310 then still matches.
        if (pgc.Eof() || codigo(cuentaPGC) != c) {
            ausentes << QString::fromStdString(c);
            continue;
        }
        // Amounts are added and the chart does not advance after a match, so repeated result rows
        // for one account accumulate.
        pgc.Edit();
        for (int i = 0; i < n; ++i)
            col.f[std::size_t(i)]->SetAsFloat(valor(*col.f[std::size_t(i)]) +
                                              valor(*origen[std::size_t(i)]));
        pgc.Post();
    }
    if (!ausentes.isEmpty()) {
        // One message however many: the first codes and how many more.
        constexpr int kNombradas = 20;
        // With 23 absent codes the text names 20 and ends in " y 3 más". The accounts that were
        // found have been loaded by then.
        QString lista = QStringList(ausentes.mid(0, kNombradas)).join(", ");
        if (ausentes.size() > kNombradas) lista += u(" y %1 más").arg(ausentes.size() - kNombradas);
        MuestraMensaje(u("Las cuentas siguientes tienen movimientos pero no existen en el "
                         "P.G.C.; los totales no cuadrarán:\n") +
                           lista,
                       u("VALMO. Aviso"), IDI_WARNING);
    }
}

// Sums the ten-character accounts into groups of four, three, two and one characters. The chart is
// read from the end because a group code sorts before the longer codes that begin with it, so a
// group is reached after its accounts.
void AcumulaNivelesPGC() {
    ClientDataSet& pgc = md().PGCCDS;
    if (pgc.IsEmpty()) return;
    Field& cuenta = pgc.FieldByName("CUENTA_CONTABLE");
    Columnas col(pgc);
    // A[0..3] are the sums for levels 1 to 4.
    std::array<std::array<double, 8>, 4> a{};
    auto escribe = [&](std::array<double, 8>& fuente) {
        // The row is edited only when a column differs or is null, but the sum is cleared either
        // way, since the next group of that level must start from zero.
        bool igual = true;
        for (int i = 0; i < 8; ++i)
            igual = igual && !col.f[std::size_t(i)]->IsNull() &&
                    col.f[std::size_t(i)]->AsFloat() == fuente[std::size_t(i)];
        if (!igual) {
            pgc.Edit();
            for (int i = 0; i < 8; ++i)
                col.f[std::size_t(i)]->SetAsFloat(fuente[std::size_t(i)]);
            pgc.Post();
        }
        fuente.fill(0);
    };
    auto suma = [](std::array<double, 8>& a1, const std::array<double, 8>& a2) {
        for (std::size_t i = 0; i < 8; ++i)
            a1[i] += a2[i];
    };
    pgc.Last();
    for (;;) {
        const std::size_t largo = codigo(cuenta).size();
        if (largo == 10) {
            for (int i = 0; i < 8; ++i)
                a[3][std::size_t(i)] += valor(*col.f[std::size_t(i)]);
        } else if (largo >= 1 && largo <= 4) {
            // Sums of deeper levels that met no group row of their own (a chart without
            // four-digit groups) belong to this group: without this they would be lost or
            // land in the next group of their level.
            for (std::size_t k = 3; k >= largo; --k) {
                // Example without three- or four-digit groups: 4300000001 puts 100 in a[3]; at
                // "43" it moves to a[2] and then a[1], so the group receives 100. As largo is at
                // least 1, the unsigned k stops before passing below zero.
                suma(a[k - 1], a[k]);
                a[k].fill(0);
            }
            // The sum must be passed to the level above before it is written, because escribe
            // empties it.
            if (largo > 1) suma(a[largo - 2], a[largo - 1]);
            escribe(a[largo - 1]);
        }
        // Tested before stepping back, so the first row is handled once and the loop ends there.
        if (pgc.Bof() || pgc.RecNo() <= 1) break;
        pgc.Prior();
    }
}

// Adds only rows whose code length equals the chosen level. Counting several levels would repeat
// amounts, since a group already contains its accounts: level 4 takes "4300" but neither "43" nor
// 4300000001.
void CalculaTotalesBalance() {
    TotalesBalance.fill(0);
    ClientDataSet& pgc = md().PGCCDS;
    const int nivel = cmd().FiltroNivelInicial;
    // This order differs from kColumnas: the PARCIAL pair comes before the PERIODO pair, so slot 3
    // of TotalesBalance is SALDOD_PARCIAL and slot 5 is SALDOD_PERIODO.
    static const char* const kOrden[8] = {"SALDOD_INICIAL",   "SALDOH_INICIAL",  "SALDOD_PARCIAL",
                                          "SALDOH_PARCIAL",   "SALDOD_PERIODO",  "SALDOH_PERIODO",
                                          "SALDOD_ACUMULADO", "SALDOH_ACUMULADO"};
    pgc.DisableControls();
    try {
        Field& cuenta = pgc.FieldByName("CUENTA_CONTABLE");
        std::array<Field*, 8> f{};
        for (int i = 0; i < 8; ++i)
            f[std::size_t(i)] = &pgc.FieldByName(kOrden[i]);
        for (pgc.First(); !pgc.Eof(); pgc.Next())
            if (int(codigo(cuenta).size()) == nivel)
                for (std::size_t i = 0; i < 8; ++i)
                    TotalesBalance[i + 1] += valor(*f[i]);
    } catch (...) {
        pgc.EnableControls();
        throw;
    }
    pgc.EnableControls();
}

// ---- operating account, opening balance, cash flow

void PreparaCuentaExplotacion(int tipo, QWidget* propietario) {
    // Any value other than 1 selects the detailed form.
    pide(tipo == 1 ? FiltroEstado::CuentaExplotacionResumida
                   : FiltroEstado::CuentaExplotacionDetallada,
         propietario);
    balanceEnPGC("0");
}

void PreparaSaldosCashFlow(QWidget* propietario) {
    // The set-up takes the bounds "1" to "6", which the statement pads to every account of
    // groups 1 to 6.
    pide(FiltroEstado::CashFlow, propietario);
    // Leaves in the chart the opening and accumulated balances from which PreparaCashFlow works
    // out the movements.
    balanceEnPGC("0");
}

void PreparaBalanceInicial(QWidget* propietario) {
    pide(FiltroEstado::BalanceInicial, propietario);
    ClientDataSet& pgc = md().PGCCDS;
    ClientDataSet& r = cmd().BalanceInicialCDS;
    Espera espera;
    ChartEnPreparacion chart(pgc);
    try {
        InicializaSaldosPGC();
        r.Close();
        instala("VerBalanceInicial", "BalanceInicial", parametros(true, false),
                "BalanceInicial.sql");
        r.Open();
        // Only the two opening columns are loaded, matching a query that is sent without dates.
        IncorporaSaldosPGC(r, false);
        AcumulaNivelesPGC();
    } catch (...) {
        r.Close();
        throw;
    }
    r.Close();
}

// Works out the balance of each cash flow line from the chart and then fills the headings. It
// stops at the first line with an unknown account or an unusable type and returns false after
// telling the user.
bool PreparaCashFlow() {
    ClientDataSet& cf = cmd().CashFlowCDS;
    ClientDataSet& pgc = md().PGCCDS;
    const bool filtrado = pgc.Filtered();
    // The filter is lifted because Locate has to find accounts that a filter might hide; fin puts
    // the earlier state back.
    pgc.SetFiltered(false);
    bool ok = true;
    cf.DisableControls();
    // Runs on every way out of the loop, so the headings are summed and the controls enabled after
    // a failed line too.
    auto fin = [&] {
        AcumulaEpigrafesCashFlow();
        cf.EnableControls();
        pgc.SetFiltered(filtrado);
    };
    try {
        for (cf.First(); !cf.Eof(); cf.Next()) {
            // A row without an account is a heading; it is set to 0 because its sum is added on
            // top later.
            if (cf["HOJA"].IsNull()) {
                cf.Edit();
                cf["SALDO"].SetAsFloat(0);
                cf.Post();
                continue;
            }
            const std::string hoja = cf["HOJA"].AsString();
            if (!pgc.Locate("CUENTA_CONTABLE", Value(hoja))) {
                MuestraMensaje(u("Error. Cuenta no existente: ") + QString::fromStdString(hoja),
                               u("VALMO"), IDI_ERROR);
                ok = false;
                break;
            }
            if (cf["TIPO"].IsNull()) {
                MuestraMensaje(u("La cuenta ") + QString::fromStdString(hoja) +
                                   u(" no tiene definida un Tipo de Operación. El Proceso no") +
                                   u("puede seguir...!!"),
                               u("VALMO"), IDI_ERROR);
                ok = false;
                break;
            }
            const std::string tipo = cf["TIPO"].AsString();
            // The movement is the accumulated balance less the opening one: 1500 accumulated with
            // 400 opening gives 1100.
            const double debe = valor(pgc["SALDOD_ACUMULADO"]) - valor(pgc["SALDOD_INICIAL"]);
            const double haber = valor(pgc["SALDOH_ACUMULADO"]) - valor(pgc["SALDOH_INICIAL"]);
            // The second character of the type selects debit (D), credit (H) or net (S). For S the
            // first character gives the direction: with debit 1100 and credit 300, "0S" gives 800
            // and "1S" gives -800. A type that is too short falls through to the error.
            const char movimiento = tipo.size() > 1 ? tipo[1] : '\0';
            double saldo = 0;
            if (movimiento == 'D')
                saldo = debe;
            else if (movimiento == 'H')
                saldo = haber;
            else if (movimiento == 'S')
                saldo = tipo[0] == '0' ? debe - haber : haber - debe;
            else {
                MuestraMensaje(u("Error. Tipo Indeterminado.!!"), u("VALMO"), IDI_ERROR);
                ok = false;
                break;
            }
            cf.Edit();
            cf["SALDO"].SetAsFloat(saldo);
            cf.Post();
        }
    } catch (...) {
        fin();
        throw;
    }
    fin();
    return ok;
}

// Adds each account line to all the headings above it. The lines are collected first and the
// headings written afterwards, so moving the cursor to write does not disturb the reading pass.
void AcumulaEpigrafesCashFlow() {
    ClientDataSet& cf = cmd().CashFlowCDS;
    // Headings by code, found once: the layout is walked in its own order.
    std::map<std::string, data::Bookmark> encabezados;
    std::vector<std::pair<std::string, double>> lineas;
    for (cf.First(); !cf.Eof(); cf.Next()) {
        const std::string e = codigo(cf["EPIGRAFE"]);
        // When a code occurs twice, emplace keeps the first row as the heading.
        encabezados.emplace(e, cf.GetBookmark());
        if (!cf["HOJA"].IsNull()) lineas.push_back({e, valor(cf["SALDO"])});
    }
    // Only lines with an account climb the chain of parents, each reaching every ancestor
    // directly. Adding the headings in between as well would count amounts twice.
    std::map<std::string, double> sumas;
    for (const auto& [e, saldo] : lineas)
        for (QString c = EpigrafePadre(QString::fromStdString(e)); !c.isEmpty();
             c = EpigrafePadre(c))
            sumas[c.toStdString()] += saldo;
    for (const auto& [e, suma] : sumas) {
        auto it = encabezados.find(e);
        // A parent code without a row in the layout is skipped, while the headings above it still
        // receive the amount.
        if (it == encabezados.end()) continue;
        cf.GotoBookmark(it->second);
        cf.Edit();
        // The sum is added to the value present, so headings must be at 0 beforehand; a second
        // call without that reset would double them.
        cf["SALDO"].SetAsFloat(valor(cf["SALDO"]) + suma);
        cf.Post();
    }
    cf.First();
}

// ---- journal

void SQLDiario() {
    TFichaContabilidadMD& c = cmd();
    ParametrosConsulta p{{"EJERCICIO", Value(c.Ejercicio())},
                         {"FECHA_INICIAL", Value(c.FiltroFechaInicial)},
                         {"FECHA_FINAL", Value(c.FiltroFechaFinal)},
                         {"CANALES", ListaConsulta(c.FiltroCanales)}};
    // The centres are sent only for a journal by centres, so otherwise the query has no such
    // parameter at all.
    if (c.DiarioPorCentros) p.push_back({"CENTROS", ListaConsulta(c.FiltroCentros)});
    if (c.FiltroSinMovimientos) p.push_back({"SIN_APERTURA", Value(true)});
    // This only sets up the query on the server; no dataset is opened here.
    instala("CreaConsulta", "Diario", p, "Diario.sql");
}

} // namespace valmo
