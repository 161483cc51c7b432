#include "Mensajes.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"
#include "client/dialogs/FichaBuscando.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace valmo;
using valmo::data::ClientDataSet;
using valmo::data::FieldType;
using valmo::pruebas::Mensajes;

namespace {

// Clients: code, name (one null), tax number.
struct Clientes {
    ClientDataSet ds{"ClienteCDS"};
    Clientes() {
        ds.AddField("ID_CLIENTE", FieldType::Integer);
        ds.AddField("NOMBRE", FieldType::String, 60);
        ds.AddField("NIF", FieldType::String, 15);
        ds.CreateDataSet();
        struct Fila {
            int id;
            const char* nombre;
            const char* nif;
        } filas[] = {{3, "Construcciones Pérez", "B12345678"},
                     {7, "María Muñoz", "12345678Z"},
                     {12, nullptr, "X1234567L"},
                     {15, "Pérez Hermanos", "B87654321"},
                     {20, "Inmobiliaria Sur", "A11111111"}};
        for (const Fila& f : filas) {
            ds.Append();
            ds.FieldByName("ID_CLIENTE").SetAsInteger(f.id);
            if (f.nombre) ds.FieldByName("NOMBRE").SetAsString(f.nombre);
            ds.FieldByName("NIF").SetAsString(f.nif);
            ds.Post();
        }
        ds.First();
    }
    int id() { return ds.FieldByName("ID_CLIENTE").AsInteger(); }
};

} // namespace

class BusquedaTest : public ::testing::Test {
protected:
    Clientes c;
    TFichaBusqueda* b = nullptr;
    Mensajes m;
    void SetUp() override {
        b = new TFichaBusqueda;
        b->PreparaTercero(c.ds, "ID_CLIENTE", "NOMBRE", "NIF");
        b->show();
    }
    void TearDown() override { delete b; }
    void busca(const QString& texto) {
        b->Edit1->setText(texto);
        b->BtnAceptarClick();
    }
};

TEST_F(BusquedaTest, CodeTabFindsWholeNumbersOnly) {
    EXPECT_EQ(b->windowTitle(), QString::fromUtf8("VALMO®. Buscar..."));
    // Opens on the remembered tab, the name tab at first.
    EXPECT_EQ(b->TabControl1->currentIndex(), 1);
    b->TabControl1->setCurrentIndex(0);
    EXPECT_EQ(b->Label1->text(), QString::fromUtf8("Código:"));
    EXPECT_FALSE(b->RB_Contenga->isVisible());
    busca("007");
    EXPECT_EQ(c.id(), 7);
    EXPECT_TRUE(m.vistos.empty());
    for (const char* malo : {"7a", "-3", "99"}) {
        busca(malo);
        EXPECT_EQ(c.id(), 7) << malo;
    }
    ASSERT_EQ(m.vistos.size(), 3u);
    EXPECT_EQ(m.vistos[0].texto, QString::fromUtf8("No se encontró el registro especificado."));
    EXPECT_EQ(m.vistos[0].caption, b->windowTitle());
    EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);
    EXPECT_FALSE(b->CheckBox1->isChecked());
}

TEST_F(BusquedaTest, NameAndTaxNumberTabsScanTheRows) {
    // Contains, any case, first match in the dataset's order; then the next one.
    busca(QString::fromUtf8("pérez"));
    EXPECT_EQ(c.id(), 3);
    EXPECT_TRUE(b->CheckBox1->isChecked());
    EXPECT_TRUE(b->Continuar());
    b->BtnAceptarClick();
    EXPECT_EQ(c.id(), 15);
    // No further match: message, and back to the row before this search.
    b->BtnAceptarClick();
    EXPECT_EQ(c.id(), 15);
    EXPECT_EQ(m.vistos.size(), 1u);
    EXPECT_FALSE(b->CheckBox1->isChecked());

    // Starts with: only values that begin with the text.
    b->RB_Empiece->setChecked(true);
    busca(QString::fromUtf8("PÉREZ"));
    EXPECT_EQ(c.id(), 15);
    busca(QString::fromUtf8("muñoz")); // held further on, not at the start
    EXPECT_EQ(m.vistos.size(), 2u);
    EXPECT_EQ(c.id(), 15);

    // The NIF tab is a text tab too; the row with a null name is never a hit on names.
    b->RB_Contenga->setChecked(true);
    b->TabControl1->setCurrentIndex(2);
    EXPECT_EQ(b->Label1->text(), "NIF/CIF:");
    busca("1234567L");
    EXPECT_EQ(c.id(), 12);
    // A null name is never a hit: "a" finds 7, 15, 20 and then nothing.
    b->TabControl1->setCurrentIndex(1);
    b->CheckBox1->setChecked(false);
    m.vistos.clear();
    std::vector<int> hallados;
    b->Edit1->setText("a");
    for (int i = 0; i < 4; ++i) {
        b->BtnAceptarClick();
        hallados.push_back(c.id());
    }
    EXPECT_EQ(hallados, (std::vector<int>{7, 15, 20, 20}));
    EXPECT_EQ(m.vistos.size(), 1u);
}

TEST_F(BusquedaTest, RemembersTabAndTextsBetweenSearches) {
    b->TabControl1->setCurrentIndex(2);
    b->Edit1->setText("B8765");
    b->TabControl1->setCurrentIndex(1);
    b->Edit1->setText("Sur");
    b->TabControl1->setCurrentIndex(2);
    EXPECT_EQ(b->Edit1->text(), "B8765");
    EXPECT_EQ(b->Edit1->selectedText(), "B8765");
    b->reject();
    EXPECT_EQ(b->PestannaRecordada(), 2);

    b->PreparaTercero(c.ds, "ID_CLIENTE", "NOMBRE", "NIF");
    EXPECT_EQ(b->TabControl1->currentIndex(), 2);
    EXPECT_EQ(b->Edit1->text(), "B8765");
    EXPECT_FALSE(b->CheckBox1->isChecked());
    // A two-tab list after the NIF tab was remembered opens on the name tab.
    b->PreparaLista(c.ds, "ID_CLIENTE", "NOMBRE");
    EXPECT_EQ(b->TabControl1->count(), 2);
    EXPECT_EQ(b->TabControl1->currentIndex(), 1);
    EXPECT_EQ(b->Edit1->text(), "Sur");

    // Tabs given by the caller.
    b->PreparaArray(c.ds, {"ID_CLIENTE", "NOMBRE"}, {"Por &Código", "Por &Descripción"},
                    {"Código:", "Descripción:"}, 2);
    EXPECT_EQ(b->TabControl1->tabText(1), QString::fromUtf8("Por &Descripción"));
    EXPECT_EQ(b->Label1->text(), QString::fromUtf8("Descripción:"));
    EXPECT_EQ(b->Edit1->text(), "");
    EXPECT_FALSE(b->FrameBtnAceptarCancelar1->BtnAceptar->isEnabled());
}

TEST_F(BusquedaTest, KeysMoveBetweenTabs) {
    b->activateWindow();
    b->Edit1->setFocus();
    QTest::keyClick(b->Edit1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(b->TabControl1->currentIndex(), 2);
    QTest::keyClick(b->Edit1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(b->TabControl1->currentIndex(), 0); // wraps around
    QTest::keyClick(b->Edit1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(b->TabControl1->currentIndex(), 2);
    // Alt + the tab's letter selects it, and types nothing.
    b->Edit1->setText("abc");
    QTest::keyClick(b->Edit1, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(b->TabControl1->currentIndex(), 1);
    QTest::keyClick(b->Edit1, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(b->TabControl1->currentIndex(), 0);
    EXPECT_EQ(b->Edit1->text(), "");
}

TEST(FichaBuscando, AnimationRunsOnlyWhileShown) {
    TFichaBuscando n;
    n.LBusqueda->setText("4300000001");
    EXPECT_FALSE(n.Animacion->Active());
    n.show();
    EXPECT_TRUE(n.Animacion->Active());
    EXPECT_EQ(n.Texto->text(), "Buscando...");
    n.close();
    EXPECT_FALSE(n.Animacion->Active());
}

TEST_F(BusquedaTest, Screenshot) {
    QApplication::processEvents();
    const QImage vacio = b->Edit1->grab().toImage();
    b->Edit1->setText(QString::fromUtf8("Pérez"));
    const QImage campo = b->Edit1->grab().toImage();
    // The typed text is drawn, and the window shows the search field as it is drawn.
    EXPECT_NE(campo, vacio);
    const QImage ventana = b->grab().toImage();
    const QRect donde(b->Edit1->mapTo(b, QPoint(0, 0)), b->Edit1->size());
    EXPECT_EQ(ventana.copy(donde).convertToFormat(campo.format()), campo);
    // So is the tab of the name search, with its caption.
    const QRect pestana =
        b->TabControl1->tabRect(1).translated(b->TabControl1->mapTo(b, QPoint(0, 0)));
    QSet<QRgb> colores;
    const QImage tab = ventana.copy(pestana);
    for (int y = 0; y < tab.height(); ++y)
        for (int x = 0; x < tab.width(); ++x)
            colores.insert(tab.pixel(x, y));
    EXPECT_GT(colores.size(), 4);
    QDir().mkpath(VALMO_SCREENS_DIR);
    EXPECT_TRUE(ventana.save(QDir(VALMO_SCREENS_DIR).filePath("FichaBusqueda.png")));
}
