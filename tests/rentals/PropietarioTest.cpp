// The rentals side of the development tables: a new rental unit's values, a unit's
// cadastral notifications, and the owners window with its edge cases.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/rentals/FichaPropietario.h"
#include "client/ui/Frames.h"
#include "tests/client/ClienteFixture.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;

// Fixture for tests that drive the client's datasets and owners window against the server's
// database. Tests change rows behind the client's back with sql(), act through the datasets or the
// window, then read the stored result with valor(). Datasets that are already open need a Refresh
// before they show rows written by sql().
class Inmobiliaria : public Cliente {
protected:
    // The base set-up comes first because sql() needs srv, and the data modules are created only
    // after the login has succeeded.
    void SetUp() override {
        Cliente::SetUp();
        // VAT type 6 with rate 8 is the row that the new unit's expected ID_IVA and ID_IVA_VENTA
        // refer to.
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 6, 'Ocho', "
            "8, 1)");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        pro = std::make_unique<TFichaPromocionMD>();
        pro->FichaPromocionMDCreate();
        inm = std::make_unique<TFichaInmobiliariaMD>();
        inm->FichaInmobiliariaMDCreate();
        for (auto* d : {&md->EjercicioCDS, &md->IVACDS})
            if (!d->Active()) d->Open();
    }
    // Modules go in reverse order of creation, and before the base fixture is torn down.
    void TearDown() override {
        inm.reset();
        pro.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Reads through a transaction of its own on the server's database, so it sees what has been
    // stored and not edits still pending in a client dataset.
    Value valor(const std::string& texto) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, texto);
    }
    // Commits so that other transactions see the change. If the statement is refused, the
    // exception leaves before the commit and reaches the test.
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaPromocionMD> pro;
    std::unique_ptr<TFichaInmobiliariaMD> inm;
    Mensajes m;
};

// A new rental unit is stored at once under -1 with the rentals' values; a company
// without a rental VAT type gives it the type of rate 8 for rent and sale.
TEST_F(Inmobiliaria, UnidadDeAlquilerNueva) {
    auto& i = *inm;
    sql("UPDATE EMPRESA SET ID_IVA_ALQUILER = NULL WHERE ID_EMPRESA = 1");
    // The company row was changed directly in the database, so the client's copy must be reloaded
    // before the new unit takes its defaults from it.
    md->EmpresaCDS.Refresh();
    i.FincaCDS.Open();
    i.FincaCDS.Append();
    // No pending changes right after Append, without a Post or an apply in the test, shows that
    // the row is already stored.
    EXPECT_EQ(i.FincaCDS.ChangeCount(), 0);
    EXPECT_EQ(i.FincaCDS["ID_FINCA"].AsInteger(), 1);
    for (auto [campo, esperado] :
         {std::pair{"ESTADO_FINCA", "En Alquiler"}, std::pair{"SELECCIONADO", "N"},
          std::pair{"TRASPASADA", "N"}, std::pair{"LOCAL_NEGOCIO", "N"}})
        EXPECT_EQ(
            valor(std::string("SELECT ") + campo + " FROM FINCA WHERE ID_FINCA = 1").asString(),
            esperado)
            << campo;
    for (auto [campo, esperado] :
         {std::pair{"ID_PROMOCION", -1.0}, std::pair{"ID_TIPOCONSTRUCCION", 1.0},
          std::pair{"ID_CENTRO", 0.0}, std::pair{"ID_IVA", 6.0}, std::pair{"ID_IVA_VENTA", 6.0},
          std::pair{"BASE_IMPONIBLE", 0.0}, std::pair{"CUOTA_REFORMA", 0.0},
          std::pair{"IMPORTE_SUBROGADO", 0.0}, std::pair{"FACTURACION_HISTORICA", 0.0}})
        EXPECT_DOUBLE_EQ(
            valor(std::string("SELECT ") + campo + " FROM FINCA WHERE ID_FINCA = 1").asDouble(),
            esperado)
            << campo;
    EXPECT_FALSE(valor("SELECT FECHA_ALTA FROM FINCA WHERE ID_FINCA = 1").isNull());

    // Its cadastral notifications, and only its.
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA) VALUES (1, -1, 2)");
    sql("INSERT INTO CATASTRO (ID_EMPRESA, ID_PROMOCION, ID_FINCA, FECHA, VALOR_SUELO, "
        "VALOR_CONSTRUCCION, REDUCCION, TIPO, BONIFICACION) VALUES (1, -1, 2, '1/1/2020', 40000, "
        "60000, 10000, 0.456, 20)");
    i.FincaCDS.Refresh();
    i.CatastroCDS.Open();
    EXPECT_TRUE(i.CatastroCDS.IsEmpty());
    ASSERT_TRUE(i.FincaCDS.Locate("ID_FINCA", Value(2)));
    ASSERT_EQ(i.CatastroCDS.RecordCount(), 1);
    // The land and construction values less the reduction give 40000 + 60000 - 10000 = 90000;
    // 0.456 % of that is 410.4, and the allowance is taken off as an amount, not a percentage:
    // 410.4 - 20 = 390.4.
    EXPECT_DOUBLE_EQ(i.CatastroCDS["Cuota"].AsFloat(), 390.4);
    // An appended notification takes its unit from the current FincaCDS row, here unit 2, and
    // arrives with a date; Cancel then drops it.
    i.CatastroCDS.Append();
    EXPECT_FALSE(i.CatastroCDS["FECHA"].IsNull());
    EXPECT_EQ(i.CatastroCDS["ID_FINCA"].AsInteger(), 2);
    i.CatastroCDS.Cancel();
}

// "New" stores an owner at once (closing without typing leaves it with an empty name); an
// owner of units cannot be deleted, the refusal naming them; a free owner's deletion waits
// for apply; the caller gets the owner current at closing, also after undo.
TEST_F(Inmobiliaria, VentanaDePropietarios) {
    auto& i = *inm;
    sql("INSERT INTO PROPIETARIO (ID_EMPRESA, ID_PROPIETARIO, NOMBRE, DIRECCION, TELEFONO) "
        "VALUES (1, 1, 'ANGELA MARTIN', 'C/ Mayor 1', '600111222')");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ID_PROPIETARIO) VALUES "
        "(1, -1, 1, 1)");
    {
        // The block destroys the window before the checks that follow, which need PropietarioCDS
        // to outlive it and stay open.
        TFichaPropietario f;
        f.show();
        EXPECT_EQ(f.windowTitle(), u("VALMO® Gestión de Propietarios"));
        ASSERT_TRUE(i.PropietarioCDS.Active());
        f.FrameMasMenos1->NuevoBtn->click();
        EXPECT_EQ(i.PropietarioCDS["ID_PROPIETARIO"].AsInteger(), 2);
        // The row is in the database with a null name before anything is typed.
        EXPECT_EQ(valor("SELECT COUNT(*) FROM PROPIETARIO WHERE ID_PROPIETARIO = 2 AND "
                        "NOMBRE IS NULL")
                      .asInt(),
                  1);
        QTest::keyClicks(f.NombreEdit, "OSCAR MARTINEZ");
        QTest::keyClicks(f.TelefonoEdit, "600333444");
        captura(&f, "FichaPropietario");
        f.FrameActDes1->AplicarCambiosBtn->click();
        EXPECT_EQ(valor("SELECT NOMBRE FROM PROPIETARIO WHERE ID_PROPIETARIO = 2").asString(),
                  "OSCAR MARTINEZ");
        f.FrameMasMenos1->NuevoBtn->click();
        f.SalirBtnClick();
    }
    // ANGELA MARTIN, OSCAR MARTINEZ and the owner left unnamed on closing.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PROPIETARIO").asInt(), 3);
    EXPECT_TRUE(i.PropietarioCDS.Active());

    i.FincaCDS.Open();
    i.FincaCDS.Locate("ID_FINCA", Value(1));
    EXPECT_EQ(i.FincaCDS["NombrePropietario"].AsString(), "ANGELA MARTIN");
    try {
        sql("DELETE FROM PROPIETARIO WHERE ID_PROPIETARIO = 1");
        ADD_FAILURE() << "an owner of units was deleted";
    } catch (const std::exception& e) {
        // The refusal must identify the unit that holds the owner, here unit 1.
        EXPECT_NE(std::string(e.what()).find("elemento 1"), std::string::npos) << e.what();
    }
    // Releasing the only unit of owner 1 lets the window delete that owner below.
    sql("UPDATE FINCA SET ID_PROPIETARIO = NULL WHERE ID_FINCA = 1");
    {
        TFichaPropietario f;
        f.show();
        f.PrimerPropietarioBtnClick();
        f.EliminarPropietarioBtnClick();
        f.AplicarBtnClick();
        EXPECT_EQ(valor("SELECT COUNT(*) FROM PROPIETARIO WHERE ID_PROPIETARIO = 1").asInt(), 0);
        // Undo, then close: the caller reads the current owner.
        f.UltimoPropietarioBtnClick();
        i.PropietarioCDS.Edit();
        // Owner 3 was stored without a name, so undoing this edit must bring back null, which is
        // checked after closing.
        i.PropietarioCDS["NOMBRE"].SetAsString("CAMBIADO");
        f.DeshacerBtnClick();
        f.SalirBtnClick();
    }
    EXPECT_EQ(i.PropietarioCDS["ID_PROPIETARIO"].AsInteger(), 3);
    EXPECT_TRUE(i.PropietarioCDS["NOMBRE"].IsNull());
    EXPECT_TRUE(m.vistos.empty());
}

} // namespace
