// The tax returns' windows on a real Servidor: model 340's selection, renumbering, help and
// file, written from the invoices of a quarter.

#include "client/statements/FichaModelo340.h"
#include "tests/ledger/Almacen.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace valmo::test {
namespace {

using data::ClientDataSet;

class Ventanas : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        c = contabilidad;
        md->EjercicioEnEuros = true; // as choosing a year in euros sets it
        y = std::to_string(c ? md->EjercicioCDS["ID_EJERCICIO"].AsInteger() : 0);
    }
    void ejecuta(const std::string& sql) {
        db::Transaction tr(srv->database());
        db::execute(tr, sql, {});
        tr.commit();
    }
    // The third quarter: an issued invoice with two alike VAT rows, received R, E, R order.
    void trimestre() {
        ejecuta("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES "
                "(1, 15, 'General bis', 21, 5.2)");
        ejecuta("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, CUENTA_CONTABLE, "
                "IVA) VALUES (1, 903, 'PROMOCIONES 2000 SL', 'B12345678', '4300000903', 'S')");
        ejecuta("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF) VALUES "
                "(1, 901, 'TALLERES NORTE SL', 'B22222222')");
        ejecuta("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "FECHA, ID_CLIENTE) VALUES (1, " +
                y + ", 0, 801, '8/10/" + y + "', 903)");
        for (int tipo : {3, 15})
            ejecuta("INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, " +
                    y + ", 0, 801, " + std::to_string(tipo) + ", 100)");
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
    TFichaContabilidadMD* c = nullptr;
    std::string y;
};

TEST_F(Ventanas, Modelo340SelectsRenumbersAndWritesTheQuarter) {
    trimestre();
    TFichaModelo340 w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("VALMO® Modelo 340"));
    ASSERT_GE(w.ListaCanalCheck->count(), 1);
    EXPECT_EQ(w.ListaCanalCheck->item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(w.GenerarBtn->isEnabled());

    w.CBPeriodo->setCurrentIndex(2);
    w.CBPeriodoChange();
    EXPECT_EQ(w.FechaIEdit->text().toStdString(), "01/07/" + y);
    EXPECT_EQ(w.FechaFEdit->text().toStdString(), "30/09/" + y);
    w.FrameBtnAceptar1BtnAceptarClick();
    EXPECT_TRUE(w.GenerarBtn->isEnabled());
    ClientDataSet& m = c->M340CDS;
    ASSERT_TRUE(m.Active());
    EXPECT_EQ(m.RecordCount(), 4); // both alike VAT rows of the issued invoice

    // Renumbering from 5: the received rows in the grid's order, issued ones untouched.
    m.SetIndexFieldNames("FECHA;TIPO_LIBRO");
    w.EContador->setText("5");
    w.BitBtnWithColor1Click();
    std::vector<std::string> registros;
    for (m.First(); !m.Eof(); m.Next())
        registros.push_back(m["TIPO_LIBRO"].AsString() + m["REGISTROIVANO"].AsString());
    ASSERT_EQ(registros.size(), 4u);
    EXPECT_EQ(registros[0], "R5");
    EXPECT_EQ(registros[3], "R6");

    // Two exits of a filled earlier-return number: sequence 3.
    w.EDeclaracion->setText("3402012060001");
    w.EDeclaracionExit();
    w.EDeclaracionExit();
    EXPECT_EQ(w.ESecuencia->text(), "3");

    // Without a contact nothing is written and the dialog never opens.
    int dialogos = 0;
    QTemporaryDir dir;
    const QString ruta = dir.filePath("m.340");
    TFichaModelo340::DialogoSalvar = [&](QWidget*, const QString& propuesto) {
        ++dialogos;
        EXPECT_TRUE(propuesto.endsWith("_" + QString::fromStdString(y) + ".340"));
        return ruta;
    };
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 0);
    ASSERT_FALSE(mensajes.vistos.empty());
    EXPECT_EQ(mensajes.vistos.back().texto, "Debe especificar un Teléfono de Contacto");
    w.ETlf->setText("976123456");
    w.EContacto->setText("ANA");
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 1);
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 5 * 502);
    const std::string d = bytes.left(500).toStdString();
    EXPECT_EQ(d.substr(107, 13), "340" + y + "090003");
    EXPECT_EQ(d.substr(135, 2), "3T");
    EXPECT_EQ(d.substr(137, 9), "000000004");
    EXPECT_EQ(w.Totales.base, 2 * 10000 + 2 * 20000);
    w.grab().save(QStringLiteral(VALMO_SCREENS_DIR "/FichaModelo340.png"));

    // A typed period is refused, naming it.
    w.CBPeriodo->setEditText("5T");
    w.BtnGenerarClick();
    EXPECT_EQ(dialogos, 1);
    EXPECT_TRUE(mensajes.vistos.back().texto.contains("5T"));
    TFichaModelo340::DialogoSalvar = nullptr;

    // Column help by position; the last column has none.
    w.DBGridTitleClick(0);
    EXPECT_TRUE(mensajes.vistos.back().texto.startsWith("Clave de Tipo de Libro"));
    EXPECT_TRUE(AyudaColumna340(18).isEmpty());
    w.close();
    EXPECT_FALSE(m.Active());
}

} // namespace
} // namespace valmo::test
