// The fixed-asset register against a real Servidor: new elements and their derived
// accounts, deletion, write-off and their guards, schedules stored, posting of one
// element's quotas and of pending quotas of many, refusals that leave the database as it
// was, and the screens.

#include "client/core/FichaTransmitiendo.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/AmortizacionMD.h"
#include "client/ledger/FichaCobroPago.h"
#include "client/ledger/FichaConceptosAmortizacion.h"
#include "client/ledger/FichaConceptosAmortizacionPend.h"
#include "client/ledger/FichaInventario.h"
#include "client/ledger/TablaAmortizacion.h"
#include "tests/ledger/Almacen.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace valmo;
using namespace valmo::test;

namespace {

// Drives the fixed-asset register through the client module and then reads the database with
// direct SQL, so a check covers what was really stored and not just the client datasets. The
// fixture prepares a known chart of accounts, answers the posting-date question without a dialog
// and counts both those questions and the errors reported. Tests usually build an element with
// elemento(), select schedule rows with marca(), post them, and inspect entries with the counting
// and summing helpers. Order matters throughout: account and element filters decide which rows the
// helpers touch, and edits stay local until one of the save or posting calls.
class Amortizacion : public Almacen {
protected:
    // The base set-up must run first, because it supplies the server connection and the open
    // ledger datasets used below. The accounts are committed before the register is opened, so the
    // derivation of accounts works on this chart.
    void SetUp() override {
        Almacen::SetUp();
        // Accounts of the tests in the demonstration chart; the missing ones are absent.
        {
            db::Transaction tr(srv->database());
            // UPDATE OR INSERT with MATCHING creates an account or refreshes an existing one, so
            // the demonstration chart may already hold some of them without causing a duplicate.
            for (const char* c : {"2130000000", "2131000000", "2060000001", "2990000000",
                                  "6810000000", "6800000000", "2813000000"})
                db::execute(tr,
                            "UPDATE OR INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) "
                            "VALUES (1, ?, 'Cuenta') MATCHING (ID_EMPRESA, CUENTA_CONTABLE)",
                            {Value(std::string(c))});
            // These two must be missing: the new-element test expects a refusal naming 6890000000
            // for an element on 2990000000 and one naming 2813100000 for an element on 2131000000.
            db::execute(tr, "DELETE FROM PGC WHERE CUENTA_CONTABLE IN ('6890000000', "
                            "'2813100000')");
            tr.commit();
        }
        // The client copy of the chart was loaded before the changes above; reopening it makes the
        // added and removed accounts visible to the module.
        md->PGCCDS.Close();
        md->PGCCDS.Open();
        a = AmortizacionMD();
        ASSERT_NE(a, nullptr);
        a->Abre();
        // Replaces the date dialog, which would block an unattended run. The counter also lets a
        // test prove that a refusal came before the user was asked for a date.
        a->PideFechaAsiento = [this](QWidget*, QDate& f) {
            ++dialogos;
            f = fecha;
            return true;
        };
        // Counts errors reported while saving, so a test can tell a save turned down by the server
        // from a refusal decided earlier in the client.
        setObservadorTrataError([this](TFichaTrataError&) { ++rechazos; });
    }
    // The observer captures this fixture and must be removed before the object dies. Pending
    // changes are dropped before the datasets close, and the base is torn down last because the
    // register still depends on it.
    void TearDown() override {
        setObservadorTrataError({});
        a->Deshaz();
        a->Cierra();
        Almacen::TearDown();
    }
    // A saved element on `cuenta` with a linear yearly schedule made and saved.
    int elemento(const char* cuenta, double va, int vida, QDate adq = QDate(2003, 1, 1),
                 const char* descripcion = "Torno", int metodo = 0) {
        // The account is set and filtered before the element is created, since NuevoElemento takes
        // its account from CuentaActual. The account filter stays on when the helper returns.
        a->CuentaActual = cuenta;
        a->FiltraCuenta(true);
        a->NuevoElemento();
        data::ClientDataSet& e = a->AmortizacionCDS;
        e.Edit();
        e["VALOR_ADQUISICION"].SetAsFloat(va);
        e["VIDA_UTIL"].SetAsInteger(vida);
        e["TIPO_METODO"].SetAsInteger(metodo);
        e["DESCRIPCION"].SetAsString(descripcion);
        e["FECHA_ADQUISICION"].SetAsDateTime(DateTime{adq.year(), adq.month(), adq.day()});
        e.Post();
        // The number is read from the current row before the schedule is made and saved, so the
        // returned value is tied to the element just edited. The checks are EXPECT, so a failure
        // is recorded but the number is still returned.
        const int n = e["ID_ELEMENTO"].AsInteger();
        EXPECT_TRUE(a->CreaTabla());
        EXPECT_TRUE(a->GuardaFicha(nullptr));
        return n;
    }
    // Marks the schedule rows of the current element by position (0-based).
    void marca(std::initializer_list<int> filas) {
        data::ClientDataSet& c = a->ConceptoAmortCDS;
        // Positions are counted within the current element's schedule, so the filter has to be on
        // before rows are addressed. Record numbers start at 1, hence f + 1: marca({0, 2}) selects
        // records 1 and 3. The marks are posted to the client dataset and not saved here.
        a->FiltraElemento(true);
        for (int f : filas) {
            c.SetRecNo(f + 1);
            c.Edit();
            c["SELECCIONADO"].SetAsString("S");
            c.Post();
        }
    }
    int cuenta(const std::string& consulta, const std::vector<Value>& p = {}) {
        return sql(consulta, p).asInt();
    }
    int entradasP() { return cuenta("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'P'"); }
    // The column name is joined into the text because SQL parameters can carry values but not
    // identifiers; account and entry go as parameters. COALESCE turns the null sum of an entry
    // without matching lines into 0.
    double suma(const char* cta, const char* lado, int asiento) {
        return sql(std::string("SELECT COALESCE(SUM(") + lado +
                       "), 0) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = ? AND ASIENTONO = ?",
                   {Value(std::string(cta)), Value(asiento)})
            .asDouble();
    }
    TAmortizacionMD* a = nullptr;
    QDate fecha = QDate::currentDate();
    int dialogos = 0, rechazos = 0;
};

} // namespace

// Runs NuevoElemento on four accounts: two whose derived accounts exist and two that lack one. A
// missing account leaves its field null and gives one message, yet the element is stored all the
// same. The expected depreciation accounts show the pattern: 2131000000 leads to 2813100000, while
// 2060000001 serves as its own.
TEST_F(Amortizacion, NewElementDerivesItsAccountsAndIsSavedAtOnce) {
    struct Caso {
        const char* cuenta;
        const char *dotacion, *amortizacion;
        const char* mensaje;
    } casos[] = {
        {"2130000000", "6810000000", "2813000000", ""},
        {"2060000001", "6800000000", "2060000001", ""},
        {"2131000000", "6810000000", "",
         "No existe la Cuenta de Amortización \"2813100000\". Deberá crearla para continuar."},
        {"2990000000", "", "",
         "No existe la Cuenta de Dotación \"6890000000\". Deberá crearla para continuar."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.cuenta);
        mensajes.vistos.clear();
        a->CuentaActual = k.cuenta;
        a->FiltraCuenta(true);
        a->NuevoElemento();
        data::ClientDataSet& e = a->AmortizacionCDS;
        // No pending changes right after creation means the row has already gone to the server;
        // the count at the end of the loop confirms it there.
        EXPECT_EQ(e.ChangeCount(), 0);
        const int n = e["ID_ELEMENTO"].AsInteger();
        EXPECT_GT(n, 0);
        EXPECT_EQ(e["CUENTA_CONTABLE"].AsString(), k.cuenta);
        // A null field is compared as an empty text, so the table of cases can use "" for an
        // account that could not be assigned.
        EXPECT_EQ(e["CTA_DOTACION"].IsNull() ? "" : e["CTA_DOTACION"].AsString(), k.dotacion);
        EXPECT_EQ(e["CTA_AMORTIZACION"].IsNull() ? "" : e["CTA_AMORTIZACION"].AsString(),
                  k.amortizacion);
        EXPECT_EQ(e["VIDA_UTIL"].AsInteger(), 1);
        EXPECT_EQ(e["TIPO_PERIODICIDAD"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(e["COEFICIENTE"].AsFloat(), 50);
        EXPECT_EQ(mensajes.textos().join("|"), u(k.mensaje));
        EXPECT_EQ(cuenta("SELECT COUNT(*) FROM AMORTIZACION WHERE CUENTA_CONTABLE = ? AND "
                         "ID_ELEMENTO = ?",
                         {Value(std::string(k.cuenta)), Value(n)}),
                  1);
    }
}

TEST_F(Amortizacion, ScheduleIsStoredAndBadLifeLeavesItAlone) {
    elemento("2130000000", 1000, 3);
    data::ClientDataSet& c = a->ConceptoAmortCDS;
    ASSERT_EQ(c.RecordCount(), 3);
    // The sum carries no element condition because this element's schedule is the one stored. 1000
    // over 3 years rounds to 333.33, which adds up to 999.99; one quota takes the missing cent,
    // giving the maximum of 333.34 checked next.
    EXPECT_DOUBLE_EQ(sql("SELECT SUM(CUOTA_DOTACION) FROM CONCEPTOS_AMORTIZACION").asDouble(),
                     1000);
    EXPECT_DOUBLE_EQ(sql("SELECT MAX(CUOTA_DOTACION) FROM CONCEPTOS_AMORTIZACION").asDouble(),
                     333.34);
    data::ClientDataSet& e = a->AmortizacionCDS;
    // The refused lives lie on both sides of the accepted range. Each attempt must give one
    // message and keep the three saved rows with no pending change, which shows that the old
    // schedule is not emptied before the life is checked.
    for (int vida : {0, -1, 101}) {
        mensajes.vistos.clear();
        e.Edit();
        e["VIDA_UTIL"].SetAsInteger(vida);
        e.Post();
        EXPECT_FALSE(a->CreaTabla());
        EXPECT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_EQ(c.RecordCount(), 3);
        EXPECT_EQ(c.ChangeCount(), 0);
    }
    // Nothing to depreciate: nothing happens and nothing is said.
    mensajes.vistos.clear();
    e.Edit();
    // The loop left a life of 101, so a valid one is put back first. The residual value then
    // equals the acquisition value, 1000 - 1000 = 0, and that alone explains the silent refusal.
    e["VIDA_UTIL"].SetAsInteger(4);
    e["VALOR_RESIDUAL"].SetAsFloat(1000);
    e.Post();
    EXPECT_FALSE(a->CreaTabla());
    EXPECT_TRUE(mensajes.vistos.empty());
    EXPECT_EQ(c.ChangeCount(), 0);
}

// Checks rounding with a percentage method in two currencies. The period quota is rounded to the
// currency's unit and whatever is left goes into an extra final period instead of enlarging an
// earlier quota.
TEST_F(Amortizacion, CoefficientScheduleKeepsEachPeriodWithinItsQuota) {
    struct Caso {
        int moneda; // 0 pesetas, 1 euros
        double valor, coeficiente;
        std::vector<double> cuotas;
    };
    // In euros, 33.333% of 100 rounds to 33.33; three quotas make 99.99 and a fourth takes 0.01.
    // In pesetas, 10% of 74 is 7.4, rounded to 7; ten quotas make 70 and an eleventh takes the
    // remaining 4.
    const Caso casos[] = {{1, 100, 33.333, {33.33, 33.33, 33.33, 0.01}},
                          {0, 74, 10, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4}}};
    data::ClientDataSet& ej = md->EjercicioCDS;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.moneda);
        ej.Edit();
        // The currency of the fiscal year sets the rounding, so it has to be in place before
        // CreaTabla runs. It is undone after the element has been saved, ready for the next case.
        ej["ID_MONEDA"].SetAsInteger(k.moneda);
        ej.Post();
        a->CuentaActual = "2130000000";
        a->FiltraCuenta(true);
        a->NuevoElemento();
        data::ClientDataSet& e = a->AmortizacionCDS;
        const int n = e["ID_ELEMENTO"].AsInteger();
        e.Edit();
        e["VALOR_ADQUISICION"].SetAsFloat(k.valor);
        e["TIPO_METODO"].SetAsInteger(kMetodoCoeficiente);
        e["COEFICIENTE"].SetAsFloat(k.coeficiente);
        e["DESCRIPCION"].SetAsString("Equipo");
        e["FECHA_ADQUISICION"].SetAsDateTime(DateTime{2011, 1, 1});
        e.Post();
        EXPECT_TRUE(a->CreaTabla());
        EXPECT_TRUE(a->GuardaFicha(nullptr));
        ej.CancelUpdates();
        std::vector<double> cuotas;
        std::vector<int> anos;
        {
            db::Transaction tr(srv->database());
            // Reading the table directly checks the stored quotas. Ordering by the quota's date
            // lines the rows up with the expected list and with consecutive years from 2011.
            db::Statement st(tr, "SELECT CUOTA_DOTACION, ID_EJERCICIO FROM "
                                 "CONCEPTOS_AMORTIZACION WHERE CUENTA_CONTABLE = '2130000000' "
                                 "AND ID_ELEMENTO = ? ORDER BY CUOTA");
            st.setParam(0, Value(n));
            st.execute();
            while (st.fetch()) {
                cuotas.push_back(st.value(0).asDouble());
                anos.push_back(int(st.value(1).asInt()));
            }
        }
        // The sizes must match before the loop, which uses the same index in both lists.
        ASSERT_EQ(cuotas.size(), k.cuotas.size());
        for (std::size_t i = 0; i < cuotas.size(); ++i) {
            EXPECT_NEAR(cuotas[i], k.cuotas[i], 1e-9) << i;
            EXPECT_EQ(anos[i], 2011 + int(i));
        }
    }
}

// Posts one quota of a first element, leaves a second with an unsaved schedule, and then tries the
// operations barred to the first. A refusal must leave the second element's pending work alone, so
// cancelling updates across the whole dataset would fail here.
TEST_F(Amortizacion, PostedQuotasGuardTheElementAndNothingElseIsCancelled) {
    const int primero = elemento("2130000000", 1000, 4);
    marca({0});
    ASSERT_TRUE(a->GeneraAsientos(nullptr));
    const int segundo = elemento("2130000000", 600, 3);
    // Another element's schedule recomputed and left unsaved.
    a->AmortizacionCDS.Edit();
    a->AmortizacionCDS["VIDA_UTIL"].SetAsInteger(2);
    a->AmortizacionCDS.Post();
    ASSERT_TRUE(a->CreaTabla());
    // This count is the reference for the loop below; it has to be above zero, or the later
    // comparison would prove nothing about preserved changes.
    const int pendientes = a->ConceptoAmortCDS.ChangeCount();
    ASSERT_GT(pendientes, 0);

    ASSERT_TRUE(a->AmortizacionCDS.Locate("ID_ELEMENTO", Value(primero)));
    struct {
        std::function<bool()> orden;
        const char* mensaje;
    } casos[] = {
        {[&] { return a->BorraElemento(); },
         "Al Existir un Asiento, NO se podrá Borrar el elemento."},
        {[&] { return a->CreaTabla(); },
         "Al Existir un Asiento, NO se podrá rehacer la tabla de Amortizaciones."},
        {[&] { return a->EliminaTabla(); },
         "Al Existir un Asiento, NO se podrá eliminar la tabla de Amortizaciones."},
    };
    for (auto& k : casos) {
        mensajes.vistos.clear();
        EXPECT_FALSE(k.orden());
        EXPECT_EQ(mensajes.textos().join("|"), u(k.mensaje));
        // An unchanged count shows that the refused operation neither added changes of its own nor
        // discarded those of the other element. The current element must not move either.
        EXPECT_EQ(a->ConceptoAmortCDS.ChangeCount(), pendientes);
        EXPECT_EQ(a->AmortizacionCDS["ID_ELEMENTO"].AsInteger(), primero);
    }
    // Filters back to the first element to see that its four quotas survived the refused deletion
    // and the refused removal of the table.
    a->FiltraElemento(true);
    EXPECT_EQ(a->ConceptoAmortCDS.RecordCount(), 4);

    // Write-off stays pending; deleting the other element takes its schedule along.
    a->BajaElemento();
    EXPECT_EQ(a->AmortizacionCDS["ESTADO"].AsString(), "B");
    ASSERT_TRUE(a->AmortizacionCDS.Locate("ID_ELEMENTO", Value(segundo)));
    EXPECT_TRUE(a->BorraElemento());
    // One save carries both the write-off of the first element and the deletion of the second,
    // whose recomputed schedule was still unsaved.
    ASSERT_TRUE(a->GuardaInventario(nullptr));
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM AMORTIZACION WHERE ID_ELEMENTO = ?", {Value(segundo)}),
              0);
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM CONCEPTOS_AMORTIZACION WHERE ID_ELEMENTO = ?",
                     {Value(segundo)}),
              0);
    EXPECT_EQ(
        sql("SELECT ESTADO FROM AMORTIZACION WHERE ID_ELEMENTO = ?", {Value(primero)}).asString(),
        "B");
}

// Posts two quotas of one element as a single entry, then repeats the posting under three
// conditions that must be refused without touching the database.
TEST_F(Amortizacion, SelectedQuotasMakeOneBalancedEntry) {
    const int n = elemento("2130000000", 1000, 4, QDate(2003, 1, 1), "Torno de control numérico");
    // Quotas of 120 and 80 in place of the computed ones.
    data::ClientDataSet& c = a->ConceptoAmortCDS;
    a->FiltraElemento(true);
    // The computed quotas would be 250 each. Unequal amounts show that posting uses the values in
    // the schedule rows, since the entry must total 120 + 80 = 200.
    for (auto [fila, cuota] : {std::pair{0, 120.0}, std::pair{1, 80.0}}) {
        c.SetRecNo(fila + 1);
        c.Edit();
        c["CUOTA_DOTACION"].SetAsFloat(cuota);
        c.Post();
    }
    marca({0, 1});
    ASSERT_TRUE(a->GeneraAsientos(nullptr));
    EXPECT_EQ(dialogos, 1);
    ASSERT_EQ(entradasP(), 1);
    const int asiento = cuenta("SELECT ASIENTONO FROM ASIENTO_CONTABLE WHERE MODULO = 'P'");
    EXPECT_DOUBLE_EQ(suma("6810000000", "SALDO_DEBE", asiento), 200);
    EXPECT_DOUBLE_EQ(suma("2813000000", "SALDO_HABER", asiento), 200);
    // Both quotas share the same pair of accounts, so they are added into one debit and one credit
    // line instead of four lines.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ASIENTONO = ?", {Value(asiento)}),
              2);
    EXPECT_EQ(
        sql("SELECT FIRST 1 CONCEPTO FROM APUNTE_CONTABLE WHERE ASIENTONO = ?", {Value(asiento)})
            .asString(),
        u("Cuota de Amortización (2130000000-%1) \"Torno de control numérico\"")
            .arg(n)
            .toStdString());
    // A posted row keeps its entry number, loses its selection mark and takes the open fiscal year
    // in place of the year in which it was scheduled.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM CONCEPTOS_AMORTIZACION WHERE ID_ASIENTO = ? AND "
                     "SELECCIONADO = 'N' AND ID_EJERCICIO = ?",
                     {Value(asiento), Value(md->EjercicioCDS["ID_EJERCICIO"].AsInteger())}),
              2);

    // Refusals that leave everything as it was: an already-posted row, an empty account,
    // a selection worth nothing.
    const int lineas = cuenta("SELECT COUNT(*) FROM APUNTE_CONTABLE");
    data::ClientDataSet& e = a->AmortizacionCDS;
    struct {
        std::function<void()> prepara;
        const char* mensaje;
    } casos[] = {
        {[&] {
             marca({0, 2});
         },
         "El Asiento ya está creado."},
        {[&] {
             marca({2});
             e.Edit();
             e["CTA_AMORTIZACION"].Clear();
             e.Post();
         },
         "Debe asignar una Cuenta Contable correcta a la Cuenta de Dotación o Cuenta de "
         "Amortización."},
        {[&] {
             marca({2});
             c.SetRecNo(3);
             c.Edit();
             c["CUOTA_DOTACION"].SetAsFloat(0);
             c.Post();
         },
         ""},
    };
    for (auto& k : casos) {
        // Drops the marks and edits of the previous case so that the cases do not add up. The
        // element is then selected again, because marca() works on the current one.
        a->Deshaz();
        mensajes.vistos.clear();
        a->SeleccionaActual();
        k.prepara();
        EXPECT_FALSE(a->GeneraAsientos(nullptr));
        EXPECT_EQ(mensajes.textos().join("|"), u(k.mensaje));
        EXPECT_EQ(entradasP(), 1);
        EXPECT_EQ(cuenta("SELECT COUNT(*) FROM APUNTE_CONTABLE"), lineas);
        EXPECT_EQ(cuenta("SELECT COUNT(*) FROM CONCEPTOS_AMORTIZACION WHERE ID_ASIENTO IS NOT "
                         "NULL"),
                  2);
    }
    // Still one, from the successful posting: the three refusals happen before the date is
    // requested.
    EXPECT_EQ(dialogos, 1);
}

// Makes the save fail after the client's own checks have passed. The client still sees the quota
// as unposted while the database already holds an entry number for it, so the conflict appears on
// saving.
TEST_F(Amortizacion, RefusedSaveLeavesNoEntry) {
    elemento("2130000000", 1000, 4);
    marca({1});
    // Another client posts the same quota meanwhile.
    {
        db::Transaction tr(srv->database());
        // Yearly quotas from 1 January 2003 put 1/1/2004 in second place, the row selected by
        // marca({1}).
        db::execute(tr, "UPDATE CONCEPTOS_AMORTIZACION SET ID_ASIENTO = 999 WHERE CUOTA = "
                        "'1/1/2004'");
        tr.commit();
    }
    EXPECT_FALSE(a->GeneraAsientos(nullptr));
    EXPECT_GT(rechazos, 0);
    // The entry header and its lines must vanish together with the refused quota update; a partial
    // save would leave an entry that no quota points to.
    EXPECT_EQ(entradasP(), 0);
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE MODULO = 'P'"), 0);
    data::ClientDataSet& c = a->ConceptoAmortCDS;
    c.SetRecNo(2);
    // The client row also goes back to its state before posting, unposted and still selected.
    EXPECT_TRUE(c["ID_ASIENTO"].IsNull());
    EXPECT_EQ(c["SELECCIONADO"].AsString(), "S");
}

TEST_F(Amortizacion, PendingQuotasMakeOneEntryPerElement) {
    const QString largo = QString(45, 'x');
    std::vector<int> elementos;
    // Values of 1000, 2000 and 3000 over four years give quotas of 250, 500 and 750, so an entry
    // assigned to the wrong element would show in the totals. The third description has 45
    // characters, to test shortening.
    for (int i = 0; i < 3; ++i)
        elementos.push_back(elemento("2130000000", 1000 * (i + 1), 4, QDate(2003, 1, 1),
                                     i == 2 ? largo.toUtf8().constData() : "Torno"));
    // A written-off element never appears.
    elemento("2130000000", 500, 2);
    a->BajaElemento();
    ASSERT_TRUE(a->GuardaInventario(nullptr));

    a->AbrePendientes(QDate(2003, 1, 1), QDate(2004, 12, 31));
    data::ClientDataSet& p = a->ConceptoAmortPendCDS;
    // Two yearly quotas fall in the range for each of the three active elements. The written-off
    // one would have added two more.
    ASSERT_EQ(p.RecordCount(), 6);
    QFile traza(md->CarpetaTemporal + "AmortizPend.sql");
    ASSERT_TRUE(traza.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(traza.readAll());
    // The traced query must hold the parameter's name and not the date put in it, hence the search
    // for 2003 finding nothing.
    EXPECT_TRUE(texto.contains(":FECHA_INICIAL"));
    EXPECT_FALSE(texto.contains("2003"));

    TAmortizacionMD::Marca(p, 0);
    ASSERT_TRUE(a->GenerarAsientosPendientes(nullptr));
    EXPECT_EQ(entradasP(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int asiento = cuenta(
            "SELECT DISTINCT ID_ASIENTO FROM CONCEPTOS_AMORTIZACION WHERE ID_ELEMENTO = ? AND "
            "ID_ASIENTO IS NOT NULL",
            {Value(elementos[i])});
        // Two quotas per element go into its entry: 500 for the first, 1000 for the second and
        // 1500 for the third.
        EXPECT_DOUBLE_EQ(suma("6810000000", "SALDO_DEBE", asiento), 500.0 * (i + 1));
        EXPECT_DOUBLE_EQ(suma("2813000000", "SALDO_HABER", asiento), 500.0 * (i + 1));
    }
    // The description is cut to 40 characters plus three dots, and then the whole concept to 80.
    // With a one-digit element number the text is 38 + 40 + 4 = 82 characters, so the last dot and
    // the closing quote are lost. Both lines of the entry carry it.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE CONCEPTO = ?",
                     {Value((u("Cuota de Amortización (2130000000-%1) \"").arg(elementos[2]) +
                             QString(40, 'x') + "...\"")
                                .left(80)
                                .toStdString())}),
              2);
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM CONCEPTOS_AMORTIZACION WHERE ID_ASIENTO IS NOT NULL"),
              6);

    // A second run finds them posted; a range without quotas lists nothing.
    a->AbrePendientes(QDate(2003, 1, 1), QDate(2004, 12, 31));
    EXPECT_EQ(p.RecordCount(), 0);
    EXPECT_FALSE(a->GenerarAsientosPendientes(nullptr));
    EXPECT_EQ(entradasP(), 3);
}

// Lets the pending list go stale: a quota marked there is posted from the element's card before
// the list is processed. That row is reported and skipped, and the rest of the run goes on.
TEST_F(Amortizacion, PendingRowAlreadyPostedIsSkippedAndItsGroupMakesNoEntry) {
    const int uno = elemento("2130000000", 1000, 4);
    elemento("2130000000", 2000, 4);
    a->AbrePendientes(QDate(2003, 1, 1), QDate(2003, 12, 31));
    data::ClientDataSet& p = a->ConceptoAmortPendCDS;
    ASSERT_EQ(p.RecordCount(), 2);
    TAmortizacionMD::Marca(p, 0);
    // The first element's quota is posted from its card meanwhile.
    ASSERT_TRUE(a->AmortizacionCDS.Locate("ID_ELEMENTO", Value(uno)));
    a->SeleccionaActual();
    marca({0});
    ASSERT_TRUE(a->GeneraAsientos(nullptr));
    mensajes.vistos.clear();
    ASSERT_TRUE(a->GenerarAsientosPendientes(nullptr));
    EXPECT_EQ(mensajes.textos().join("|"), u("El Asiento ya está creado."));
    // One entry from the card and one for the second element. A third would mean that the skipped
    // quota had produced an entry of its own.
    EXPECT_EQ(entradasP(), 2);
}

// Calls the OK handler directly on a dialog shown without a modal loop, so after a refusal the
// test can go on and check that it stayed open.
TEST_F(Amortizacion, OperationDialogNeedsADate) {
    TFichaCobroPago f;
    f.Titulo->setText(u("ASIENTO DE AMORTIZACIÓN"));
    f.DatosBanco->hide();
    f.show();
    f.FValorEdit->setText("");
    f.OKBtnClick();
    EXPECT_EQ(mensajes.textos().join("|"), u("El campo Fecha NO puede estar vacío."));
    EXPECT_TRUE(f.isVisible());
    // 31 February has the right shape but is not a real date, so a check of the format alone would
    // let it through.
    f.FValorEdit->setText("31/02/2003");
    f.OKBtnClick();
    EXPECT_TRUE(f.isVisible());
    // Outside the fiscal year: told, and the dialog stays.
    const int anio = md->EjercicioCDS["ID_EJERCICIO"].AsInteger();
    mensajes.vistos.clear();
    f.FValorEdit->setText(QString("15/03/%1").arg(anio - 1));
    f.OKBtnClick();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(mensajes.vistos.size(), 1u);
    f.FValorEdit->setText(QString("15/03/%1").arg(anio));
    f.OKBtnClick();
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(f.Fecha(), QDate(anio, 3, 15));
}

TEST_F(Amortizacion, Screens) {
    elemento("2130000000", 1000, 4, QDate(2003, 7, 1), "Torno");
    elemento("2060000001", 2400, 3, QDate(2004, 7, 1), "Aplicación de gestión", 2);
    a->BajaElemento();
    // elemento() leaves the filter on the last account used; it is removed so that the inventory
    // covers both elements and the later search can find the first account.
    a->QuitaFiltros();
    {
        TFichaInventario f;
        f.show();
        captura(&f, "amortizaciones_inventario");
        f.AplicarCambiosBtnClick();
        f.accept();
    }
    ASSERT_TRUE(a->AmortizacionCDS.Locate("CUENTA_CONTABLE", Value(std::string("2130000000"))));
    a->SeleccionaActual();
    a->ElementoMostrar = a->ElementoActual;
    {
        TFichaConceptosAmortizacion f;
        f.show();
        EXPECT_TRUE(f.CreaTablaBtn->isEnabled());
        EXPECT_GT(f.CuotasGrid->model()->rowCount(), 3);
        captura(&f, "amortizaciones_elemento");
        f.accept();
    }
    a->AbrePendientes(QDate(2003, 1, 1), QDate(2005, 12, 31));
    {
        TFichaConceptosAmortizacionPend f;
        f.show();
        // One quota for each of 2003, 2004 and 2005 from the first element. The second, acquired
        // in 2004, is written off and adds none.
        EXPECT_EQ(f.PendGrid->model()->rowCount(), 3);
        captura(&f, "amortizaciones_pendientes");
        f.accept();
    }
}

TEST_F(Amortizacion, PendingPostsTheScheduleQuotaAndStopsOnAMissingRow) {
    const int n = elemento("2130000000", 1000, 4);
    // A quota added by another client after the schedule was read.
    auto otroCliente = [&](const char* cuota) {
        // A separate transaction, committed at once, puts the quota in the database while the
        // client's schedule stays as it was read.
        db::Transaction tr(srv->database());
        db::execute(tr,
                    "INSERT INTO CONCEPTOS_AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, "
                    "ID_ELEMENTO, CUOTA, ID_EJERCICIO, CUOTA_DOTACION, ID_CANAL, SELECCIONADO) "
                    "VALUES (1, '2130000000', ?, ?, 2003, 10, 0, 'N')",
                    {Value(n), Value(std::string(cuota))});
        tr.commit();
    };
    otroCliente("6/15/2003");
    // The list holds the computed quota of 250 and the inserted one of 10, though the client's
    // schedule does not have the second yet.
    a->AbrePendientes(QDate(2003, 1, 1), QDate(2003, 12, 31));
    data::ClientDataSet& p = a->ConceptoAmortPendCDS;
    ASSERT_EQ(p.RecordCount(), 2);
    TAmortizacionMD::Marca(p, 0);
    // Edits in the pending grid are never what is posted.
    p.First();
    p.Edit();
    p["CUOTA_DOTACION"].SetAsFloat(5000);
    p.Post();
    // Re-read when nothing is pending: found, and posted with the rest.
    ASSERT_TRUE(a->GenerarAsientosPendientes(nullptr));
    const int asiento = cuenta("SELECT ASIENTONO FROM ASIENTO_CONTABLE WHERE MODULO = 'P'");
    // 250 + 10 = 260: the amounts come from the schedule, so the 5000 typed into the pending list
    // has no effect.
    EXPECT_DOUBLE_EQ(suma("6810000000", "SALDO_DEBE", asiento), 260);

    // With changes pending the schedule cannot be re-read: nothing is made.
    otroCliente("12/31/2004");
    a->AbrePendientes(QDate(2004, 1, 1), QDate(2004, 12, 31));
    ASSERT_EQ(p.RecordCount(), 2);
    TAmortizacionMD::Marca(p, 0);
    // This mark leaves the schedule with an unsaved change. Reading it again would lose that
    // change, so the quota inserted just before cannot be found.
    a->ConceptoAmortCDS.Edit();
    a->ConceptoAmortCDS["SELECCIONADO"].SetAsString("S");
    a->ConceptoAmortCDS.Post();
    mensajes.vistos.clear();
    EXPECT_FALSE(a->GenerarAsientosPendientes(nullptr));
    EXPECT_EQ(mensajes.textos().join("|"),
              u("No se encuentra la cuota del 31/12/2004 de la Cuenta 2130000000, Elemento %1. "
                "No se ha generado ningún asiento.")
                  .arg(n));
    // The quota of 1 January 2004 was available, but the missing one stops the whole run, unlike
    // an already posted row, which is skipped. The unchanged dialog count shows that the stop
    // comes before the date is asked.
    EXPECT_EQ(entradasP(), 1);
    EXPECT_EQ(dialogos, 1);
}

TEST_F(Amortizacion, CardWriteOffGoToAndExitCheck) {
    const int n = elemento("2130000000", 1000, 4);
    a->BajaElemento();
    a->SeleccionaActual();
    // The element to show is set before the card is built, with the write-off still unsaved.
    a->ElementoMostrar = n;
    TFichaConceptosAmortizacion f;
    f.show();
    // Written off: the write-off fields open, the schedule can no longer be remade.
    EXPECT_FALSE(f.CreaTablaBtn->isEnabled());
    EXPECT_FALSE(f.FBajaEdit->isReadOnly());
    EXPECT_TRUE(f.CausaBajaEdit->isEnabled());
    EXPECT_EQ(f.VidaUtilPanel->isVisible(), true);
    // The chosen method decides which panels are visible: 1 swaps the useful life for the
    // coefficient, while 3 brings the life back and hides the periodicity.
    f.MetodoClick(1);
    EXPECT_TRUE(f.CoeficientePanel->isVisible());
    EXPECT_FALSE(f.VidaUtilPanel->isVisible());
    f.MetodoClick(3);
    EXPECT_TRUE(f.VidaUtilPanel->isVisible());
    EXPECT_FALSE(f.PeriodicidadCombo->isVisible());
    f.VidaMenosBtnClick();
    // The button lowers the life from 4 to 3 in the dataset itself, which also adds to the pending
    // changes that the exit check looks for.
    EXPECT_EQ(a->AmortizacionCDS["VIDA_UTIL"].AsInteger(), 3);

    struct {
        const char* texto;
        const char* mensaje;
    } casos[] = {
        {"", ""},
        {"12a", "El elemento ha de ser un NÚMERO, y no \"12a\""},
        {"999", "Elemento No Existente"},
        {"1", ""},
    };
    // Empty text is ignored silently, while text that is not a number and an unknown number each
    // give their own message. The last case needs an element numbered 1 to exist.
    for (auto& k : casos) {
        mensajes.vistos.clear();
        a->IrAElemento(k.texto);
        EXPECT_EQ(mensajes.textos().join("|"), u(k.mensaje));
    }

    // Unsaved changes: "No" keeps the card open, "Si" leaves with them pending.
    mensajes.vistos.clear();
    // The answer is queued before closing because the question is asked, and answered, inside
    // close().
    mensajes.respuestas = {mrNo};
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(mensajes.vistos.size(), 1u);
    mensajes.respuestas = {mrYes};
    f.close();
    EXPECT_FALSE(f.isVisible());
    // Leaving the card also lifts both filters, so the next screen does not start limited to this
    // element.
    EXPECT_FALSE(a->FiltroCuenta());
    EXPECT_FALSE(a->FiltroElemento());
}

TEST_F(Amortizacion, JournalLauncherOpensAndClosesTheDatasets) {
    // The fixture has already opened the datasets; closing them first makes the launcher
    // responsible for opening them.
    a->Cierra();
    bool abiertos = false;
    // The launcher blocks in a modal loop, so the check is queued beforehand and runs once that
    // loop handles events. Closing the window from there lets the launcher return.
    QTimer::singleShot(0, [&] {
        auto* f = qobject_cast<TFichaInventario*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        abiertos = a->AmortizacionCDS.Active() && a->ConceptoAmortCDS.Active() &&
                   a->ConceptoAmortPendCDS.Active();
        f->close();
    });
    AbreInventarioAmortizaciones(nullptr);
    EXPECT_TRUE(abiertos);
    EXPECT_FALSE(a->AmortizacionCDS.Active());
    EXPECT_FALSE(a->ConceptoAmortCDS.Active());
    EXPECT_FALSE(a->ConceptoAmortPendCDS.Active());
    // Opens the register again so that the tear-down finds it in the same state as after the other
    // tests.
    a->Abre();
}
