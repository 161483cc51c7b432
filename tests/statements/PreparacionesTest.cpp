// The statements' preparations and the accounting window's launchers on the statements'
// fixture year, against a real Servidor: trial balances into the chart and their roll-up,
// the annual accounts of the 2008 layout, the operating account, the cash flow, the
// opening balance and the launchers' clean-up.

#include "client/statements/Preparaciones.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/FinEjercicio.h"
#include "client/statements/FiltroEstados.h"
#include "client/statements/FormasInforme.h"
#include "client/statements/Lanzadores.h"
#include "server/consultas/Estados.h"
#include "tests/server/SesionModulo.h"
#include "tests/statements/AnoEstados.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <cmath>
#include <map>

namespace valmo::test {
namespace {

using data::ClientDataSet;

class Preparaciones : public AnoEstados {
protected:
    void SetUp() override {
        // The base set-up comes first because the server, the company and the data module used
        // below come from it.
        AnoEstados::SetUp();
        // Group 9 in the chart, as the 2008 plan has it.
        for (const char* cuenta : {"9", "90", "900", "9000000001", "91", "910", "9100000000"})
            ejecuta(*srv,
                    "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) VALUES (?, ?, ?)",
                    {Value(c->Empresa()), Value(std::string(cuenta)), Value(std::string(cuenta))});
        // The rows above went straight to the server, so the client's chart has to be fetched
        // again before a preparation can find group 9.
        recargaPGC();
        aceptaTodo();
    }
    void TearDown() override {
        // These hooks hold lambdas that capture this fixture or a test's locals. They must be
        // replaced before the object goes, or a later test would call into dead memory.
        EjecutaFiltroEstado = nullptr;
        ImprimeLibroMayor = [](QWidget* v) { (void)v; };
        // Registering null removes the stub of each class in kFormas, which leaves every one of
        // them unregistered for the next test.
        for (const char* f : kFormas)
            RegistraFormaInforme(f, nullptr);
        AnoEstados::TearDown();
    }
    // Closing and opening refetches the chart from the server, so rows inserted by SQL become
    // visible to the client.
    void recargaPGC() {
        ClientDataSet& p = md->PGCCDS;
        p.Close();
        p.Open();
    }
    // The filter accepted with every channel ticked (every centre is by default).
    void aceptaTodo() {
        // Stands in for the modal run of the filter. It drives the real form's controls and
        // returns the result that AplicarBtnClick left, so the form's own validation still takes
        // part.
        EjecutaFiltroEstado = [this](TFichaFiltroContabilidad& f) {
            ++filtros;
            f.show();
            f.MarcarCanalesBtn->click();
            f.AplicarBtnClick();
            return f.result();
        };
    }
    // The chart's columns of a code (null: the row is missing).
    std::optional<std::array<double, 8>> fila(const char* cuenta) {
        // Indexes of the result: 0 and 1 are the opening debit and credit, 2 and 3 the period, 4
        // and 5 the accumulated, 6 and 7 the partial. The chart's cursor is moved by the search.
        ClientDataSet& p = md->PGCCDS;
        const bool filtrado = p.Filtered();
        // The filter is lifted so that a row it hides is still found, and put back at the end
        // because launchers and totals depend on it.
        p.SetFiltered(false);
        std::optional<std::array<double, 8>> r;
        if (p.Locate("CUENTA_CONTABLE", Value(std::string(cuenta)))) {
            r.emplace();
            const char* cols[8] = {"SALDOD_INICIAL", "SALDOH_INICIAL",   "SALDOD_PERIODO",
                                   "SALDOH_PERIODO", "SALDOD_ACUMULADO", "SALDOH_ACUMULADO",
                                   "SALDOD_PARCIAL", "SALDOH_PARCIAL"};
            for (int i = 0; i < 8; ++i)
                (*r)[std::size_t(i)] = p[cols[i]].AsFloat();
        }
        p.SetFiltered(filtrado);
        return r;
    }
    // Sums of a column pair over the chart rows of one code length.
    std::pair<double, double> sumaNivel(std::size_t largo, int columna) {
        // Columna 0 takes the opening pair, 1 the period and anything else the accumulated. Only
        // codes of exactly largo characters are added, since a parent already contains its
        // children and mixing levels would count amounts twice. Unlike fila, this leaves the
        // filter off.
        ClientDataSet& p = md->PGCCDS;
        p.SetFiltered(false);
        double d = 0, h = 0;
        for (p.First(); !p.Eof(); p.Next())
            if (p["CUENTA_CONTABLE"].AsString().size() == largo) {
                d += p[columna == 0   ? "SALDOD_INICIAL"
                       : columna == 1 ? "SALDOD_PERIODO"
                                      : "SALDOD_ACUMULADO"]
                         .AsFloat();
                h += p[columna == 0   ? "SALDOH_INICIAL"
                       : columna == 1 ? "SALDOH_PERIODO"
                                      : "SALDOH_ACUMULADO"]
                         .AsFloat();
            }
        return {d, h};
    }
    // Reads the SQL text a preparation left in the temporary folder. If the file cannot be opened
    // the result is empty, so an expectation on its content fails. The name is appended to the
    // folder as it is, with no separator added.
    QString traza(const char* nombre) {
        QFile f(md->CarpetaTemporal + nombre);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }
    // A stub form that records what it saw.
    void forma(const char* clase, std::function<void(const DatosInforme&)> ve = {}) {
        // The class is recorded before ve runs, so vistas shows the visit whatever the callback
        // checks. Registering a class again replaces its earlier stub, which lets one test change
        // what it looks at between launches.
        RegistraFormaInforme(clase, [this, clase, ve](QWidget*, const DatosInforme& d) {
            vistas.push_back(clase);
            if (ve) ve(d);
        });
    }
    // The classes TearDown unregisters. A class stubbed through forma has to be listed here, or
    // its stub would outlive the test.
    static constexpr const char* kFormas[] = {
        "TFichaInformeSySPunteo",     "TFichaInformeSumasySaldos",  "TFichaInformeBalanceInicial",
        "TFichaInformeCtasAnuales",   "TFichaInformeCashFlow",      "TFichaInformeDiarioCtble",
        "TFichaInformeDiarioCtbleCC", "TFichaInformeDiarioOficial", "TFichaInformeSySPunteoDivCC",
        "TFichaBalanceSySMes",        "TFichaInformeCtaExplotRes",  "TFichaConfiguracionBalance"};
    // Counts only the openings that go through aceptaTodo; tests that install their own filter
    // hook do not move it.
    int filtros = 0;
    // Classes of the stubbed forms shown, in order and with repeats.
    std::vector<std::string> vistas;
};

// Runs three balance types in mode 0 and the third again in mode 4. Each pass must give the same
// group 9 and treasury figures; only the profit-and-loss entry depends on the mode.
TEST_F(Preparaciones, TrialBalancesIntoTheChartAddUpAndKeepGroupNine) {
    for (auto [tipo, modo] :
         {std::pair{1, "0"}, std::pair{2, "0"}, std::pair{3, "0"}, std::pair{3, "4"}}) {
        SCOPED_TRACE(std::to_string(tipo) + modo);
        PreparaSumasYSaldos(tipo, modo);
        EXPECT_TRUE(mensajes.vistos.empty());
        // With double entry the one-digit groups must balance in the opening, period and
        // accumulated pairs. A group lost in the roll-up would break the equality.
        for (int col : {0, 1, 2}) {
            const auto [d, h] = sumaNivel(1, col);
            EXPECT_NEAR(d, h, 1e-6) << col;
        }
        // Group 9 (past "9" as a bound) is there, its groups rolled up.
        const auto g9 = fila("9");
        // Stops here if the row is missing, because the next lines dereference the optional.
        ASSERT_TRUE(g9);
        // The 50 credit sits under 91, so the 50 debit has to arrive from another subgroup: both
        // meet only if every branch of group 9 is rolled up.
        EXPECT_DOUBLE_EQ((*g9)[2], 50);
        EXPECT_DOUBLE_EQ((*g9)[3], 50);
        EXPECT_DOUBLE_EQ((*fila("91"))[3], 50);
        // Accounts under three-digit groups (this chart has no four-digit ones) reach them.
        const auto g57 = fila("57");
        EXPECT_DOUBLE_EQ((*g57)[0], 1000); // the opening
        // The 300 paid out is the only period credit, so 57 ends with 1000 accumulated debit
        // against 300 accumulated credit.
        EXPECT_DOUBLE_EQ((*g57)[3], 300);
        EXPECT_DOUBLE_EQ((*g57)[4], 1000);
        EXPECT_DOUBLE_EQ((*g57)[5], 300); // the closing entry never counts
        // The official mode counts the profit-and-loss entry.
        EXPECT_DOUBLE_EQ((*fila("6"))[5], modo[0] == '4' ? 300 : 0);
        // The figures live as pending changes in the client's chart and are not sent to the server
        // by the preparation.
        EXPECT_GT(md->PGCCDS.ChangeCount(), 0);
        EXPECT_TRUE(traza("BalanceSyS.sql").startsWith("SELECT cuenta_contable, SUM(DEBE_I)"));
        EXPECT_TRUE(traza("BalanceSyS.sql").contains("FROM balance_sys(:ID_EMPRESA"));
        // Drops those figures so the next pass starts from a clean chart and cannot succeed on the
        // previous one's values.
        md->PGCCDS.CancelUpdates();
    }
    // One filter opening for each of the four passes.
    EXPECT_EQ(filtros, 4);
}

// The entry puts 7 on the debit of the absent account and 7 on the credit of 9100000000. The
// credit goes from 50 to 57, while the 7 debit has no row to land in, so group 9 stays at 50 debit
// and no longer balances.
TEST_F(Preparaciones, AResultCodeMissingFromTheChartIsNamedAndTheRestStillCount) {
    // 9050000000 sorts between two chart accounts and is not in the chart.
    escribe(0, 7, 1, 0, {{"9050000000", 7, 0, 0}, {"9100000000", 0, 7, 0}});
    PreparaSumasYSaldos(3, "0");
    // One message in all: the two accounts that do exist in the chart are not reported.
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_TRUE(mensajes.vistos[0].texto.contains("9050000000"));
    // The account after it in code order still has its sums.
    EXPECT_DOUBLE_EQ((*fila("9100000000"))[3], 57);
    EXPECT_DOUBLE_EQ((*fila("9"))[2], 50);
    EXPECT_DOUBLE_EQ((*fila("9"))[3], 57);
}

TEST_F(Preparaciones, RollUpEdgeCasesAndTotalsOfTheFilteredLevel) {
    // A group without accounts below ends at zero whatever it held.
    ClientDataSet& p = md->PGCCDS;
    // 571 is a group in the chart with no account under it, so nothing rolls up into it.
    ASSERT_TRUE(p.Locate("CUENTA_CONTABLE", Value(std::string("571"))));
    p.Edit();
    // A figure planted beforehand shows that the roll-up writes zero into such a group instead of
    // skipping it.
    p["SALDOD_INICIAL"].SetAsFloat(999);
    p.Post();
    PreparaSumasYSaldos(3, "0");
    EXPECT_DOUBLE_EQ((*fila("571"))[0], 0);
    // Levels 2 to 10: the totals are the two-digit rows the chart filter keeps.
    c->FiltroNivelInicial = 2;
    c->FiltroNivelFinal = 10;
    // The filter is off while its type changes and goes on afterwards, so the rows kept are chosen
    // with the new type and level bounds.
    p.SetFiltered(false);
    md->TipoFiltroPGC = 2;
    p.SetFiltered(true);
    // Reads the rows the filter leaves visible, so it has to run while the filter is on.
    CalculaTotalesBalance();
    p.SetFiltered(false);
    const auto [d, h] = sumaNivel(2, 2);
    // Elements 7 and 8 are the accumulated debit and credit. They must match the two-digit rows
    // alone: adding levels 3 to 10 as well would repeat the same amounts.
    EXPECT_NEAR(double(TotalesBalance[7]), d, 1e-9);
    EXPECT_NEAR(double(TotalesBalance[8]), h, 1e-9);
    EXPECT_NEAR(double(TotalesBalance[7]), double(TotalesBalance[8]), 1e-6);
    p.CancelUpdates();
}

// Accepting the filter with no channel is a valid answer that selects no entries. The chart must
// then hold zeros, including in groups 5, 6, 7 and 9, which have movements when channels are
// ticked.
TEST_F(Preparaciones, NoChannelTickedGivesZeros) {
    EjecutaFiltroEstado = [](TFichaFiltroContabilidad& f) {
        f.show();
        f.DesmarcarCanalesBtn->click();
        f.AplicarBtnClick();
        return f.result();
    };
    PreparaSumasYSaldos(3, "0");
    for (const char* g : {"1", "5", "6", "7", "9"}) {
        const auto f = fila(g);
        // All eight columns are checked. The row is dereferenced directly, so these groups have to
        // exist in the chart.
        for (double v : *f)
            EXPECT_EQ(v, 0) << g;
    }
}

// Types 4 and 5 do not fill the chart: the first goes to a dataset by centre, the second to a pair
// of monthly datasets.
TEST_F(Preparaciones, ByCentreAndMonthlyTrialBalances) {
    PreparaSumasYSaldos(4, "0");
    ClientDataSet& cc = c->BalanceSySCCCDS;
    double d = 0, h = 0;
    for (cc.First(); !cc.Eof(); cc.Next()) {
        d += cc["CaSaldoD_Acumulado"].AsFloat();
        h += cc["CaSaldoH_Acumulado"].AsFloat();
    }
    // A single centre need not balance, so the sums run over all the rows.
    EXPECT_NEAR(d, h, 1e-6);
    // Without this an empty dataset would pass the equality above as 0 against 0.
    EXPECT_GT(d, 0);
    EXPECT_TRUE(traza("BalanceSySCC.sql").contains("FROM BALANCE_CC("));

    PreparaSumasYSaldos(5, "0");
    // These are the column names of the monthly datasets, used below to add the year up.
    static const char* kMeses[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                                   "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                                   "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
    int filas = 0;
    // The monthly balance is split over two datasets that share their columns, so the same checks
    // run on both.
    for (ClientDataSet* m : {&c->BalanceSySMesAPCDS, &c->BalanceSySMesExCDS})
        for (m->First(); !m->Eof(); m->Next()) {
            ++filas;
            const std::string cuenta = (*m)["CUENTA_CONTABLE"].AsString();
            // Monthly rows are given by four-character codes, and group 9 stays out of them.
            EXPECT_EQ(cuenta.size(), 4u) << cuenta;
            EXPECT_NE(cuenta[0], '9');
            // SALDO must be the opening balance plus the twelve months, which ties the total
            // column to the ones beside it.
            double s = (*m)["SALDO_INI"].AsFloat();
            for (const char* mes : kMeses)
                s += (*m)[mes].AsFloat();
            EXPECT_NEAR((*m)["SALDO"].AsFloat(), s, 1e-9) << cuenta;
        }
    // Makes sure the checks in the loop ran on real rows.
    EXPECT_GT(filas, 4);
}

TEST_F(Preparaciones, OperatingAccountOpeningBalanceAndTheirBounds) {
    PreparaCuentaExplotacion(1);
    // Group 6 carries the 300 of expense on the debit and group 7 the 500 of income on the credit,
    // both as period figures.
    EXPECT_DOUBLE_EQ((*fila("6"))[2], 300);
    EXPECT_DOUBLE_EQ((*fila("7"))[3], 500);
    EXPECT_DOUBLE_EQ((*fila("5"))[4], 0); // outside "6" to the last group-7 account
    // Clears the operating figures so the opening balance below is checked on its own.
    md->PGCCDS.CancelUpdates();

    PreparaBalanceInicial();
    EXPECT_DOUBLE_EQ((*fila("5700000000"))[0], 1000);
    // The 1000 opening rolls up from the account to group 5 on the debit, with its counterpart on
    // the credit of group 1.
    EXPECT_DOUBLE_EQ((*fila("5"))[0], 1000);
    EXPECT_DOUBLE_EQ((*fila("1"))[1], 1000);
    // An opening balance fills only the first pair of columns; the remaining six must be zero.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ((*fila("5700000000"))[std::size_t(i)], 0) << i;
    EXPECT_TRUE(traza("BalanceInicial.sql").contains("FROM BALANCE_INICIAL("));
    md->PGCCDS.CancelUpdates();
}

// After the two June entries, 6000000000 has 300 + 700 = 1000 debit and 400 credit, and 5700000000
// has a period debit of 400. The expectations below are built from those numbers.
TEST_F(Preparaciones, CashFlowLinesByOperationTypeIntoTheirHeadings) {
    escribe(0, 6, 1, 0, {{"6000000000", 700, 0, 0}, {"5700000000", 0, 700, 0}});
    escribe(0, 6, 2, 0, {{"5700000000", 400, 0, 0}, {"6000000000", 0, 400, 0}});
    ClientDataSet& cf = c->CashFlowCDS;
    // The layout dataset may already be open. Its stored rows are deleted only on the client, so
    // the test works with its own headings.
    if (!cf.Active()) cf.Open();
    while (!cf.IsEmpty())
        cf.Delete();
    struct Fila {
        const char* epigrafe;
        const char* hoja;
        const char* tipo;
    };
    // Replaces the whole layout with the given rows. A row without hoja keeps HOJA null, which
    // makes it a heading that receives sums; a row with hoja is a line that reads an account.
    auto pon = [&](const std::vector<Fila>& filas) {
        while (!cf.IsEmpty())
            cf.Delete();
        for (const Fila& f : filas) {
            cf.Append();
            cf["ID_EMPRESA"].SetAsInteger(c->Empresa());
            cf["EPIGRAFE"].SetAsString(f.epigrafe);
            // Joining the three parts gives the two A.2.. lines on the same account different
            // descriptions.
            cf["DESCRIPCION"].SetAsString(std::string(f.epigrafe) + (f.hoja ? f.hoja : "") +
                                          (f.tipo ? f.tipo : ""));
            if (f.hoja) cf["HOJA"].SetAsString(f.hoja);
            if (f.tipo) cf["TIPO"].SetAsString(f.tipo);
            cf.Post();
        }
    };
    // Returns the first row with that code and account, or the heading when hoja is null. The
    // impossible -12345 stands for a missing row, so it cannot be taken for a zero balance.
    auto saldo = [&](const char* epigrafe, const char* hoja) {
        for (cf.First(); !cf.Eof(); cf.Next())
            if (cf["EPIGRAFE"].AsString() == epigrafe &&
                (hoja ? !cf["HOJA"].IsNull() && cf["HOJA"].AsString() == hoja
                      : cf["HOJA"].IsNull()))
                return cf["SALDO"].AsFloat();
        return -12345.0;
    };
    // Must run before PreparaCashFlow, which takes the account figures from the chart that this
    // call fills. One call serves both layouts below.
    PreparaSaldosCashFlow();
    EXPECT_TRUE(traza("BalanceSyS.sql").contains("balance_sys("));
    pon({{"A.", nullptr, nullptr},
         {"A.1.", nullptr, nullptr},
         {"A.1..", "6000000000", "0S"},
         {"A.1..", "5700000000", "0D"},
         {"A.2..", "6000000000", "1S"},
         {"A.2..", "6000000000", "0H"}});
    EXPECT_TRUE(PreparaCashFlow());
    // In the type, S is debit less credit, D the debit and H the credit; a leading 1 changes the
    // sign. Here 0S gives 1000 - 400 = 600.
    EXPECT_DOUBLE_EQ(saldo("A.1..", "6000000000"), 1000 - 400);
    EXPECT_DOUBLE_EQ(saldo("A.1.", nullptr), 600 + 400);
    // A.2. is missing: its lines still reach A.
    EXPECT_DOUBLE_EQ(saldo("A.", nullptr), 600 + 400 - 600 + 400);
    // Two lines share A.2.. and the account, so the negated one is found by its type: 1S turns 600
    // into -600. With the 0H line at 400, A. ends at 1000 - 600 + 400 = 800.
    for (cf.First(); !cf.Eof(); cf.Next())
        if (cf["TIPO"].AsString() == "1S") EXPECT_DOUBLE_EQ(cf["SALDO"].AsFloat(), -600);

    // An account the chart lacks stops the statement, naming it.
    pon({{"B.", nullptr, nullptr}, {"B..", "6000000000", "0S"}, {"B..", "6999999999", "0S"}});
    // The result is false so that a caller does not print the statement.
    EXPECT_FALSE(PreparaCashFlow());
    ASSERT_FALSE(mensajes.vistos.empty());
    EXPECT_EQ(mensajes.vistos.back().texto,
              QString::fromUtf8("Error. Cuenta no existente: 6999999999"));
    // The line before the absent account has already reached its heading.
    EXPECT_DOUBLE_EQ(saldo("B.", nullptr), 600);
    cf.CancelUpdates();
    md->PGCCDS.CancelUpdates();
}

// ---- annual accounts (the fixture year takes the 2008 layout)

class Anuales : public Preparaciones {
protected:
    // The layout is written on the server for the fixture's year, so its dataset is closed around
    // the installation and opened again to load it.
    void SetUp() override {
        Preparaciones::SetUp();
        ClientDataSet& l = md->CtasAnualesCDS;
        l.Close();
        InstalaCuentasAnuales(*md, ano());
        l.Open();
    }
    // SALDO of the layout row of a nature and code, as the form sees it.
    double importe(const char* nat, const char* epigrafe) {
        // Lookup reads the value without moving the cursor, so it can be called from a form's
        // stub. Null, from a missing row or an empty SALDO, becomes -12345 and fails any
        // comparison with an expected amount.
        ClientDataSet& l = md->CtasAnualesCDS;
        const Value v = l.Lookup("NATURALEZA;EPIGRAFE",
                                 {Value(std::string(nat)), Value(std::string(epigrafe))}, "SALDO");
        return v.isNull() ? -12345.0 : v.asDouble();
    }
    // Accepts the filter with every channel and a final date, written as two-digit day and month:
    // (12, 30) gives "30/12/" and the year. Note that the month comes first in the arguments. It
    // does not add to filtros.
    void fechaFinal(int mes, int dia) {
        EjecutaFiltroEstado = [this, mes, dia](TFichaFiltroContabilidad& f) {
            f.show();
            f.MarcarCanalesBtn->click();
            f.FFEdit->setText(QString("%1/%2/%3")
                                  .arg(dia, 2, 10, QChar('0'))
                                  .arg(mes, 2, 10, QChar('0'))
                                  .arg(ano()));
            f.AplicarBtnClick();
            return f.result();
        };
    }
};

TEST_F(Anuales, BalanceSheetSquaresBeforeAndAfterTheCloseAndProfitAndLossGivesTheResult) {
    // Hand-computed: assets 570 700 + 430 500; equity 129 1000 + the year's 200.
    for (auto [mes, dia] : {std::pair{12, 30}, std::pair{12, 31}}) {
        // The last two days of December fall on either side of the close, and the sheet must give
        // the same totals in both.
        SCOPED_TRACE(dia);
        fechaFinal(mes, dia);
        // Amounts have to be collected while the form is open, because the launcher cancels them
        // as soon as it returns.
        std::map<std::string, double> vistoT;
        forma("TFichaInformeCtasAnuales", [&](const DatosInforme& d) {
            EXPECT_TRUE(d.naturaleza2008);
            vistoT["1"] = importe("1", "T.");
            vistoT["2"] = importe("2", "T.");
            vistoT["t"] = d.titulo.isEmpty() ? 0 : 1;
        });
        Normal2Click(nullptr);
        EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front().texto.toStdString();
        // Assets are 700 + 500 = 1200 and equity 1000 + 200 = 1200.
        EXPECT_DOUBLE_EQ(vistoT["1"], 1200);
        EXPECT_DOUBLE_EQ(vistoT["2"], 1200);
        EXPECT_EQ(md->CtasAnualesCDS.ChangeCount(), 0); // cancelled after the preview
        EXPECT_FALSE(md->CtasAnualesCDS.Filtered());
    }
    // Starts at a value that is not the result, so a form that never ran would be noticed.
    double resultado = -1;
    forma("TFichaInformeCtasAnuales", [&](const DatosInforme&) {
        resultado = importe("3", "R5.");
        // From 2008 the normal profit and loss shows nature 3 alone.
        ClientDataSet& l = md->CtasAnualesCDS;
        for (l.First(); !l.Eof(); l.Next())
            EXPECT_EQ(l["NATURALEZA"].AsString(), "3");
    });
    fechaFinal(12, 31);
    Normal1Click(nullptr);
    // Income of 500 less expense of 300. The closing entries are inside the range by this date and
    // must not cancel the result.
    EXPECT_DOUBLE_EQ(resultado, 200);
    EXPECT_TRUE(traza("CuentasAnuales.sql").contains("FROM PYG_NORMAL_2008("));
    // The statement of recognised income and expense has its procedure from 2008.
    forma("TFichaInformeCtasAnuales");
    // The same class prints this statement, so only the SQL trace tells which procedure was used.
    Normal4Click(nullptr);
    EXPECT_TRUE(traza("CuentasAnuales.sql").contains("FROM PATRIMONIO_NETO_NORMAL_2008("));
    // Two balance sheets, the profit and loss and the recognised income and expense.
    EXPECT_EQ(vistas.size(), 4u);
}

// Covers the parent of a heading code, the date a year earlier and two kinds of wrong formula: one
// that cannot be parsed stops the print, while one that names an unknown heading only warns.
TEST_F(Anuales, FormulaRulesAndAMalformedFormulaPrintsNothing) {
    const struct {
        const char* codigo;
        const char* padre;
    } padres[] = {{"A.I.1.", "A.I."}, {"A.", ""}, {"A.I.1..", "A.I.1."}, {"", ""}};
    // The parent is the code without its last segment. A line code such as "A.I.1.." ends in an
    // empty segment, so its parent is the heading "A.I.1."; a top-level code has an empty parent.
    for (auto p : padres)
        EXPECT_EQ(EpigrafePadre(p.codigo), QString(p.padre)) << p.codigo;
    // 29 February has no counterpart in 2023 and becomes the 28th; other dates keep their day.
    EXPECT_EQ(consultas::FechaAnoAnterior(DateTime{2024, 2, 29}), (DateTime{2023, 2, 28}));
    EXPECT_EQ(consultas::FechaAnoAnterior(DateTime{2025, 12, 31}), (DateTime{2024, 12, 31}));

    ClientDataSet& l = md->CtasAnualesCDS;
    ASSERT_TRUE(
        l.Locate("NATURALEZA;EPIGRAFE", {Value(std::string("1")), Value(std::string("T."))}));
    l.Edit();
    // Terms are written as nature#heading and joined by signs. The leading sign makes this one
    // malformed.
    l["FORMULA"].SetAsString("+1#A.+1#B.");
    l.Post();
    forma("TFichaInformeCtasAnuales");
    Normal2Click(nullptr);
    EXPECT_TRUE(vistas.empty());
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    // The message identifies the row by its description, the one the user sees in the layout.
    EXPECT_TRUE(mensajes.vistos[0].texto.contains("TOTAL ACTIVO"))
        << mensajes.vistos[0].texto.toStdString();
    // The cancel takes the edited formula away too, which is why the row is located and edited
    // again below.
    EXPECT_EQ(l.ChangeCount(), 0);

    // A term naming no heading: the message names it, the rest is printed.
    ASSERT_TRUE(
        l.Locate("NATURALEZA;EPIGRAFE", {Value(std::string("1")), Value(std::string("T."))}));
    l.Edit();
    // A well-formed formula in which only the middle term has no row: A. and B. can still be
    // added.
    l["FORMULA"].SetAsString("1#A.+1#Z.+1#B.");
    l.Post();
    Normal2Click(nullptr);
    ASSERT_EQ(mensajes.vistos.size(), 2u);
    EXPECT_TRUE(
        mensajes.vistos[1].texto.startsWith(QString::fromUtf8("Error en Cálculo de Fórmula: ")));
    // The message gives the nature and the heading of the term that failed.
    EXPECT_TRUE(mensajes.vistos[1].texto.endsWith("Elemento = 1.- \"Z.\""));
    // The only form so far: the malformed formula above showed none.
    EXPECT_EQ(vistas.size(), 1u);
}

TEST_F(Anuales, EmptyNaturesAreToldAndNothingIsComputed) {
    ClientDataSet& l = md->CtasAnualesCDS;
    // Any filter left on would hide rows of nature 8 from the loop.
    l.SetFiltered(false);
    // The loop advances only when nothing is deleted, since Delete already leaves the cursor on
    // the following row and a Next would skip it.
    for (l.First(); !l.Eof();)
        if (l["NATURALEZA"].AsString() == "8")
            l.Delete();
        else
            l.Next();
    Abreviado3Click(nullptr);
    // The launcher looks for rows of its nature before it opens the filter, so the user is not
    // asked for dates in vain.
    EXPECT_EQ(filtros, 0);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(
        mensajes.vistos[0].texto,
        QString::fromUtf8("No existen cuentas de naturaleza 8 \"ABREVIADO. ESTADO DE GASTOS E "
                          "INGRESOS RECONOCIDOS\""));
    // The deletions were only pending on the client; this brings the rows back.
    l.CancelUpdates();
}

// Nature "0" counts as undefined. The preparation must return false and name the row by its HOJA,
// here 570.
TEST_F(Anuales, ARowWithoutNatureStopsThePreparation) {
    ClientDataSet& l = md->CtasAnualesCDS;
    l.SetFiltered(false);
    ASSERT_TRUE(
        l.Locate("NATURALEZA;EPIGRAFE", {Value(std::string("1")), Value(std::string("T."))}));
    l.Edit();
    // The edit changes one of the fields used to locate the row, so everything is set in the same
    // Edit.
    l["NATURALEZA"].SetAsString("0");
    l["HOJA"].SetAsString("570");
    l.Post();
    // Every row of the layout, as no launcher filters it.
    EXPECT_FALSE(PreparaCuentasAnuales(11, "BALANCE"));
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto,
              QString::fromUtf8("La cuenta 570 no tiene definida una Naturaleza. El Proceso "
                                "nopuede seguir...!!"));
    l.CancelUpdates();
}

// ---- launchers

TEST_F(Preparaciones, LaunchersCancelTheirFiguresAndStopSilentlyOnCancel) {
    // The totals and the filter state are copied inside the stub, the only moment at which the
    // launcher guarantees them to the form.
    std::array<long double, 9> totales{};
    bool filtrado = false;
    forma("TFichaInformeSySPunteo", [&](const DatosInforme&) {
        totales = TotalesBalance;
        filtrado = md->PGCCDS.Filtered();
        EXPECT_EQ(md->TipoFiltroPGC, 2);
    });
    // The full path of a launcher: filter dialog, figures into the chart, chart filter on, totals,
    // form, then everything undone.
    DePunteo1Click(nullptr);
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_TRUE(filtrado);
    // A positive total keeps the next equality from passing with two zeros.
    EXPECT_GT(double(totales[7]), 0);
    EXPECT_NEAR(double(totales[7]), double(totales[8]), 1e-6);
    // The chart is shared with other windows, so it must come back unfiltered and without pending
    // figures.
    EXPECT_FALSE(md->PGCCDS.Filtered());
    EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);

    // Cancelled filter: no form, no message.
    EjecutaFiltroEstado = [](TFichaFiltroContabilidad&) { return 2; };
    // Six launchers with different preparations go through the same cancelled dialog; each must
    // return before touching a form.
    for (auto* l : {&DePunteo1Click, &BalanceInicial1Click, &Normal2Click, &CashFlow1Click,
                    &SySDivisionCCClick, &Normal3Click})
        l(nullptr);
    EXPECT_EQ(vistas.size(), 1u);
    EXPECT_TRUE(mensajes.vistos.empty());

    // A form not registered yet says so; the figures go all the same.
    aceptaTodo();
    // No stub is registered for this class, so the launcher reports its name after preparing the
    // figures and still cancels them.
    Resumida1Click(nullptr);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_TRUE(mensajes.vistos[0].texto.contains("TFichaInformeCtaExplotRes"));
    EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);

    // The journal by centres: rows ordered by date and centre, closed after.
    int filas = 0;
    // The row count is taken in the stub because the launcher closes the dataset on return.
    forma("TFichaInformeDiarioCtbleCC", [&](const DatosInforme&) {
        filas = c->DiarioCtbleCDS.RecordCount();
        EXPECT_TRUE(c->DiarioPorCentros);
    });
    PorCentros1Click(nullptr);
    EXPECT_GT(filas, 0);
    EXPECT_FALSE(c->DiarioCtbleCDS.Active());
    // The centres ticked in the filter reach the query as a list.
    EXPECT_TRUE(traza("Diario.sql").contains("Apu.Id_Centro in ("));
    bool oculto = false;
    // The second argument of the launcher becomes ocultarMes. Calling with 1 and then 0 changes
    // the flag both ways, so a fixed value could not pass.
    forma("TFichaInformeDiarioOficial", [&](const DatosInforme& d) { oculto = d.ocultarMes; });
    LibrodeDiarioOficial1Click(nullptr, 1);
    EXPECT_TRUE(oculto);
    LibrodeDiarioOficial1Click(nullptr, 0);
    EXPECT_FALSE(oculto);
}

// Follows the book through five launches: a year without numbers, a numbered one, a failing
// renumbering and a closed year, counting in libros how many times the printer was reached.
TEST_F(Preparaciones, LedgerBookNumbersAnOpenYearOnlyWhenNeeded) {
    int libros = 0;
    ImprimeLibroMayor = [&](QWidget*) {
        ++libros;
        // Printed with numbers in the renumbering's order.
        EXPECT_FALSE(NumeracionPendiente());
    };
    // Lowest entry number of a month in channel 0, enough to compare the order of months.
    auto id = [&](int mes) {
        return sql("SELECT MIN(ID_ASIENTO) FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND "
                   "EXTRACT(MONTH FROM FECHA) = ?",
                   {Value(mes)})
            .asInt();
    };
    // Entered out of date order.
    escribe(0, 3, 20, 0, {{"6000000000", 5, 0, 0}, {"5700000000", 0, 5, 0}});
    // Wiping every number leaves the whole year pending.
    ejecuta(*srv, "UPDATE ASIENTO_CONTABLE SET ID_ASIENTO = NULL");
    EXPECT_TRUE(NumeracionPendiente());
    LibroMayordeCuentas1Click(nullptr);
    EXPECT_EQ(libros, 1);
    // The March entry was added last, yet the numbers follow the dates.
    EXPECT_LT(id(1), id(2));
    EXPECT_LT(id(2), id(3));
    // The launcher closes the year's dataset it used for its check.
    EXPECT_FALSE(md->EjercicioCerradoCDS.Active());

    // A numbered year is read, not written again.
    const Value antes = sql("SELECT MAX(RDB$RECORD_VERSION) FROM ASIENTO_CONTABLE");
    LibroMayordeCuentas1Click(nullptr);
    EXPECT_EQ(libros, 2);
    // Firebird keeps in RDB$RECORD_VERSION the transaction that wrote each row. An unchanged
    // maximum shows that the second launch updated no entry.
    EXPECT_EQ(sql("SELECT MAX(RDB$RECORD_VERSION) FROM ASIENTO_CONTABLE"), antes);

    // A renumbering that fails prints nothing.
    ejecuta(*srv, "UPDATE ASIENTO_CONTABLE SET ID_ASIENTO = NULL");
    // The trigger rejects any update that sets a number, so the renumbering fails on the server
    // while clearing numbers would still be allowed.
    ejecuta(*srv, "CREATE TRIGGER PRUEBA_NO_RENUMERA FOR ASIENTO_CONTABLE BEFORE UPDATE AS BEGIN "
                  "IF (NEW.ID_ASIENTO IS NOT NULL) THEN EXCEPTION E_CONTABILIDAD 'sin numerar'; "
                  "END");
    LibroMayordeCuentas1Click(nullptr);
    EXPECT_EQ(libros, 2);
    ASSERT_FALSE(mensajes.vistos.empty());
    // Removed before the remaining steps so that only the closed state can explain what follows.
    ejecuta(*srv, "DROP TRIGGER PRUEBA_NO_RENUMERA");
    EXPECT_TRUE(NumeracionPendiente()); // rolled back whole

    // A closed year is not renumbered.
    ejecuta(*srv, "UPDATE EJERCICIO SET CERRADO = 'S' WHERE ID_EMPRESA = ? AND ID_EJERCICIO = ?",
            {Value(c->Empresa()), Value(ano())});
    // The earlier stub expects a numbered year, which is no longer so: the failed renumbering left
    // the numbers empty.
    ImprimeLibroMayor = [&](QWidget*) { ++libros; };
    LibroMayordeCuentas1Click(nullptr);
    // A closed year is printed with the numbering it has, even when that is still pending.
    EXPECT_EQ(libros, 3);
    EXPECT_TRUE(NumeracionPendiente());
}

// Checks the menu built from the hooks, its shortcuts, and that triggering an action runs the
// launcher behind it.
TEST_F(Preparaciones, TheJournalsInformesMenuRunsTheLaunchersInItsOrder) {
    // Fills the journal form's static hooks, so it goes before the form is created.
    InstalaInformesContabilidad();
    TFichaPGC::Crea();
    auto* f = new TFichaContabilidad;
    auto textos = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions())
            t << a->text();
        return t;
    };
    EXPECT_EQ(textos(f->Informes1),
              (QStringList{QString::fromUtf8("Configuración de ..."), "Extractos...", "Balances...",
                           "Cuentas Anuales...", "Diario...",
                           QString::fromUtf8("Cuenta de Explotación..."), "Impuestos...",
                           QString::fromUtf8("Cash-Flow de Tesorería"),
                           QString::fromUtf8("Previsión de Cobros y Pagos")}));
    // Depth-first search that enters a submenu before testing the item that opens it. It matches
    // either the text or the shortcut, and is a std::function because it has to call itself.
    std::function<QAction*(QMenu*, const QString&)> busca = [&](QMenu* m, const QString& t) {
        for (QAction* a : m->actions()) {
            if (a->menu())
                if (QAction* r = busca(a->menu(), t)) return r;
            if (a->text() == t || a->shortcut() == QKeySequence(t)) return a;
        }
        return static_cast<QAction*>(nullptr);
    };
    for (const char* atajo : {"Ctrl+B", "Ctrl+M", "Ctrl+T", "Ctrl+E"})
        EXPECT_NE(busca(f->Informes1, atajo), nullptr) << atajo;
    // The statement of recognised income and expense sits in "Cuentas Anuales...".
    QAction* anuales = busca(f->Informes1, "Cuentas Anuales...");
    // Both conditions are needed before the submenu is read: the action must exist and must open a
    // menu.
    ASSERT_TRUE(anuales && anuales->menu());
    EXPECT_EQ(textos(anuales->menu()),
              (QStringList{QString::fromUtf8("Balance de Situación..."),
                           QString::fromUtf8("Cuenta de Pérdidas y Ganancias..."),
                           "Estado de Ingresos y Gastos Reconocidos..."}));
    forma("TFichaInformeSySPunteo");
    busca(f->Informes1, "Ctrl+B")->trigger();
    // The shortcut's action reached the form, and the chart was left without pending figures.
    EXPECT_EQ(vistas, std::vector<std::string>{"TFichaInformeSySPunteo"});
    EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
    busca(f->Informes1, QString::fromUtf8("... Cash-&Flow de Tesorería"))->trigger();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    // No form is registered for this item, so the message naming the class proves that the action
    // is connected.
    EXPECT_TRUE(mensajes.vistos[0].texto.contains("TFichaConfiguracionCashF"));
    delete f;
    TFichaPGC::Destruye();
    // The hooks are static and outlive the form; they are cleared so later tests see a journal
    // without the statements menu.
    TFichaContabilidad::ganchos().Informes = nullptr;
    TFichaContabilidad::ganchos().EstadoIngresosGastosNormal = nullptr;
    TFichaContabilidad::ganchos().EstadoIngresosGastosAbreviado = nullptr;
}

// From the journal window: its pending entries are saved and numbered before the book; an
// entry that does not balance stops the save, and nothing is printed.
TEST_F(Preparaciones, LedgerBookSavesTheJournalFirstAndPrintsNothingWhenTheSaveFails) {
    // The chart window is created before the journal and destroyed after it, in this test as in
    // the menu one.
    TFichaPGC::Crea();
    // Answers any dialog of the journal with OK, so that the test does not wait for a user.
    TFichaContabilidad::EjecutaDialogo = [](QDialog&) { return int(mrOk); };
    auto* f = new TFichaContabilidad;
    f->show();
    int libros = 0;
    ImprimeLibroMayor = [&](QWidget*) { ++libros; };
    // Adds an entry through the journal itself, with debe on 6000000000 and haber on 5700000000,
    // and leaves it unsaved. It returns the entry's number so the row can be found on the server.
    auto pendiente = [&](double debe, double haber) {
        f->NuevoAsientoClick();
        const int n = c->AsientoCtbleCDS["ASIENTONO"].AsInteger();
        ClientDataSet& l = c->ApunteCtbleCDS;
        for (auto [cta, d, h] :
             {std::tuple{"6000000000", debe, 0.0}, std::tuple{"5700000000", 0.0, haber}}) {
            l.Insert();
            l["CUENTA_CONTABLE"].SetAsString(cta);
            // The side that does not apply is left unset instead of being written as 0.
            if (d != 0) l["SALDO_DEBE"].SetAsFloat(d);
            if (h != 0) l["SALDO_HABER"].SetAsFloat(h);
            l.Post();
        }
        return n;
    };
    const int n = pendiente(8, 8);
    EXPECT_GT(c->ApunteCtbleCDS.ChangeCount(), 0);
    // Passing the journal window, where other tests pass null, is what makes the launcher save its
    // pending entries first.
    LibroMayordeCuentas1Click(f);
    EXPECT_EQ(libros, 1);
    EXPECT_EQ(c->ApunteCtbleCDS.ChangeCount(), 0);
    // The lines were written to the server and took a number from the renumbering, not only the
    // entry's header.
    EXPECT_GT(
        sql("SELECT MIN(ID_ASIENTO) FROM APUNTE_CONTABLE WHERE ASIENTONO = ? AND ID_CANAL = 0",
            {Value(n)})
            .asInt(),
        0);
    EXPECT_FALSE(NumeracionPendiente());

    pendiente(8, 5);
    // 8 against 5 does not balance. The failed save leaves as an abort exception, which skips both
    // the numbering and the printing.
    EXPECT_THROW(LibroMayordeCuentas1Click(f), data::EAbort);
    EXPECT_EQ(libros, 1);
    EXPECT_FALSE(md->EjercicioCerradoCDS.Active());
    // The unbalanced lines are still pending after the abort and are dropped before the form is
    // deleted.
    c->ApunteCtbleCDS.CancelUpdates();
    delete f;
    // Also a static hook, so it goes back to empty for the next test.
    TFichaContabilidad::EjecutaDialogo = {};
    TFichaPGC::Destruye();
}

// A year of the 1990 chart: its layout and procedures, entries written directly.
class Anuales1990 : public Preparaciones {
protected:
    void SetUp() override {
        Preparaciones::SetUp();
        // The year has to exist before entries can be written under it and before it can be
        // selected below.
        ejecuta(*srv, "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, DESCRIPCION, ID_MONEDA) "
                      "VALUES (1, 2007, 'Anterior', 0)");
        struct A {
            int numero, mes, dia;
            // Text and not a number, because it is pasted into the SQL and may be the word NULL.
            const char* predef;
            std::vector<std::tuple<const char*, double, double>> lineas;
        };
        // These leave 700 in 570 and 500 in 430 against 1000 in 129, with a result of 500 - 300 =
        // 200: both sides of the balance sheet come to 1200.
        const A asientos[] = {{1, 1, 1, "1", {{"5700000000", 1000, 0}, {"1290000000", 0, 1000}}},
                              {2, 2, 15, "NULL", {{"6000000000", 300, 0}, {"5700000000", 0, 300}}},
                              {3, 3, 1, "NULL", {{"4300000000", 500, 0}, {"7000000000", 0, 500}}}};
        for (const A& a : asientos) {
            // The key shared by an entry and its lines: company, year, channel and entry number,
            // as in "1, 2007, 0, 2".
            const std::string clave = "1, 2007, 0, " + std::to_string(a.numero);
            // The date is written as month/day/year, so the second entry carries '2/15/2007'.
            ejecuta(*srv, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, FECHA, ID_ASIENTOPREDEF, MODULO, SALDO) VALUES (" +
                              clave + ", '" + std::to_string(a.mes) + "/" + std::to_string(a.dia) +
                              "/2007', " + a.predef + ", 'B', 0)");
            // Line numbers restart at 1 in each entry.
            int n = 0;
            for (auto [cta, d, h] : a.lineas)
                ejecuta(*srv,
                        "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, "
                        "ID_CENTRO, MODULO) VALUES (" +
                            clave + ", " + std::to_string(++n) + ", ?, ?, ?, 0, 'B')",
                        {Value(std::string(cta)), Value(d), Value(h)});
        }
        // Refetched to include the new year. Locating 2007 then makes it the current year, from
        // which the preparations take their dates and layout.
        md->EjercicioCDS.Close();
        md->EjercicioCDS.Open();
        ASSERT_TRUE(md->EjercicioCDS.Locate("ID_EJERCICIO", Value(2007)));
        ClientDataSet& l = md->CtasAnualesCDS;
        l.Close();
        // The layout depends on the year given: 2007 receives the one before 2008.
        InstalaCuentasAnuales(*md, 2007);
        l.Open();
    }
    // Same reading as in Anuales, repeated because this class derives directly from Preparaciones.
    double importe(const char* nat, const char* epigrafe) {
        const Value v = md->CtasAnualesCDS.Lookup(
            "NATURALEZA;EPIGRAFE", {Value(std::string(nat)), Value(std::string(epigrafe))},
            "SALDO");
        return v.isNull() ? -12345.0 : v.asDouble();
    }
};

TEST_F(Anuales1990, BalanceSheetAndProfitAndLossOfThe1990Layout) {
    std::map<std::string, double> v;
    // The stub runs for both launchers and overwrites every key each time, so the balance sheet
    // figures are checked before the second launch.
    forma("TFichaInformeCtasAnuales", [&](const DatosInforme& d) {
        EXPECT_FALSE(d.naturaleza2008);
        for (const char* k : {"1", "2"})
            v[k] = importe(k, "T.");
        v["3R6"] = importe("3", "R6.");
        v["2AVI"] = importe("2", "A.VI.");
        v["4R6"] = importe("4", "R6.");
    });
    Normal2Click(nullptr);
    EXPECT_TRUE(traza("CuentasAnuales.sql").contains("FROM BALANCE_NORMAL("));
    // 700 in treasury plus 500 receivable.
    EXPECT_DOUBLE_EQ(v["1"], 1200);
    // Both totals share ORDEN 20 in this layout: each is evaluated.
    EXPECT_DOUBLE_EQ(v["2"], 1200);
    EXPECT_DOUBLE_EQ(v["2AVI"], 1200); // 129 takes the year's result before the close
    // Profit: the profit line (ORDEN 10) carries it, the loss line (11) prints 0.
    Normal1Click(nullptr);
    EXPECT_TRUE(traza("CuentasAnuales.sql").contains("FROM PYG_NORMAL("));
    // The 200 is written in the profit line of nature 3, while its opposite in nature 4 stays at
    // zero.
    EXPECT_DOUBLE_EQ(v["3R6"], 200);
    EXPECT_DOUBLE_EQ(v["4R6"], 0);
    EXPECT_TRUE(mensajes.vistos.empty());
    // One form for the balance sheet and one for the profit and loss, with nothing left pending in
    // the layout.
    EXPECT_EQ(vistas.size(), 2u);
    EXPECT_EQ(md->CtasAnualesCDS.ChangeCount(), 0);
}

} // namespace
} // namespace valmo::test
