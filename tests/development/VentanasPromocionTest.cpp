// The development windows against a real Servidor on a fresh database, headless: the
// development card, the unit card with its cadastral dialog, the unit picker and the
// sale-contract card, with screenshots of their pages.

#include "client/development/VentanasPromocion.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DataSetModel.h"
#include "client/development/FichaContratoCV.h"
#include "client/development/FichaFincaPromotora.h"
#include "client/development/FichaListaFincaProm.h"
#include "client/development/FichaPromocion.h"
#include "tests/client/ClienteFixture.h"

#include "client/data/DBControls.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;
namespace ui = promocion_ui;

// Each test gets a seeded database, a logged-in session and the three data modules the cards work
// on. The cards reach other windows, prompts and applications through static function hooks. SetUp
// points several of them at members of the fixture, so a test scripts the answers and reads back
// what was opened, and TearDown clears them. Tests change data behind the client's back with
// sql(), check what was really stored with valor(), and read what the client holds through ids()
// or the data sets.
class Ventanas : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        // Clients 1 and 3 differ in the IVA flag, so changing the buyer from 1 to 3 must drop the
        // VAT. Neither is under REG_EQUIVALENCIA.
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA) VALUES (1, 1, 'CON IVA', '4300000001', 'S', 'N')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA) VALUES (1, 3, 'SIN IVA', '4300000003', 'N', 'N')");
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 5, 'Siete', "
            "7, 1)");
        // Development 1 has no ID_CANAL, so a channel range does not hide it, and its
        // TIPO_PRESTAMO 'P' decides which loan window opens.
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, ID_CENTRO, VPO_VL, "
            "TIPO_PRESTAMO) VALUES (1, 1, 'LAS ENCINAS', 0, 'L', 'P')");
        for (int f = 1; f <= 4; ++f)
            unidad(1, f);
        // A fatal failure here skips the test body but still runs TearDown, which copes because
        // resetting an empty unique_ptr does nothing.
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        pro = std::make_unique<TFichaPromocionMD>();
        pro->FichaPromocionMDCreate();
        inm = std::make_unique<TFichaInmobiliariaMD>();
        inm->FichaInmobiliariaMDCreate();
        // Opens just the data sets that are still closed, so one that is already active is left as
        // it is.
        for (auto* d : {&md->EjercicioCDS, &md->IVACDS, &md->ClienteCDS})
            if (!d->Active()) d->Open();
        // Every request is recorded, even for a class with no entry in ventanas. An entry runs
        // while the card is still inside its click handler, so it sees the data sets as the opened
        // window would. The result is true just for registered classes.
        ui::AbreVentana = [this](const QString& clase, QWidget*) {
            abiertas << clase;
            auto it = ventanas.find(clase);
            if (it != ventanas.end()) it->second();
            return it != ventanas.end();
        };
        // A null text plays the cancelled prompt and an empty one plays OK with nothing typed.
        // respuestaTexto starts out null, so a test that sets no answer cancels.
        ui::PideTexto = [this](const QString&, const QString&, QString& t) {
            if (respuestaTexto.isNull()) return false;
            t = respuestaTexto;
            return true;
        };
        ui::AbreConAplicacion = [this](const QString& r) { abiertos << r; };
    }
    void TearDown() override {
        // These hooks are static and their lambdas capture this fixture or locals of a test, so
        // one left in place would point at dead objects when the next test runs.
        ui::AbreVentana = {};
        ui::PideTexto = {};
        ui::PideArchivo = {};
        ui::AbreConAplicacion = {};
        // This one gets a function returning a default Value instead of an empty std::function, so
        // it can still be called.
        ui::EligeCliente = [](QWidget*, int) { return Value(); };
        TFichaFincaPromotora::EligeReformas = {};
        TFichaContratoCV::EligeFincas = {};
        TFichaPromocion::AbreContratos = {};
        // The modules go in the reverse order of their creation, and before the base fixture is
        // taken down.
        inm.reset();
        pro.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Reads in a transaction of its own on the server's database, so it sees committed rows and
    // not edits still pending in the client's data sets. That makes it the check for "was it
    // saved".
    Value valor(const std::string& texto) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, texto);
    }
    // Commits at once and bypasses the client, like another session would. A data set that is
    // already open does not show the change until it is refreshed.
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    // A unit of base 100,000 at 7 % VAT and 1 % surcharge, a 2 % commission of which 50 %
    // is the contract's.
    void unidad(int promocion, int finca, const char* estado = "En Venta") {
        // CONTRATO_CVNO is left out, so the unit starts free. The commission due on the contract
        // is 100,000 x 2 % x 50 % = 1,000 per unit, the figure behind the contract totals further
        // down.
        sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, BASE_IMPONIBLE, "
            "ID_IVA, COMISION_TOTAL, COMISION_RESERVA, COMISION_CONTRATO, COMISION_HIPOTECA, "
            "TIPO_FINCA, ENTIDAD, SELECCIONADO, TRASPASADA, SUP_UTIL, DESCRIPCION) VALUES (1, " +
            std::to_string(promocion) + ", " + std::to_string(finca) + ", '" + estado +
            "', 100000, 5, 2, 0, 50, 0, 'Piso', 'E" + std::to_string(finca) +
            "', 'N', 'N', 80, 'Unidad " + std::to_string(finca) + "')");
    }
    // Walks the visible rows, so filters and ranges in force count, and returns them in the data
    // set's current order. WithRecordAt reads by position, so the loop needs no First/Next on the
    // cursor.
    std::vector<int> ids(ClientDataSet& d, const char* campo) {
        std::vector<int> r;
        for (int i = 0, n = int(d.VisibleRows().size()); i < n; ++i)
            d.WithRecordAt(i, [&] { r.push_back(d[campo].AsInteger()); });
        return r;
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaPromocionMD> pro;
    std::unique_ptr<TFichaInmobiliariaMD> inm;
    Mensajes m;
    QStringList abiertas, abiertos;
    // What the opening of a window does, keyed by the class name the card asks for.
    std::map<QString, std::function<void()>> ventanas;
    QString respuestaTexto;
};

// ---- development card

// A user of channels 2 to 3 sees those and the developments without channel; printing
// shows one development and puts the restriction back.
TEST_F(Ventanas, PromocionRangoDeCanalesTambienAlImprimir) {
    // Developments 11, 12 and 13 belong to channels 1, 2 and 3. With the range 2 to 3, 11 must
    // disappear while 1, which has no channel, stays.
    for (int c = 1; c <= 3; ++c)
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, ID_CENTRO, VPO_VL, "
            "ID_CANAL) VALUES (1, " +
            std::to_string(10 + c) + ", 'COOP', 0, 'C', " + std::to_string(c) + ")");
    // The range has to be set before FormShow, which is where the card applies it to the lists
    // checked below.
    md->CanalDesde = 2;
    md->CanalHasta = 3;
    TFichaPromocion f;
    f.FormShow();
    auto& p = *pro;
    EXPECT_EQ(ids(p.PromocionCDS, "ID_PROMOCION"), (std::vector<int>{1, 12, 13}));
    EXPECT_EQ(ids(p.cPromocionCDS, "ID_PROMOCION"), (std::vector<int>{1, 12, 13}));
    EXPECT_EQ(p.PromocionCDS["ID_PROMOCION"].AsInteger(), 13); // the last
    std::vector<int> impresas;
    // Runs during InformesBtnClick, the one moment when the list is narrowed to the development
    // being printed. Reading it after the click would show the restored range instead.
    ventanas["TFichaInformePromocion"] = [&] { impresas = ids(p.PromocionCDS, "ID_PROMOCION"); };
    f.InformesBtnClick();
    EXPECT_EQ(impresas, std::vector<int>{13});
    EXPECT_EQ(ids(p.PromocionCDS, "ID_PROMOCION"), (std::vector<int>{1, 12, 13}));
    // Putting the range back must also leave the card on the development it was on.
    EXPECT_EQ(p.PromocionCDS["ID_PROMOCION"].AsInteger(), 13);
    f.Paginas->setCurrentIndex(3);
    for (int i = 0; i < 4; ++i) {
        f.Paginas->setCurrentIndex(i);
        captura(&f, ("promocion_pagina_" + std::to_string(i)).c_str());
    }
}

// "Cooperativa" shows and activates its tab; saving it without a channel is refused by
// the store's rule and nothing reaches the database.
TEST_F(Ventanas, PromocionCooperativaSinCanal) {
    TFichaPromocion f;
    f.FormShow();
    // Development 1 is stored with VPO_VL 'L', so the cooperative tab starts hidden.
    EXPECT_FALSE(f.Paginas->isTabVisible(3));
    f.TipoImposicionGroupClick(3);
    EXPECT_TRUE(f.Paginas->isTabVisible(3));
    EXPECT_EQ(f.Paginas->currentWidget(), f.CooperativaTab);
    // Development 1 has no channel, so the save returns false. The stored 'L' is read back below
    // to show that the new kind was not written.
    EXPECT_FALSE(f.GuardarCambiosBtnClick());
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_TRUE(m.vistos.back().texto.contains("La Cooperativa debe tener asociado un canal"));
    EXPECT_EQ(valor("SELECT VPO_VL FROM PROMOCION WHERE ID_PROMOCION = 1").asString(), "L");
    // Undo brings back the stored kind, and the tab must follow it and hide again.
    f.DeshacerBtnClick();
    EXPECT_FALSE(f.Paginas->isTabVisible(3));
}

// "Ir A" on the three cards: a text with a letter, a number nobody has, an empty answer,
// and a number found.
TEST_F(Ventanas, IrAEnLasTresFichas) {
    // The number 3 given here is not kept: the database numbers contracts itself, so these two end
    // up as 1 and 2. Later tests insert with the same 3 and then refer to 1 and 2 for the same
    // reason.
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    auto& p = *pro;
    // One row per card: how to build and show it, how to press its button, the data set and key
    // field it moves, its two message texts and a number that exists. The casts in irA are valid
    // because each row's crea builds that same type.
    const struct {
        std::function<std::unique_ptr<QWidget>()> crea;
        std::function<void(QWidget*)> irA;
        ClientDataSet* ds;
        const char* campo;
        const char* numero;
        const char* noExiste;
        const char* buscado;
    } fichas[] = {
        {[] {
             auto f = std::make_unique<TFichaPromocion>();
             f->FormShow();
             return std::unique_ptr<QWidget>(std::move(f));
         },
         [](QWidget* w) { static_cast<TFichaPromocion*>(w)->IrABtnClick(); }, &p.PromocionCDS,
         "ID_PROMOCION", "El Identificador de una Promoción ha de ser un NÚMERO, y no ",
         "Promoción No Existente", "1"},
        {[] {
             auto f = std::make_unique<TFichaFincaPromotora>();
             f->FormShow();
             return std::unique_ptr<QWidget>(std::move(f));
         },
         [](QWidget* w) { static_cast<TFichaFincaPromotora*>(w)->IrABtnClick(); }, &p.FincaCDS,
         "ID_FINCA", "El Identificador de un Elemento ha de ser un NÚMERO, y no ",
         "Finca No Existente", "2"},
        {[] {
             auto f = std::make_unique<TFichaContratoCV>();
             f->FormShow();
             return std::unique_ptr<QWidget>(std::move(f));
         },
         [](QWidget* w) { static_cast<TFichaContratoCV*>(w)->IrABtnClick(); }, &p.ContratoCVCDS,
         "CONTRATO_CVNO", "El Identificador de un Contrato ha de ser un NÚMERO, y no ",
         "Contrato No Existente", "1"},
    };
    for (const auto& k : fichas) {
        auto ventana = k.crea();
        auto irA = [&] { k.irA(ventana.get()); };
        m.vistos.clear();
        respuestaTexto = "12a";
        irA();
        // Exactly one message for "12a": the card's text followed by the answer in quotes. The
        // later counts build on this one.
        ASSERT_EQ(m.vistos.size(), 1u) << k.campo;
        EXPECT_EQ(m.vistos[0].texto, u(k.numero) + "\"12a\"");
        EXPECT_EQ(m.vistos[0].icono, int(IDI_INFORMATION));
        respuestaTexto = "9999";
        irA();
        EXPECT_EQ(m.vistos.back().texto, u(k.noExiste));
        // An empty answer is accepted by the prompt but must do nothing, so the count stays at 2:
        // one message for the letter and one for 9999.
        respuestaTexto = "";
        irA();
        EXPECT_EQ(m.vistos.size(), 2u);
        respuestaTexto = k.buscado;
        irA();
        EXPECT_EQ(m.vistos.size(), 2u);
        // A number that is found gives no message and leaves the data set on that record.
        EXPECT_EQ(k.ds->FieldByName(k.campo).AsString(), k.buscado);
    }
}

// The policy or the loan by TIPO_PRESTAMO; a development with units stays on delete with
// the database's refusal under the card's caption; an unsaved name is saved before the
// contracts open.
TEST_F(Ventanas, PromocionHipotecaBorradoYGuardarAntesDeContratos) {
    sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, ID_CENTRO) VALUES (1, 2, "
        "'VACIA', 0)");
    TFichaPromocion f;
    f.FormShow();
    auto& p = *pro;
    // The card opens on the last development, here 2, so the test has to move to 1 first.
    ASSERT_TRUE(p.PromocionCDS.Locate("ID_PROMOCION", Value(1)));
    f.DatosHipotecaBtnClick();
    sql("UPDATE PROMOCION SET TIPO_PRESTAMO = 'F' WHERE ID_PROMOCION = 1");
    // The change of TIPO_PRESTAMO was made directly in the database, so the client must reread it.
    // The record is located again afterwards so that the test does not depend on where Refresh
    // leaves the cursor.
    p.PromocionCDS.Refresh();
    ASSERT_TRUE(p.PromocionCDS.Locate("ID_PROMOCION", Value(1)));
    f.DatosHipotecaBtnClick();
    // 'P' asks for TFichaPoliza and 'F' for TFichaFrances. Neither is registered in ventanas, so
    // the requests are just recorded.
    EXPECT_EQ(abiertas, (QStringList{"TFichaPoliza", "TFichaFrances"}));

    f.EliminarPromocionBtnClick();
    ASSERT_GE(m.vistos.size(), 2u);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(u("¿Desea eliminar la Promoción nº 1?")));
    // The refusal is searched by caption and icon, not by position, because the number of messages
    // after the question is not fixed here.
    const auto rehuse = std::find_if(m.vistos.begin(), m.vistos.end(), [&](const auto& v) {
        return v.caption == f.windowTitle() && v.icono == int(IDI_ERROR);
    });
    ASSERT_NE(rehuse, m.vistos.end());
    EXPECT_FALSE(rehuse->texto.isEmpty());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PROMOCION WHERE ID_PROMOCION = 1").asInt(), 1);
    EXPECT_EQ(p.PromocionCDS["ID_PROMOCION"].AsInteger(), 1);
    // A refused delete must not linger as a pending change, or the next save would try it again.
    EXPECT_EQ(p.PromocionCDS.ChangeCount(), 0);
    // One without units goes.
    ASSERT_TRUE(p.PromocionCDS.Locate("ID_PROMOCION", Value(2)));
    f.EliminarPromocionBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PROMOCION WHERE ID_PROMOCION = 2").asInt(), 0);
    ASSERT_TRUE(p.PromocionCDS.Locate("ID_PROMOCION", Value(1)));

    std::string nombreAlAbrir;
    // The name is read from the database inside the hook, at the moment the contracts open.
    // Reading it after the click could not tell a save made before from one made after.
    TFichaPromocion::AbreContratos = [&](QWidget*) {
        nombreAlAbrir = valor("SELECT NOMBRE FROM PROMOCION WHERE ID_PROMOCION = 1").asString();
    };
    // The edit is left unposted on purpose, so the button has to post and save it by itself.
    p.PromocionCDS.Edit();
    p.PromocionCDS["NOMBRE"].SetAsString("LOS PINOS");
    f.ContratoCVBtnClick();
    EXPECT_EQ(nombreAlAbrir, "LOS PINOS");
}

// Templates keep their file name; a stored document opens only when it is a file.
TEST_F(Ventanas, PromocionPlantillasYDocumentos) {
    QTemporaryDir dir;
    const QString plantilla = dir.filePath("Contrato Venta.dot");
    // Opening for writing creates an empty file, which must exist for the later check that the
    // document is a file.
    QFile(plantilla).open(QIODevice::WriteOnly);
    ui::PideArchivo = [&](QWidget*, const QString&, const QString&, const QString&) {
        return plantilla;
    };
    TFichaPromocion f;
    f.FormShow();
    auto& p = *pro;
    f.PtllaContratoBtnClick();
    // The template keeps the bare file name, while the document below keeps the whole path. The
    // same picked file shows both.
    EXPECT_EQ(p.PromocionCDS["PTLLA_CONTRATO"].AsString(), "Contrato Venta.dot");
    f.COriginal1Click();
    EXPECT_EQ(p.PromocionCDS["RUTA_DOC1"].AsString(), plantilla.toStdString());
    f.COriginal2Click();
    EXPECT_EQ(abiertos, QStringList{plantilla});
    // A folder that exists and a file that does not: neither may reach the application, so
    // abiertos keeps its single entry.
    for (const QString& ruta : {dir.path(), dir.filePath("no existe.pdf")}) {
        p.PromocionCDS.Edit();
        p.PromocionCDS["RUTA_DOC1"].SetAsString(ruta.toStdString());
        f.COriginal2Click();
    }
    EXPECT_EQ(abiertos.size(), 1);
}

// ---- unit card

// A unit held by a contract is not deleted and its base and VAT type are locked.
TEST_F(Ventanas, FincaConContratoBloqueada) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    // Unit 2 becomes the held one. Units 1, 3 and 4 stay free, and 3 serves as the contrast.
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido' WHERE ID_FINCA = 2");
    pro->PromocionCDS.Open();
    TFichaFincaPromotora f;
    f.FormShow();
    auto& p = *pro;
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(2)));
    EXPECT_FALSE(f.BaseImponibleEdit->isEnabled());
    EXPECT_FALSE(f.IvaCombo->isEnabled());
    f.EliminarAsientoBtnClick();
    // The save succeeds even though the delete was refused, since nothing is pending. The count of
    // 4 shows the unit is still there.
    EXPECT_TRUE(f.GuardarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ID_PROMOCION = 1").asInt(), 4);
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(3)));
    // The lock follows the current record: moving to a free unit enables the base again.
    EXPECT_TRUE(f.BaseImponibleEdit->isEnabled());
    f.EliminarAsientoBtnClick();
    EXPECT_TRUE(f.GuardarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ID_PROMOCION = 1").asInt(), 3);
}

// The three refusals of a copy to rentals; a copy saved with its three notifications; a
// copy undone leaves no rental unit.
TEST_F(Ventanas, FincaPasoAAlquileres) {
    // Unit 2 is not for sale and unit 3 is already marked as copied, so each meets one refusal.
    // Units 1 and 4 can be copied.
    sql("UPDATE FINCA SET ESTADO_FINCA = 'Reservado' WHERE ID_FINCA = 2");
    sql("UPDATE FINCA SET TRASPASADA = 'S' WHERE ID_FINCA = 3");
    // Three notifications for unit 1, with land values of 1,000, 2,000 and 3,000. Their sum of
    // 6,000 is what the copied rows must add up to.
    for (int d = 1; d <= 3; ++d)
        sql("INSERT INTO CATASTRO (ID_EMPRESA, ID_PROMOCION, ID_FINCA, FECHA, NUM_FIJO, "
            "VALOR_SUELO, VALOR_CONSTRUCCION, TIPO) VALUES (1, 1, 1, '1/" +
            std::to_string(d) + "/2026', 'F" + std::to_string(d) + "', " +
            std::to_string(1000 * d) + ", 500, 0.5)");
    pro->PromocionCDS.Open();
    TFichaFincaPromotora f;
    f.FormShow();
    auto& p = *pro;
    // Moves to the unit, presses the button and returns the last message, or a null string when
    // there was none. It clears earlier messages first, so the answer belongs to this press.
    auto copia = [&](int finca) {
        m.vistos.clear();
        EXPECT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(finca)));
        f.PasoInmobiliariaBtnClick();
        return m.vistos.empty() ? QString() : m.vistos.back().texto;
    };
    // The company type is tried on unit 1, which meets no other refusal, so the message can come
    // just from the type. The client keeps the company in a data set and has to refresh it after
    // each change.
    sql("UPDATE EMPRESA SET TIPO_EMPRESA = 'B' WHERE ID_EMPRESA = 1");
    md->EmpresaCDS.Refresh();
    EXPECT_EQ(copia(1), u("Operación NO permitida para este Tipo de Empresa"));
    sql("UPDATE EMPRESA SET TIPO_EMPRESA = 'A' WHERE ID_EMPRESA = 1");
    md->EmpresaCDS.Refresh();
    EXPECT_EQ(copia(2), u("Para realizar esta operación, el Elemento deberá estar EN VENTA"));
    EXPECT_EQ(copia(3), u("El Elemento ya ha sido Traspasada a Alquileres"));
    // Copies are stored under development -1, so counting there shows whether a refusal left
    // anything behind.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ID_PROMOCION = -1").asInt(), 0);

    // Undone: nothing is left.
    EXPECT_EQ(copia(4), u("Paso a Alquileres Realizado."));
    // isVisibleTo asks whether the panel would show if the card did, so it works even when the
    // card itself is not on screen.
    EXPECT_TRUE(f.TraspasoPanel->isVisibleTo(&f));
    f.DeshacerBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ID_PROMOCION = -1").asInt(), 0);
    EXPECT_EQ(
        valor("SELECT TRASPASADA FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 4").asString(),
        "N");
    EXPECT_FALSE(f.TraspasoPanel->isVisibleTo(&f));

    // A failed save: someone changed the unit meanwhile; nothing of the copy is left.
    EXPECT_EQ(copia(4), u("Paso a Alquileres Realizado."));
    // Changing COMENTARIO, a column the copy does not depend on, is enough to make the client's
    // version of the row stale, so the save must fail.
    sql("UPDATE FINCA SET COMENTARIO = 'otro' WHERE ID_PROMOCION = 1 AND ID_FINCA = 4");
    EXPECT_FALSE(f.GuardarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ID_PROMOCION = -1").asInt(), 0);
    EXPECT_EQ(p.FincaCDS["TRASPASADA"].AsString(), "N");
    f.DeshacerBtnClick();
    // Rereads the unit altered from outside, so that no stale version of it remains for the save
    // that follows.
    p.FincaCDS.Refresh();

    // Saved: the unit, its three notifications and the mark together.
    EXPECT_EQ(copia(1), u("Paso a Alquileres Realizado."));
    ASSERT_TRUE(f.GuardarCambiosBtnClick());
    EXPECT_EQ(
        valor("SELECT TRASPASADA FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 1").asString(),
        "S");
    // Read as count, source unit, area, sale base and VAT type. The first four come to
    // 1/1/80/100000 from unit 1, while the copy carries VAT type 1 and not the 5 of its source.
    EXPECT_EQ(
        valor("SELECT COUNT(*) || '/' || MIN(ID_FINCA_ORIGEN) || '/' || CAST(MIN(SUP_UTIL) AS "
              "INTEGER) || '/' || CAST(MIN(BASEIMPONIBLE_VENTA) AS INTEGER) || '/' || MIN(ID_IVA) "
              "FROM FINCA WHERE "
              "ID_PROMOCION = -1")
            .asString(),
        "1/1/80/100000/1");
    // Three rows, 1,000 + 2,000 + 3,000 = 6,000, and F1 as the lowest NUM_FIJO: all the
    // notifications were copied with their values.
    EXPECT_EQ(valor("SELECT COUNT(*) || '/' || CAST(SUM(VALOR_SUELO) AS INTEGER) || '/' || "
                    "MIN(NUM_FIJO) FROM "
                    "CATASTRO WHERE ID_PROMOCION = -1")
                  .asString(),
              "3/6000/F1");
    EXPECT_EQ(copia(1), u("El Elemento ya ha sido Traspasada a Alquileres"));
    // The cadastral dialog of the unit.
    TFichaPromotoraOtrosDatos d(&f);
    // The dialog works on the card's current unit, which is still 1, hence the three rows.
    d.FormShow();
    EXPECT_EQ(p.CatastroCDS.RecordCount(), 3);
    captura(&d, "finca_datos_catastrales");
}

// Second-hand pages in their order, with their labels.
TEST_F(Ventanas, FincaSegundaManoPaginas) {
    pro->PromocionCDS.Open();
    for (bool sm : {false, true}) {
        TFichaFincaPromotora f;
        // Set before FormShow, so the card is shown in the right mode from the start. Each mode
        // gets a new card, so neither inherits pages from the other.
        f.SegundaMano = sm;
        f.FormShow();
        QStringList titulos;
        for (int i = 0; i < f.Paginas->count(); ++i) {
            titulos << f.Paginas->tabText(i);
            f.Paginas->setCurrentIndex(i);
            captura(&f,
                    (std::string(sm ? "finca_segunda_mano_" : "finca_pagina_") + std::to_string(i))
                        .c_str());
        }
        if (sm) {
            EXPECT_EQ(titulos,
                      (QStringList{"General", "Propietario", "Demandas", "Superficies/Otros"}));
            EXPECT_EQ(f.TipoConstruccionLabel->text(), "Clase:");
            EXPECT_EQ(f.TipoFincaLabel->text(), "Referencia:");
        } else {
            EXPECT_EQ(titulos,
                      (QStringList{"Principal", "Datos Registrales", "Hipoteca y Rentabilidad",
                                   "Superficies/Otros", "Comisiones", "Reformas"}));
        }
        f.SalirBtnClick();
    }
}

// Reform lines from the marked catalogue rows, the marks cleared, the composed text.
TEST_F(Ventanas, FincaReformas) {
    // Reforms 1 and 2 come marked and 3 does not. Its amount of 999 would stand out in the total
    // if unmarked rows were taken.
    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE, SELECCIONADO) VALUES "
        "(1, 'Cocina', 100, 'S')");
    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE, SELECCIONADO) VALUES "
        "(2, 'Baño', 250, 'S')");
    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE, SELECCIONADO) VALUES "
        "(3, 'Terraza', 999, 'N')");
    pro->PromocionCDS.Open();
    TFichaFincaPromotora f;
    f.FormShow();
    auto& p = *pro;
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(1)));
    // The marks already come from the database, so the picker just has to answer OK.
    TFichaFincaPromotora::EligeReformas = [](QWidget*) { return true; };
    f.Aadirelemento1Click();
    // Two lines adding up to 100 + 250 = 350, read from the database, so the button has saved them
    // as well.
    EXPECT_EQ(
        valor("SELECT COUNT(*) || '/' || CAST(SUM(IMPORTE) AS INTEGER) FROM FINCA_REFORMA WHERE "
              "ID_FINCA = 1")
            .asString(),
        "2/350");
    // The catalogue's marks are cleared (its own window saves them).
    for (int i = 0; i < int(p.ReformaCDS.VisibleRows().size()); ++i)
        p.ReformaCDS.WithRecordAt(i,
                                  [&] { EXPECT_EQ(p.ReformaCDS["SELECCIONADO"].AsString(), "N"); });
    EXPECT_DOUBLE_EQ(p.FincaCDS["CUOTA_REFORMA"].AsFloat(), 350);
    const QStringList lineas = f.TextoReformas().split('\n');
    EXPECT_EQ(lineas.first(), "REFORMAS PARA EFECTUAR");
    // The lines of reforms begin at index 2, after the title and one line more, and the sum closes
    // the text.
    EXPECT_EQ(lineas.value(2), u("- Cocina(100 €)"));
    EXPECT_EQ(lineas.last(), u("Suma total Reformas: 350 €"));
    // Nothing marked: the warning, and the card still saves.
    m.vistos.clear();
    // The first press cleared the marks, so the same button now finds nothing to add.
    f.Aadirelemento1Click();
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos[0].texto, u("Deberá Marcar, al menos, UNA Reforma"));
}

// The plans of the current unit through the named statement; the statement's text in the
// private temporary folder.
TEST_F(Ventanas, FincaPlanos) {
    pro->PromocionCDS.Open();
    TFichaFincaPromotora f;
    f.FormShow();
    auto& p = *pro;
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(3)));
    EXPECT_FALSE(f.QuitarReformaBtn->isEnabled());
    // Removes the file of an earlier run, so the one read below must have been written by this
    // call.
    QFile::remove(md->CarpetaTemporal + "Planos.sql");
    f.CargaPlanos();
    ASSERT_TRUE(p.PlanosCDS.Active());
    EXPECT_EQ(ids(p.PlanosCDS, "ID_FINCA"), std::vector<int>{3});
    QFile sqlf(md->CarpetaTemporal + "Planos.sql");
    ASSERT_TRUE(sqlf.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(sqlf.readAll());
    // The values 1 and 3 stand in the text where the current development and unit belong. The
    // comparison is exact, down to the spaces and the line break.
    EXPECT_TRUE(texto.contains("AND FINCA.ID_PROMOCION =1\nAND FINCA.ID_FINCA = 3"))
        << texto.toStdString();
}

// ---- unit picker

TEST_F(Ventanas, SelectorDeFincas) {
    pro->PromocionCDS.Open();
    auto& p = *pro;
    p.FincaCDS.Open();
    // One letter per visible unit, in list order, so "SNNS" means that the first and the last are
    // marked.
    auto marcas = [&] {
        QString s;
        for (int i = 0, n = int(p.FincaCDS.VisibleRows().size()); i < n; ++i)
            p.FincaCDS.WithRecordAt(
                i, [&] { s += QString::fromStdString(p.FincaCDS["SELECCIONADO"].AsString()); });
        return s;
    };
    {
        TFichaListaFincaProm f;
        f.FormShow();
        EXPECT_EQ(marcas(), "NNNN");
        f.GridCellClick(0);
        f.GridCellClick(2);
        // A click toggles: row 2 is pressed twice and ends unmarked, while rows 0 and 3 are
        // pressed once.
        f.GridCellClick(2);
        f.GridCellClick(3);
        EXPECT_EQ(marcas(), "SNNS");
        // Puts the cursor on the second record, so the check after both inversions can show that
        // walking all the rows leaves it there.
        p.FincaCDS.SetRecNo(2);
        f.InvertirBtnClick();
        EXPECT_EQ(marcas(), "NSSN");
        f.InvertirBtnClick();
        EXPECT_EQ(marcas(), "SNNS");
        EXPECT_EQ(p.FincaCDS.RecNo(), 2);
        // Delete is swallowed.
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the rows can be counted right after it.
        QApplication::sendEvent(f.Grid, &del);
        EXPECT_EQ(p.FincaCDS.VisibleRows().size(), 4u);
        captura(&f, "selector_fincas");
        f.SalirBtnClick();
    }
    // Cancel keeps the marks for the next opening and the next save.
    TFichaListaFincaProm g;
    // A second picker over the same data set: the marks live in FincaCDS and not in the window, so
    // they must show up here.
    g.FormShow();
    EXPECT_EQ(marcas(), "SNNS");
    g.MarcarSelecBtnClick();
    EXPECT_EQ(marcas(), "SSSS");
    g.DesmarcarSelecBtnClick();
    EXPECT_EQ(marcas(), "NNNN");
}

// ---- sale-contract card

class Contratos : public Ventanas {
protected:
    // Marks the given units as the picker would and closes it with OK.
    void marcaAlElegir(std::vector<int> fincas) {
        // The list is copied into the lambda because the hook runs after this method has returned.
        TFichaContratoCV::EligeFincas = [this, fincas](QWidget*) {
            auto& p = *pro;
            // The contract card narrows the units to those of its contract. Without lifting that
            // filter, the free units to be added could not be located.
            p.FincaCDS.SetFiltered(false);
            for (int fi : fincas) {
                EXPECT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(fi)));
                p.FincaCDS.Edit();
                p.FincaCDS["SELECCIONADO"].SetAsString("S");
                p.FincaCDS.Post();
            }
            // Runs with the units marked but before the card gets its OK, the gap in which another
            // session can step in.
            if (antesDeCerrar) antesDeCerrar();
            return true;
        };
    }
    // Reads the total the client holds for the current contract, which may not be saved yet. Use
    // valor() for the stored one.
    double total(const char* campo) { return pro->ContratoCVCDS[campo].AsFloat(); }
    std::function<void()> antesDeCerrar;
};

// A new contract's number from the database; units added and removed move the totals;
// a unit of another contract is refused and every mark cleared.
TEST_F(Contratos, AnadirYQuitarElementos) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido' WHERE ID_FINCA = 4");
    pro->PromocionCDS.Open();
    TFichaContratoCV f;
    f.FormShow();
    auto& p = *pro;
    f.NuevoContratoBtnClick();
    // Contract 1 exists already, so the database gives this one the number 2.
    EXPECT_EQ(p.ContratoCVCDS["CONTRATO_CVNO"].AsInteger(), 2);
    EXPECT_EQ(p.ContratoCVCDS["ACTIVO"].AsString(), "S");
    EXPECT_DOUBLE_EQ(total("CUOTA"), 1);
    EXPECT_DOUBLE_EQ(total("TotalFactura"), 0);

    // Units 1 and 2 are free and 4 belongs to contract 1. One bad unit must be refused without
    // stopping the others.
    marcaAlElegir({1, 2, 4});
    f.Aadirelemento1Click();
    EXPECT_EQ(m.textos().filter(u("No se puede añadir este Elemento")).size(), 1);
    // Two units of 100,000 give 200,000 of base, 7 % of it is 14,000 of VAT, and together they
    // make the 214,000 of TotalFactura. The surcharge stays at 0 although the VAT type has one,
    // and the commission is 2 x 1,000.
    EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE"), 200000);
    EXPECT_DOUBLE_EQ(total("TOTAL_IVA"), 14000);
    EXPECT_DOUBLE_EQ(total("R_EQUIVALENCIA"), 0);
    EXPECT_DOUBLE_EQ(total("COMISION"), 2000);
    EXPECT_DOUBLE_EQ(total("TotalFactura"), 214000);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE SELECCIONADO = 'S'").asInt(), 0);
    EXPECT_EQ(valor("SELECT LIST(ID_FINCA || ESTADO_FINCA) FROM FINCA WHERE CONTRATO_CVNO = 2")
                  .asString(),
              "1Vendido,2Vendido");
    // The filter that the picker lifted is back, and the card lists just its own units.
    EXPECT_EQ(ids(p.FincaCDS, "ID_FINCA"), (std::vector<int>{1, 2}));
    EXPECT_EQ(valor("SELECT TOTAL_IVA FROM CONTRATO WHERE CONTRATO_CVNO = 2").asDouble(), 14000);
    captura(&f, "contrato_activo");

    // Unit 2 belongs to this contract and is taken out, while 4 belongs to contract 1 and brings
    // the message. One unit remains: 100,000 + 7,000 = 107,000.
    marcaAlElegir({2, 4});
    m.vistos.clear();
    f.Quitarelemento1Click();
    EXPECT_EQ(m.textos(), QStringList{u("No se puede quitar este Elemento")});
    EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE"), 100000);
    EXPECT_DOUBLE_EQ(total("TotalFactura"), 107000);
    EXPECT_EQ(valor("SELECT ESTADO_FINCA FROM FINCA WHERE ID_FINCA = 2").asString(), "En Venta");

    // Nothing marked.
    marcaAlElegir({});
    m.vistos.clear();
    f.Aadirelemento1Click();
    f.Quitarelemento1Click();
    ASSERT_EQ(m.vistos.size(), 2u);
    // Adding with nothing marked shows the warning icon and removing shows the error icon, so the
    // two messages are checked one by one.
    EXPECT_EQ(m.vistos[0].texto, u("Deberá Marcar, al menos, UN Elemento"));
    EXPECT_EQ(m.vistos[0].icono, int(IDI_WARNING));
    EXPECT_EQ(m.vistos[1].texto, u("Deberá Marcar, al menos, UN Elememto"));
    EXPECT_EQ(m.vistos[1].icono, int(IDI_ERROR));
}

// A buyer without VAT drops the VAT from the totals; after a payment the buyer stays.
TEST_F(Contratos, CambioDeComprador) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    pro->PromocionCDS.Open();
    TFichaContratoCV f;
    f.FormShow();
    marcaAlElegir({1});
    f.Aadirelemento1Click();
    EXPECT_DOUBLE_EQ(total("TOTAL_IVA"), 7000);
    EXPECT_EQ(f.ColorFinca("CuotaIVA"), QColor(Qt::black));
    // Client 3 has IVA 'N': the 7,000 of VAT goes and the total falls from 107,000 to the base of
    // 100,000.
    ui::EligeCliente = [](QWidget*, int) { return Value(3); };
    f.ClienteBtnClick();
    EXPECT_DOUBLE_EQ(total("TOTAL_IVA"), 0);
    EXPECT_DOUBLE_EQ(total("TotalFactura"), 100000);
    ASSERT_TRUE(f.GuardarCambiosBtnClick());
    EXPECT_EQ(
        valor("SELECT ID_CLIENTE || '/' || CAST(TOTAL_IVA AS INTEGER) FROM CONTRATO").asString(),
        "3/0");
    // The colour of the VAT amount follows the buyer: black while it is charged, red once the
    // buyer has none.
    EXPECT_EQ(f.ColorFinca("CuotaIVA"), QColor(Qt::red));
    // The payment is written directly to the database, so the card drops its edits, rereads the
    // contract and is told that the contract changed before the next attempt.
    sql("UPDATE CONTRATO SET TOTAL_ENTREGADO = 500");
    f.DeshacerBtnClick();
    pro->ContratoCVCDS.Refresh();
    f.ContratoNoEditChange();
    ui::EligeCliente = [](QWidget*, int) { return Value(1); };
    f.ClienteBtnClick();
    // The picker now offers client 1, but with 500 already paid the contract must keep client 3.
    EXPECT_EQ(pro->ContratoCVCDS["ID_CLIENTE"].AsInteger(), 3);
    // The co-buyers open read-only.
    bool soloLectura = false;
    // ReadOnly is sampled while the window is open, since the card lifts it again on return, as
    // the last check shows.
    ventanas["TFichaOtrosClientes"] = [&] { soloLectura = pro->ContratoOtrosCDS.ReadOnly; };
    f.OtrosBtnClick();
    EXPECT_TRUE(soloLectura);
    EXPECT_FALSE(pro->ContratoOtrosCDS.ReadOnly);
}

// Cancelling writes one history row per unit and frees them; the card shows them under
// the historical caption in red; a second cancel does nothing.
TEST_F(Contratos, Cancelacion) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    // IMPORTE_SUBROGADO starts at 5 so that the 0 expected after cancelling proves a reset and not
    // an untouched column.
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido', IMPORTE_SUBROGADO = 5 "
        "WHERE ID_FINCA IN (1, 2)");
    pro->PromocionCDS.Open();
    TFichaContratoCV f;
    f.FormShow();
    const QDate fecha(2026, 6, 30);
    ui::PideFechaDialogo = [&](QWidget*, const QString&, const QString&, const QString&,
                               const QString&, QDate& d) {
        d = fecha;
        return true;
    };
    f.CancelarContratoBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM HISTORICO_CONTRATOS WHERE CONTRATO_CVNO = 1").asInt(), 2);
    // COALESCE turns the emptied contract number into 0. Without it one null would make the whole
    // concatenation null, and LIST would skip the unit.
    EXPECT_EQ(valor("SELECT LIST(ESTADO_FINCA || COALESCE(CONTRATO_CVNO, 0) || '/' || "
                    "CAST(IMPORTE_SUBROGADO AS INTEGER)) FROM FINCA WHERE ID_FINCA IN (1, 2)")
                  .asString(),
              "En Venta0/0,En Venta0/0");
    EXPECT_EQ(valor("SELECT ACTIVO FROM CONTRATO").asString(), "N");
    EXPECT_EQ(f.FincasGroup->title(),
              u("Histórico de Elementos Individuales Comprados. Fecha de Cancelación: ") +
                  "30/06/2026");
    // The units no longer carry the contract's number, yet the card must go on listing them for
    // the cancelled contract.
    EXPECT_EQ(ids(pro->FincaCDS, "ID_FINCA"), (std::vector<int>{1, 2}));
    EXPECT_EQ(f.ColorFinca("BASE_IMPONIBLE"), QColor(Qt::red));
    EXPECT_FALSE(f.Activo());
    captura(&f, "contrato_cancelado");
    m.vistos.clear();
    // On an inactive contract both buttons must return without a message, not even the warning
    // about marking a unit.
    f.CancelarContratoBtnClick();
    f.Aadirelemento1Click();
    EXPECT_TRUE(m.vistos.empty());
}

// A deleted contract frees its units; one with bills stays, with the database's words.
TEST_F(Contratos, Borrado) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido' WHERE ID_FINCA = 1");
    // The bill hangs on contract 2, and contract 1 holds a unit but has no bills. That makes one
    // delete that is refused and one that goes through.
    sql("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, ESTADO, "
        "IMPORTE, FECHA_VENCIMIENTO, ID_PROMOCION, CONTRATO_CVNO) VALUES (1, 2026, 0, 1, "
        "'Emitido', 1000, '3/15/2027', 1, 2)");
    pro->PromocionCDS.Open();
    TFichaContratoCV f;
    f.FormShow();
    auto& p = *pro;
    f.EliminaContratoBtnClick(); // contract 2, with a bill
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTRATO").asInt(), 2);
    const auto rehuse = std::find_if(m.vistos.begin(), m.vistos.end(), [&](const auto& v) {
        // The caption shows that the message comes from the card, and "efecto" that it carries the
        // database's reason.
        return v.caption == f.windowTitle() && v.texto.contains("efecto");
    });
    EXPECT_NE(rehuse, m.vistos.end());
    // After the refusal the card must still be on contract 2, so the test has to move to 1 for the
    // second delete.
    EXPECT_EQ(p.ContratoCVCDS["CONTRATO_CVNO"].AsInteger(), 2);
    ASSERT_TRUE(p.ContratoCVCDS.Locate("CONTRATO_CVNO", Value(1)));
    f.EliminaContratoBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTRATO").asInt(), 1);
    // The freed unit belongs to no contract now, so the card's filter would hide it from Locate.
    p.FincaCDS.SetFiltered(false);
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(1)));
    EXPECT_EQ(p.FincaCDS["ESTADO_FINCA"].AsString(), "En Venta");
}

// Another session takes the unit first: the second save fails whole with 10259.
TEST_F(Contratos, DosSesionesMismaFinca) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 3, 1)");
    pro->PromocionCDS.Open();
    TFichaContratoCV f;
    f.FormShow();
    marcaAlElegir({1});
    // The unit is taken after the card has read it as free and before the card saves, so the
    // conflict shows up in the save and not in the card's own check of the unit.
    antesDeCerrar = [this] {
        sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido' WHERE ID_FINCA = 1");
        sql("UPDATE CONTRATO SET TOTAL_BASE_IMPONIBLE = 100000 WHERE CONTRATO_CVNO = 1");
    };
    f.Aadirelemento1Click();
    // The database's refusal of the changed unit (code 10259), under the card's caption.
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos[0].texto, "Record not found or changed by another user");
    EXPECT_EQ(m.vistos[0].caption, f.windowTitle());
    // The unit stays with contract 1, and contract 2 keeps a base of 0: its new totals may not be
    // stored when the unit's change is refused.
    EXPECT_EQ(valor("SELECT CONTRATO_CVNO FROM FINCA WHERE ID_FINCA = 1").asInt(), 1);
    EXPECT_EQ(valor("SELECT TOTAL_BASE_IMPONIBLE FROM CONTRATO WHERE CONTRATO_CVNO = 2").asDouble(),
              0);
}

} // namespace
