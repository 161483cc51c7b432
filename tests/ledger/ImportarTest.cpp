// The import window against a real Servidor: the load through the window, the import of
// parties, chart and journal in one transaction, and a refusal half-way that leaves the
// database as it was.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaImportar.h"
#include "tests/ledger/Extractos.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace valmo;
using namespace valmo::test;

namespace {

// Drives the import window from end to end: files written to a temporary folder are loaded, shown
// in the grids and imported into a test server, and SQL queries then check the tables. The
// Importar fixture writes one pair of files, replaces the window's file dialog with a function
// that answers from the temporary folder, and opens the datasets of parties and chart. A test sets
// the source in the combo, calls CargarBtnClick and must find the import button enabled before it
// calls ImportaDatos. Rows stored behind the window's back imitate a second workstation.
QString campo(const QString& s, int largo) {
    return s.leftJustified(largo, ' ', true);
}

QString cuenta(const QString& codigo, const QString& desc, const QString& dni = {}) {
    return campo(codigo, 12) + campo(desc, 40) + campo(dni, 15) + campo("Calle Mayor 1", 35) +
           campo("Valencia", 25) + campo("Valencia", 20) + campo("46001", 5) + QString(10, ' ');
}

QString apunte(int asiento, const QString& fecha, const QString& codigo, double debe,
               double haber) {
    QString l(270, ' ');
    l.replace(0, 6, QString::number(asiento).rightJustified(6, ' '));
    l.replace(6, 8, fecha);
    l.replace(14, 12, campo(codigo, 12));
    l.replace(54, 25, campo("Importado", 25));
    l.replace(139, 9, campo("DOC1", 9));
    l.replace(238, 16, QString::number(debe, 'f', 2).rightJustified(16, ' '));
    l.replace(254, 16, QString::number(haber, 'f', 2).rightJustified(16, ' '));
    return l;
}

class Importar : public ConAsientos {
protected:
    void SetUp() override {
        ConAsientos::SetUp();
        const QString a = QString::number(ano());
        // The six-digit codes are widened by the load before they are renumbered: 400412 becomes
        // 4004000012 and then 4005000012.
        escribe("XSubCta.txt",
                {cuenta("400007", "Proveedor Siete", "B11111111"), cuenta("400412", "Retenido"),
                 cuenta("401001", "Efectos 1"), cuenta("401002", "Efectos 2"),
                 cuenta("401003", "Efectos 3"), cuenta("430050", "Cliente Cincuenta", "12345678Z"),
                 cuenta("629001", "Otros servicios")});
        // Entry 1 balances as 100 against 60 + 40, because apunte() writes 0.001 as 0.00. The line
        // on 400007 still exists with no amount, which gives the renumbered supplier a journal
        // line to look for.
        escribe("XDiario.txt",
                {apunte(1, a + "0201", "629001", 100, 0), apunte(1, a + "0201", "401002", 0, 60),
                 apunte(1, a + "0201", "401003", 0, 40), apunte(1, a + "0201", "400007", 0, 0.001),
                 apunte(2, a + "0302", "430050", 50, 0), apunte(2, a + "0302", "400412", 0, 50)});
        // The hook is static and holds this fixture's pointer, so TearDown must clear it before
        // the fixture goes away. Written files get the prefix salida-, which keeps them apart from
        // the source files in the same folder.
        TFichaImportar::EligeArchivo = [this](const QString&, const QString&, const QString& nombre,
                                              bool guardar) {
            return guardar ? dir.filePath("salida-" + nombre) : dir.filePath(nombre);
        };
        for (data::ClientDataSet* ds : {&md->ProveedorCDS, &md->AcreedorCDS, &md->ClienteCDS,
                                        &md->DeudorCDS, &md->BancoCDS, &md->PGCCDS})
            if (!ds->Active()) ds->Open();
    }
    void TearDown() override {
        TFichaImportar::EligeArchivo = {};
        ConAsientos::TearDown();
    }
    void escribe(const char* nombre, const QStringList& lineas) {
        // WriteOnly empties an existing file, so a test can call escribe again to replace what
        // SetUp wrote. The ASSERT leaves just this function when the file cannot be opened.
        QFile f(dir.filePath(nombre));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lineas)
            f.write(l.toLatin1() + "\r\n");
    }
    std::vector<long long> cuentas() {
        std::vector<long long> r;
        for (const char* t : {"PROVEEDOR", "CLIENTE", "PGC", "ASIENTO_CONTABLE", "APUNTE_CONTABLE"})
            r.push_back(sql(std::string("SELECT COUNT(*) FROM ") + t).asInt());
        return r;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Importar, ContaPlusFilesBecomePartiesChartAndEntries) {
    // Worked out before the import: one above the highest supplier stored, or 1 when the table is
    // empty. That is the number the import is expected to give to 400007.
    const int proveedor =
        int(sql("SELECT COALESCE(MAX(ID_PROVEEDOR), 0) + 1 FROM PROVEEDOR").asInt());
    TFichaImportar f;
    f.show();
    f.OrigenCombo->setCurrentIndex(1);
    f.CargarBtnClick();
    ASSERT_TRUE(f.ImportarBtn->isEnabled());
    EXPECT_EQ(f.CuentasGrid->rowCount(), 5); // three 401 accounts became one
    EXPECT_EQ(f.DiarioGrid->rowCount(), 6);
    // Row 1 is the second journal line, so this shows 401002 already merged before the import.
    EXPECT_EQ(f.DiarioGrid->item(1, 2)->text(), "4010000000");
    captura(&f, "importar");
    f.SalvarBtnClick();
    EXPECT_TRUE(QFile::exists(dir.filePath("salida-Cuentas.txt")));
    ASSERT_TRUE(f.ImportaDatos());
    // The supplier's account is 400 followed by the number in seven digits: supplier 3 would have
    // 4000000003.
    const std::string prov =
        "400" + QString::number(proveedor).rightJustified(7, '0').toStdString();
    EXPECT_EQ(
        sql("SELECT NOMBRE FROM PROVEEDOR WHERE ID_PROVEEDOR = ?", {Value(proveedor)}).asString(),
        "Proveedor Siete");
    EXPECT_EQ(
        sql("SELECT CIF FROM PROVEEDOR WHERE ID_PROVEEDOR = ?", {Value(proveedor)}).asString(),
        "B11111111");
    EXPECT_EQ(sql("SELECT DESCRIPCION FROM PGC WHERE CUENTA_CONTABLE = '4005'").asString(),
              "Proveedores. Retenciones.");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PGC WHERE CUENTA_CONTABLE = '4005000012'").asInt(), 1);
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '4010000000'").asInt(),
        2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = ?", {Value(prov)})
                  .asInt(),
              1);
    EXPECT_EQ(
        sql("SELECT COUNT(DISTINCT ASIENTONO) FROM APUNTE_CONTABLE WHERE CONCEPTO = 'Importado'")
            .asInt(),
        2);
}

TEST_F(Importar, ARefusalHalfWayLeavesTheDatabaseAsBefore) {
    TFichaImportar f;
    f.show();
    f.OrigenCombo->setCurrentIndex(1);
    f.CargarBtnClick();
    ASSERT_TRUE(f.ImportarBtn->isEnabled());
    // Another workstation makes the chart group the import is about to make meanwhile:
    // refused after the parties were sent.
    {
        db::Transaction tr(srv->database());
        db::queryValue(tr,
                       "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, MODIFICABLE, "
                       "TIPO_PGC) VALUES (?, '4005', 'Otra', 'S', 0)",
                       {Value(c->Empresa())});
        tr.commit();
    }
    // Counted after the other workstation's commit, so its chart row is part of the state that
    // must survive.
    const auto antes = cuentas();
    bool rechazado = false;
    // Notes that the error window came up. It refers to a local variable, so it has to be removed
    // before the test ends.
    setObservadorTrataError([&](TFichaTrataError&) { rechazado = true; });
    EXPECT_FALSE(f.ImportaDatos());
    setObservadorTrataError({});
    EXPECT_TRUE(rechazado);
    EXPECT_EQ(cuentas(), antes);
}

TEST_F(Importar, HorizontelKeepsTheFileNumbersAndSkipsExistingParties) {
    const QString a = QString::number(ano());
    // The same client appears twice. The first line makes client 77, taken from the digits after
    // 430, and the repeated one must neither add a second client nor change the name.
    escribe("XSubCta.txt",
            {cuenta("4300000077", "Cliente Setenta y Siete", "11111111H"),
             cuenta("4300000077", "Repetido"), cuenta("6290000000", "Otros servicios")});
    escribe("XDiario.txt", {apunte(1, a + "0405", "4300000077", 30, 0),
                            apunte(1, a + "0405", "6290000009", 0, 30)});
    TFichaImportar f;
    f.show();
    f.OrigenCombo->setCurrentIndex(2);
    f.CargarBtnClick();
    ASSERT_TRUE(f.ImportarBtn->isEnabled());
    ASSERT_TRUE(f.ImportaDatos());
    EXPECT_EQ(sql("SELECT NOMBRE FROM CLIENTE WHERE ID_CLIENTE = 77").asString(),
              "Cliente Setenta y Siete");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = 77").asInt(), 1);
    EXPECT_EQ(md->IdClienteForzado, -1);
    // A journal account missing from the chart is made, with an inherited description.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PGC WHERE CUENTA_CONTABLE = '6290000009'").asInt(), 1);
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '4300000077'").asInt(),
        1);
}

TEST_F(Importar, EntryNumbersAreTakenFromTheDatabaseWhenImporting) {
    // Entries already in channel 0, while the working set the window was opened with holds
    // the user's first channel, 1 (the journal's preview then starts at 1).
    const int primero = asiento(1, 10, 0, {{"5720000000", 5, 0}, {"4300000000", 0, 5}});
    const int ultimo = asiento(1, 11, 0, {{"5720000000", 6, 0}, {"4300000000", 0, 6}});
    abre(1);
    TFichaImportar f;
    f.show();
    f.OrigenCombo->setCurrentIndex(1);
    f.CargarBtnClick();
    ASSERT_TRUE(f.ImportarBtn->isEnabled());
    // Another workstation stores the next entry of channel 0 after the load.
    const int otro = ultimo + 1;
    {
        db::Transaction tr(srv->database());
        db::queryValue(
            tr,
            "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "FECHA, MODULO, ACTIVO, SALDO) VALUES (?, ?, 0, -3, ?, 'B', 'S', 0) "
            "RETURNING ASIENTONO",
            {Value(c->Empresa()), Value(ano()), Value("1/12/" + std::to_string(ano()))});
        tr.commit();
    }
    int rechazos = 0;
    setObservadorTrataError([&](TFichaTrataError&) { ++rechazos; });
    const bool importado = f.ImportaDatos();
    setObservadorTrataError({});
    ASSERT_TRUE(importado);
    // The fresh numbers are taken without a refusal on the way, not by failing first and trying
    // again.
    EXPECT_EQ(rechazos, 0);
    // Reads the numbers from the lines, not from the entries. The other workstation's entry has no
    // lines, so it is missing from both lists, while the count of ASIENTO_CONTABLE further down
    // includes it: two old, one foreign and two imported make 5.
    auto numeros = [&](const char* donde) {
        std::vector<long long> r;
        db::Transaction tr(srv->database());
        db::Statement st(tr, std::string("SELECT DISTINCT ASIENTONO FROM APUNTE_CONTABLE WHERE "
                                         "ID_CANAL = 0 AND ") +
                                 donde + " ORDER BY 1");
        st.execute();
        while (st.fetch())
            r.push_back(st.value(0).asInt());
        return r;
    };
    EXPECT_EQ(numeros("CONCEPTO = 'Importado'"), (std::vector<long long>{otro + 1, otro + 2}));
    // The entries that were there keep their lines, and nothing else shares their numbers.
    EXPECT_EQ(numeros("CONCEPTO IS NULL OR CONCEPTO <> 'Importado'"),
              (std::vector<long long>{primero, ultimo}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0").asInt(), 5);
    // The counter goes on after the imported entries.
    abre(0);
    EXPECT_EQ(nuevo(), otro + 3);
}
