// The bank reconciliation window headless: the statement file through "Sop. Magnét.", the
// marks and totals, "AutoConciliar"; then against a real Servidor: the journal's entry,
// saving, closing, reopening and recovering, deleting in the load dialog.

#include "client/ledger/FichaConciliacion.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"
#include "tests/ledger/Contable.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

using namespace valmo;
using namespace valmo::test;

namespace {

const QString kOraculos = VALMO_ORACLES "/norma43/";

DateTime fecha(int a, int m, int d) {
    DateTime t;
    t.year = a;
    t.month = m;
    t.day = d;
    return t;
}

struct Apunte {
    DateTime fecha;
    double debe, haber;
    const char* marca = "N";
};

// Ledger lines held locally, as the provider would give them.
void llenaLibro(data::ClientDataSet& ds, const std::vector<Apunte>& apuntes) {
    ds.Close();
    const std::pair<const char*, data::FieldType> campos[] = {
        {"ID_EMPRESA", data::FieldType::Integer}, {"ID_CANAL", data::FieldType::Integer},
        {"ASIENTONO", data::FieldType::Integer},  {"CUENTA_CONTABLE", data::FieldType::String},
        {"FECHA", data::FieldType::DateTime},     {"DOCUMENTO", data::FieldType::String},
        {"CONCEPTO", data::FieldType::String},    {"SALDOD", data::FieldType::Float},
        {"SALDOH", data::FieldType::Float},       {"ID_CENTRO", data::FieldType::Integer},
        {"SELECCIONADO", data::FieldType::String}};
    for (const auto& [n, t] : campos)
        if (!ds.FindField(n)) ds.AddField(n, t, t == data::FieldType::String ? 80 : 0);
    ds.CreateDataSet();
    int i = 0;
    for (const auto& a : apuntes) {
        ds.Append();
        ds["ID_EMPRESA"].SetAsInteger(1);
        ds["ID_CANAL"].SetAsInteger(1);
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
        const Value v = ds.ValueAt(i, ds[campo]);
        r.push_back(v.isNull() ? std::string() : v.asString());
    }
    return r;
}

QStringList cajas(TFichaConciliacion& f) {
    return {f.EntidadEdit->text(), f.OficinaEdit->text(), f.NumCtaEdit->text(),
            f.FInicioEdit->text(), f.FFinEdit->text()};
}

class Ventana : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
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
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    EXPECT_EQ(f.windowTitle(), u("VALMO® Conciliación Bancaria"));
    EXPECT_EQ(f.SopMagneticoBtn->toolTip(), "Importar Datos del Banco");
    // The dialog as the button opens it.
    QString titulo, filtro, propuesto;
    AlAbrirModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(d);
        titulo = d->windowTitle();
        filtro = d->nameFilters().join("|");
        propuesto = d->selectedFiles().value(0).section('/', -1);
        d->reject();
    });
    f.SopMagneticoBtnClick();
    EXPECT_EQ(titulo, "Carga de Archivo de Conciliacion (Mod. 43)");
    EXPECT_EQ(filtro, "Norma 43 (*)");
    EXPECT_EQ(propuesto, "csb43");
    EXPECT_TRUE(f.ExtractoBancoCDS.IsEmpty());

    TFichaConciliacion::PideFichero = [](QWidget*) { return kOraculos + "retrofix_c43.txt"; };
    f.SopMagneticoBtnClick();
    TFichaConciliacion::PideFichero = {};
    EXPECT_EQ(cajas(f), QStringList({"2059", "0060", "8000314221", "11/11/2011", "20/11/2011"}));
    EXPECT_EQ(f.MonedaExtracto, "978");
    ASSERT_EQ(f.ExtractoBancoCDS.RecordCount(), 23);
    const auto marcas = columna(f.ExtractoBancoCDS, "DOCUMENTO");
    EXPECT_EQ(marcas[0], "");
    EXPECT_EQ(std::count(marcas.begin(), marcas.end(), "N"), 22);
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "CONCEPTO")[0], "Saldo Inicial...");
    EXPECT_DOUBLE_EQ(f.ExtractoBancoCDS.ValueAt(0, f.ExtractoBancoCDS["SALDOH"]).asDouble(),
                     52530.44);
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
    ASSERT_TRUE(f.CargaNorma43(kOraculos + "oca-l10n-spain_8.0_test.n43"));
    const QStringList antes = cajas(f);
    const auto lista = columna(f.ExtractoBancoCDS, "CONCEPTO");
    Registro().EscribeRegistro("TamanoMaximoNorma43", 1);
    const QByteArray grande(1024 * 1024 + 1, '\n');
    const QByteArray malo =
        "11000000000000000000160201160531200000000000000978\r\n22    0000161301160525";
    struct Caso {
        QString ruta;
        QString texto;
    };
    const std::vector<Caso> casos{
        {dir.path() + "/no-existe.n43", u("No se puede cargar el fichero elegido")},
        {dir.path(), u("No se puede cargar el fichero elegido")},
        {fichero("grande.n43", grande), u("No se puede cargar el fichero elegido")},
        {fichero("malo.n43", malo), u("Línea 2: el campo \"Fecha Operación\"")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta.toStdString());
        mensajes.limpia();
        EXPECT_FALSE(f.CargaNorma43(c.ruta));
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_TRUE(mensajes.vistos[0].texto.startsWith(c.texto))
            << mensajes.vistos[0].texto.toStdString();
        EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
        EXPECT_EQ(cajas(f), antes);
        EXPECT_EQ(columna(f.ExtractoBancoCDS, "CONCEPTO"), lista);
    }
    Registro().BorraRegistro("TamanoMaximoNorma43");
}

// Marks and totals: by click and by the menu; a click and its undo give the totals back.
TEST_F(Ventana, MarcasYTotales) {
    auto& libro = TConciliacionDatos::instancia().ConciliaBancariaCDS;
    llenaLibro(libro, {{fecha(2011, 11, 11), 0.1, 0},
                       {fecha(2011, 11, 12), 0.2, 0},
                       {fecha(2011, 11, 13), 0, 0.3, "S"},
                       {fecha(2011, 11, 14), 1234.56, 0}});
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    EXPECT_EQ(f.TextosTotales(), QStringList({"0", u("0,3"), u("-0,3"), u("1234,86"), "0",
                                              u("1234,86"), u("1234,86"), u("0,3"), u("1234,56")}));
    EXPECT_EQ(f.TotalSaldo->text(), u("1234,56"));
    const QStringList antes = f.TextosTotales();
    f.DiarioGrid->model()->toggleMark(0);
    EXPECT_EQ(f.Totales().ConciliadoDebe, 10);
    EXPECT_EQ(f.Totales().PendienteDebe, 123476);
    f.DiarioGrid->model()->toggleMark(0);
    EXPECT_EQ(f.TextosTotales(), antes);

    // The menu acts on the grid whose menu was asked for.
    f.DiarioGrid->customContextMenuRequested(QPoint(1, 1));
    f.MenuGrids->hide();
    f.MarcarTodosClick();
    EXPECT_EQ(columna(libro, "SELECCIONADO"), std::vector<std::string>(4, "S"));
    EXPECT_EQ(f.Totales().PendienteDebe, 0);
    EXPECT_EQ(f.Totales().ConciliadoSaldo, 123456);
    f.InvertirMarcacionClick();
    EXPECT_EQ(columna(libro, "SELECCIONADO"), std::vector<std::string>(4, "N"));
    EXPECT_EQ(f.Totales().ConciliadoDebe, 0);
    EXPECT_EQ(f.Totales().TotalSaldo, 123456);

    ASSERT_TRUE(f.CargaNorma43(kOraculos + "sequra_example1.n43"));
    f.BancoGrid->customContextMenuRequested(QPoint(1, 1));
    f.MenuGrids->hide();
    f.MarcarTodosClick();
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "S", "S"}));
    f.DesmarcarTodosClick();
    f.InvertirMarcacionClick();
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "S", "S"}));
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
    TFichaConciliacion f({{1}, {0}, QDate(2011, 1, 1), QDate(2011, 12, 31), "5720000001"});
    f.AutoConciliarBtnClick(); // no statement yet: nothing happens
    EXPECT_EQ(f.Totales().ConciliadoHaber, 0);
    ASSERT_TRUE(f.CargaNorma43(fichero("marzo.n43", extracto)));
    f.AutoConciliarBtnClick();
    // In date order: 3 March, 5 March, 6 March (3.55/0.01), 7 and 8 March (3.55/0).
    EXPECT_EQ(columna(libro, "SELECCIONADO"), (std::vector<std::string>{"S", "S", "N", "S", "N"}));
    EXPECT_EQ(columna(f.ExtractoBancoCDS, "DOCUMENTO"),
              (std::vector<std::string>{"", "S", "S", "N", "S", "N"}));
    EXPECT_EQ(f.Totales().ConciliadoHaber, 20000);
    EXPECT_EQ(f.Totales().ConciliadoDebe, 355);
    EXPECT_EQ(f.Totales().PendienteDebe, 710);
    EXPECT_EQ(f.Totales().PendienteHaber, 1);
    captura(&f, "FichaConciliacion");
    // A second run finds nothing new.
    f.AutoConciliarBtnClick();
    EXPECT_EQ(f.Totales().ConciliadoHaber, 20000);
}

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("VALMO_REGISTRO", (config.path() + "/Registro.conf").toUtf8());
    qputenv("TMPDIR", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    TAplicacion app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
