// The print window, the notice and the invoice filter dialog on the store's state, with
// their screenshots in the screens folder.

#include "client/core/ModulosDatos.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/invoicing/FichaAvisoFactura.h"
#include "client/invoicing/FichaFacturacionConcepto.h"
#include "client/invoicing/FichaFiltrosFacturacion.h"
#include "client/invoicing/FichaImprimirF.h"
#include "client/report/Report.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace valmo;

namespace {

// Saves what the widget shows as a PNG. VALMO_SCREENS_DIR has to be a string literal, since it is
// joined with "/" at compile time. mkpath comes first because save creates no folders. No
// assertion looks at the image.
void Pantalla(QWidget& w, const QString& nombre) {
    QDir().mkpath(VALMO_SCREENS_DIR);
    w.grab().save(QStringLiteral(VALMO_SCREENS_DIR "/") + nombre + ".png");
}

// sendEvent delivers the key at once, so the widget has handled it on return and the next line can
// check the text. It takes no ownership, which lets the event live on the stack.
void Tecla(QWidget* w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(AvisoFacturas, TriplesYLineas) {
    // Two whole triples and a piece of a third. The text puts the second value before the first,
    // so 45 and 3 become 3/45; the trailing 47 and 3, with no client after them, make no line.
    const QStringList triples{"45", "3", "ANA GARCÍA", "46", "3", "LUIS PÉREZ", "47", "3"};
    EXPECT_EQ(TFichaAvisoFacturas::Lineas(&triples, nullptr),
              (QStringList{QString::fromUtf8("Factura Nº 3/45;      Cliente:    ANA GARCÍA"),
                           QString::fromUtf8("Factura Nº 3/46;      Cliente:    LUIS PÉREZ")}));
    const QStringList vacia;
    EXPECT_TRUE(TFichaAvisoFacturas::Lineas(&vacia, nullptr).isEmpty());
    const QStringList lineas{"Factura Nº 045; Cliente: A; E-mail enviado a a@b.es",
                             "Factura Nº 1045; Cliente: A; [10:00:00] ERROR: refused"};
    EXPECT_EQ(TFichaAvisoFacturas::Lineas(nullptr, &lineas), lineas);
    EXPECT_EQ(TFichaAvisoFacturas::Lineas(&triples, &lineas).size(), 2); // triples win

    TFichaAvisoFacturas w;
    w.FechaAviso->setText("17/12/2026");
    w.Label4->setText("se han enviado las siguientes facturas:");
    w.setWindowTitle("VALMO® Envío por Email");
    // The window gets a pointer, so the list must outlive it: lineas is declared before w and
    // destroyed after it.
    w.ListaLineas = &lineas;
    w.show();
    EXPECT_EQ(w.ListadoMemo->toPlainText(), lineas.join('\n'));
    Pantalla(w, "aviso_facturas");
}

TEST(ImprimirF, PasosYPantalla) {
    TFichaImprimirF w;
    w.FraNoIEdit->setText("1");
    w.FraNoFEdit->setText("9");
    w.FechaIEdit->setText("15/03/2010");
    w.FechaFEdit->setText("15/03/2010");
    // The fields edited last choose the search: numbers were typed first and dates after them, so
    // the date button is on. Touching a number again moves the choice back.
    EXPECT_TRUE(w.RBFecha->isChecked());
    w.FraNoIEdit->setText("2");
    EXPECT_TRUE(w.RBFactura->isChecked());
    w.Paso(w.FraNoIEdit, -1);
    w.Paso(w.FraNoIEdit, -1); // never below 1
    EXPECT_EQ(w.FraNoIEdit->text(), "1");
    // The arrow steps the value as a number, so 9 becomes 10.
    Tecla(w.FraNoFEdit, Qt::Key_Up);
    EXPECT_EQ(w.FraNoFEdit->text(), "10");
    w.show();
    Pantalla(w, "impresion_facturas");
}

// Tables held in memory in place of the server's: channels 1 to 3, one centre and the year 2010.
// GoogleTest builds the fixture anew for each test, so a filter left in md by one does not reach
// the next.
struct Filtros : ::testing::Test {
    TFichaFacturacionMD md;
    data::ClientDataSet canales{"CanalCDS"}, centros{"CentroCDS"}, ejercicio{"EjercicioCDS"};
    void SetUp() override {
        canales.AddField("ID_CANAL", data::FieldType::Integer);
        canales.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            canales.Append();
            canales["ID_CANAL"] = Value(i);
            canales.Post();
        }
        centros.AddField("ID_CENTRO", data::FieldType::Integer);
        centros.CreateDataSet();
        centros.Append();
        centros["ID_CENTRO"] = Value(1);
        centros.Post();
        ejercicio.AddField("FECHA_APERTURA", data::FieldType::DateTime);
        ejercicio.AddField("FECHA_CIERRE", data::FieldType::DateTime);
        ejercicio.CreateDataSet();
        ejercicio.Append();
        DateTime a, c;
        a.year = 2010, a.month = 1, a.day = 1;
        c.year = 2010, c.month = 12, c.day = 31;
        ejercicio["FECHA_APERTURA"] = Value(a);
        ejercicio["FECHA_CIERRE"] = Value(c);
        ejercicio.Post();
    }
    // Call it before show(): the dialog's height, panels, dates and channel list are checked right
    // after showing and depend on these tables and on tipo, 2 for clients and 1 for suppliers. The
    // dialog keeps pointers to the fixture, which outlives the test's locals.
    void Prepara(TFichaFiltrosFacturacion& f, int tipo) {
        f.MD = &md;
        f.CanalCDS = &canales;
        f.CentroCDS = &centros;
        f.EjercicioCDS = &ejercicio;
        f.TipoSujeto = tipo;
    }
};

TEST_F(Filtros, ClienteYProveedor) {
    TFichaFiltrosFacturacion c;
    Prepara(c, 2);
    c.show();
    EXPECT_EQ(c.height(), 518);
    EXPECT_TRUE(c.PPromocion->isVisible());
    EXPECT_FALSE(c.PanelFechaSF->isVisible());
    // The lower date starts at the year's opening, FECHA_APERTURA.
    EXPECT_EQ(c.FechaIEdit->text(), "01/01/2010");
    EXPECT_EQ(c.ListaCanalCheck->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(c.ListaCanalCheck->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(c.CalculaModoFiltro(), 2);
    Pantalla(c, "filtro_facturas_cliente");

    TFichaFiltrosFacturacion p;
    Prepara(p, 1);
    p.show();
    EXPECT_EQ(p.height(), 446);
    EXPECT_FALSE(p.PPromocion->isVisible());
    EXPECT_TRUE(p.PanelFechaSF->isVisible());
    // Unticked, the mode equals the subject type, 1 here and 2 for the client above; ticking
    // CheckTodos turns the supplier's 1 into 3.
    EXPECT_EQ(p.CalculaModoFiltro(), 1);
    p.CheckTodos->setChecked(true);
    EXPECT_EQ(p.CalculaModoFiltro(), 3);
    Pantalla(p, "filtro_facturas_proveedor");
}

TEST_F(Filtros, PasosFormaPagoYValores) {
    TFichaFiltrosFacturacion f;
    Prepara(f, 2);
    // Stands in for the subject list and picks 42 whatever type it is asked for.
    f.ListaSujetos = [](int) { return Value(42); };
    f.show();
    f.SujetoNoIEdit->setText("1");
    Tecla(f.SujetoNoIEdit, Qt::Key_Down);
    EXPECT_EQ(f.SujetoNoIEdit->text(), "1");
    // A pick made from the lower edit fills both ends, which narrows the range to that one
    // subject.
    f.SujetosClick(f.SujetoNoIEdit);
    EXPECT_EQ(f.SujetoNoIEdit->text(), "42");
    EXPECT_EQ(f.SujetoNoFEdit->text(), "42");
    // Invoice numbers may go down to 0, whereas the subject number above stops at 1.
    f.FraNoIEdit->setText("0");
    Tecla(f.FraNoIEdit, Qt::Key_Down);
    EXPECT_EQ(f.FraNoIEdit->text(), "0");
    for (int i = 0; i < 10; ++i)
        Tecla(f.FPagoEdit, Qt::Key_Up);
    EXPECT_EQ(f.FPagoEdit->text(), "Cheque");
    // Six steps down from "Cheque" is "Reposición", the one that shows PPagada. The step up after
    // it lands on "Contado", which hides the panel and is what the store receives below.
    f.PasoFormaPago(-6);
    EXPECT_EQ(f.FPagoEdit->text(), QString::fromUtf8("Reposición"));
    EXPECT_TRUE(f.PPagada->isVisible());
    f.PasoFormaPago(1);
    EXPECT_FALSE(f.PPagada->isVisible());

    // A lower contract of 0 means no lower limit and is stored as null; the upper end, left alone,
    // is stored as 99999999.
    f.ContratoIEdit->setText("0");
    // Rows count from 0, so item 2 is channel 3. Channel 1 was ticked on opening, hence "1" and
    // "3".
    f.ListaCanalCheck->item(2)->setCheckState(Qt::Checked);
    ASSERT_TRUE(f.ActualizarBtnClick());
    EXPECT_TRUE(md.FiltroContratoDesde.isNull());
    EXPECT_EQ(md.FiltroContratoHasta.asInt(), 99999999);
    EXPECT_EQ(md.FiltroCanales, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(md.FiltroFormaPago.asString(), "Contado");
    EXPECT_EQ(md.FiltroSujetoDesde.asInt(), 42);
    EXPECT_EQ(md.FiltroSujetoHasta.asInt(), 42);
}

TEST_F(Filtros, InformeYVueltaAlModoNormal) {
    data::ClientDataSet fra{"FraCliCDS"};
    fra.AddField("ID_CANAL", data::FieldType::Integer);
    fra.AddField("ID_FACTURA", data::FieldType::Integer);
    fra.AddField("TotalFactura", data::FieldType::Float);
    fra.CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
        fra.Append();
        fra["ID_CANAL"] = Value(1);
        fra["ID_FACTURA"] = Value(i);
        fra["TotalFactura"] = Value(10.0 * i);
        fra.Post();
    }
    // The store's filter as the invoice windows see it.
    fra.OnFilterRecord = [this](data::ClientDataSet& d, bool& ok) {
        // Reads md each time a record is tested, so the same filter lets everything through unless
        // the mode is 2. With a lower number of 2, invoices 2 and 3 pass and 1 does not.
        ok = md.FiltroModo != 2 || d["ID_FACTURA"].AsInteger() >= md.FiltroFacturaDesde.asInt();
    };
    fra.SetFiltered(true);
    TFichaFiltrosFacturacion f;
    Prepara(f, 2);
    // Starting values that the checks below reject, so the test fails if the preview is never
    // reached.
    int paginas = -1, modo = 0;
    // Takes the place of the preview window and runs while the filter is in force. It is static
    // and its lambda refers to locals of this test, so it must be cleared before they go.
    TFichaFiltrosFacturacion::Previsualiza = [&](report::Report& r) {
        paginas = r.Generate();
        modo = md.FiltroModo;
        EXPECT_EQ(fra.RecordCount(), 2);
    };
    // Queued before the call because ImprimirInformeFacturas waits for the dialog; the timer fires
    // inside that wait, fills the form and accepts it.
    QTimer::singleShot(0, &f, [&] {
        f.FraNoIEdit->setText("2");
        f.CBCompacto->setChecked(true);
        f.FrameBtnAceptarCancelar1->BtnAceptar->click();
    });
    f.ImprimirInformeFacturas("Cliente", fra);
    EXPECT_EQ(modo, 2);
    EXPECT_GT(paginas, 0);
    // Once the report is done the mode returns to -1 and the invoice hidden by the filter is back.
    EXPECT_EQ(md.FiltroModo, -1);
    EXPECT_EQ(fra.RecordCount(), 3);
    TFichaFiltrosFacturacion::Previsualiza = nullptr;
}

TEST(FacturacionConcepto, EfectoDeudorYCierre) {
    data::ClientDataSet efectos{"CarteraDeuCDS"}, iva{"IVACDS"};
    efectos.AddField("NombreDeu", data::FieldType::String, 60);
    efectos.AddField("FECHA_VENCIMIENTO", data::FieldType::DateTime);
    efectos.AddField("FECHA", data::FieldType::DateTime);
    efectos.AddField("TipoPago", data::FieldType::String, 20);
    efectos.CreateDataSet();
    efectos.Append();
    efectos["NombreDeu"] = Value("DEUDOR UNO");
    efectos["TipoPago"] = Value("RECIBO");
    efectos.Post();
    iva.AddField("IVA", data::FieldType::Float);
    iva.CreateDataSet();
    for (double v : {0.0, 10.0, 21.0}) {
        iva.Append();
        iva["IVA"] = Value(v);
        iva.Post();
    }
    TFichaFacturacionConcepto d;
    d.EnlazaEfecto(&efectos, "NombreDeu");
    d.CargaIVA(&iva);
    d.ECtaConcepto->setText("7000000000");
    d.LTotal->setText("100,00");
    // Qt remembers an explicit hide, so showing the dialog afterwards does not bring the panel
    // back.
    d.PNumFactura->hide(); // issued invoice
    d.show();
    EXPECT_EQ(d.ESujeto->text(), "DEUDOR UNO");
    EXPECT_EQ(d.ETipo->text(), "RECIBO");
    EXPECT_FALSE(d.PNumFactura->isVisible());
    EXPECT_EQ(d.LIVA->count(), 3);
    EXPECT_EQ(d.PorcentajeIVA(), 0.0);
    // Typed text counts as well as a listed rate, and its decimal sign is the comma.
    d.LIVA->setEditText("21,00");
    EXPECT_EQ(d.PorcentajeIVA(), 21.0);
    Pantalla(d, "facturacion_concepto");
    // Closed by its box: the fields stand as they are.
    d.close();
    EXPECT_EQ(d.EConcepto->text(), QString::fromUtf8("Escriba aquí el concepto..."));
    // "Ver P.G.C." opens the chart picker: its account goes into the edit; a group
    // (nothing) chosen leaves the account empty.
    QString elegida = "5720000001";
    int abierto = 0;
    // Holds elegida by reference, so clearing the string changes the next answer. The hook is
    // global and is emptied at the end, before the locals it uses disappear.
    SustitutoPickerPGC = [&](bool) {
        ++abierto;
        return elegida;
    };
    d.SpeedButton3Click();
    EXPECT_EQ(abierto, 1);
    EXPECT_EQ(d.ECtaConcepto->text(), "5720000001");
    elegida.clear();
    d.SpeedButton3Click();
    EXPECT_EQ(d.ECtaConcepto->text(), "");
    SustitutoPickerPGC = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks the platform plugin as it is built. A platform
    // already set in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
