/*
 * Drives the print preview window as a user would, by calling its button handlers or sending keys,
 * and checks the window, the report behind it and the files it produces. The window works on the
 * report it is given, not on a copy, so a change to the report in a test shows in the next click.
 * Message boxes and the print and save dialogs are answered by replaceable callbacks, so nothing
 * waits for a user. A closed window is deleted through Qt's deferred deletion, which the tests
 * flush by hand.
 */
#include "SampleReport.h"
#include "client/data/Field.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::report;
using valmo::report::muestra::SampleReport;
namespace muestra = valmo::report::muestra;

namespace {

struct Mensaje {
    QString texto, caption;
    int icono = 0;
};

// Records the messages instead of showing them.
struct Mensajes {
    std::vector<Mensaje> vistos;
    // The responder captures this object's address and is shared by the whole class, so keep the
    // recorder as a local that is not copied or moved. The destructor removes the responder before
    // the address goes stale.
    Mensajes() {
        TFichaMensaje::setRespondedor(
            [this](TFichaMensaje&, const QString& t, const QString& c, int i) {
                vistos.push_back({t, c, i});
                return 1;
            });
    }
    ~Mensajes() { TFichaMensaje::setRespondedor(nullptr); }
};

// Compares whole item texts, so "Página 5" does not match "Página 50". Pages count from 0 here,
// and the page must exist in the last generation.
bool PageHas(const Report& r, int page, const QString& text) {
    for (const PageItem& it : r.Pages()[size_t(page)].items)
        if (it.text == text) return true;
    return false;
}

} // namespace

class PreviewTest : public ::testing::Test {
protected:
    SampleReport s;
    TFichaPrevisualizacion* ficha = nullptr;
    void SetUp() override {
        ficha = new TFichaPrevisualizacion;
        ficha->Muestra(s.Informe);
    }
    void TearDown() override {
        ficha->close(); // frees itself
        // No event loop runs between tests, so the deletion queued by close() is carried out here,
        // while the report the window refers to still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(PreviewTest, PagesAndStatusBar) {
    EXPECT_TRUE(ficha->isVisible());
    EXPECT_EQ(ficha->windowTitle(), QString::fromUtf8("VALMO® (Previsualización de Informes)"));
    EXPECT_EQ(ficha->ContadorPaginas(), 3);
    EXPECT_EQ(ficha->PanelPagina->text(), QString::fromUtf8(" Página 1/3"));
    EXPECT_EQ(ficha->PanelTitulo->text(), "LISTADO DE PRUEBA");
    ficha->AnteriorBtnClick(); // before the first page stays on it
    EXPECT_EQ(ficha->Previsualizacion->PageNumber(), 1);
    ficha->SiguienteBtnClick();
    EXPECT_EQ(ficha->PanelPagina->text(), QString::fromUtf8(" Página 2/3"));
    ficha->UltimoBtnClick();
    // One step past the last page: the panel must still read 3/3.
    ficha->SiguienteBtnClick();
    EXPECT_EQ(ficha->PanelPagina->text(), QString::fromUtf8(" Página 3/3"));
    ficha->PrimeroBtnClick();
    EXPECT_EQ(ficha->Previsualizacion->PageNumber(), 1);

    ficha->NivelFSiguienteBtnClick();
    EXPECT_EQ(ficha->Previsualizacion->Zoom(), 110);
    ficha->NivelFAnteriorBtnClick();
    // From 110, two steps back give 100 and then 90, so the second click passes below the normal
    // size.
    ficha->NivelFAnteriorBtnClick();
    EXPECT_EQ(ficha->Previsualizacion->Zoom(), 90);
    ficha->ZoomTo100Click();
    EXPECT_EQ(ficha->Previsualizacion->Zoom(), 100);
    // A fixed window size keeps the fitted zoom from depending on the default size.
    ficha->resize(1000, 800);
    ficha->UnaPaginaBtnClick();
    EXPECT_LT(ficha->Previsualizacion->Zoom(), 100);
}

TEST_F(PreviewTest, RenumbersFromTheTypedFirstPage) {
    // Starts from the second page, so that page 1 below shows a jump back. PageNumber is the
    // position in the report; the printed number of that same page is 5.
    ficha->SiguienteBtnClick();
    ficha->ECuenta->setText("5");
    QTest::keyClick(ficha->ECuenta, Qt::Key_Return);
    EXPECT_EQ(ficha->Previsualizacion->PageNumber(), 1);
    EXPECT_EQ(s.Informe.PrimeraPagina, 5);
    EXPECT_EQ(ficha->ContadorPaginas(), 3);
    EXPECT_TRUE(PageHas(s.Informe, 0, QString::fromUtf8("Página 5")));
    EXPECT_TRUE(PageHas(s.Informe, 2, QString::fromUtf8("Página 7")));

    // Not a number: the conversion error goes on to the application's handler, and the
    // report keeps its numbering.
    ficha->ECuenta->setText("5a");
    // The handler is called directly so that its exception reaches this catch. Sent as a key, it
    // would have to travel through Qt's event delivery, which does not support exceptions.
    try {
        ficha->SpeedButton3Click();
        ADD_FAILURE() << "a first page that is not a number was accepted";
    } catch (const data::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'5a' is not a valid integer value");
    }
    EXPECT_EQ(s.Informe.PrimeraPagina, 5);
    EXPECT_TRUE(PageHas(s.Informe, 0, QString::fromUtf8("Página 5")));

    // The next preview starts again at 1.
    auto* otra = new TFichaPrevisualizacion;
    otra->Muestra(s.Informe);
    EXPECT_EQ(s.Informe.PrimeraPagina, 1);
    EXPECT_TRUE(PageHas(s.Informe, 0, QString::fromUtf8("Página 1")));
    // Only closed here: the flush in TearDown names no receiver, so it deletes this window as
    // well.
    otra->close();
}

TEST_F(PreviewTest, PrintsOnlyWhenConfirmed) {
    QTemporaryDir dir;
    const QString salida = dir.filePath("impreso.pdf");
    auto configura = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(salida);
    };
    // The printer is pointed at the PDF file even though the dialog is then rejected. If the
    // preview printed all the same, the file would exist and the next check would fail.
    TFichaPrevisualizacion::EjecutaDialogoImpresion = [&](QPrintDialog&, QPrinter& p) {
        configura(p);
        return int(QDialog::Rejected);
    };
    ficha->ImprimirBtnClick();
    EXPECT_FALSE(QFile::exists(salida));
    TFichaPrevisualizacion::EjecutaDialogoImpresion = [&](QPrintDialog&, QPrinter& p) {
        configura(p);
        return int(QDialog::Accepted);
    };
    ficha->ImprimirBtnClick();
    EXPECT_EQ(muestra::PdfPages(salida), 3);
}

TEST_F(PreviewTest, SavesWithTheProposedNameAndOpensTheFile) {
    QTemporaryDir dir;
    QStringList abiertos;
    TFichaPrevisualizacion::AbreDocumento = [&](const QString& f) { abiertos << f; };
    QString filtro, sufijo;
    TFichaPrevisualizacion::EjecutaDialogoGuardar = [&](QFileDialog& d) {
        filtro = d.nameFilters().join(";");
        sufijo = d.defaultSuffix();
        return dir.filePath("salida.txt");
    };
    ficha->GuardarBtnClick(3);
    EXPECT_EQ(ficha->NombrePropuesto, "Listado de facturas por canal.txt");
    EXPECT_EQ(filtro, "ASCII (*.txt)");
    EXPECT_EQ(sufijo, "txt");
    ASSERT_EQ(abiertos, QStringList{dir.filePath("salida.txt")});
    EXPECT_GT(QFile(dir.filePath("salida.txt")).size(), 1000);

    // Cancelled: nothing written, nothing opened.
    TFichaPrevisualizacion::EjecutaDialogoGuardar = [&](QFileDialog&) { return QString(); };
    s.Informe.Description.clear();
    ficha->GuardarBtnClick(2);
    EXPECT_EQ(ficha->NombrePropuesto, "*.xls");
    EXPECT_EQ(abiertos.size(), 1);

    // A title with a slash stays a file name in the chosen folder.
    s.Informe.Description = {"Ventas 2026/2027"};
    ficha->GuardarBtnClick(1);
    EXPECT_EQ(ficha->NombrePropuesto, "Ventas 2026-2027.rtf");
    // The callback is static and refers to the local list, so it is removed before the list goes
    // out of scope.
    TFichaPrevisualizacion::AbreDocumento = nullptr;
}

TEST_F(PreviewTest, DescriptionShowsItsFirstLine) {
    Mensajes m;
    ficha->DescripcionBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, "Listado de facturas por canal");
    EXPECT_EQ(m.vistos[0].caption, ficha->windowTitle());
    EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);
    s.Informe.Description.clear();
    ficha->DescripcionBtnClick();
    EXPECT_EQ(m.vistos.size(), 1u);
}

TEST_F(PreviewTest, ScreenshotOfASampleReport) {
    ficha->showNormal();
    ficha->resize(1100, 850);
    ficha->PaginaCompletaBtnClick();
    QCoreApplication::processEvents();
    // The page is drawn: a white sheet with dark print on it, and the next page differs.
    auto pagina = [&] { return ficha->Previsualizacion->grab().toImage(); };
    const QImage primera = pagina();
    int blancos = 0, oscuros = 0;
    // Every second pixel in both directions is a quarter of the image. The limit of width * height
    // / 40 is therefore a tenth of the samples.
    for (int y = 0; y < primera.height(); y += 2)
        for (int x = 0; x < primera.width(); x += 2) {
            const int g = qGray(primera.pixel(x, y));
            blancos += g > 250;
            oscuros += g < 100;
        }
    EXPECT_GT(blancos, primera.width() * primera.height() / 40);
    EXPECT_GT(oscuros, 200);
    ficha->SiguienteBtnClick();
    QCoreApplication::processEvents();
    EXPECT_NE(pagina(), primera);
    ficha->PrimeroBtnClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(pagina(), primera);
    QDir().mkpath(VALMO_SCREENS_DIR);
    const QString png = QDir(VALMO_SCREENS_DIR).filePath("FichaPrevisualizacion.png");
    ASSERT_TRUE(ficha->grab().save(png));
}

TEST(PreviewWait, PrevisualizaReturnsWhenTheWindowCloses) {
    SampleReport s;
    QPointer<TFichaPrevisualizacion> ficha = new TFichaPrevisualizacion;
    // Previsualiza does not return while the window is open, so the checks and the Esc key are
    // queued first and run from inside its event loop.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(ficha && ficha->isVisible());
        EXPECT_EQ(ficha->ContadorPaginas(), 3);
        QTest::keyClick(ficha->ECuenta, Qt::Key_Escape); // Esc closes, from any control
    });
    ficha->Previsualiza(s.Informe);
    // The window may still be waiting for its deferred deletion when Previsualiza returns. Once it
    // is carried out, the QPointer turns null by itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ficha.isNull()); // the window freed itself
}
