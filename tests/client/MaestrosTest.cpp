// The shared master datasets and the chart against a real Servidor: defaults and the
// immediate save, guards, checks, the exchange history, plot-study figures, the chart's
// filter and balances, the layouts of both plans and the small dataset helpers.

#include "client/core/FichaPrincipal.h"
#include "client/core/FiltroContable.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/core/ReglasMaestros.h"
#include "client/core/TareasDataSet.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QToolTip>
#include <cmath>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// Goes through std::string, so an expected text reaches the comparison as a string Value, like the
// ones AsValue() gives for text fields.
Value texto(const char* s) {
    return Value(std::string(s));
}

// Rows as the server holds them, read through a dataset of their own.
int cuentaEnServidor(TFichaModuloDatos* md, const char* proveedor, const char* campo,
                     const Value& valor) {
    // A dataset of its own asks the provider again, so rows still pending in the module's datasets
    // are not counted. That is what lets a result of 0 mean "not stored yet" and 1 mean "stored
    // exactly once".
    data::ClientDataSet d("lectura");
    d.ProviderName = proveedor;
    d.RemoteServer = md->ConexionActiva->Proveedores();
    // The company parameter is filled only when a company row is loaded; with an empty company
    // dataset the provider is opened without it.
    if (!md->EmpresaCDS.IsEmpty())
        d.ParamByName("ID_EMPRESA") = md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue();
    d.Open();
    int n = 0;
    // Counts by walking the rows instead of locating one, so a row stored twice shows as 2.
    for (d.First(); !d.Eof(); d.Next())
        if (d.FieldByName(campo).AsValue() == valor) ++n;
    return n;
}

// Base of the dataset tests: each one starts with the demo user logged in. The message collector
// is a member, so it exists before SetUp runs and also holds what the login says; tests read the
// messages shown from vistos and queue the answers to questions in respuestas.
class Maestros : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session. The collected messages are printed because they tell why the login failed.
        ASSERT_EQ(loginDemo(), mrOk) << m.textos().join(" | ").toStdString();
    }
    Mensajes m;
};

// Drives the insert path through a table: a bare Append has to fill the defaults, store the row
// and come back with the key, with no Post or save by the caller.
TEST_F(Maestros, NewRowsTakeTheirDefaultsAndAreStoredAtOnce) {
    md->EjercicioCDS.Open();
    md->SolarCDS.Open();
    struct Caso {
        data::ClientDataSet* ds;
        const char* clave;
        std::vector<std::pair<const char*, Value>> valores;
    };
    // Each entry gives a dataset, its key field and the defaults expected after Append. An empty
    // list means that just the key and the immediate save are checked for that dataset.
    const Caso casos[] = {
        {&md->MonedaCDS, "ID_MONEDA", {}},
        {&md->CentroCDS, "ID_CENTRO", {{"TITULO", texto("??")}}},
        {&md->IVACDS, "ID_IVA", {{"IVA", Value(0.0)}, {"REQ", Value(0.0)}}},
        {&md->IRPFCDS,
         "ID_IRPF",
         {{"VALOR_IRPF", Value(0.0)}, {"CUENTA_CONTABLE", texto("4751000000")}}},
        {&md->FormaPagoCDS,
         "ID_TIPOPAGO",
         {{"CUENTA_CONTABLE", texto("2")}, {"PERIODICIDAD", Value(0)}}},
        {&md->ConfirmingCDS, "ID_CONFIRMING", {}},
        {&md->TipoConstruccionCDS,
         "ID_TIPOCONSTRUCCION",
         {{"CUENTA_CONTABLE", texto("7000000000")}}},
        {&md->RegistroCDS, "ID_REGISTRO", {{"REGISTRONO", Value(0)}, {"DESCRIPCION", texto("??")}}},
        {&md->MedioDifusionCDS, "ID_MEDIODIFUSION", {{"MEDIO_DIFUSION", texto("??")}}},
        {&md->VisitaCDS,
         "ID_VISITA",
         {{"CLIENTE", texto("N")},
          {"ID_MEDIODIFUSION", Value(1)},
          {"ID_PROMOCION", Value(-2)},
          {"ID_USUARIO", Value(md->IdUsuario.toInt())}}},
        {&md->SolarCDS, "ID_SOLAR", {{"NOMBRE", texto("??")}, {"ID_MONEDA", Value(1)}}},
        {&md->BancoCDS,
         "ID_BANCO",
         {{"CC_ENTIDAD", texto("0000")}, {"CIF", texto("??")}, {"NOMBRE", texto("??")}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ds->Name);
        if (!c.ds->Active()) c.ds->Open();
        c.ds->Append();
        // Append normally leaves a dataset inserting with an unsaved row. Browse together with a
        // change count of 0 shows that the row was posted and applied before Append returned.
        EXPECT_EQ(c.ds->State(), data::DataSetState::Browse);
        EXPECT_EQ(c.ds->ChangeCount(), 0);
        const Value clave = c.ds->FieldByName(c.clave).AsValue();
        EXPECT_GT(clave.asInt(), 0) << "the database's key";
        for (const auto& [campo, valor] : c.valores)
            EXPECT_EQ(c.ds->FieldByName(campo).AsValue(), valor) << campo;
        // Looks the new key up through the same provider but outside this dataset, which tells a
        // row really stored from one that merely looks unchanged here.
        EXPECT_EQ(cuentaEnServidor(md, c.ds->ProviderName.c_str(), c.clave, clave), 1);
    }
    EXPECT_TRUE(m.vistos.empty()) << m.textos().join(" | ").toStdString();

    // The bank's ledger account, opened by the database, shows in the chart; pending
    // chart changes stay pending.
    data::ClientDataSet& pgc = md->PGCCDS;
    // The chart has to be open with a pending row before the bank is added, as the point is what
    // the new bank does to a chart in use.
    ASSERT_TRUE(pgc.Active());
    pgc.Append();
    pgc.FieldByName("CUENTA_CONTABLE").SetAsString("6290000077");
    pgc.Post();
    md->BancoCDS.Append();
    const std::string cuenta = md->BancoCDS.FieldByName("CUENTA_CONTABLE").AsString();
    EXPECT_EQ(cuenta.substr(0, 3), "572");
    // Locate searches the rows already loaded, so finding the bank's account means the open chart
    // was brought up to date without being reopened here.
    EXPECT_TRUE(pgc.Locate("CUENTA_CONTABLE", Value(cuenta)));
    // The one change is 6290000077. The bank's account came from the database and must not count
    // as an edit, and the pending account must be neither lost nor sent along, hence the 0 rows on
    // the server below.
    EXPECT_EQ(pgc.ChangeCount(), 1);
    EXPECT_EQ(cuentaEnServidor(md, "prPGC", "CUENTA_CONTABLE", texto("6290000077")), 0);
    pgc.CancelUpdates();

    // Lines of a plot study and of a confirming layout wait for the window's save.
    md->SolarEstudioCDS.Open();
    md->SolarEstudioCDS.Append();
    // The study's own header is stored at once, unlike its lines, so its ID_ESTUDIO is already
    // there for the first line to take over.
    EXPECT_EQ(md->SolarEstudioCDS.ChangeCount(), 0);
    EXPECT_EQ(md->SolarEstudioCDS.FieldByName("DESCRIPCION").AsString(), "??");
    md->SolarEstudioConCDS.Open();
    md->SolarEstudioConCDS.Append();
    // Concepts are numbered from 1 within the study, and the line is tied to the study the header
    // dataset stands on.
    EXPECT_EQ(md->SolarEstudioConCDS.FieldByName("ID_CONCEPTO").AsInteger(), 1);
    EXPECT_EQ(md->SolarEstudioConCDS.FieldByName("ID_ESTUDIO").AsValue(),
              md->SolarEstudioCDS.FieldByName("ID_ESTUDIO").AsValue());
    // The line was never posted, so Cancel is enough to drop it.
    md->SolarEstudioConCDS.Cancel();
}

// Each new line of a layout starts where the previous one ends, so the length has to be set and
// posted before the next Append.
TEST_F(Maestros, ConfirmingLinesFollowEachOther) {
    data::ClientDataSet& conf = md->ConfirmingCDS;
    conf.Open();
    conf.Append(); // stored at once: a layout of its own
    data::ClientDataSet& cab = md->ConfirmingCabCDS;
    cab.Open();
    cab.Append();
    EXPECT_EQ(cab.FieldByName("ID_LINEA").AsInteger(), 1);
    EXPECT_EQ(cab.FieldByName("POSICION").AsInteger(), 1);
    EXPECT_EQ(cab.FieldByName("TIPO").AsString(), "A");
    cab.FieldByName("LONGITUD").SetAsInteger(8);
    cab.Post();
    cab.Append();
    EXPECT_EQ(cab.FieldByName("ID_LINEA").AsInteger(), 2);
    // Position 1 plus length 8 gives 9: positions count from 1 and leave no gap.
    EXPECT_EQ(cab.FieldByName("POSICION").AsInteger(), 9);
    // A kind outside N, A, F, R is refused with its message; the row keeps 'A'.
    EXPECT_THROW(cab.FieldByName("TIPO").SetAsString("X"), data::EAbort);
    EXPECT_EQ(cab.FieldByName("TIPO").AsString(), "A");
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos.back().texto,
              u("Tipos Optativos: N(Numérico), A(Alfanumérico), F(NIF o CIF) o R(Importes)"));
    EXPECT_EQ(m.vistos.back().caption, "Error");
    cab.FieldByName("TIPO").SetAsString("R");
    cab.Post();
    // Both posted lines are still pending, whereas the layout they belong to was stored by its own
    // Append.
    EXPECT_EQ(cab.ChangeCount(), 2);
    cab.CancelUpdates();
}

// The checks run while a field is being set. A refusal raises EAbort, puts the field's old value
// back and leaves the row in edit with whatever else was typed; each block types another value
// first, or reads the state afterwards, to show that.
TEST_F(Maestros, ChecksRefuseAValueAndKeepTheRowsOtherValues) {
    // Withholding type 1 stays at 0 %.
    data::ClientDataSet& irpf = md->IRPFCDS;
    irpf.Open();
    ASSERT_TRUE(irpf.Locate("ID_IRPF", Value(1)));
    irpf.Edit();
    // Typed before the refused value, so the account read back below proves that just the refused
    // field was reverted.
    irpf.FieldByName("CUENTA_CONTABLE").SetAsString("4751000009");
    EXPECT_THROW(irpf.FieldByName("VALOR_IRPF").SetAsFloat(15), data::EAbort);
    EXPECT_EQ(m.vistos.back().texto, u("No se puede modificar el valor del primer registro"));
    EXPECT_EQ(m.vistos.back().icono, IDI_ERROR);
    EXPECT_EQ(irpf.FieldByName("VALOR_IRPF").AsFloat(), 0.0);
    EXPECT_EQ(irpf.FieldByName("CUENTA_CONTABLE").AsString(), "4751000009");
    irpf.Cancel();
    ASSERT_TRUE(irpf.Locate("ID_IRPF", Value(2)));
    irpf.Edit();
    // The same kind of change on type 2 raises nothing: the rule is bound to the first record, not
    // to the field.
    irpf.FieldByName("VALOR_IRPF").SetAsFloat(21);
    irpf.Cancel();

    // The empty confirming layout keeps its description.
    data::ClientDataSet& conf = md->ConfirmingCDS;
    conf.Open();
    // Layout 0 is the reserved empty one; it can be put into edit, and the refusal comes when its
    // description is set.
    ASSERT_TRUE(conf.Locate("ID_CONFIRMING", Value(0)));
    conf.Edit();
    EXPECT_THROW(conf.FieldByName("DESCRIPCION").SetAsString("Otra"), data::EAbort);
    EXPECT_EQ(m.vistos.back().texto,
              u("No se puede cambiar la descripción del registro <Vacío>.\nDeberá crear uno "
                "nuevo para asignar a Confirming."));
    EXPECT_EQ(m.vistos.back().caption, "VALMO. Confirming");
    conf.Cancel();

    // A payment type's confirming layout: No keeps the old one and the other typed values.
    data::ClientDataSet& fp = md->FormaPagoCDS;
    fp.Open();
    fp.First();
    // Kept before editing, since after a No the field must hold exactly this value, whatever the
    // first payment type has.
    const Value antes = fp.FieldByName("ID_CONFIRMING").AsValue();
    const std::string nombre = fp.FieldByName("DESCRIPCION").AsString();
    fp.Edit();
    fp.FieldByName("PERIODICIDAD").SetAsInteger(3);
    // The answer is queued before the assignment because the question is asked inside the setter;
    // there is no moment in between to supply it.
    m.respuestas = {mrNo};
    EXPECT_THROW(fp.FieldByName("ID_CONFIRMING").SetAsInteger(7), data::EAbort);
    EXPECT_EQ(m.vistos.back().texto,
              u("¿Está seguro/a de cambiar el tipo de confirming a la forma de pago ") +
                  QString::fromStdString(nombre) + "?");
    EXPECT_EQ(fp.FieldByName("ID_CONFIRMING").AsValue(), antes);
    EXPECT_EQ(fp.FieldByName("PERIODICIDAD").AsInteger(), 3);
    // Refusing one value does not end the edit, so the user can go on with the row or cancel it.
    EXPECT_EQ(fp.State(), data::DataSetState::Edit);
    m.respuestas = {mrYes};
    // With Yes the same setter lets the value through, and here it is 0, the empty layout.
    fp.FieldByName("ID_CONFIRMING").SetAsInteger(0);
    EXPECT_EQ(fp.FieldByName("ID_CONFIRMING").AsInteger(), 0);
    fp.Cancel();

    // Single payments only, while the window filters.
    fp.SetFiltered(true);
    for (fp.First(); !fp.Eof(); fp.Next())
        EXPECT_EQ(fp.FieldByName("NUM_PAGOS").AsInteger(), 1);
    fp.SetFiltered(false);
}

// Tries to delete reserved rows and one free row. A refused deletion must leave the row count and
// the change count as they were and show no message.
TEST_F(Maestros, DeleteGuardsRefuseSilently) {
    // The free row: VAT types 0 and 4 are guarded, so type 5 is added to have one whose deletion
    // goes through.
    md->IVACDS.Open();
    md->IVACDS.Append(); // VAT type 5, stored at once
    ASSERT_EQ(md->IVACDS.FieldByName("ID_IVA").AsInteger(), 5);
    md->CentroCDS.Open();
    md->CanalCDS.Open();
    md->ConfirmingCDS.Open();
    struct Caso {
        data::ClientDataSet* ds;
        const char* clave;
        int valor;
        bool borra;
    };
    // The order matters for VAT: the deletion of type 5 stays pending and leaves a change count of
    // 1, while types 0 and 4 expect 0, so they have to come first.
    const Caso casos[] = {
        {&md->CanalCDS, "ID_CANAL", 0, false}, {&md->CentroCDS, "ID_CENTRO", 0, false},
        {&md->IVACDS, "ID_IVA", 4, false},     {&md->IVACDS, "ID_IVA", 0, false},
        {&md->IVACDS, "ID_IVA", 5, true},      {&md->ConfirmingCDS, "ID_CONFIRMING", 0, false},
    };
    m.vistos.clear();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ds->Name + " " + std::to_string(c.valor));
        ASSERT_TRUE(c.ds->Locate(c.clave, Value(c.valor)));
        const int antes = c.ds->RecordCount();
        // A guard refuses by raising EAbort. It is swallowed here because the counts below decide
        // the case, for refused and accepted deletions alike.
        try {
            c.ds->Delete();
        } catch (const data::EAbort&) {
        }
        EXPECT_EQ(c.ds->RecordCount(), c.borra ? antes - 1 : antes);
        // An accepted deletion is a pending change, not saved at once as an insertion is; for type
        // 5 that makes 1.
        EXPECT_EQ(c.ds->ChangeCount(), c.borra ? 1 : 0);
    }
    EXPECT_TRUE(m.vistos.empty());
    md->IVACDS.CancelUpdates();
}

TEST_F(Maestros, AUserSeesOnlyTheChannelsOfHisRange) {
    {
        // Channels 1 to 4 are created through a separate plain dataset, so the module's channel
        // dataset is first opened later, with the user's range already set.
        data::ClientDataSet alta("alta");
        alta.ProviderName = "prCanal";
        alta.RemoteServer = md->ConexionActiva->Proveedores();
        alta.Open();
        for (int c = 1; c <= 4; ++c) {
            alta.Append();
            // This dataset has none of the module's handlers attached, so the company is filled by
            // hand.
            alta.FieldByName("ID_EMPRESA")
                .SetValue(md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
            alta.FieldByName("ID_CANAL").SetAsInteger(c);
            alta.Post();
        }
        ASSERT_TRUE(md->GuardaCambios(nullptr, {&alta}));
    }
    // The range is set before Open because opening the dataset is what turns the filter on. With 3
    // to 3, one row is left of the channels created above.
    md->CanalDesde = 3;
    md->CanalHasta = 3;
    md->CanalCDS.Open();
    EXPECT_TRUE(md->CanalCDS.Filtered());
    ASSERT_EQ(md->CanalCDS.RecordCount(), 1);
    EXPECT_EQ(md->CanalCDS.FieldByName("ID_CANAL").AsInteger(), 3);
    md->CanalCDS.Close();
    // Closing takes the filter off again, so the next opening decides anew from the range then in
    // force.
    EXPECT_FALSE(md->CanalCDS.Filtered());
}

TEST_F(Maestros, ExchangeHistoryUpdatesTheCurrencyOnlyForward) {
    data::ClientDataSet& mon = md->MonedaCDS;
    data::ClientDataSet& hist = md->Hist_MonedaCDS;
    mon.Open();
    hist.Open();
    // Currency 0 is the one the history rows below refer to; its date and rate are kept as the
    // starting point.
    ASSERT_TRUE(mon.Locate("ID_MONEDA", Value(0)));
    const DateTime ultima = mon.FieldByName("FECHA_CAMBIO").AsDateTime();
    const double cambio = mon.FieldByName("CAMBIO").AsFloat();
    const int filas = hist.RecordCount();
    // Adds one history row the way a user would. The comparison with the currency's date has been
    // made by the time Post returns, so the callers can check the outcome straight away.
    auto nueva = [&](const char* fecha, double c) {
        hist.Append();
        hist.FieldByName("ID_MONEDA").SetAsInteger(0);
        hist.FieldByName("FECHA").SetText(fecha);
        hist.FieldByName("CAMBIO").SetAsFloat(c);
        hist.Post();
    };
    // Older than the currency's last change: told and removed again.
    nueva("01/01/1998", 150);
    EXPECT_EQ(m.vistos.back().texto,
              u("La Fecha de Actualización introducida debe ser Posterior a la ya Marcada"));
    // The refused row is gone altogether: a change count of 0 means it is not waiting to be saved
    // either.
    EXPECT_EQ(hist.ChangeCount(), 0);
    EXPECT_EQ(mon.FieldByName("CAMBIO").AsFloat(), cambio);
    // Newer: the currency takes its rate and its date.
    nueva("15/03/2001", 170.5);
    EXPECT_EQ(mon.FieldByName("CAMBIO").AsFloat(), 170.5);
    EXPECT_EQ(mon.FieldByName("FECHA_CAMBIO").Text(), "15/03/2001");
    EXPECT_GT(mon.FieldByName("FECHA_CAMBIO").AsDateTime(), ultima);
    // Editing that row afterwards changes nothing of the currency.
    hist.Edit();
    hist.FieldByName("CAMBIO").SetAsFloat(999);
    hist.Post();
    // One row more than at the start: the row of 1998 was removed and the one of 2001 stayed.
    EXPECT_EQ(hist.RecordCount(), filas + 1);
    EXPECT_EQ(mon.FieldByName("CAMBIO").AsFloat(), 170.5);
    // The next check compares with the last update.
    m.vistos.clear();
    // The date compared is now 15/03/2001, taken from the row just added, so 01/01/2000 is refused
    // and the rate does not move.
    nueva("01/01/2000", 160);
    EXPECT_FALSE(m.vistos.empty());
    EXPECT_EQ(mon.FieldByName("CAMBIO").AsFloat(), 170.5);
    hist.CancelUpdates();
    mon.CancelUpdates();
}

// Checks the calculation by itself, without datasets or a server. The three flags switch
// unforeseen costs, financing and commissions on or off in that order.
TEST(EstudioSolar, FiguresAsHandComputed) {
    struct Caso {
        DatosEstudio d;
        bool imp, fin, com;
        double obra, total, beneficio;
        // Empty when there is no cost to divide by, which is not the same as a return of 0 %.
        std::optional<double> rentabilidad;
    };
    // imprevistos, suma, financiacion, comisiones, venta, solar
    const Caso casos[] = {
        {{10, 1000, 5, 2, 2000, 500}, true, false, false, 1100, 1600, 400, 25.0},
        {{10, 1000, 5, 2, 2000, 500}, true, true, true, 1100, 1695, 305, (2000.0 / 1695 - 1) * 100},
        {{10, 1000, 5, 2, 2000, 500},
         false,
         true,
         false,
         1000,
         1550,
         450,
         (2000.0 / 1550 - 1) * 100},
        {{0, 0, 0, 0, 800, 0}, true, true, true, 0, 0, 800, std::nullopt},
    };
    for (const Caso& c : casos) {
        const Estudio e = CalculaEstudio(c.d, c.imp, c.fin, c.com);
        EXPECT_DOUBLE_EQ(e.CaCosteObra, c.obra);
        EXPECT_DOUBLE_EQ(e.CaCosteTotal, c.total);
        EXPECT_DOUBLE_EQ(e.CaBeneficioEstimado, c.beneficio);
        // A fatal check, because the next line dereferences the result and may do so just when
        // both sides have a value.
        ASSERT_EQ(e.CaRentabilidad.has_value(), c.rentabilidad.has_value());
        if (c.rentabilidad) EXPECT_NEAR(*e.CaRentabilidad, *c.rentabilidad, 1e-9);
    }
}

TEST_F(Maestros, PlotStudyFieldsOnTheDataset) {
    md->SolarCDS.Open();
    md->SolarCDS.Append();
    md->SolarEstudioCDS.Open();
    md->SolarEstudioCDS.Append();
    data::ClientDataSet& e = md->SolarEstudioCDS;
    // The dataset shows the missing return as null rather than as 0, in line with the empty result
    // of CalculaEstudio.
    EXPECT_TRUE(e.FieldByName("CaRentabilidad").IsNull()); // no cost yet
    e.Edit();
    e.FieldByName("SUMA_CONCEPTOS").SetAsFloat(1000);
    e.FieldByName("IMPREVISTOS").SetAsFloat(10);
    e.FieldByName("VENTA_TOTAL").SetAsFloat(2200);
    e.Post();
    // 1000 + 10 % unforeseen = 1100, with nothing for the new plot itself. Sold at 2200 this
    // leaves a profit of 1100 and a return of 2200 / 1100 - 1 = 100 %.
    EXPECT_DOUBLE_EQ(e.FieldByName("CaCosteTotal").AsFloat(), 1100);
    EXPECT_DOUBLE_EQ(e.FieldByName("CaRentabilidad").AsFloat(), 100);
    EXPECT_DOUBLE_EQ(e.FieldByName("CaBeneficioEstimado").AsFloat(), 1100);
    e.CancelUpdates();
}

// ---- chart of accounts

class Plan : public Maestros {
protected:
    // Switches the chart to the plan of the given year. The dataset is closed before the change
    // and opened after it, so its rows are read under the new plan; the tests save their edits
    // before they switch.
    void cargaPGC(int anio) {
        md->PGCCDS.Close();
        InstalaPGC(*md, anio);
        md->PGCCDS.Open();
    }
    // The same close, install and open sequence for the annual accounts layout, which is switched
    // separately from the chart.
    void cargaCuentasAnuales(int anio) {
        md->CtasAnualesCDS.Close();
        InstalaCuentasAnuales(*md, anio);
        md->CtasAnualesCDS.Open();
    }
};

TEST_F(Plan, EachPlanShowsItsOwnRowsAndDescriptions) {
    cargaPGC(2008);
    data::ClientDataSet& pgc = md->PGCCDS;
    // Both descriptions are filled with different texts, so the one read back later tells which
    // plan's text is being shown.
    auto nueva = [&](const char* cuenta, int tipo) {
        pgc.Append();
        pgc.FieldByName("CUENTA_CONTABLE").SetAsString(cuenta);
        pgc.FieldByName("DESCRIPCION").SetAsString("Nueva");
        pgc.FieldByName("DESCRIPCION_91").SetAsString("Antigua");
        pgc.FieldByName("TIPO_PGC").SetAsInteger(tipo);
        pgc.Post();
    };
    pgc.Append();
    EXPECT_EQ(pgc.FieldByName("DESCRIPCION").AsString(), "Descripción Desconocida");
    EXPECT_EQ(pgc.FieldByName("TIPO_PGC").AsInteger(), 1); // the demo year is after 2007
    pgc.Cancel();
    nueva("6999000001", -1);
    nueva("6999000002", 1);
    nueva("6999000003", 0);
    // The rows have to be stored first, since each case below reloads the chart from the server.
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&pgc}));
    struct Caso {
        int anio;
        const char* cuenta;
        bool esta;
        const char* descripcion;
    };
    // TIPO_PGC decides where an account appears: -1 up to 2007, 1 from 2008 on, 0 in both. In 2007
    // the field DESCRIPCION shows the text stored as DESCRIPCION_91, hence "Antigua" for
    // 6999000003 in 2007 and "Nueva" in 2009.
    const Caso casos[] = {
        {2007, "6999000001", true, "Antigua"}, {2007, "6999000002", false, ""},
        {2007, "6999000003", true, "Antigua"}, {2008, "6999000001", false, ""},
        {2008, "6999000002", true, "Nueva"},   {2009, "6999000003", true, "Nueva"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.anio) + " " + c.cuenta);
        cargaPGC(c.anio);
        ASSERT_EQ(pgc.Locate("CUENTA_CONTABLE", texto(c.cuenta)), c.esta);
        if (c.esta) EXPECT_EQ(pgc.FieldByName("DESCRIPCION").AsString(), c.descripcion);
    }
}

TEST_F(Plan, BalanceFieldsAndEditRules) {
    data::ClientDataSet& pgc = md->PGCCDS;
    ASSERT_TRUE(pgc.Active());
    ASSERT_TRUE(pgc.Locate("CUENTA_CONTABLE", texto("5700000000")));
    // Cleared by hand, so finding it true after the loop proves that the edits to the account
    // asked for the tree to be reloaded.
    md->RecargarArbol = false;
    struct Caso {
        double dAcum, hAcum, hIni;
        double saldo;
        const char* tipo;
    };
    // The balance is debit minus credit, opening and accumulated together: 100 - 30 - 70 = 0 has a
    // blank type, 100 - 30 = 70 is "D", and 0 - 30 - 10 = -40 is "H" and shows as 40 in
    // SaldoPositivo.
    const Caso casos[] = {{100, 30, 70, 0, " "}, {100, 30, 0, 70, "D"}, {0, 30, 10, -40, "H"}};
    for (const Caso& c : casos) {
        pgc.Edit();
        pgc.FieldByName("SALDOD_ACUMULADO").SetAsFloat(c.dAcum);
        pgc.FieldByName("SALDOH_ACUMULADO").SetAsFloat(c.hAcum);
        pgc.FieldByName("SALDOH_INICIAL").SetAsFloat(c.hIni);
        pgc.FieldByName("SALDOD_INICIAL").SetAsFloat(0);
        pgc.Post();
        EXPECT_DOUBLE_EQ(pgc.FieldByName("Saldo").AsFloat(), c.saldo);
        EXPECT_DOUBLE_EQ(pgc.FieldByName("SaldoPositivo").AsFloat(), std::abs(c.saldo));
        EXPECT_EQ(pgc.FieldByName("TipoSaldo").AsString(), c.tipo);
    }
    // The group fields are the first one, two and three digits of the account, 5700000000 here.
    EXPECT_EQ(pgc.FieldByName("Grupo").AsString(), "5");
    EXPECT_EQ(pgc.FieldByName("SubGrupo2").AsString(), "57");
    EXPECT_EQ(pgc.FieldByName("SubGrupo3").AsString(), "570");
    EXPECT_TRUE(md->RecargarArbol);

    // A description emptied comes back as unknown; a visibility change refused with
    // No keeps the old value and the new description.
    const std::string antes = pgc.FieldByName("DESCRIPCION").AsString();
    const int tipo = pgc.FieldByName("TIPO_PGC").AsInteger();
    pgc.Edit();
    // Entering edit keeps the description as it was, so the old text is still at hand after the
    // field changes.
    EXPECT_EQ(md->DescripcionAnterior.toStdString(), antes);
    pgc.FieldByName("DESCRIPCION").Clear();
    // The replacement happens as the field is cleared, before any Post.
    EXPECT_EQ(pgc.FieldByName("DESCRIPCION").AsString(), "Descripción Desconocida");
    pgc.FieldByName("DESCRIPCION").SetAsString("Caja, euros");
    // As with the payment type's layout, the question comes up inside the setter, so its answer
    // must be waiting.
    m.respuestas = {mrNo};
    EXPECT_THROW(pgc.FieldByName("TIPO_PGC").SetAsInteger(-1), data::EAbort);
    EXPECT_EQ(m.vistos.back().texto, u("¿Está seguro/a de cambiar la visibilidad de la Cuenta?"));
    EXPECT_EQ(pgc.FieldByName("TIPO_PGC").AsInteger(), tipo);
    EXPECT_EQ(pgc.FieldByName("DESCRIPCION").AsString(), "Caja, euros");
    pgc.Post();
    pgc.CancelUpdates();
}

// Covers both sides of deleting an account: the guards that stop it, and the removal of the annual
// accounts rows whose HOJA names the account.
TEST_F(Plan, DeletionGuardsAndTheLayoutRowsOfTheAccount) {
    data::ClientDataSet& pgc = md->PGCCDS;
    const int filas = pgc.RecordCount();
    // Protected and not modifiable accounts stay, silently.
    for (const char* c : {"5700000000", "1290000000"}) {
        ASSERT_TRUE(pgc.Locate("CUENTA_CONTABLE", texto(c)));
        EXPECT_THROW(pgc.Delete(), data::EAbort);
    }
    pgc.First();
    // Makes sure the first row really is a not modifiable one, so the refusal that follows is down
    // to that mark.
    ASSERT_EQ(pgc.FieldByName("MODIFICABLE").AsString(), "N");
    EXPECT_THROW(pgc.Delete(), data::EAbort);
    EXPECT_EQ(pgc.RecordCount(), filas);

    // A free account takes its layout rows with it when the layout is open.
    pgc.Append();
    pgc.FieldByName("CUENTA_CONTABLE").SetAsString("69991");
    pgc.Post();
    // Opened before the layout rows are added, because DescripcionNat2008 is looked up in it from
    // the row's NATURALEZA.
    md->NaturalezaCtaCDS.Open();
    data::ClientDataSet& ca = md->CtasAnualesCDS;
    cargaCuentasAnuales(2009);
    md->NaturalezaCtaCDS.First();
    const std::string naturaleza = md->NaturalezaCtaCDS.FieldByName("CODIGO").AsString();
    // Two rows alike except for HOJA: the first belongs to the account to be deleted, the second
    // is there to show that other rows are left alone.
    for (const char* hoja : {"69991", "69992"}) {
        ca.Append();
        ca.FieldByName("NATURALEZA").SetAsString(naturaleza);
        ca.FieldByName("EPIGRAFE").SetAsString("Z.1");
        ca.FieldByName("DESCRIPCION").SetAsString(std::string("Linea ") + hoja);
        ca.FieldByName("HOJA").SetAsString(hoja);
        ca.Post();
    }
    // The company was not set above; the dataset fills it in for a new row.
    EXPECT_EQ(ca.FieldByName("ID_EMPRESA").AsValue(),
              md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
    EXPECT_EQ(ca.FieldByName("DescripcionNat2008").AsValue(),
              md->NaturalezaCtaCDS.FieldByName("DESCRIPCION_2008").AsValue());
    ASSERT_TRUE(pgc.Locate("CUENTA_CONTABLE", texto("69991")));
    pgc.Delete();
    // One account added and one deleted brings the chart back to its starting count.
    EXPECT_EQ(pgc.RecordCount(), filas);
    EXPECT_FALSE(ca.Locate("HOJA", texto("69991")));
    EXPECT_TRUE(ca.Locate("HOJA", texto("69992")));
    pgc.CancelUpdates();
    ca.CancelUpdates();
}

// Saves through one year and reads through others to show which years share a layout: 2008, 2009
// and 2010 see the same rows, 2007 has its own.
TEST_F(Plan, TheLayoutOfEachPlanKeepsItsOwnEdits) {
    md->NaturalezaCtaCDS.Open();
    const std::string naturaleza = md->NaturalezaCtaCDS.FieldByName("CODIGO").AsString();
    data::ClientDataSet& ca = md->CtasAnualesCDS;
    cargaCuentasAnuales(2009);
    ca.Append();
    ca.FieldByName("NATURALEZA").SetAsString(naturaleza);
    ca.FieldByName("EPIGRAFE").SetAsString("Z.9");
    ca.FieldByName("DESCRIPCION").SetAsString("Linea de 2009");
    ca.Post();
    // Saved before switching years, since the next call closes the dataset and reads the other
    // plan's rows.
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&ca})) << m.textos().join(" | ").toStdString();
    cargaCuentasAnuales(2007);
    EXPECT_FALSE(ca.Locate("EPIGRAFE", texto("Z.9")));
    cargaCuentasAnuales(2008);
    ASSERT_TRUE(ca.Locate("EPIGRAFE", texto("Z.9")));
    // Edited and deleted in the 2008 table too.
    ca.Edit();
    ca.FieldByName("FORMULA").SetAsString("A+B");
    ca.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&ca}));
    // Read back under another year of the same plan, so the formula must come from the server and
    // not from the rows just edited.
    cargaCuentasAnuales(2010);
    ASSERT_TRUE(ca.Locate("EPIGRAFE", texto("Z.9")));
    EXPECT_EQ(ca.FieldByName("FORMULA").AsString(), "A+B");
}

TEST_F(Plan, FilterOfTheStatements) {
    TEstadoFiltroContable& f = *contabilidad;
    // Both names reach one value.
    f.FiltroNivelInicial = 3;
    EXPECT_EQ(f.LongitudMinimaCuenta, 3);
    f.SoloConSaldo = true;
    EXPECT_TRUE(f.FiltroSinMovimientos);
    md->TipoFiltroPGC = 6;
    EXPECT_EQ(md->TipoListadoPGC, 6);
    // Back to neutral values, so the pairs tried above do not restrict the cases that follow.
    f.FiltroNivelInicial = 1;
    f.SoloConSaldo = false;
    md->TipoListadoPGC = 0;

    struct Caso {
        int tipo;
        SaldosPGC s;
        bool acepta;
    };
    // Each sample has a single figure other than zero, in the first, fourth or sixth place, so a
    // case shows which figures its type looks at.
    const SaldosPGC nada{}, inicial{1, 0, 0, 0, 0, 0}, periodo{0, 0, 0, 2, 0, 0},
        acumulado{0, 0, 0, 0, 0, 3};
    // Type 1 takes an account with an opening figure but not one with just an accumulated figure,
    // and type 4 turns down a movement of the period. Types 0 and 9 let an account through with
    // all figures at zero, even though SoloConSaldo is on for the whole table.
    const Caso casos[] = {
        {0, nada, true},     {1, nada, false},     {1, inicial, true},  {1, acumulado, false},
        {2, periodo, true},  {5, inicial, true},   {2, nada, false},    {3, acumulado, true},
        {4, periodo, false}, {6, acumulado, true}, {7, inicial, false}, {9, nada, true},
    };
    f.SoloConSaldo = true;
    for (const Caso& c : casos)
        EXPECT_EQ(AceptaCuentaPGC(QString("5700000000"), c.s, c.tipo), c.acepta) << c.tipo;
    f.SoloConSaldo = false;

    // Levels and the account range on the chart itself.
    data::ClientDataSet& pgc = md->PGCCDS;
    // Equal limits of 3 leave accounts of exactly three digits, and "5" to "599" keeps those of
    // group 5. All four are set before the filter is turned on.
    f.LongitudMinimaCuenta = 3;
    f.LongitudMaximaCuenta = 3;
    f.CuentaDesde = "5";
    f.CuentaHasta = "599";
    pgc.SetFiltered(true);
    // There must be rows left, or the loop would have nothing to check.
    ASSERT_GT(pgc.RecordCount(), 0);
    for (pgc.First(); !pgc.Eof(); pgc.Next()) {
        const std::string c = pgc.FieldByName("CUENTA_CONTABLE").AsString();
        EXPECT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0], '5');
    }
    pgc.SetFiltered(false);
    // Opens the limits to the full chart again, after the filter is off.
    f.LongitudMinimaCuenta = 1;
    f.LongitudMaximaCuenta = 10;
    f.CuentaDesde = "0";
    f.CuentaHasta = "9999999999";
}

TEST_F(Plan, LastAccountOfGroupSeven) {
    data::ClientDataSet& pgc = md->PGCCDS;
    // The expected answer comes from a walk over the whole chart: the last account seen that
    // begins with 7.
    std::string ultima7;
    for (pgc.First(); !pgc.Eof(); pgc.Next()) {
        const std::string c = pgc.FieldByName("CUENTA_CONTABLE").AsString();
        if (c[0] == '7') ultima7 = c;
    }
    ASSERT_FALSE(ultima7.empty());
    pgc.First();
    // The lookup moves through the chart, so the row it started from is kept to check that the
    // cursor is put back.
    const std::string primera = pgc.FieldByName("CUENTA_CONTABLE").AsString();
    EXPECT_EQ(md->UltimaCuentaGrupo7().toStdString(), ultima7);
    EXPECT_EQ(pgc.FieldByName("CUENTA_CONTABLE").AsString(), primera);

    // The chart ending in group 7: its last row, without running past the end.
    contabilidad->CuentaHasta = "7999999999";
    pgc.SetFiltered(true);
    pgc.Last();
    ASSERT_EQ(pgc.FieldByName("CUENTA_CONTABLE").AsString()[0], '7');
    const std::string fin = pgc.FieldByName("CUENTA_CONTABLE").AsString();
    pgc.First();
    EXPECT_EQ(md->UltimaCuentaGrupo7().toStdString(), fin);

    // Without an account "7" the walk starts where the cursor stands.
    contabilidad->CuentaHasta = "6999999999";
    // Turned off and on so that the filter is evaluated with the new limit, which hides every
    // account of group 7.
    pgc.SetFiltered(false);
    pgc.SetFiltered(true);
    // Puts the cursor on the third row. It is not of group 7, so the search ends there and answers
    // with the row before it, the second; Prior and Next read that one and return to the third.
    pgc.First();
    pgc.Next();
    pgc.Next();
    const std::string actual = pgc.FieldByName("CUENTA_CONTABLE").AsString();
    pgc.Prior();
    const std::string previa = pgc.FieldByName("CUENTA_CONTABLE").AsString();
    pgc.Next();
    EXPECT_EQ(md->UltimaCuentaGrupo7().toStdString(), previa);
    EXPECT_EQ(pgc.FieldByName("CUENTA_CONTABLE").AsString(), actual);
    pgc.SetFiltered(false);
    contabilidad->CuentaHasta = "9999999999";
}

// ---- helpers

TEST_F(Maestros, DatasetHelpers) {
    data::ClientDataSet& centro = md->CentroCDS;
    EXPECT_FALSE(centro.Active());
    // Starts as true so that false afterwards can come from nothing but the call: it reports
    // whether the dataset was open beforehand.
    bool antes = true;
    AbreSiCerrado(antes, centro);
    EXPECT_FALSE(antes);
    EXPECT_TRUE(centro.Active());
    // This form returns the same report, true now because the call above opened the dataset.
    EXPECT_TRUE(AbreSiCerrado(centro));

    // From browse: edit, set, post. A row being edited keeps its other typed values.
    ASSERT_TRUE(centro.Locate("ID_CENTRO", Value(0)));
    // Called in browse it does the whole round by itself and is back in browse; called on a row in
    // edit it sets the field within that edit.
    AsignaValorCampo(centro, "DESCRIPCION", QString("Uno"));
    EXPECT_EQ(centro.State(), data::DataSetState::Browse);
    EXPECT_EQ(centro.FieldByName("DESCRIPCION").AsString(), "Uno");
    centro.Edit();
    centro.FieldByName("TITULO").SetAsString("Titulo");
    AsignaValorCampo(centro, "DESCRIPCION", QString("Dos"));
    EXPECT_EQ(centro.FieldByName("TITULO").AsString(), "Titulo");
    EXPECT_EQ(centro.FieldByName("DESCRIPCION").AsString(), "Dos");

    // Answers are used in order, one for each question: the first call gets No, the second Yes.
    m.respuestas = {mrNo, mrYes};
    EXPECT_FALSE(ConfirmaBorrado());
    EXPECT_TRUE(ConfirmaBorrado());
    EXPECT_EQ(m.vistos.back().texto, u("¿Realmente quiere borrar el Registro?"));
    EXPECT_EQ(m.vistos.back().caption, "Borrado");
    EXPECT_EQ(m.vistos.back().icono, IDI_QUESTION);

    // The calendar: cancel changes nothing; OK stores the date.
    AbreSiCerrado(md->EjercicioCDS);
    md->EjercicioCDS.First();
    const std::string apertura = md->EjercicioCDS.FieldByName("FECHA_APERTURA").Text();
    QString caption;
    auto guardado = PideFechaCalendario;
    // Returning false means the user cancelled: the field must stay as it was, though the caption
    // has been passed on.
    PideFechaCalendario = [&](QWidget*, const QString& c, QDate&) {
        caption = c;
        return false;
    };
    EXPECT_FALSE(PideFechaCampo("Fecha", md->EjercicioCDS, "FECHA_APERTURA"));
    EXPECT_EQ(md->EjercicioCDS.FieldByName("FECHA_APERTURA").Text(), apertura);
    EXPECT_EQ(caption, "Fecha");
    PideFechaCalendario = [](QWidget*, const QString&, QDate& d) {
        // A leap day, to be stored and shown as 29/02/2024.
        d = QDate(2024, 2, 29);
        return true;
    };
    EXPECT_TRUE(PideFechaCampo("Fecha", md->EjercicioCDS, "FECHA_APERTURA"));
    EXPECT_EQ(md->EjercicioCDS.FieldByName("FECHA_APERTURA").Text(), "29/02/2024");
    PideFechaCalendario = guardado;
    md->EjercicioCDS.CancelUpdates();
    centro.CancelUpdates();
}

// Sends the same tool tip request to three trees: a plain one as the reference, the class that
// shows none, and a plain tree treated by the function.
TEST(ArbolSinTooltips, NeverShowsATip) {
    QStandardItemModel modelo;
    auto* item = new QStandardItem("Cuenta");
    item->setToolTip("consejo");
    // The model owns the item from here on. The views are declared after the model, so they are
    // destroyed before it.
    modelo.appendRow(item);
    int n = 0;
    auto pide = [&](QTreeView& v) {
        // A new text for each request, so a tip still on screen from an earlier view is not taken
        // for this one's.
        const QString tip = QString("consejo %1").arg(++n);
        item->setToolTip(tip);
        v.setModel(&modelo);
        v.resize(200, 100);
        v.show();
        // The view has to have its model, its size and be shown before this, as the point is taken
        // from where the row is laid out.
        const QPoint p = v.visualRect(modelo.index(0, 0)).center();
        // Tool tip requests for items go to the viewport, in its own coordinates. sendEvent
        // handles the event before it returns, so the visible tip can be checked directly.
        QHelpEvent e(QEvent::ToolTip, p, v.viewport()->mapToGlobal(p));
        QApplication::sendEvent(v.viewport(), &e);
        const bool visto = QToolTip::isVisible() && QToolTip::text() == tip;
        QToolTip::hideText();
        return visto;
    };
    QTreeView normal;
    // Without a tip on the plain tree the other two checks would prove nothing, so the test is
    // skipped there.
    if (!pide(normal)) GTEST_SKIP() << "this platform shows no tool tips";
    TArbolSinTooltips arbol;
    EXPECT_FALSE(pide(arbol));
    QTreeView otro;
    ArbolSinTooltips(&otro);
    EXPECT_FALSE(pide(otro));
}

} // namespace

namespace {

// The new year's key follows the last one, and both dates are derived from it: a key of 2025 would
// give 01/01/2025 and 31/12/2025.
TEST_F(Maestros, ANewYearGetsItsRealFirstAndLastDay) {
    data::ClientDataSet& e = md->EjercicioCDS;
    e.Open();
    e.Last();
    const int ultimo = e.FieldByName("ID_EJERCICIO").AsInteger();
    e.Append(); // stored at once with the placeholder dates
    // Nothing is pending even though the dates checked below are no longer the placeholders, so
    // correcting them leaves no change for the user to save.
    EXPECT_EQ(e.ChangeCount(), 0);
    const int anio = e.FieldByName("ID_EJERCICIO").AsInteger();
    EXPECT_EQ(anio, ultimo + 1);
    EXPECT_EQ(e.FieldByName("FECHA_APERTURA").Text(), "01/01/" + std::to_string(anio));
    EXPECT_EQ(e.FieldByName("FECHA_CIERRE").Text(), "31/12/" + std::to_string(anio));
    // Looked up through the currency the new row was given by default.
    EXPECT_EQ(e.FieldByName("DescripcionMoneda").AsString(), "Euro");
}

} // namespace

namespace {

// A deletion in the chart works its way through the annual accounts, the cash flow and the
// commercial forecast in that order, and goes no further than the first one that is closed.
TEST_F(Plan, ADeletedAccountTakesItsRowsFromTheOpenLayoutsInTurn) {
    data::ClientDataSet& pgc = md->PGCCDS;
    data::ClientDataSet& ca = md->CtasAnualesCDS;
    data::ClientDataSet& cash = contabilidad->CashFlowCDS;
    data::ClientDataSet& prev = contabilidad->ConfPrevComercialCDS;
    md->NaturalezaCtaCDS.Open();
    const std::string naturaleza = md->NaturalezaCtaCDS.FieldByName("CODIGO").AsString();
    cargaCuentasAnuales(2009);
    cash.Open();
    prev.Open();
    // Each account gets one row in each of the three layouts. 69992 is the row that must survive
    // the first deletion and the one deleted in the second.
    for (const char* cuenta : {"69991", "69992"}) {
        pgc.Append();
        pgc.FieldByName("CUENTA_CONTABLE").SetAsString(cuenta);
        pgc.Post();
        ca.Append();
        ca.FieldByName("NATURALEZA").SetAsString(naturaleza);
        ca.FieldByName("EPIGRAFE").SetAsString("Z.1");
        ca.FieldByName("DESCRIPCION").SetAsString(std::string("Linea ") + cuenta);
        ca.FieldByName("HOJA").SetAsString(cuenta);
        ca.Post();
        for (data::ClientDataSet* ds : {&cash, &prev}) {
            ds->Append();
            ds->FieldByName("EPIGRAFE").SetAsString("Z.1.");
            ds->FieldByName("HOJA").SetAsString(cuenta);
            ds->Post();
            EXPECT_EQ(ds->FieldByName("ID_EMPRESA").AsValue(),
                      md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
        }
    }
    // Every layout open: the rows of the account go from all three.
    ASSERT_TRUE(pgc.Locate("CUENTA_CONTABLE", texto("69991")));
    pgc.Delete();
    for (data::ClientDataSet* ds : {&ca, &cash, &prev}) {
        EXPECT_FALSE(ds->Locate("HOJA", texto("69991"))) << ds->Name;
        EXPECT_TRUE(ds->Locate("HOJA", texto("69992"))) << ds->Name;
    }
    // The cash flow closed: the forecast is not reached either.
    cash.CancelUpdates();
    // Closing the middle one of the three is what separates "each open layout is cleaned" from
    // "the layouts are cleaned in turn": the forecast is still open, yet keeps its row.
    cash.Close();
    ASSERT_TRUE(pgc.Locate("CUENTA_CONTABLE", texto("69992")));
    pgc.Delete();
    EXPECT_FALSE(ca.Locate("HOJA", texto("69992")));
    EXPECT_TRUE(prev.Locate("HOJA", texto("69992")));
    pgc.CancelUpdates();
    ca.CancelUpdates();
    prev.CancelUpdates();
}

} // namespace
