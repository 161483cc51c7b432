// The tax returns' windows on a real Servidor: model 340's selection, renumbering, help and
// file, written from the invoices of a quarter.

#include "client/core/FichaPrincipal.h"
#include "client/core/ModulosDatos.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/statements/FichaFiltroIVA.h"
#include "client/statements/FichaFiltroM190.h"
#include "client/statements/FichaModelo340.h"
#include "client/statements/Lanzadores.h"
#include "client/statements/VentanasImpuestos.h"
#include "tests/ledger/Almacen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace valmo::test {
namespace {

using data::ClientDataSet;

// Drives the tax windows by calling the same Click, Change and Exit handlers the user's actions
// reach, on the server and modules that Contable sets up. SetUp keeps the accounting module in c
// and the current year in y; ejecuta then puts rows straight into the database. The rows have to
// be there before the handler that queries them is called.
class Ventanas : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        c = contabilidad;
        md->EjercicioEnEuros = true; // as choosing a year in euros sets it
        // The year serves twice: as ID_EJERCICIO in the INSERTs and as the calendar year of their
        // dates. Without an accounting module it falls back to "0".
        y = std::to_string(c ? md->EjercicioCDS["ID_EJERCICIO"].AsInteger() : 0);
    }
    // Each statement runs in a transaction of its own. The commit is what makes the row visible to
    // the windows, which cannot share this local transaction.
    void ejecuta(const std::string& sql) {
        db::Transaction tr(srv->database());
        db::execute(tr, sql, {});
        tr.commit();
    }
    // The third quarter: an issued invoice with two alike VAT rows, received R, E, R order.
    void trimestre() {
        // Type 3 is at 21 % too, so the two VAT rows of invoice 801 differ in nothing but ID_IVA.
        ejecuta("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES "
                "(1, 15, 'General bis', 21, 5.2)");
        ejecuta("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, CUENTA_CONTABLE, "
                "IVA) VALUES (1, 903, 'PROMOCIONES 2000 SL', 'B12345678', '4300000903', 'S')");
        ejecuta("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF) VALUES "
                "(1, 901, 'TALLERES NORTE SL', 'B22222222')");
        // Dates in these literals are written month first, as '9/30/' further down shows. This
        // invoice is of 10 August, inside the third quarter.
        ejecuta("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "FECHA, ID_CLIENTE) VALUES (1, " +
                y + ", 0, 801, '8/10/" + y + "', 903)");
        // Equal bases at equal rates: a query that merged alike rows would give one row instead of
        // two, and the count of 4 in the test would fail.
        for (int tipo : {3, 15})
            ejecuta("INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, " +
                    y + ", 0, 801, " + std::to_string(tipo) + ", 100)");
        // The two received invoices fall on the first and the last day of the quarter, so a
        // selection that left out either bound would lose a row. They share FECHA_SFRA, which
        // leaves FECHA to put them on either side of the issued invoice.
        for (int n : {901, 902}) {
            const std::string f = std::to_string(n);
            ejecuta("INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                    "ID_FACTURA, FECHA, FECHA_SFRA, NUM_SFRA, ID_PROVEEDOR, REGISTROIVANO) VALUES "
                    "(1, " +
                    y + ", 0, " + f + ", '" + (n == 901 ? "7/1/" : "9/30/") + y + "', '7/1/" + y +
                    "', 'S-" + f + "', 901, '" + f + "')");
            ejecuta("INSERT INTO IVA_FRAPRO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, " +
                    y + ", 0, " + f + ", 3, 200)");
        }
    }
    // Taken from the base's contabilidad in SetUp and not owned here.
    TFichaContabilidadMD* c = nullptr;
    std::string y;
};

// The steps build on one another. Choosing a period fills the dates, accepting opens M340CDS and
// enables GenerarBtn, renumbering changes the rows, and closing the window closes the data set
// again.
TEST_F(Ventanas, Modelo340SelectsRenumbersAndWritesTheQuarter) {
    trimestre();
    TFichaModelo340 w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("VALMO® Modelo 340"));
    ASSERT_GE(w.ListaCanalCheck->count(), 1);
    EXPECT_EQ(w.ListaCanalCheck->item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(w.GenerarBtn->isEnabled());

    // The index counts from zero, so 2 is the third quarter. The handler is called by hand, and
    // the dates therefore do not depend on a signal from the combo.
    w.CBPeriodo->setCurrentIndex(2);
    w.CBPeriodoChange();
    EXPECT_EQ(w.FechaIEdit->text().toStdString(), "01/07/" + y);
    EXPECT_EQ(w.FechaFEdit->text().toStdString(), "30/09/" + y);
    // The dates must be filled by now, since accepting selects the rows between them: two from
    // invoice 801 and one each from 901 and 902.
    w.FrameBtnAceptar1BtnAceptarClick();
    EXPECT_TRUE(w.GenerarBtn->isEnabled());
    ClientDataSet& m = c->M340CDS;
    ASSERT_TRUE(m.Active());
    EXPECT_EQ(m.RecordCount(), 4); // both alike VAT rows of the issued invoice

    // Renumbering from 5: the received rows in the grid's order, issued ones untouched.
    m.SetIndexFieldNames("FECHA;TIPO_LIBRO");
    // The index set just above puts the rows in the order R (1 July), E, E (10 August), R (30
    // September). That order decides which received row takes 5.
    w.EContador->setText("5");
    w.BitBtnWithColor1Click();
    std::vector<std::string> registros;
    for (m.First(); !m.Eof(); m.Next())
        registros.push_back(m["TIPO_LIBRO"].AsString() + m["REGISTROIVANO"].AsString());
    ASSERT_EQ(registros.size(), 4u);
    // Book key and number are joined, so one text checks both. The two issued rows in between use
    // up no number; had they done so, the last row would read R8.
    EXPECT_EQ(registros[0], "R5");
    EXPECT_EQ(registros[3], "R6");

    // Two exits of a filled earlier-return number: sequence 3.
    w.EDeclaracion->setText("3402012060001");
    // Both calls see the same text in the field. The resulting 3 comes back as the last digit of
    // the identifier checked in the file, so a different number of exits here changes that
    // expectation as well.
    w.EDeclaracionExit();
    w.EDeclaracionExit();
    EXPECT_EQ(w.ESecuencia->text(), "3");

    // Without a contact nothing is written and the dialog never opens.
    int dialogos = 0;
    // The directory is deleted with this object, so the file has to be read back before the test
    // ends.
    QTemporaryDir dir;
    const QString ruta = dir.filePath("m.340");
    // Takes the place of the save dialog, which would wait for a user. It counts its calls, so the
    // test can tell a refusal before the dialog from one after it.
    TFichaModelo340::DialogoSalvar = [&](QWidget*, const QString& propuesto) {
        ++dialogos;
        EXPECT_TRUE(propuesto.endsWith("_" + QString::fromStdString(y) + ".340"));
        return ruta;
    };
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 0);
    // The messages shown are collected in order and back() is the newest. The ASSERT comes first
    // because back() on an empty container is undefined.
    ASSERT_FALSE(mensajes.vistos.empty());
    EXPECT_EQ(mensajes.vistos.back().texto, "Debe especificar un Teléfono de Contacto");
    w.ETlf->setText("976123456");
    w.EContacto->setText("ANA");
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 1);
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // One declarant record and four detail records, each of 500 bytes plus CR LF, make 2510 bytes.
    ASSERT_EQ(bytes.size(), 5 * 502);
    const std::string d = bytes.left(500).toStdString();
    // substr counts from 0 and the design from 1, so offset 107 is position 108. The 13 characters
    // are the model (340), the year, the quarter's closing month (09) and the sequence in four
    // digits (0003).
    EXPECT_EQ(d.substr(107, 13), "340" + y + "090003");
    EXPECT_EQ(d.substr(135, 2), "3T");
    EXPECT_EQ(d.substr(137, 9), "000000004");
    // Totals are held in cents: two issued rows of 100,00 and two received rows of 200,00 give
    // 60000.
    EXPECT_EQ(w.Totales.base, 2 * 10000 + 2 * 20000);
    // VALMO_SCREENS_DIR has to be a string literal set by the build, because it is joined to the
    // file name at compile time.
    w.grab().save(QStringLiteral(VALMO_SCREENS_DIR "/FichaModelo340.png"));

    // A typed period is refused, naming it.
    w.CBPeriodo->setEditText("5T");
    // The combo takes free text, and "5T" is not an entry of its list. The refusal comes before
    // the dialog, which is why the count stays at 1.
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 1);
    EXPECT_TRUE(mensajes.vistos.back().texto.contains("5T"));
    // The hook is static and outlives the test, while the lambda refers to locals of it. Left in
    // place, it would be called with dangling references.
    TFichaModelo340::DialogoSalvar = nullptr;

    // Column help by position; the last column has none.
    w.DBGridTitleClick(0);
    EXPECT_TRUE(mensajes.vistos.back().texto.startsWith("Clave de Tipo de Libro"));
    EXPECT_TRUE(AyudaColumna340(18).isEmpty());
    w.close();
    EXPECT_FALSE(m.Active());
}

// The texts a generated report printed, in page order.
QStringList Textos(const report::Report& r) {
    // Items of other kinds are left out, so neighbours in this list are neighbours among the texts
    // alone. The tests find a label with indexOf and read the figures behind it by offset; a text
    // added to the report between the two shifts those offsets.
    QStringList t;
    for (const auto& p : r.Pages())
        for (const auto& i : p.items)
            if (i.kind == report::PageItem::Text) t << i.text;
    return t;
}

// The three invoices are chosen so that the two groupings differ. The supplier has one invoice at
// 15 % and one at 7 %, the creditor one at 15 %, so grouping by rate puts both parties together at
// 15 %.
TEST_F(Ventanas, Listado190GroupsTotalsAndWritesItsQuotedFile) {
    ejecuta("INSERT INTO IRPF (ID_EMPRESA, ID_IRPF, VALOR_IRPF) VALUES (1, 9, 7)");
    ejecuta("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF, DIRECCION, LOCALIDAD) "
            "VALUES (1, 901, 'TALLERES NORTE SL', 'B22222222', 'C/ Mayor 1', 'ZARAGOZA')");
    // The doubled apostrophe here is SQL quoting, and the stored name has a single one. The file
    // doubles it again by its own quoting rule, which the last check looks for.
    ejecuta("INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CIF) VALUES "
            "(1, 902, 'ASESORES O''NEILL SL', 'B33333333')");
    // tabla is used twice, for the table FACTURA_x and for its key column ID_x. irpf is an ID_IRPF
    // and not a percentage: 2 stands for 15 % and 9 for the 7 % inserted above.
    struct F {
        const char* tabla;
        int id, mes, entidad, irpf;
        double base;
    };
    // The withholdings are 1000 at 15 % = 150, 200 at 7 % = 14 and 400 at 15 % = 60.
    for (const F& f : {F{"PROVEEDOR", 27, 3, 901, 2, 1000}, F{"PROVEEDOR", 28, 4, 901, 9, 200},
                       F{"ACREEDOR", 29, 5, 902, 2, 400}}) {
        const std::string t = f.tabla, n = std::to_string(f.id);
        // Month first again: FECHA is the 10th of the month and FECHA_SFRA the 5th. They differ so
        // that the file's 05/03 for invoice 27 can come from FECHA_SFRA alone.
        ejecuta("INSERT INTO FACTURA_" + t +
                " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "FECHA, FECHA_SFRA, NUM_SFRA, ID_" +
                t + ", BASE_IRPF, ID_IRPF) VALUES (1, " + y + ", 0, " + n + ", '" +
                std::to_string(f.mes) + "/10/" + y + "', '" + std::to_string(f.mes) + "/5/" + y +
                "', 'A-" + n + "', " + std::to_string(f.entidad) + ", " + std::to_string(f.base) +
                ", " + std::to_string(f.irpf) + ")");
    }
    QTemporaryDir dir;
    const QString ruta = dir.filePath("Retenciones.txt");
    QStringList impreso;
    // A failed ASSERT leaves the lambda and not the test. In the second pass impreso would then
    // still hold the texts of the first.
    TFichaFiltroM190::Previsualiza = [&](report::Report& r) {
        ASSERT_GT(r.Generate(), 0);
        impreso = Textos(r);
        r.PageImage(0, 96).save(QStringLiteral(VALMO_SCREENS_DIR "/Informe190.png"));
    };
    // Both passes write to one path. Finding four lines in the second pass as well shows that the
    // file is replaced and not appended to.
    TFichaFiltroM190::SalvarArchivo = [&](QWidget*) { return ruta; };
    // One pass per ordering, with a new window each time because ActualizarBtnClick finishes the
    // window. The trace tells which pass failed.
    for (bool porSujeto : {false, true}) {
        SCOPED_TRACE(porSujeto);
        TFichaFiltroM190 w;
        w.show();
        EXPECT_EQ(w.FechaIEdit->text().toStdString(), "01/01/" + y);
        w.CBArchivo->setChecked(true);
        w.CBOrdenSujeto->setChecked(porSujeto);
        if (!porSujeto) w.grab().save(QStringLiteral(VALMO_SCREENS_DIR "/FichaFiltroM190.png"));
        w.ActualizarBtnClick();
        // 1 is the accepted result of a dialog. The data set is closed by then, so the next pass
        // starts from a closed one.
        EXPECT_EQ(w.result(), 1);
        EXPECT_FALSE(c->M190CDS.Active());
        // Groups: by rate (7 %, 15 %); by party and rate (three groups).
        EXPECT_EQ(impreso.count("TOTAL:"), porSujeto ? 3 : 2);
        // indexOf gives -1 for a missing label. Without the ASSERT the checks below would compare
        // the report's first two texts as if they were the totals.
        const int total = int(impreso.indexOf("TOTAL LIQUIDACION:"));
        ASSERT_GE(total, 0);
        EXPECT_EQ(impreso[total + 1], "224,00"); // 150 + 14 + 60
        EXPECT_EQ(impreso[total + 2], "1.600,00");
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file ends in CR LF, and SkipEmptyParts drops the empty piece behind it. A heading
        // and three invoices remain.
        const QStringList lineas =
            QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lineas.size(), 4);
        EXPECT_EQ(lineas[0], "VALOR_IRPF,FECHA_SFRA,NUM_SFRA,NOMBRE,DIRECCION,NIF,LOCALIDAD,"
                             "RETENCION,BASE_IMPONIBLE");
        // Amounts in the file have a decimal comma but no thousands point: 1000,00 here, against
        // 1.600,00 in the printed report.
        const QString talleres =
            QString::fromStdString("'15,00','05/03/" + y +
                                   "','A-27','TALLERES NORTE SL','C/ Mayor "
                                   "1','B22222222','ZARAGOZA','150,00','1000,00'");
        EXPECT_TRUE(lineas.contains(talleres)) << lineas.join("\n").toStdString();
        EXPECT_EQ(lineas[porSujeto ? 1 : 3].contains("'ASESORES O''NEILL SL'"), true)
            << lineas.join("\n").toStdString();
    }
    // Both hooks are static and refer to impreso and ruta, so they are cleared before those go out
    // of scope.
    TFichaFiltroM190::Previsualiza = nullptr;
    TFichaFiltroM190::SalvarArchivo = nullptr;
}

// No accounting window is built. The hook is called on a plain menu, which is enough to see the
// entries it adds.
TEST_F(Ventanas, ImpuestosMenuOpensTheThreeWindows) {
    // The statements' menu holds the items; the tax windows register the classes it opens.
    InstalaInformesContabilidad();
    RegistraVentanasImpuestos();
    QMenu informes("&Informes");
    TFichaContabilidad::ganchos().Informes(&informes);
    QMenu* impuestos = nullptr;
    // Plain entries have no submenu, so menu() is tested along with the text. If nothing matches,
    // impuestos stays null and the ASSERT stops before it is used.
    for (QAction* a : informes.actions())
        if (a->menu() && a->text() == "Impuestos...") impuestos = a->menu();
    ASSERT_NE(impuestos, nullptr);
    QStringList textos;
    for (QAction* a : impuestos->actions())
        textos << a->text();
    EXPECT_EQ(textos, (QStringList{"... Libro de IVA", "... Modelo 340", "... Modelo 347",
                                   "... Retenciones a Profesionales"}));
    // Each opens modally; the test closes it once shown.
    for (const char* clase : {"TFichaModelo340", "TFichaFiltroM190"}) {
        QString abierta;
        // AbreVentanaModulo does not return until the window closes, so the closing has to be
        // queued before the call. The zero timer fires once the modal loop runs, when the window
        // is the active modal one.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                abierta = w->metaObject()->className();
                w->close();
            }
        });
        EXPECT_TRUE(AbreVentanaModulo(clase, nullptr));
        // The class is registered by its bare name, whereas the meta object reports it with its
        // namespace.
        EXPECT_EQ(abierta, QString("valmo::") + clase);
    }
    TFichaContabilidad::ganchos().Informes = nullptr;
}

// Adds the invoicing module, supplier 901 and client 904, who is under the surcharge regime. The
// tests write invoices with recibida and emitida first and run the window afterwards, since the
// book is read from the database at the click.
class LibrosIVA : public Ventanas {
protected:
    void SetUp() override {
        Ventanas::SetUp();
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        // These sets belong to the shared main module and may already be open.
        for (auto* d : {&md->IVACDS, &md->IRPFCDS})
            if (!d->Active()) d->Open();
        ejecuta("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES "
                "(1, 15, 'General bis', 21, 5.2)");
        ejecuta("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF) VALUES "
                "(1, 901, 'TALLERES NORTE SL', 'B22222222')");
        ejecuta("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, CUENTA_CONTABLE, "
                "IVA, REG_EQUIVALENCIA) VALUES (1, 904, 'SURCHARGE PARTY', '00000001R', "
                "'4300000904', 'S', 'S')");
    }
    void TearDown() override {
        // The module goes before the base takes down what it was built on. Left to the destructor,
        // it would be released after TearDown.
        fac.reset();
        Ventanas::TearDown();
    }
    // id % 28 + 1 gives a day from 1 to 28, valid in any February. Ids 1, 2 and 3 fall on the 2nd,
    // 3rd and 4th, so date order follows id order for ids below 28. iva pairs an ID_IVA with its
    // base; isp "S" marks a reverse-charge invoice.
    void recibida(int id, const char* registro, const std::vector<std::pair<int, double>>& iva,
                  const char* isp = "N") {
        const std::string n = std::to_string(id);
        ejecuta("INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "FECHA, FECHA_SFRA, NUM_SFRA, ID_PROVEEDOR, REGISTROIVANO, ISP) VALUES (1, " +
                y + ", 0, " + n + ", '2/" + std::to_string(id % 28 + 1) + "/" + y + "', '2/1/" + y +
                "', 'S-" + n + "', 901, '" + registro + "', '" + isp + "')");
        for (auto [tipo, base] : iva)
            ejecuta("INSERT INTO IVA_FRAPRO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, " +
                    y + ", 0, " + n + ", " + std::to_string(tipo) + ", " + std::to_string(base) +
                    ")");
    }
    // An issued invoice as the invoice engine stores it: its surcharge on the header.
    void emitida(int id, int cliente, double recargo, std::vector<std::pair<int, double>> iva) {
        // The invoices are all dated 10 January and use their id as register. recargo is an amount
        // and not a rate: 50 at 5.2 % is passed as 2.60.
        const std::string n = std::to_string(id);
        ejecuta("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "FECHA, ID_CLIENTE, REGISTROIVANO, R_EQUIVALENCIA) VALUES (1, " +
                y + ", 0, " + n + ", '1/10/" + y + "', " + std::to_string(cliente) + ", '" + n +
                "', " + std::to_string(recargo) + ")");
        for (auto [tipo, base] : iva)
            ejecuta("INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, " +
                    y + ", 0, " + n + ", " + std::to_string(tipo) + ", " + std::to_string(base) +
                    ")");
    }
    // Runs the book of the window's choices; the printed texts.
    QStringList libro(TFichaFiltroIVA& w, const char* captura = nullptr) {
        QStringList impreso;
        // The hook must be set before the click, which runs the preview before it returns. If the
        // click does not get that far, the list stays empty and the callers' search for "Totales:"
        // fails.
        TFichaFiltroIVA::Previsualiza = [&](report::Report& r) {
            EXPECT_GT(r.Generate(), 0);
            impreso = Textos(r);
            if (captura)
                r.PageImage(0, 96).save(QStringLiteral(VALMO_SCREENS_DIR "/") + captura + ".png");
        };
        w.AplicarBtnClick();
        TFichaFiltroIVA::Previsualiza = nullptr;
        return impreso;
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
};

TEST_F(LibrosIVA, InputBookNumbersInvoicesOnceAndSumsByTypeAndRate) {
    // Three rates of one invoice; ID_IVA 15; a reverse-charge invoice of two rates.
    recibida(1, "1", {{1, 100}, {2, 200}, {3, 300}});
    recibida(2, "2", {{15, 50}});
    recibida(3, "3", {{3, 10}, {2, 20}}, "S");
    TFichaFiltroIVA w;
    w.PreparaTiposIVA('C');
    w.show();
    // Index 4 cannot be January, the month it means in model 340's list: the invoices are of
    // February and the book finds them.
    w.CBPeriodo->setCurrentIndex(4);
    w.CBPeriodoChange();
    EXPECT_EQ(w.FechaIEdit->text().toStdString(), "01/01/" + y);
    EXPECT_EQ(w.TipoIVACombo->currentText(), "Soportado");
    EXPECT_TRUE(w.CBVerID_Factura->isVisibleTo(&w));
    w.RBFiscal->setChecked(true);
    EXPECT_TRUE(w.PAPartir->isVisibleTo(&w));

    // A first number that is no whole number is refused before anything runs.
    w.RegistroIEdit->setText("1a");
    // Refusing leaves the result at 0 and the window usable, so the same window is run again below
    // with a valid number.
    w.AplicarBtnClick();
    EXPECT_EQ(w.result(), 0);
    EXPECT_TRUE(mensajes.vistos.back().texto.contains("1a"));

    w.RegistroIEdit->setText("00001");
    w.grab().save(QStringLiteral(VALMO_SCREENS_DIR "/FichaFiltroIVA.png"));
    const QStringList t = libro(w, "LibroIVASoportado");
    EXPECT_EQ(w.result(), 1);
    EXPECT_FALSE(fac->IVASopCDS.Active());
    // Fiscal numbers: one per invoice, in date order.
    EXPECT_TRUE(t.contains("0 1"));
    EXPECT_TRUE(t.contains("0 2"));
    EXPECT_TRUE(t.contains("0 3"));
    // Numbering by VAT row would have gone on to 6, as the three invoices have 3 + 1 + 2 rows.
    EXPECT_FALSE(t.contains("0 4"));
    EXPECT_EQ(t.count("TALLERES NORTE SL"), 3); // one per invoice, not per rate
    // Totals and the summary: 4 %, 10 %, 21 % and type 15's 21 % on rows of their own.
    const int total = int(t.indexOf("Totales:"));
    ASSERT_GE(total, 0);
    // Bases: 600 + 50 + 30. VAT next: 87 + 10.50 + 4.10 = 101.60, with the reverse-charge VAT
    // included. That VAT is not part of its invoice's total, so the invoices add up to 687 + 60.50
    // + 30 = 777.50.
    EXPECT_EQ(t[total + 1], "680,00");
    // Each invoice's total on its first line: 600 + 87, 50 + 10.50, reverse charge 30.
    EXPECT_EQ(t.mid(total + 2, 3), (QStringList{"101,60", "0,00", "777,50"}));
    for (const char* factura : {"687,00", "60,50", "30,00"})
        EXPECT_TRUE(t.contains(factura)) << factura;
    const int resumen = int(t.indexOf("RESUMEN TOTAL POR TIPOS"));
    ASSERT_GE(resumen, 0);
    // The summary prints each column as one text with line breaks, in ID_IVA order 1, 2, 3, 15.
    // Type 2 adds 200 + 20 and type 3 adds 300 + 10, while type 15 keeps its own row in spite of
    // the equal rate.
    EXPECT_TRUE(t.contains("100,00\n220,00\n310,00\n50,00")) << t.join("|").toStdString();
    EXPECT_TRUE(t.contains("4,00\n10,00\n21,00\n21,00"));
    const int isp = int(t.indexOf("Acumulado I.S.P. facturas recibidas"));
    ASSERT_GE(isp, 0);
    // Two other texts stand between the label and this figure, the 10 + 20 of invoice 3.
    EXPECT_EQ(t[isp + 3], "30,00");
}

TEST_F(LibrosIVA, TheInvoicesWithholdingOnItsFirstLineAndEachRowsOwnKept) {
    // 15 % on 1000: 150, carried by the procedure on the lowest type's row only.
    recibida(4, "4", {{2, 400}, {3, 600}});
    // recibida writes no withholding, so it is added to the stored invoice. ID_IRPF 2 is the 15 %
    // rate.
    ejecuta("UPDATE FACTURA_PROVEEDOR SET BASE_IRPF = 1000, ID_IRPF = 2 WHERE ID_FACTURA = 4");
    TFichaFiltroIVA w;
    w.PreparaTiposIVA('S');
    w.show();
    w.CBPeriodo->setCurrentIndex(4);
    w.CBPeriodoChange();
    std::vector<std::tuple<double, double, double>> filas;
    TFichaFiltroIVA::Previsualiza = [&](report::Report& r) {
        // The rows are read inside the hook, while the data set is open for the report. The
        // invoice's VAT is 400 at 10 % plus 600 at 21 %, 40 + 126 = 166.
        ClientDataSet& d = fac->IVASopCDS;
        for (d.First(); !d.Eof(); d.Next())
            filas.emplace_back(d["RETENCION"].AsFloat(), d["cTotalRetencion"].AsFloat(),
                               d["Ca_RetencionPro"].AsFloat());
        // The loop left the cursor at the end; it goes back so that the report starts at the first
        // row.
        d.First();
        r.Generate();
        const QStringList t = Textos(r);
        EXPECT_TRUE(t.contains("1.016,00")) << t.join("|").toStdString(); // 1000 + 166 - 150
    };
    w.AplicarBtnClick();
    TFichaFiltroIVA::Previsualiza = nullptr;
    EXPECT_EQ(filas, (std::vector<std::tuple<double, double, double>>{{150, 150, 150}, {0, 0, 0}}));
}

TEST_F(LibrosIVA, OutputBookRowsAndTotalsOfAPublicExport) {
    // 100 at 21 %; 50 at 21 % with the 5.2 surcharge (63.10); 0.03 (0.04).
    ejecuta("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, CUENTA_CONTABLE, "
            "IVA) VALUES (1, 905, 'PARTY', '00000000T', '4300000905', 'S')");
    emitida(11, 905, 0, {{3, 100}});
    emitida(12, 904, 2.60, {{3, 50}});
    emitida(13, 904, 0, {{15, 0.03}});
    TFichaFiltroIVA w;
    w.PreparaTiposIVA('R');
    w.show();
    w.CBPeriodo->setCurrentIndex(0);
    w.CBPeriodoChange();
    const QStringList t = libro(w, "LibroIVARepercutido");
    const int total = int(t.indexOf("Totales:"));
    ASSERT_GE(total, 0) << t.join("|").toStdString();
    // Base 100 + 50 + 0.03, VAT 21 + 10.50 + 0.01, surcharge 2.60, and last the invoices' total
    // 121 + 63.10 + 0.04. The VAT on 0.03 is 0.0063 and rounds to a whole cent.
    EXPECT_EQ(t.mid(total + 1, 5), (QStringList{"150,03", "31,51", "2,60", "0,00", "184,14"}))
        << t.join("|").toStdString();
    // Each invoice's total is the export's.
    for (const char* total : {"121,00", "63,10", "0,04"})
        EXPECT_TRUE(t.contains(total)) << total << t.join("|").toStdString();
}

} // namespace
} // namespace valmo::test
