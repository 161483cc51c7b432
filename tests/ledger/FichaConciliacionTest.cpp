// The bank reconciliation window headless: the statement file through "Sop. Magnét.", the
// marks and totals, "AutoConciliar"; then against a real Servidor: the journal's entry,
// saving, closing, reopening and recovering, deleting in the load dialog.

#include "client/ledger/FichaConciliacion.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"
#include "server/fb/Database.h"
#include "tests/ledger/Contable.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

using namespace valmo;
using namespace valmo::test;

namespace {

// Runs `fn` on the next modal window that opens (once).
void AlAbrirModal(std::function<void(QWidget*)> fn) {
    // The timer has to be armed before the call that opens the dialog: that call blocks in the
    // dialog's own event loop, and it is there that the 5 ms ticks find the active modal window.
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, fn] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before fn runs, since fn may itself spin an event loop and a further tick
            // would call it again on the same window. The timer has no parent, so deleteLater is
            // what frees it.
            t->stop();
            t->deleteLater();
            fn(w);
        }
    });
    t->start();
}

// VALMO_ORACLES has to be a string literal, because it is joined to the next one at compile time.
// The closing slash lets a file name be appended directly.
const QString kOraculos = VALMO_ORACLES "/norma43/";

// Sets the date fields and leaves the rest of DateTime at its defaults.
DateTime fecha(int a, int m, int d) {
    DateTime t;
    t.year = a;
    t.month = m;
    t.day = d;
    return t;
}

// One ledger line for llenaLibro. Amounts are in euros with decimals, whereas the window's
// Totales() are compared in whole cents. The mark is "S" for reconciled and "N" for pending, which
// is what a line gets when none is given.
struct Apunte {
    DateTime fecha;
    double debe, haber;
    const char* marca = "N";
};

// Ledger lines held locally, as the provider would give them.
void llenaLibro(data::ClientDataSet& ds, const std::vector<Apunte>& apuntes) {
    // The dataset passed in belongs to the shared TConciliacionDatos instance, so it may still be
    // open with the rows of an earlier test.
    ds.Close();
    const std::pair<const char*, data::FieldType> campos[] = {
        {"ID_EMPRESA", data::FieldType::Integer}, {"ID_CANAL", data::FieldType::Integer},
        {"ASIENTONO", data::FieldType::Integer},  {"CUENTA_CONTABLE", data::FieldType::String},
        {"FECHA", data::FieldType::DateTime},     {"DOCUMENTO", data::FieldType::String},
        {"CONCEPTO", data::FieldType::String},    {"SALDOD", data::FieldType::Float},
        {"SALDOH", data::FieldType::Float},       {"ID_CENTRO", data::FieldType::Integer},
        {"SELECCIONADO", data::FieldType::String}};
    // Fields can survive from an earlier fill, so those already there are skipped and the helper
    // can be called again on the same dataset. The 80 is the string length; the other types take
    // no size.
    for (const auto& [n, t] : campos)
        if (!ds.FindField(n)) ds.AddField(n, t, t == data::FieldType::String ? 80 : 0);
    ds.CreateDataSet();
    int i = 0;
    for (const auto& a : apuntes) {
        ds.Append();
        ds["ID_EMPRESA"].SetAsInteger(1);
        ds["ID_CANAL"].SetAsInteger(1);
        // Numbered from 1 in the order of the list, not by date, so "Apunte 1" is the first line
        // given even when its date is later than that of the second.
        ds["ASIENTONO"].SetAsInteger(++i);
        ds["CUENTA_CONTABLE"].SetAsString("5720000001");
        ds["FECHA"].SetAsDateTime(a.fecha);
        ds["CONCEPTO"].SetAsString("Apunte " + std::to_string(i));
        ds["SALDOD"].SetAsFloat(a.debe);
        ds["SALDOH"].SetAsFloat(a.haber);
        ds["ID_CENTRO"].SetAsInteger(0);
        ds["SELECCIONADO"].SetAsString(a.marca);
        ds.Post();
    }
}

std::vector<std::string> columna(data::ClientDataSet& ds, const char* campo) {
    std::vector<std::string> r;
    for (int i = 0; i < ds.RecordCount(); ++i) {
        // Rows are read by index, in the dataset's current order, which need not be the order of
        // entry. A null becomes an empty string, so the result cannot tell a null from a stored
        // empty text.
        const Value v = ds.ValueAt(i, ds[campo]);
        r.push_back(v.isNull() ? std::string() : v.asString());
    }
    return r;
}

QStringList cajas(TFichaConciliacion& f) {
    // The order here is the one the expected lists follow: entity, branch, account number, first
    // date, last date.
    return {f.EntidadEdit->text(), f.OficinaEdit->text(), f.NumCtaEdit->text(),
            f.FInicioEdit->text(), f.FFinEdit->text()};
}

// Fixture for the window without a server: the ledger comes from llenaLibro and statements come
// from files. Mensajes collects the messages shown in `vistos` and takes the answers to questions
// from `respuestas`, so no test waits for a user.
class Ventana : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Writes the bytes as they are and returns the full path. The QFile closes when the function
    // returns, so the content is on disk before the caller loads it; the file goes away with the
    // temporary folder.
    QString fichero(const char* nombre, const QByteArray& bytes) {
        const QString p = dir.path() + "/" + nombre;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    Mensajes mensajes;
    QTemporaryDir dir;
};

} // namespace

// "Sop. Magnét.": the file dialog's set-up, the five boxes, the list, the question.
TEST_F(Ventana, SoporteMagnetico) {
    llenaLibro(TConciliacionDatos::instancia().ConciliaBancariaCDS, {});
    // The arguments are the channels, the centres, the two dates and the account. The report test
    // further down gets the same channels and centres back as "1" and "0".
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    EXPECT_EQ(f.windowTitle(), u("VALMO® Conciliación Bancaria"));
    EXPECT_EQ(f.SopMagneticoBtn->toolTip(), "Importar Datos del Banco");
    // The dialog as the button opens it.
    QString titulo, filtro, propuesto;
    // Armed before the click because SopMagneticoBtnClick does not return until the dialog ends.
    // The locals captured by reference are therefore still alive when the lambda runs.
    AlAbrirModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(d);
        titulo = d->windowTitle();
        filtro = d->nameFilters().join("|");
        // The dialog gives the proposed file with its folder, so just the part after the last
        // slash is compared.
        propuesto = d->selectedFiles().value(0).section('/', -1);
        // Rejecting chooses no file, which is why the statement list must still be empty after the
        // click.
        d->reject();
    });
    f.SopMagneticoBtnClick();
    EXPECT_EQ(titulo, "Carga de Archivo de Conciliacion (Mod. 43)");
    EXPECT_EQ(filtro, "Norma 43 (*)");
    EXPECT_EQ(propuesto, "csb43");
    EXPECT_TRUE(f.ExtractoBancoCDS.IsEmpty());

    // PideFichero takes the place of the file dialog. It is a static hook, so it is emptied right
    // after the click; otherwise later tests would also get this file instead of the dialog.
    TFichaConciliacion::PideFichero = [](QWidget*) { return kOraculos + "retrofix_c43.txt"; };
    f.SopMagneticoBtnClick();
    TFichaConciliacion::PideFichero = {};
    EXPECT_EQ(cajas(f), QStringList({"2059", "0060", "8000314221", "11/11/2011", "20/11/2011"}));
    EXPECT_EQ(f.MonedaExtracto, "978");
    ASSERT_EQ(f.ExtractoBancoCDS.RecordCount(), 23);
    // In the statement list DOCUMENTO holds the mark. Row 0 is the opening balance and has none,
    // so the 23 rows are that one plus 22 movements marked "N".
    const auto marcas = columna(f.ExtractoBancoCDS, "DOCUMENTO");
    EXPECT_EQ(marcas[0], "");
    EXPECT_EQ(std::count(marcas.begin(), marcas.end(), "N"), 22);
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "CONCEPTO")[0], "Saldo Inicial...");
    EXPECT_DOUBLE_EQ(f.ExtractoBancoCDS.ValueAt(0, f.ExtractoBancoCDS["SALDOH"]).asDouble(),
                     52530.44);
    // The list was empty before this load, so there was nothing to lose and no question to ask.
    EXPECT_TRUE(mensajes.vistos.empty());

    // A second file: No keeps everything as it was; Sí replaces list and boxes.
    mensajes.respuestas = {mrNo};
    EXPECT_FALSE(f.CargaNorma43(kOraculos + "tryton_account_statement_aeb43_n43.txt"));
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto,
              u("Si continúa, se borrarán los movimientos bancarios importados. ¿Desea "
                "continuar?"));
    EXPECT_EQ(mensajes.vistos[0].icono, IDI_QUESTION);
    EXPECT_EQ(cajas(f)[0], "2059");
    EXPECT_EQ(f.ExtractoBancoCDS.RecordCount(), 23);
    EXPECT_TRUE(f.CargaNorma43(kOraculos + "tryton_account_statement_aeb43_n43.txt"));
    EXPECT_EQ(cajas(f), QStringList({"0081", "5398", "0001414452", "18/03/2018", "20/03/2018"}));
    EXPECT_EQ(f.ExtractoBancoCDS.RecordCount(), 2);
    captura(&f, "FichaConciliacion_Extracto");
}

// Files refused before anything changes: unreadable, not a regular file, too large,
// malformed (the message names line and field).
TEST_F(Ventana, FicherosRechazados) {
    llenaLibro(TConciliacionDatos::instancia().ConciliaBancariaCDS, {});
    TFichaConciliacion f({{1}, {0}, QDate(2016, 1, 1), QDate(2016, 12, 31), "5720000001"});
    // A good statement goes in first, so that a refused file has boxes and rows it could spoil;
    // both are noted here and compared after every case.
    ASSERT_TRUE(f.CargaNorma43(kOraculos + "oca-l10n-spain_8.0_test.n43"));
    const QStringList antes = cajas(f);
    const auto lista = columna(f.ExtractoBancoCDS, "CONCEPTO");
    // Lowers the size limit to 1, so that the file built next, one byte over 1024 * 1024, is
    // already too large.
    Registro().EscribeRegistro("TamanoMaximoNorma43", 1);
    const QByteArray grande(1024 * 1024 + 1, '\n');
    const QByteArray malo =
        "11000000000000000000160201160531200000000000000978\r\n22    0000161301160525";
    struct Caso {
        QString ruta;
        QString texto;
    };
    // The folder itself serves as the path that exists but is not a regular file.
    const std::vector<Caso> casos{
        {dir.path() + "/no-existe.n43", u("No se puede cargar el fichero elegido")},
        {dir.path(), u("No se puede cargar el fichero elegido")},
        {fichero("grande.n43", grande), u("No se puede cargar el fichero elegido")},
        {fichero("malo.n43", malo), u("Línea 2: el campo \"Fecha Operación\"")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta.toStdString());
        mensajes.vistos.clear();
        EXPECT_FALSE(f.CargaNorma43(c.ruta));
        // Exactly one message, although the list already has movements: the file is checked before
        // the question about replacing them, so a bad file brings up the error alone.
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        // Just the start is compared, because the text may go on with details of the failure.
        EXPECT_TRUE(mensajes.vistos[0].texto.startsWith(c.texto))
            << mensajes.vistos[0].texto.toStdString();
        EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
        EXPECT_EQ(cajas(f), antes);
        EXPECT_EQ(columna(f.ExtractoBancoCDS, "CONCEPTO"), lista);
    }
    // The setting lives in Registro and not in the fixture, so left in place it would limit the
    // files of later tests too.
    Registro().BorraRegistro("TamanoMaximoNorma43");
}

// Marks and totals: by click and by the menu; a click and its undo give the totals back.
TEST_F(Ventana, MarcasYTotales) {
    auto& libro = TConciliacionDatos::instancia().ConciliaBancariaCDS;
    // 0.1 and 0.2 have no exact binary form and add up to slightly more than 0.3 as doubles, so
    // these amounts would show up a total that is not kept in cents. The 0.3 starts out marked.
    llenaLibro(libro, {{fecha(2011, 11, 11), 0.1, 0},
                       {fecha(2011, 11, 12), 0.2, 0},
                       {fecha(2011, 11, 13), 0, 0.3, "S"},
                       {fecha(2011, 11, 14), 1234.56, 0}});
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    // Three groups of debit, credit and balance: reconciled, pending, total. Pending debit is 0.10
    // + 0.20 + 1234.56 = 1234.86; the marked credit gives a reconciled balance of -0.30; the total
    // balance is 1234.86 - 0.30 = 1234.56.
    EXPECT_EQ(f.TextosTotales(), QStringList({"0", u("0,3"), u("-0,3"), u("1234,86"), "0",
                                              u("1234,86"), u("1234,86"), u("0,3"), u("1234,56")}));
    EXPECT_EQ(f.TotalSaldo->text(), u("1234,56"));
    const QStringList antes = f.TextosTotales();
    f.DiarioGrid->model()->toggleMark(0);
    // The 0.10 of row 0 moves from pending to reconciled: 10 cents on one side, 123486 - 10 =
    // 123476 on the other.
    EXPECT_EQ(f.Totales().ConciliadoDebe, 10);
    EXPECT_EQ(f.Totales().PendienteDebe, 123476);
    f.DiarioGrid->model()->toggleMark(0);
    EXPECT_EQ(f.TextosTotales(), antes);

    // "&Imprimir" hands the dates, the totals as shown and the lists to the report.
    std::optional<DatosInformeConciliacion> informe;
    // The hook writes to a local through a reference, so it is emptied straight after the action.
    // The optional stays unset if the report was not called at all.
    RegistraInformeConciliacionB([&](QWidget*, const DatosInformeConciliacion& d) { informe = d; });
    f.Imprimir->trigger();
    RegistraInformeConciliacionB({});
    ASSERT_TRUE(informe);
    EXPECT_EQ(informe->FechaIni, "01/01/2011");
    EXPECT_EQ(informe->FechaFin, "31/12/2011");
    // The report receives the texts of the window, so its figures cannot differ from those on
    // screen by a rounding of its own.
    EXPECT_EQ(informe->Totales, antes);
    EXPECT_EQ(informe->Canales, "1");
    EXPECT_EQ(informe->Centros, "0");

    // The menu acts on the grid whose menu was asked for.
    f.DiarioGrid->customContextMenuRequested(QPoint(1, 1));
    f.MenuGrids->hide();
    f.MarcarTodosClick();
    EXPECT_EQ(columna(libro, "SELECCIONADO"), std::vector<std::string>(4, "S"));
    EXPECT_EQ(f.Totales().PendienteDebe, 0);
    // With the four lines marked, the reconciled balance equals the total: 123486 - 30 = 123456
    // cents.
    EXPECT_EQ(f.Totales().ConciliadoSaldo, 123456);
    f.InvertirMarcacionClick();
    EXPECT_EQ(columna(libro, "SELECCIONADO"), std::vector<std::string>(4, "N"));
    EXPECT_EQ(f.Totales().ConciliadoDebe, 0);
    EXPECT_EQ(f.Totales().TotalSaldo, 123456);

    ASSERT_TRUE(f.CargaNorma43(kOraculos + "sequra_example1.n43"));
    // The same methods now have to work on the statement instead of the ledger, because the menu
    // was last asked for on the bank grid.
    f.BancoGrid->customContextMenuRequested(QPoint(1, 1));
    f.MenuGrids->hide();
    f.MarcarTodosClick();
    // The opening balance keeps its empty mark: it is not a movement and takes no part in marking,
    // clearing or inverting.
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "S", "S"}));
    f.DesmarcarTodosClick();
    f.InvertirMarcacionClick();
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "S", "S"}));
    // The ledger marks are as the inversion left them, so nothing done on the bank grid reached
    // the other one.
    EXPECT_EQ(columna(libro, "SELECCIONADO"), std::vector<std::string>(4, "N"));
}

// "AutoConciliar": opposite sides, to the cent, the first unmarked equal line in date
// order; a second identical movement takes the next equal line.
TEST_F(Ventana, AutoConciliar) {
    auto& libro = TConciliacionDatos::instancia().ConciliaBancariaCDS;
    // Three debits of 100 (3, 5 and 6 March), a credit of 3.55 and a line with key 9.
    const QByteArray extracto = "11210004180200051332110301110331200000000100000978\r\n"
                                "22    041811030311030304000100000000010000\r\n"
                                "22    041811030511030504000100000000010000\r\n"
                                "22    041811030611030604000100000000010000\r\n"
                                "22    041811030711030712000200000000000355\r\n"
                                "22    041811030811030812000900000000000355\r\n";
    // Entered out of order: the pairing follows the dates.
    llenaLibro(libro, {{fecha(2011, 3, 5), 0, 100},
                       {fecha(2011, 3, 3), 0, 100},
                       {fecha(2011, 3, 7), 3.55, 0},
                       {fecha(2011, 3, 6), 3.55, 0.01},
                       {fecha(2011, 3, 8), 3.55, 0}});
    // The ledger is filled before the window is built, and the window is expected to show its
    // lines by date: rows 0 and 1 are those of 3 and 5 March, although they were entered the other
    // way round.
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    f.AutoConciliarBtnClick(); // no statement yet: nothing happens
    EXPECT_EQ(f.Totales().ConciliadoHaber, 0);
    ASSERT_TRUE(f.CargaNorma43(fichero("marzo.n43", extracto)));
    // The bank's debits look for ledger credits and its credits for ledger debits. The first two
    // 100s take 3 and 5 March; the third finds no credit left. The 3.55 passes over 6 March, whose
    // 0.01 on the other side makes it a different amount, and takes 7 March. Key 9 is neither
    // debit (1) nor credit (2), so it pairs with nothing, though the equal line of 8 March is
    // still free.
    f.AutoConciliarBtnClick();
    // In date order: 3 March, 5 March, 6 March (3.55/0.01), 7 and 8 March (3.55/0).
    EXPECT_EQ(columna(libro, "SELECCIONADO"), (std::vector<std::string>{"S", "S", "N", "S", "N"}));
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "N", "S", "N"}));
    // In cents: two credits of 100.00 make 20000. The lines of 6 and 8 March stay pending with
    // 3.55 each, 710 together, plus the 0.01 credit.
    EXPECT_EQ(f.Totales().ConciliadoHaber, 20000);
    EXPECT_EQ(f.Totales().ConciliadoDebe, 355);
    EXPECT_EQ(f.Totales().PendienteDebe, 710);
    EXPECT_EQ(f.Totales().PendienteHaber, 1);
    captura(&f, "FichaConciliacion");
    // A second run finds nothing new.
    f.AutoConciliarBtnClick();
    EXPECT_EQ(f.Totales().ConciliadoHaber, 20000);
}

// ---- against a real Servidor

namespace {

// Each call reads in a transaction of its own, so it sees what the window has committed and not
// what it still holds in its datasets. The tests rely on this to tell saved from pending.
Value valor(TestServer& srv, const std::string& sql, const std::vector<Value>& p = {}) {
    db::Transaction tr(srv.database(), db::TxOptions{true});
    return db::queryValue(tr, sql, p);
}

// The commit is needed for the Servidor, which works in other transactions, to see the rows.
void ejecuta(TestServer& srv, const std::string& sql, const std::vector<Value>& p = {}) {
    db::Transaction tr(srv.database());
    db::execute(tr, sql, p);
    tr.commit();
}

// Fixture with a Servidor, its database and three ledger lines of the bank account. The dialogs
// are replaced by static hooks, and the tests do their checks inside the window's hook, while the
// window and its data are still open.
class Conciliacion : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        // A fatal failure in the base SetUp returns just from that method, so it has to be asked
        // for here before using md and srv.
        if (HasFatalFailure()) return;
        // Dates are built from the exercise that is open, not from a fixed year, so they fall
        // inside the filter's default range.
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
        ejecuta(*srv, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) VALUES (1, "
                      "'5720000001', 'Banco de pruebas')");
        // Two lines of 100 on the credit side (3 and 5 March), one of 3.55 on the debit
        // side, and one of another account.
        apunte(DateTime{ano, 3, 5}, "5720000001", 0, 100);
        // Entered after the line of 5 March although its date is earlier, so that the order in the
        // window has to come from the date.
        apunte(DateTime{ano, 3, 3}, "5720000001", 0, 100);
        apunte(DateTime{ano, 3, 7}, "5720000001", 3.55, 0);
        apunte(DateTime{ano, 3, 7}, "4300000001", 100, 0);
        // The accounts dataset was loaded before the insert above; reopening it brings in the new
        // account, whose description the window shows.
        md->PGCCDS.Close();
        md->PGCCDS.Open();
        TFichaConciliacion::EjecutaGuardar = {};
        TFichaConciliacion::EjecutaCargar = {};
        // Accepts the filter as it stands. FormShow is called by hand because the form is not
        // shown here, and it is what fills in the boxes.
        EjecutaFiltroConciliacion = [](TFichaFiltroContabilidad& f) {
            f.FormShow();
            return int(mrOk);
        };
    }
    void TearDown() override {
        // The hooks outlive the test, and the tests' lambdas hold references to its locals, so
        // they are emptied before the base class takes the server down.
        EjecutaFiltroConciliacion = {};
        EjecutaVentanaConciliacion = {};
        TFichaConciliacion::EjecutaGuardar = {};
        TFichaConciliacion::EjecutaCargar = {};
        Contable::TearDown();
    }
    void apunte(const DateTime& f, const char* cuenta, double debe, double haber) {
        ejecuta(*srv,
                "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "FECHA) VALUES (1, ?, 0, -3, ?)",
                {ano, f});
        // The lines do not use the -3 of the insert but the highest number found afterwards. This
        // gives the right entry as long as it is already committed and no other is added to the
        // same exercise and channel in between.
        const Value n = valor(*srv,
                              "SELECT MAX(ASIENTONO) FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = 1 "
                              "AND ID_EJERCICIO = ? AND ID_CANAL = 0",
                              {ano});
        ejecuta(*srv,
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, CONCEPTO) "
                "VALUES (1, ?, 0, ?, 1, ?, ?, ?, 0, 'Movimiento')",
                {ano, n, Value(cuenta), debe, haber});
        // The counterpart, so that the entry balances.
        ejecuta(*srv,
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, CONCEPTO) "
                "VALUES (1, ?, 0, ?, 2, '4000000001', ?, ?, 0, 'Contrapartida')",
                {ano, n, haber, debe});
    }
    // A statement of this year with two debits of 100 and a credit of 3.55.
    QString extracto() {
        const std::string a = std::to_string(ano % 100);
        // A header record and three movements. The digit before each amount is the side, 1 for
        // debit and 2 for credit, and the amount is in cents: 10000 is 100.00 and 355 is 3.55.
        const std::string s = "1121000418020005133" + std::string("2") + a + "0301" + a +
                              "0331200000000100000978\r\n"
                              "22    0418" +
                              a + "0303" + a +
                              "030304000100000000010000\r\n"
                              "22    0418" +
                              a + "0305" + a +
                              "030504000100000000010000\r\n"
                              "22    0418" +
                              a + "0307" + a + "030712000200000000000355\r\n";
        const QString p = dir.path() + "/extracto.n43";
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(s.data(), qint64(s.size()));
        return p;
    }
    // Counts the headers stored in the database, which can differ from the rows of
    // ConciliacionCCDS while changes are pending.
    int conciliacionesGuardadas() {
        return int(valor(*srv, "SELECT COUNT(*) FROM CONCILIACION_C").asInt());
    }
    int ano = 0;
    QTemporaryDir dir;
};

} // namespace

// The journal's entry: the filter set up as the reconciliation wants it, the ledger lines
// of the account through VerExtracto with its trace, then the window.
TEST_F(Conciliacion, EntradaDesdeElDiario) {
    QString titulo, fi, ff, cta, ctaF;
    bool nivelOculto = false, exclusionOculta = false, ctaFDeshabilitada = false;
    EjecutaFiltroConciliacion = [&](TFichaFiltroContabilidad& f) {
        f.FormShow();
        titulo = f.Titulo->text();
        fi = f.FIEdit->text();
        ff = f.FFEdit->text();
        cta = f.CtaIEdit->text();
        ctaF = f.CtaFEdit->text();
        nivelOculto = f.PanelNivel->isHidden();
        exclusionOculta = f.PanelExclusion->isHidden();
        ctaFDeshabilitada = !f.CtaFEdit->isEnabled() && !f.CtaFBtn->isEnabled();
        return int(mrOk);
    };
    // Starts at -1 so that a window that never opened can be told from one that opened with no
    // lines.
    int lineas = -1;
    QStringList totales;
    // The figures are copied out here because the ledger dataset is closed again by the time
    // AbreConciliacionBancaria returns.
    EjecutaVentanaConciliacion = [&](TFichaConciliacion& w) {
        lineas = TConciliacionDatos::instancia().ConciliaBancariaCDS.RecordCount();
        totales = w.TextosTotales();
        EXPECT_EQ(w.CuentaLbl->text(), "5720000001");
        // This same hook serves the second opening below, which has no lines; the description is
        // checked just when there are some.
        if (lineas > 0) {
            EXPECT_EQ(w.DescripcionCtaLbl->text(), "Banco de pruebas");
        }
    };
    AbreConciliacionBancaria(nullptr);
    EXPECT_EQ(titulo, "CONCILIACION BANCARIA");
    EXPECT_EQ(fi, "01/01/" + QString::number(ano));
    EXPECT_EQ(ff, "31/12/" + QString::number(ano));
    EXPECT_EQ(cta, "5720000001");
    EXPECT_EQ(ctaF, "5720000001");
    EXPECT_TRUE(nivelOculto);
    EXPECT_TRUE(exclusionOculta);
    EXPECT_TRUE(ctaFDeshabilitada);
    EXPECT_EQ(lineas, 3);
    // From the seventh text on come the overall totals: 3.55 - 200 = -196.45. The 100 posted to
    // the other account is not among them.
    EXPECT_EQ(totales.mid(6), QStringList({u("3,55"), "200", u("-196,45")}));
    EXPECT_TRUE(QFile::exists(md->CarpetaTemporal + "ExtractoCta.sql"));
    EXPECT_FALSE(TConciliacionDatos::instancia().ConciliaBancariaCDS.Active());

    // A date range without the lines: nothing comes.
    EjecutaFiltroConciliacion = [&](TFichaFiltroContabilidad& f) {
        f.FormShow();
        // The entries are all in March, so a range that starts on 1 June leaves none. The window
        // still opens, with 0 lines.
        f.FIEdit->setText("01/06/" + QString::number(ano));
        return int(mrOk);
    };
    AbreConciliacionBancaria(nullptr);
    EXPECT_EQ(lineas, 0);
}

// The journal's "Conciliación Bancaria (Mod. 43)..." opens the reconciliation.
TEST_F(Conciliacion, SeAbreDesdeElMenuDelDiario) {
    TFichaPGC::Crea();
    TFichaContabilidad::EjecutaDialogo = [](QDialog&) { return int(mrOk); };
    // The journal reaches the reconciliation through this hook, so it must be set before the menu
    // entry is triggered.
    TFichaContabilidad::ganchos().ConciliacionBancaria = AbreConciliacionBancaria;
    int lineas = -1;
    EjecutaVentanaConciliacion = [&](TFichaConciliacion&) {
        lineas = TConciliacionDatos::instancia().ConciliaBancariaCDS.RecordCount();
    };
    {
        // The inner block destroys the journal window before TFichaPGC::Destruye is called.
        TFichaContabilidad diario;
        diario.show();
        QAction* entrada = nullptr;
        for (QAction* a : diario.Menu->findChildren<QAction*>())
            if (a->text() == u("Conciliación Bancaria (Mod. 43)...")) entrada = a;
        ASSERT_TRUE(entrada);
        entrada->trigger();
    }
    TFichaContabilidad::ganchos().ConciliacionBancaria = {};
    TFichaContabilidad::EjecutaDialogo = {};
    TFichaPGC::Destruye();
    // The messages shown are printed on failure, since one of them may say why the window did not
    // open.
    EXPECT_EQ(lineas, 3) << mensajes.textos().join(" | ").toStdString();
}

// Pairing against the stored lines, saving at once, closing, reopening and recovering.
TEST_F(Conciliacion, GuardarCerrarYRecuperar) {
    QStringList antes;
    std::vector<std::string> marcas;
    // Stands for the user in the save dialog: types the description and accepts. The ordinal sign
    // and the accents also check that the text survives the trip to the database.
    TFichaConciliacion::EjecutaGuardar = [](TFichaConciliacionGuardar& g) {
        EXPECT_EQ(g.windowTitle(), u("VALMO® Guardar Conciliación Bancaria"));
        g.DescripcionEdit->setText(u("Marzo, 1ª quincena"));
        g.show();
        captura(&g, "FichaConciliacionGuardar");
        return int(mrOk);
    };
    EjecutaVentanaConciliacion = [&](TFichaConciliacion& w) {
        auto& ds = TConciliacionDatos::instancia().ConciliaBancariaCDS;
        ASSERT_TRUE(w.CargaNorma43(extracto()));
        w.AutoConciliarBtnClick();
        marcas = columna(ds, "SELECCIONADO");
        // Both debits of 100 pair: 3 March, then 5 March; the 3.55 too.
        EXPECT_EQ(marcas, (std::vector<std::string>{"S", "S", "S"}));
        // Undoes the pairing of 5 March, leaving S, N, S. Automatic pairing would not give this
        // pattern, so finding it again after recovery shows that it came from the saved data.
        w.DiarioGrid->model()->toggleMark(1);
        marcas = columna(ds, "SELECCIONADO");
        antes = w.TextosTotales();
        w.GuardarNuevaConciliacionClick();
        // Stored at once, header and lines.
        EXPECT_TRUE(w.NuevaCreada());
        EXPECT_EQ(conciliacionesGuardadas(), 1);
        EXPECT_EQ(valor(*srv, "SELECT COUNT(*) FROM CONCILIACION_L").asInt(), 3);
        // Joins the marks in line order into one text, so both their values and their order are
        // checked at once.
        EXPECT_EQ(valor(*srv, "SELECT LIST(SELECCIONADO, '') FROM (SELECT SELECCIONADO FROM "
                              "CONCILIACION_L ORDER BY ID_LINEA)")
                      .asString(),
                  "SNS");
        EXPECT_EQ(valor(*srv, "SELECT DESCRIPCION || '|' || CUENTA_CONTABLE || '|' || "
                              "CAST(LISTA_CANALES AS VARCHAR(20)) || '|' || CAST(LISTA_CENTROS "
                              "AS VARCHAR(20)) FROM CONCILIACION_C")
                      .asString(),
                  u("Marzo, 1ª quincena|5720000001|0|0").toStdString());
        // A later mark reaches the database with the save button.
        w.DiarioGrid->model()->toggleMark(1);
        w.AplicarCambiosBtnClick();
        // Saving again updates the reconciliation just created; it must not add a second header.
        EXPECT_EQ(conciliacionesGuardadas(), 1);
        EXPECT_EQ(
            valor(*srv, "SELECT COUNT(*) FROM CONCILIACION_L WHERE SELECCIONADO = 'S'").asInt(), 3);
        // Goes back to S, N, S and saves it, so that what is stored matches `marcas` and `antes`
        // when the window is reopened.
        w.DiarioGrid->model()->toggleMark(1);
        w.AplicarCambiosBtnClick();
        w.close();
    };
    AbreConciliacionBancaria(nullptr);
    // A failed ASSERT inside the hook leaves just the lambda, so this stops the test if the first
    // window did not get as far as saving.
    ASSERT_FALSE(antes.isEmpty());

    // Reopened: fresh marks until the saved reconciliation is recovered.
    QStringList despues;
    std::vector<std::string> recuperadas;
    TFichaConciliacion::EjecutaCargar = [](TFichaConciliacionCargar& c) {
        c.show();
        EXPECT_EQ(c.Grid->model()->rowCount(), 1);
        captura(&c, "FichaConciliacionCargar");
        return int(mrOk);
    };
    EjecutaVentanaConciliacion = [&](TFichaConciliacion& w) {
        auto& ds = TConciliacionDatos::instancia().ConciliaBancariaCDS;
        // The ledger lines arrive unmarked even though a reconciliation is stored: the marks
        // belong to it and come back just by recovering it.
        EXPECT_EQ(columna(ds, "SELECCIONADO"), std::vector<std::string>(3, "N"));
        mensajes.vistos.clear();
        w.RecuperarConciliacionClick();
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_EQ(mensajes.vistos[0].texto, u("¿Realmente quiere restaurar los datos guardados?"));
        recuperadas = columna(ds, "SELECCIONADO");
        despues = w.TextosTotales();
        // Recovering loads an existing reconciliation and does not count as having created one.
        EXPECT_FALSE(w.NuevaCreada());
    };
    AbreConciliacionBancaria(nullptr);
    EXPECT_EQ(recuperadas, marcas);
    EXPECT_EQ(despues, antes);
}

// Deleting in the load dialog: never the only one listed; else after the question, and
// only when the reconciliation window saves.
TEST_F(Conciliacion, EliminarEnElDialogoDeCarga) {
    int n = 0;
    // Numbers the descriptions so that the two reconciliations of this test can be told apart.
    TFichaConciliacion::EjecutaGuardar = [&n](TFichaConciliacionGuardar& g) {
        g.DescripcionEdit->setText(QString("Conciliación %1").arg(++n));
        return int(mrOk);
    };
    EjecutaVentanaConciliacion = [&](TFichaConciliacion& w) {
        auto& c = TConciliacionDatos::instancia().ConciliacionCCDS;
        w.GuardarNuevaConciliacionClick();
        ASSERT_EQ(conciliacionesGuardadas(), 1);
        TFichaConciliacion::EjecutaCargar = [&](TFichaConciliacionCargar& f) {
            f.show();
            mensajes.vistos.clear();
            f.EliminarBtnClick();
            // With one row listed the button does nothing, not even ask.
            EXPECT_TRUE(mensajes.vistos.empty());
            EXPECT_EQ(c.RecordCount(), 1);
            // Cancelling closes the dialog without recovering anything.
            return int(mrCancel);
        };
        w.RecuperarConciliacionClick();
        w.close();
    };
    AbreConciliacionBancaria(nullptr);
    EXPECT_EQ(conciliacionesGuardadas(), 1);

    EjecutaVentanaConciliacion = [&](TFichaConciliacion& w) {
        auto& c = TConciliacionDatos::instancia().ConciliacionCCDS;
        w.GuardarNuevaConciliacionClick();
        ASSERT_EQ(conciliacionesGuardadas(), 2);
        TFichaConciliacion::EjecutaCargar = [&](TFichaConciliacionCargar& f) {
            f.show();
            // Puts the cursor on a known row, since the button deletes the current one.
            c.First();
            mensajes.vistos.clear();
            mensajes.respuestas = {mrNo};
            f.EliminarBtnClick();
            EXPECT_EQ(c.RecordCount(), 2);
            // After the No, which keeps both rows, the same click is repeated with a Yes. That
            // makes two questions and one row fewer, so far just in the client's dataset.
            mensajes.respuestas = {mrYes};
            f.EliminarBtnClick();
            EXPECT_EQ(mensajes.vistos.size(), 2u);
            EXPECT_EQ(mensajes.vistos[0].texto, u("¿Realmente quiere borrar el Registro?"));
            EXPECT_EQ(c.RecordCount(), 1);
            // The dialog is cancelled, yet the deletion stays pending in the shared dataset:
            // cancelling gives up the recovery, not the deletion.
            return int(mrCancel);
        };
        w.RecuperarConciliacionClick();
        // Pending until the window saves; undo brings it back.
        EXPECT_EQ(conciliacionesGuardadas(), 2);
        w.DeshacerBtnClick();
        EXPECT_EQ(c.RecordCount(), 2);
        // After the undo there is no deletion left to send, so saving must leave both
        // reconciliations stored.
        w.AplicarCambiosBtnClick();
        EXPECT_EQ(conciliacionesGuardadas(), 2);
        // Runs the same hook again, No and then Yes, so one deletion is pending once more; this
        // time it is saved without an undo.
        w.RecuperarConciliacionClick();
        w.AplicarCambiosBtnClick();
        EXPECT_EQ(conciliacionesGuardadas(), 1);
        w.close();
    };
    AbreConciliacionBancaria(nullptr);
    // A reconciliation here has three lines, so one header must leave 1 * 3 = 3. A higher count
    // would mean that the deleted one had left its lines behind.
    EXPECT_EQ(valor(*srv, "SELECT COUNT(*) FROM CONCILIACION_L").asInt(),
              valor(*srv, "SELECT COUNT(*) FROM CONCILIACION_C").asInt() * 3);
}
