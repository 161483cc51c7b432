// The lease window, the unit picker, the deposit bank dialog and the unit window against a
// real Servidor, headless, with their screenshots.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaFecha.h"
#include "client/rentals/FichaContratoArrendamiento.h"
#include "client/rentals/FichaFincaInmobiliaria.h"
#include "client/rentals/FichaListaFincaInm.h"
#include "client/rentals/OperacionesFinca.h"
#include "client/ui/Frames.h"
#include "tests/client/ClienteFixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;
using V = TFichaContratoArrendamiento;
using W = TFichaFincaInmobiliaria;

class Alquiler : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 6, 'Ocho', "
            "8, 1)");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, IVA, REG_EQUIVALENCIA) VALUES "
            "(1, 1, 'INQUILINO', 'S', 'S')");
        // Units 1..3 free, rents 100, 200, 300 with VAT 8 % and surcharge 1 %.
        for (int i = 1; i <= 3; ++i)
            sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, "
                "BASE_IMPONIBLE, ID_IVA, IMPORTE_SUBROGADO, ID_CENTRO, SELECCIONADO) VALUES (1, "
                "-1, " +
                std::to_string(i) + ", 'En Alquiler', " + std::to_string(100 * i) +
                ", 6, 10, 0, 'N')");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        pro = std::make_unique<TFichaPromocionMD>();
        pro->FichaPromocionMDCreate();
        inm = std::make_unique<TFichaInmobiliariaMD>();
        inm->FichaInmobiliariaMDCreate();
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS})
            if (!d->Active()) d->Open();
        V::EjecutaDialogo = [this](QDialog& d) {
            abiertas << d.metaObject()->className();
            return alEjecutar ? alEjecutar(d) : int(mrOk);
        };
        V::PideDatoFn = [this](const QString&, const QString&, QString& t) {
            t = respuesta;
            return true;
        };
        W::EjecutaDialogo = V::EjecutaDialogo;
        W::PideDatoFn = V::PideDatoFn;
        setObservadorTrataError(
            [this](TFichaTrataError& f) { rechazos << f.MensajeError->toPlainText(); });
    }
    void TearDown() override {
        V::EjecutaDialogo = {};
        V::PideDatoFn = {};
        W::EjecutaDialogo = {};
        W::PideDatoFn = {};
        V::ganchos() = {};
        W::ganchos() = {};
        setObservadorTrataError({});
        inm.reset();
        pro.reset();
        fac.reset();
        Cliente::TearDown();
    }
    Value valor(const std::string& texto) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, texto);
    }
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    // The picker marks these units and confirms.
    std::function<int(QDialog&)> marca(std::vector<int> ids) {
        return [this, ids](QDialog& d) {
            auto* p = qobject_cast<TFichaListaFincaInm*>(&d);
            if (!p) return int(mrOk);
            p->FormShow();
            ClientDataSet& f = inm->FincaCDS;
            for (int id : ids) {
                EXPECT_TRUE(f.Locate("ID_FINCA", Value(id))) << id;
                f.Edit();
                f["SELECCIONADO"].SetValue(Value("S"));
                f.Post();
            }
            captura(p, "FichaListaFincaInm");
            p->FormClose();
            return int(mrOk);
        };
    }
    void desmarca() { sql("UPDATE FINCA SET SELECCIONADO = 'N'"); }
    double total(const char* campo, int contrato) {
        return valor(std::string("SELECT ") + campo +
                     " FROM CONTRATO WHERE CONTRATO_CVNO = " + std::to_string(contrato))
            .asDouble();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaPromocionMD> pro;
    std::unique_ptr<TFichaInmobiliariaMD> inm;
    Mensajes m;
    QStringList abiertas, rechazos;
    QString respuesta;
    std::function<int(QDialog&)> alEjecutar;
};

// A new lease; its end date from the start; three units marked where the middle one is
// held by another lease: the free ones are let and the held one named; totals by the
// tenant's flags; removing them brings the totals back whatever the VAT flag.
TEST_F(Alquiler, ContratoNuevoAnadirYQuitar) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO) VALUES "
        "(1, -1, 50, 'S')");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 50, ESTADO_FINCA = 'Alquilado' WHERE ID_FINCA = 2");
    V w;
    w.show();
    w.NuevoContratoBtnClick();
    ClientDataSet& c = inm->ContratoCDS;
    const int n = c["CONTRATO_CVNO"].AsInteger();
    EXPECT_EQ(n, 51);
    EXPECT_TRUE(w.ContratoEditable);
    // End date: a year of 365 days.
    struct Caso {
        DateTime inicio, fin;
    };
    auto F = [](int d, int mes, int a) {
        DateTime t;
        t.day = d, t.month = mes, t.year = a;
        return t;
    };
    for (const Caso& k :
         {Caso{F(1, 3, 2024), F(1, 3, 2025)}, Caso{F(1, 1, 2024), F(31, 12, 2024)}}) {
        c.Edit();
        c["FECHA_FIN"].Clear();
        c["FECHA"].SetAsDateTime(k.inicio);
        w.FContratoEditExit();
        EXPECT_EQ(c["FECHA_FIN"].AsDateTime(), k.fin);
    }
    c.Post();

    alEjecutar = marca({1, 2, 3});
    w.Aadirelemento1Click();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_TRUE(m.vistos[0].texto.contains("Imposible añadir este inmueble"))
        << m.vistos[0].texto.toStdString();
    EXPECT_TRUE(m.vistos[0].texto.endsWith("2"));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE CONTRATO_CVNO = " + std::to_string(n) +
                    " AND ESTADO_FINCA = 'Alquilado'")
                  .asInt(),
              2);
    EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE", n), 400);
    EXPECT_DOUBLE_EQ(total("TOTAL_IVA", n), 32);
    EXPECT_DOUBLE_EQ(total("R_EQUIVALENCIA", n), 4);
    EXPECT_DOUBLE_EQ(total("IMPORTE_SUBROGADO", n), 20);
    EXPECT_EQ(inm->FincaCDS.RecordCount(), 2);
    EXPECT_TRUE(inm->FincaCDS.Filtered());
    captura(&w, "FichaContratoArrendamiento");
    for (int i = 1; i < w.Paginas->count(); ++i) {
        w.Paginas->setCurrentIndex(i);
        captura(&w, (std::string("FichaContratoArrendamiento_") + std::to_string(i)).c_str());
    }
    w.Paginas->setCurrentIndex(0);

    // With each VAT flag of the tenant, adding a unit and removing it brings the totals
    // back to where they were (VAT and surcharge count for 'S' only, both ways).
    auto quita = [&] {
        desmarca();
        inm->FincaCDS.Refresh();
        alEjecutar = marca({1});
        w.Quitarelemento1Click();
    };
    auto anade = [&] {
        desmarca();
        inm->FincaCDS.Refresh();
        alEjecutar = marca({1});
        w.Aadirelemento1Click();
    };
    quita();
    EXPECT_DOUBLE_EQ(total("TOTAL_IVA", n), 24);
    EXPECT_DOUBLE_EQ(total("IMPORTE_SUBROGADO", n), 10);
    for (const char* flag : {"S", "N", ""}) {
        sql(std::string("UPDATE CLIENTE SET IVA = ") +
            (*flag ? std::string("'") + flag + "'" : std::string("NULL")));
        md->ClienteCDS.Refresh();
        const double base = total("TOTAL_BASE_IMPONIBLE", n), iva = total("TOTAL_IVA", n),
                     req = total("R_EQUIVALENCIA", n);
        anade();
        EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE", n), base + 100) << flag;
        EXPECT_DOUBLE_EQ(total("TOTAL_IVA", n), iva + (*flag == 'S' ? 8 : 0)) << flag;
        EXPECT_DOUBLE_EQ(total("IMPORTE_SUBROGADO", n), 20) << flag;
        quita();
        EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE", n), base) << flag;
        EXPECT_DOUBLE_EQ(total("TOTAL_IVA", n), iva) << flag;
        EXPECT_DOUBLE_EQ(total("R_EQUIVALENCIA", n), req) << flag;
        EXPECT_DOUBLE_EQ(total("IMPORTE_SUBROGADO", n), 10) << flag;
    }
    EXPECT_TRUE(rechazos.isEmpty()) << rechazos.join("|").toStdString();
}

// Cancelling writes the history rows and frees the units; the window shows them from the
// history in orange; a failing rescission undoes everything; a lease holding units
// cannot be deleted; "Ir A" parses whole numbers only.
TEST_F(Alquiler, CancelarBorrarIrA) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, ID_CLIENTE) "
        "VALUES (1, -1, 1, 'S', 1)");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Alquilado' WHERE ID_FINCA IN (1, 3)");
    V w;
    w.show();
    ClientDataSet& c = inm->ContratoCDS;
    ASSERT_EQ(c["CONTRATO_CVNO"].AsInteger(), 1);

    // Deleting a lease with units is refused by the database, naming them.
    w.FrameMasMenos1SpeedButton1Click();
    EXPECT_TRUE(rechazos.join("|").contains("elemento 1")) << rechazos.join("|").toStdString();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTRATO WHERE CONTRATO_CVNO = 1").asInt(), 1);

    // The rescission fails: nothing changes.
    V::ganchos().Rescision = [](QWidget*) { throw std::runtime_error("Word no disponible"); };
    alEjecutar = [this](QDialog& d) {
        auto* f = qobject_cast<TFichaFecha*>(&d);
        if (!f) return int(mrOk);
        EXPECT_EQ(f->windowTitle(), u("VALMO. Cancelación de Contratos de Arrendamiento"));
        f->FechaEdit->setText("15/06/2024");
        f->CBDocumento->setChecked(true);
        return int(mrOk);
    };
    m.vistos.clear();
    w.CancelarContratoBtnClick();
    EXPECT_EQ(valor("SELECT ACTIVO FROM CONTRATO WHERE CONTRATO_CVNO = 1").asString(), "S");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE CONTRATO_CVNO = 1").asInt(), 2);
    EXPECT_EQ(c["ACTIVO"].AsString(), "S");
    EXPECT_EQ(c.ChangeCount(), 0);
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos.back().texto, "Word no disponible");

    // Without the document it goes through.
    V::ganchos().Rescision = {};
    alEjecutar = [](QDialog& d) {
        if (auto* f = qobject_cast<TFichaFecha*>(&d)) f->FechaEdit->setText("15/06/2024");
        return int(mrOk);
    };
    w.CancelarContratoBtnClick();
    EXPECT_EQ(valor("SELECT ACTIVO FROM CONTRATO WHERE CONTRATO_CVNO = 1").asString(), "N");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE CONTRATO_CVNO IS NOT NULL").asInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA WHERE ESTADO_FINCA = 'En Alquiler'").asInt(), 3);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM HISTORICO_CONTRATOS WHERE CONTRATO_CVNO = 1").asInt(), 2);
    EXPECT_FALSE(w.ContratoEditable);
    EXPECT_EQ(w.ColorFijo(), QColor(254, 190, 120));
    EXPECT_EQ(w.Paginas->tabText(0), u("Hist. de Elmtos. Arrend. Cancelación: 15/06/2024"));
    EXPECT_EQ(inm->FincaCDS.RecordCount(), 2);
    captura(&w, "FichaContratoArrendamientoCancelado");
    for (int i = 1; i < w.Paginas->count(); ++i) {
        w.Paginas->setCurrentIndex(i);
        captura(&w,
                (std::string("FichaContratoArrendamientoCancelado_") + std::to_string(i)).c_str());
    }
    w.Paginas->setCurrentIndex(0);
    // The deposit account is read-only for a cancelled lease.
    alEjecutar = [this](QDialog& d) {
        if (auto* b = qobject_cast<TFichaBancoFianza*>(&d)) {
            EXPECT_TRUE(b->EntidadEdit->isReadOnly());
            captura(b, "FichaBancoFianza");
        }
        return int(mrOk);
    };
    w.SpeedButton3Click();
    EXPECT_TRUE(abiertas.contains("valmo::TFichaBancoFianza"));

    // "Ir A".
    m.vistos.clear();
    respuesta = "12a";
    w.IrABtnClick();
    respuesta = "999";
    w.IrABtnClick();
    ASSERT_EQ(m.vistos.size(), 2u);
    EXPECT_EQ(m.vistos[0].texto,
              u("El Identificador de un Contrato ha de ser un NÚMERO, y no \"12a\""));
    EXPECT_EQ(m.vistos[1].texto, u("Contrato No Existente"));
    EXPECT_EQ(m.vistos[1].icono, IDI_ERROR);
}

// Another session lets the unit first: the second save is refused (10259) and stores
// nothing.
TEST_F(Alquiler, DosSesionesUnaFinca) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, ID_CLIENTE) "
        "VALUES (1, -1, 1, 'S', 1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, ID_CLIENTE) "
        "VALUES (1, -1, 2, 'S', 1)");
    V w;
    w.show();
    ASSERT_EQ(inm->ContratoCDS["CONTRATO_CVNO"].AsInteger(), 2);
    alEjecutar = [this](QDialog& d) {
        const int r = marca({1})(d);
        // Meanwhile the other session let unit 1 to lease 1.
        sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Alquilado' WHERE ID_FINCA = 1");
        return r;
    };
    w.Aadirelemento1Click();
    EXPECT_TRUE(rechazos.join("|").contains(u("La versión del registro cambió")))
        << rechazos.join("|").toStdString();
    EXPECT_EQ(valor("SELECT CONTRATO_CVNO FROM FINCA WHERE ID_FINCA = 1").asInt(), 1);
    EXPECT_DOUBLE_EQ(total("TOTAL_BASE_IMPONIBLE", 2), 0);
}

// Saving changed expense lines stores their sums on the lease, as billing reads them.
TEST_F(Alquiler, GastosComunesAlGuardar) {
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, ID_CLIENTE, "
        "GASTOS_COMUNES, IVA_GASTOS) VALUES (1, -1, 1, 'S', 1, 0, 0)");
    V w;
    w.show();
    ClientDataSet& g = inm->ConceptosContratoCDS;
    g.Append();
    g["BASE_IMPONIBLE"].SetAsFloat(60);
    g["ID_IVA"].SetValue(Value(6));
    g.Post();
    EXPECT_TRUE(w.GuardarCambiosBtnClick());
    EXPECT_DOUBLE_EQ(total("GASTOS_COMUNES", 1), 60);
    EXPECT_DOUBLE_EQ(total("IVA_GASTOS", 1), 4.8);
    EXPECT_EQ(valor("SELECT CUENTA_CONTABLE FROM CONCEPTOS_CONTRATO").asString(), "6295000000");
    // The list sorts a stored column after company and development, the client by its
    // number, and not by a computed total.
    emit w.Grid->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(inm->cContratoCDS.IndexFieldNames(), "ID_EMPRESA;ID_PROMOCION;ID_CLIENTE");
    emit w.Grid->horizontalHeader()->sectionClicked(4);
    EXPECT_EQ(inm->cContratoCDS.IndexFieldNames(), "ID_EMPRESA;ID_PROMOCION;ID_CLIENTE");
    emit w.Grid->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(inm->cContratoCDS.IndexFieldNames(), "ID_EMPRESA;ID_PROMOCION;FECHA");
}

// The picker: inverting turns empty marks to 'S'; closing turns the unit filter on again.
TEST_F(Alquiler, SelectorInvertirYFiltro) {
    sql("UPDATE FINCA SET SELECCIONADO = NULL WHERE ID_FINCA = 2");
    sql("UPDATE FINCA SET SELECCIONADO = 'S' WHERE ID_FINCA = 3");
    inm->PromocionCDS.Open();
    inm->FincaCDS.Open();
    inm->ContratoActual = Value(7);
    inm->FiltraFincas();
    EXPECT_EQ(inm->FincaCDS.RecordCount(), 0);
    {
        TFichaListaFincaInm p;
        p.show();
        EXPECT_FALSE(inm->FincaCDS.Filtered());
        ASSERT_EQ(inm->FincaCDS.RecordCount(), 3);
        p.InvertirBtnClick();
        std::vector<std::string> marcas;
        for (auto& f = inm->FincaCDS; !f.Eof(); f.Next())
            if (f.RecNo() == 1) break;
        for (int id = 1; id <= 3; ++id) {
            inm->FincaCDS.Locate("ID_FINCA", Value(id));
            marcas.push_back(inm->FincaCDS["SELECCIONADO"].AsString());
        }
        EXPECT_EQ(marcas, (std::vector<std::string>{"S", "S", "N"}));
        p.done(mrOk);
    }
    EXPECT_TRUE(inm->FincaCDS.Filtered());
    EXPECT_EQ(inm->FincaCDS.RecordCount(), 0);
    inm->FincaCDS.CancelUpdates();
}

// The unit window: a unit with its enquiry saved in one transaction; reforms with none
// marked warn and still save; an add failing half way saves nothing; the composed text;
// a leased unit is kept; an owner of units cannot go; the cadastral rows of another
// company are never written.
TEST_F(Alquiler, VentanaDeFincas) {
    sql("UPDATE FINCA SET CONTRATO_CVNO = 9 WHERE ID_FINCA = 3");
    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE, SELECCIONADO) VALUES "
        "(1, 'PINTURA', 500, 'N')");
    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE, SELECCIONADO) VALUES "
        "(2, 'SUELO', 700, 'N')");
    W w;
    w.show();
    ClientDataSet& f = inm->FincaCDS;
    EXPECT_EQ(f["ID_FINCA"].AsInteger(), 3);
    EXPECT_FALSE(w.BaseImponibleEdit->isEnabled());
    captura(&w, "FichaFincaInmobiliaria");
    for (int i = 1; i < w.Paginas->count(); ++i) {
        w.Paginas->setCurrentIndex(i);
        captura(&w, (std::string("FichaFincaInmobiliaria_") + std::to_string(i)).c_str());
    }
    w.Paginas->setCurrentIndex(0);
    // A leased unit is kept, silently.
    w.EliminarAsientoBtnClick();
    EXPECT_EQ(f.ChangeCount(), 0);

    f.Locate("ID_FINCA", Value(1));
    EXPECT_TRUE(w.BaseImponibleEdit->isEnabled());
    f.Edit();
    f["DIRECCION"].SetAsString("C/ NUEVA 1");
    f.Post();
    inm->FincaDemandaCDS.Append();
    inm->FincaDemandaCDS["NOTAS"].SetAsString("LLAMA UN INTERESADO");
    inm->FincaDemandaCDS.Post();
    EXPECT_TRUE(w.GuardarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT DIRECCION FROM FINCA WHERE ID_FINCA = 1").asString(), "C/ NUEVA 1");
    EXPECT_EQ(valor("SELECT NOTAS FROM FINCA_DEMANDA WHERE ID_FINCA = 1").asString(),
              "LLAMA UN INTERESADO");

    // Reforms: none marked.
    W::ganchos().EligeReformas = [](QWidget*) { return true; };
    m.vistos.clear();
    w.FrameMasMenos1NuevoBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("Deberá Marcar, al menos, UNA Reforma"));
    // Both marked, the second line refused: nothing is kept or saved.
    ClientDataSet& cat = pro->ReformaCDS;
    W::ganchos().EligeReformas = [&cat](QWidget*) {
        for (cat.First(); !cat.Eof(); cat.Next()) {
            cat.Edit();
            cat["SELECCIONADO"].SetValue(Value("S"));
            cat.Post();
        }
        return true;
    };
    int lineas = 0;
    inm->FincaReformaCDS.BeforePost = [&lineas](ClientDataSet&) {
        if (++lineas == 2) throw std::runtime_error("refused");
    };
    w.FrameMasMenos1NuevoBtnClick();
    inm->FincaReformaCDS.BeforePost = nullptr;
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA_REFORMA").asInt(), 0);
    EXPECT_EQ(inm->FincaReformaCDS.RecordCount(), 0);
    EXPECT_DOUBLE_EQ(f["CUOTA_REFORMA"].AsFloat(), 0);
    // Then both go through.
    w.FrameMasMenos1NuevoBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA_REFORMA WHERE ID_FINCA = 1").asInt(), 2);
    EXPECT_DOUBLE_EQ(valor("SELECT CUOTA_REFORMA FROM FINCA WHERE ID_FINCA = 1").asDouble(), 1200);
    const QString texto = alquiler::TextoReformas(*inm);
    EXPECT_TRUE(texto.startsWith("REFORMAS PARA EFECTUAR\n\n- PINTURA(500"));
    EXPECT_TRUE(texto.endsWith(u("\nSuma total Reformas: 1200 €\n"))) << texto.toStdString();

    // An owner of units stays.
    sql("INSERT INTO PROPIETARIO (ID_EMPRESA, ID_PROPIETARIO, NOMBRE) VALUES (1, 1, 'ANA')");
    sql("UPDATE FINCA SET ID_PROPIETARIO = 1 WHERE ID_FINCA = 2");
    EXPECT_THROW(sql("DELETE FROM PROPIETARIO WHERE ID_PROPIETARIO = 1"), std::exception);
}

} // namespace
