// The invoice windows against a real Servidor: a client invoice made, recalculated and
// saved whole through the window, undo, deletion at the end of the series (refused by the
// database when another user has added a later one), the family's edge cases, the
// received-invoice marks and duplicate question, and the instalment window.

#include "client/invoicing/FichaFacturacion.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/development/FichaListaPromocion.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/invoicing/FichaFiltrosFacturacion.h"
#include "client/invoicing/FichaGenerarFP.h"
#include "client/invoicing/FichaVistasFactura.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/ledger/FichaAsientoEnlazado.h"
#include "tests/client/ClienteFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

class Ventanas : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        {
            db::Transaction tr(srv->database());
            db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, "
                            "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'DUNDER', "
                            "'4300000001', 'S', 'N')");
            db::execute(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, "
                            "CUENTA_CONTABLE, CRITERIO_CAJA) VALUES (1, 1, 'SABRE', "
                            "'4000000001', 'N')");
            db::execute(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, "
                            "CUENTA_CONTABLE, CRITERIO_CAJA) VALUES (1, 2, 'VANCE', "
                            "'4040000002', 'S')");
            tr.commit();
        }
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
        EjecutaVentanaFactura = [this](QDialog& d) {
            abiertas << d.metaObject()->className();
            return alEjecutar ? alEjecutar(d) : 1;
        };
        setObservadorTrataError(
            [this](TFichaTrataError& f) { rechazos << f.MensajeError->toPlainText(); });
        PideDatoFactura = [this](const QString&, const QString&, QString& t) {
            if (respuestaDato.isNull()) return false;
            t = respuestaDato;
            return true;
        };
    }
    void TearDown() override {
        EjecutaVentanaFactura = {};
        PideDatoFactura = {};
        setObservadorTrataError({});
        fac.reset();
        Cliente::TearDown();
    }
    Value valor(const std::string& sql) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, sql);
    }
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    // A line as the grid makes it: the store's new-line rule, then the typed cells.
    void linea(TFichaFacturacion& w, double base, const char* cuenta = "7000000000") {
        auto& l = w.Lineas;
        l.Append();
        l["CONCEPTO"] = Value("Venta");
        l["BASE_IMPONIBLE"] = Value(base);
        l["ID_IVA"] = Value(3);
        l["CUENTA_CONTABLE"] = Value(cuenta);
        l.Post();
    }
    void tipoPago(TFichaFacturacion& w, int forma) {
        w.Cabecera.Edit();
        w.Cabecera["ID_TIPOPAGO"] = Value(forma);
        w.Cabecera.Post();
        w.FormaPagoLookupCloseUp();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    Mensajes m;
    QStringList abiertas;
    std::function<int(QDialog&)> alEjecutar;
    QString respuestaDato;
    QStringList rechazos;
};

TEST_F(Ventanas, FacturaClienteNuevaGuardadaYDeshecha) {
    TFichaFacturacionCliente w;
    w.FormShow();
    EXPECT_TRUE(w.Cabecera.IsEmpty());
    EXPECT_TRUE(w.PanelFormaPago->isVisibleTo(&w));
    w.NuevaFacturaBtnClick();
    // Numbered at once by the database.
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 1);
    EXPECT_TRUE(w.PIVADiferido->isEnabled());
    linea(w, 100);
    linea(w, 50);
    w.GridExit();
    EXPECT_DOUBLE_EQ(w.Cabecera["BASE_IMPONIBLE"].AsFloat(), 150);
    EXPECT_FALSE(w.PIVADiferido->isEnabled());
    tipoPago(w, 7);
    EXPECT_EQ(w.Plazos.RecordCount(), 2);
    const double iva = w.Cabecera["CUOTA_IVA"].AsFloat();
    const double total = 150 + iva;
    EXPECT_DOUBLE_EQ(w.Cabecera["TotalFactura"].AsFloat(), total);
    EXPECT_TRUE(w.FormaPagoLookup->property("Cubierta").toBool());
    captura(&w, "FacturacionCliente_Totales");
    w.Paginas->setCurrentIndex(1);
    captura(&w, "FacturacionCliente_IVA");
    w.Paginas->setCurrentIndex(0);

    ASSERT_TRUE(w.AplicarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = 1").asInt(), 2);
    EXPECT_DOUBLE_EQ(valor("SELECT BASE_IMPONIBLE FROM FACTURA_CLIENTE").asDouble(), 150);
    EXPECT_DOUBLE_EQ(valor("SELECT CUOTA_IVA FROM FACTURA_CLIENTE").asDouble(), iva);
    EXPECT_EQ(valor("SELECT ID_TIPOPAGO FROM FACTURA_CLIENTE").asInt(), 7);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FORMAS_PAGOCLI").asInt(), 2);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(IMPORTE) FROM FORMAS_PAGOCLI").asDouble(), total);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(IMPORTE) FROM CARTERA_CLIENTE").asDouble(), total);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(BASE_IMPONIBLE) FROM IVA_FRACLI").asDouble(), 150);
    EXPECT_DOUBLE_EQ(
        valor("SELECT SUM(SALDO_DEBE) FROM APUNTE_CONTABLE WHERE MODULO = 'F'").asDouble(), total);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(SALDO_DEBE) - SUM(SALDO_HABER) FROM APUNTE_CONTABLE "
                           "WHERE MODULO = 'F'")
                         .asDouble(),
                     0);

    // Undo drops a new line and the changed observations.
    w.Cabecera.Edit();
    w.Cabecera["OBSERVACIONES"] = Value("cambio");
    w.Cabecera.Post();
    linea(w, 10);
    w.DeshacerBtnClick();
    EXPECT_EQ(w.Lineas.RecordCount(), 2);
    EXPECT_TRUE(w.Cabecera["OBSERVACIONES"].IsNull());
    EXPECT_EQ(w.Cabecera.ChangeCount() + w.Lineas.ChangeCount(), 0);

    // Deleting a line with instalments is refused; the last invoice can be deleted.
    m.vistos.clear();
    w.EliminarLineaBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto,
              "Antes de borrar algún concepto, deberá eliminar las formas de pago generadas");
    EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);
    EXPECT_EQ(w.Lineas.RecordCount(), 2);
}

// Another session changed the invoice after it was read: the save is refused (10259),
// nothing of it is stored and every change stays pending for a second try.
TEST_F(Ventanas, GuardadoRechazadoNoGuardaNada) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    ASSERT_TRUE(w.AplicarCambiosBtnClick());
    linea(w, 100);
    w.GridExit();
    w.Cabecera.Edit();
    w.Cabecera["OBSERVACIONES"] = Value("mio");
    w.Cabecera.Post();
    sql("UPDATE FACTURA_CLIENTE SET OBSERVACIONES = 'otro'");
    EXPECT_FALSE(w.AplicarCambiosBtnClick());
    EXPECT_FALSE(rechazos.isEmpty());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI").asInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM IVA_FRACLI").asInt(), 0);
    EXPECT_EQ(valor("SELECT OBSERVACIONES FROM FACTURA_CLIENTE").asString(), "otro");
    EXPECT_GT(w.Lineas.ChangeCount(), 0);
    EXPECT_GT(w.Cabecera.ChangeCount(), 0);
    EXPECT_EQ(w.Cabecera["OBSERVACIONES"].AsString(), "mio");
}

// Two invoices; another user adds a third behind the window's back: deleting the
// window's last one is refused by the database and nothing is lost.
TEST_F(Ventanas, BorradoDeFacturasAlFinalDeLaSerie) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    w.NuevaFacturaBtnClick();
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    // On invoice 1 (not the last, not at the end): refused at once.
    w.PrimeraFacturaBtnClick();
    m.vistos.clear();
    w.EliminarFacturaBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, "Al no ser la última factura no se puede borrar. Posiciónese "
                                 "sobre la última.");
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
    // Invoice 2 reached by "next": number = count, allowed; but another session has
    // meanwhile added invoice 3.
    w.SiguienteFacturaBtnClick();
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    {
        TFichaFacturacionMD* propio = fac.get();
        (void)propio;
    }
    sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_CLIENTE, ID_CENTRO, ACTIVO, BASE_IMPONIBLE, CUOTA_IVA, ID_TIPOPAGO, ID_PROMOCION) "
        "SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, -3, FECHA, 1, 0, 'S', 0, 0, 2, -2 FROM "
        "FACTURA_CLIENTE WHERE ID_FACTURA = 1");
    ASSERT_EQ(valor("SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 3);
    m.vistos.clear();
    w.EliminarFacturaBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 3);
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    EXPECT_EQ(w.Cabecera.ChangeCount(), 0);
    EXPECT_TRUE(rechazos.join("|").contains("Al no ser la última factura"))
        << rechazos.join("|").toStdString();
}

// A save keeps the rows as sent instead of reading the year again; the rows the database
// deleted with an invoice (lines, VAT rows, instalments, entry) leave the window's datasets
// too, so the next invoice, which takes the freed number, starts empty.
TEST_F(Ventanas, FacturaBorradaNoDejaFilas) {
    TFichaFacturacionCliente w;
    w.FormShow();
    auto& f = *FichaFacturacionMD;
    // Every row of each dataset against the table behind it (the headers' filter, the
    // channel, lets all through; the cursor stays).
    auto comoLaBase = [&] {
        EXPECT_EQ(w.Cabecera.RecordCount(), valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt());
        const std::pair<data::ClientDataSet*, const char*> pares[] = {
            {&w.Lineas, "CONCEPTOS_FRACLI"},
            {&w.IVAs, "IVA_FRACLI"},
            {&w.Plazos, "FORMAS_PAGOCLI"},
            {&f.AsCtbleFraCDS, "ASIENTO_CONTABLE WHERE MODULO = 'F'"},
            {&f.ApCtbleFraCDS, "APUNTE_CONTABLE WHERE MODULO = 'F'"}};
        for (auto [d, tabla] : pares) {
            const bool filtrado = d->Filtered();
            d->SetFiltered(false);
            EXPECT_EQ(d->RecordCount(), valor(std::string("SELECT COUNT(*) FROM ") + tabla).asInt())
                << tabla;
            d->SetFiltered(filtrado);
        }
    };
    for (int i = 0; i < 2; ++i) {
        w.NuevaFacturaBtnClick();
        linea(w, 100);
        w.GridExit();
        tipoPago(w, 7);
        ASSERT_TRUE(w.AplicarCambiosBtnClick());
    }
    comoLaBase();
    const Value asiento = w.Cabecera["ASIENTONO"].AsValue();
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    w.EliminarFacturaBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = 2").asInt(), 0);
    comoLaBase();
    EXPECT_TRUE(
        f.AsCtbleFraCDS.Lookup("ID_CANAL;ASIENTONO", {Value(0), asiento}, "ASIENTONO").isNull());
    w.UltimaFacturaBtnClick();
    w.NuevaFacturaBtnClick();
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    EXPECT_TRUE(w.Lineas.IsEmpty());
    EXPECT_TRUE(w.IVAs.IsEmpty());
    EXPECT_TRUE(w.Plazos.IsEmpty());
    EXPECT_TRUE(w.PIVADiferido->isEnabled());
    comoLaBase();
    // The first invoice keeps its own rows.
    w.PrimeraFacturaBtnClick();
    EXPECT_EQ(w.Lineas.RecordCount(), 1);
    EXPECT_EQ(w.Plazos.RecordCount(), 2);
}

// The debtor window allows a deletion only at the end of the list.
TEST_F(Ventanas, BorradoDeudorSoloAlFinal) {
    TFichaFacturacionDeudor w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    w.NuevaFacturaBtnClick();
    w.PrimeraFacturaBtnClick();
    w.SiguienteFacturaBtnClick();
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    m.vistos.clear();
    w.EliminarFacturaBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
    w.UltimaFacturaBtnClick();
    w.EliminarFacturaBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_DEUDOR").asInt(), 1);
}

// The report filter's "Lista de Sujetos" shows the party list of its kind and takes the
// party it was left on.
TEST_F(Ventanas, FiltroEligeSujetoDeSuLista) {
    TFichaFiltrosFacturacion f;
    f.TipoSujeto = 1;
    bool lista = false;
    alEjecutar = [&](QDialog& d) {
        lista = qobject_cast<TFichaListaProveedor*>(&d) != nullptr;
        md->ProveedorCDS.Locate("ID_PROVEEDOR", Value(2));
        return 1;
    };
    f.SujetosClick(f.SujetoNoIEdit);
    EXPECT_TRUE(lista);
    EXPECT_EQ(f.SujetoNoIEdit->text(), "2");
    EXPECT_TRUE(md->ProveedorCDS.Active());
}

// The development picker: "PRO" hides the rentals' -1; the filter takes the row the picker
// was left on; the developments stay open, unfiltered, for a window that had them open.
TEST_F(Ventanas, FiltroEligePromocionDeSuLista) {
    sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE) VALUES (1, 1, 'LAS ENCINAS')");
    // The rentals' -1 comes with the company.
    data::ClientDataSet& ds = FichaFacturacionMD->FraPromocionCDS;
    ds.Close();
    {
        TFichaListaPromocion l;
        l.TipoLista = "PRO";
        l.FormShow();
        EXPECT_EQ(ds.RecordCount(), 1);
        l.TipoLista.clear();
        l.FormShow();
        EXPECT_EQ(ds.RecordCount(), 2);
    }
    EXPECT_FALSE(ds.Active());

    TFichaFiltrosFacturacion f;
    bool picker = false;
    alEjecutar = [&](QDialog& d) {
        picker = qobject_cast<TFichaListaPromocion*>(&d) != nullptr;
        d.show();
        ds.Locate("ID_PROMOCION", Value(1));
        return 1;
    };
    f.PromocionFBtnClick();
    EXPECT_TRUE(picker);
    EXPECT_EQ(f.PromocionFEdit->text(), "LAS ENCINAS");
    EXPECT_EQ(FichaFacturacionMD->FiltroPromocionHasta.asInt(), 1);
    EXPECT_FALSE(ds.Active());

    ds.Open();
    alEjecutar = [&](QDialog& d) {
        d.show();
        ds.Locate("ID_PROMOCION", Value(-1));
        return 1;
    };
    f.PromocionIBtnClick();
    EXPECT_EQ(f.PromocionIEdit->text(), "INMOBILIARIA");
    EXPECT_EQ(FichaFacturacionMD->FiltroPromocionDesde.asInt(), -1);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(Ventanas, BusquedasYFormaDePago) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    w.NuevaFacturaBtnClick();
    struct Caso {
        void (TFichaFacturacion::*accion)();
        QString dato;
        QString mensaje;
        int factura;
    };
    const Caso casos[] = {
        {&TFichaFacturacion::IrABtnClick, "12a",
         "El Identificador de una Factura ha de ser un NÚMERO, y no \"12a\"", 2},
        {&TFichaFacturacion::IrABtnClick, "7", "Factura No Existente", 2},
        {&TFichaFacturacion::IrABtnClick, "1", "", 1},
        {&TFichaFacturacion::IrABtnClick, "", "", 1},
        {&TFichaFacturacion::SpeedButton1Click, "x",
         "El Nº Registro IVA de una Factura ha de ser un NÚMERO, y no \"x\"", 1},
        {&TFichaFacturacion::SpeedButton1Click, "37", "Nº de Registro IVA no existente", 1},
        {&TFichaFacturacion::SpeedButton1Click, "2", "", 2},
    };
    for (const Caso& c : casos) {
        m.vistos.clear();
        respuestaDato = c.dato;
        (w.*c.accion)();
        EXPECT_EQ(m.textos().join("|"), c.mensaje) << c.dato.toStdString();
        EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), c.factura) << c.dato.toStdString();
    }
    // Register 37 is looked up as its five-digit text.
    w.Cabecera.Edit();
    w.Cabecera["REGISTROIVANO"] = Value("00037");
    w.Cabecera.Post();
    w.PrimeraFacturaBtnClick();
    m.vistos.clear();
    respuestaDato = "37";
    w.SpeedButton1Click();
    EXPECT_TRUE(m.vistos.empty());
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);

    // Payment form colour: covered exactly, and 0.01 short.
    linea(w, 100);
    w.GridExit();
    tipoPago(w, 1);
    EXPECT_TRUE(w.FormaPagoLookup->property("Cubierta").toBool());
    w.Plazos.First();
    w.Plazos.Edit();
    w.Plazos["IMPORTE"] = Value(w.Plazos["IMPORTE"].AsFloat() - 0.01);
    w.Plazos.Post();
    fac->RecalculoFormaPago(w.Cabecera, w.Plazos);
    w.FacturaNoEditChange();
    EXPECT_FALSE(w.FormaPagoLookup->property("Cubierta").toBool());

    // Form 21: nothing opens; no form: the message and no window.
    abiertas.clear();
    w.Cabecera.Edit();
    w.Cabecera["ID_TIPOPAGO"] = Value(21);
    w.Cabecera.Post();
    w.FormaPagoBtnClick();
    w.Cabecera.Edit();
    w.Cabecera["ID_TIPOPAGO"].Clear();
    w.Cabecera.Post();
    m.vistos.clear();
    w.FormaPagoBtnClick();
    EXPECT_TRUE(abiertas.isEmpty());
    EXPECT_EQ(m.textos().join("|"), "Ha de especificar una Forma de Pago");
}

TEST_F(Ventanas, MarcasYBloqueoDeLaFacturaCliente) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    // The two deferred-VAT boxes exclude each other.
    w.Cabecera.Edit();
    w.Cabecera["IVA_DIFERIDO"] = Value("S");
    w.Cabecera["IVA_DIFERIDO_ENTERO"] = Value("S");
    w.IVADiferidoCheckClick(w.IVADiferidoEnteroCheck);
    EXPECT_EQ(w.Cabecera["IVA_DIFERIDO"].AsString(), "N");
    w.Cabecera.Post();
    // Development -2: free invoice, lines emptied.
    linea(w, 100);
    w.Cabecera.Edit();
    w.Cabecera["ID_PROMOCION"] = Value(-2);
    w.PromocionCBCloseUp();
    EXPECT_TRUE(w.EtiquetaLibre->isVisibleTo(&w));
    EXPECT_FALSE(w.PanelContrato->isVisibleTo(&w));
    EXPECT_TRUE(w.Lineas.IsEmpty());
    ASSERT_TRUE(w.AplicarCambiosBtnClick());

    // An invoice of a portfolio bill is locked.
    sql("UPDATE FACTURA_CLIENTE SET ACTIVO = 'N'");
    w.Cabecera.Refresh();
    w.UltimaFacturaBtnClick();
    EXPECT_FALSE(w.FacturaEditable);
    EXPECT_TRUE(w.EtiquetaEmision->isVisibleTo(&w));
    EXPECT_FALSE(w.PanelFormaPago->isVisibleTo(&w));
    EXPECT_FALSE(w.SujetoBtn->isEnabled());
    EXPECT_TRUE(w.FFraEdit->isReadOnly());
    EXPECT_FALSE(w.CentroLookUp->isEnabled());
    EXPECT_FALSE(w.ObservacionesEdit->isReadOnly()); // not lockable
    captura(&w, "FacturacionCliente_Bloqueada");
}

TEST_F(Ventanas, FacturaProveedorMarcasYDuplicado) {
    TFichaFacturacionProveedor w;
    w.FormShow();
    for (int i = 0; i < 2; ++i) {
        w.NuevaFacturaBtnClick();
        w.Cabecera.Edit();
        w.Cabecera["NUM_SFRA"] = Value("A-1");
        w.Cabecera["ID_PROVEEDOR"] = Value(1);
        w.Cabecera.Post();
    }
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    // "No" stays on the invoice found; "Si" returns.
    m.respuestas = {mrNo};
    w.FacturaProveedorNoEditExit();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(
        "Este Nº s/Fra., Proveedor y Fecha s/Fra. ya ha sido establecido en la factura nº 1."));
    EXPECT_EQ(m.vistos[0].icono, IDI_QUESTION);
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
    w.UltimaFacturaBtnClick();
    m.vistos.clear();
    w.FacturaProveedorNoEditExit();
    EXPECT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 2);
    // Another number asks nothing.
    w.Cabecera.Edit();
    w.Cabecera["NUM_SFRA"] = Value("A-2");
    m.vistos.clear();
    w.FacturaProveedorNoEditExit();
    EXPECT_TRUE(m.vistos.empty());

    // A supplier on cash basis with a 4040 account: cash basis and deferred VAT taken.
    alEjecutar = [this](QDialog&) {
        md->ProveedorCDS.Locate("ID_PROVEEDOR", Value(2));
        return 1;
    };
    w.SujetoBtnClick();
    EXPECT_EQ(w.Cabecera["CRITERIO_CAJA"].AsString(), "S");
    EXPECT_EQ(w.Cabecera["IVA_DIFERIDO"].AsString(), "S");
    // Cash basis stays when a party without it is chosen.
    alEjecutar = [this](QDialog&) {
        md->ProveedorCDS.Locate("ID_PROVEEDOR", Value(1));
        return 1;
    };
    w.SujetoBtnClick();
    EXPECT_EQ(w.Cabecera["CRITERIO_CAJA"].AsString(), "S");
    // Reverse charge removes the deferred VAT at the next recalculation.
    if (w.Cabecera.State() == data::DataSetState::Browse) w.Cabecera.Edit();
    w.Cabecera["IVA_DIFERIDO"] = Value("S");
    w.Cabecera["ISP"] = Value("S");
    w.ActualizarTotalesBtnClick();
    EXPECT_EQ(w.Cabecera["IVA_DIFERIDO"].AsString(), "N");
    captura(&w, "FacturacionProveedor_Totales");
    w.Paginas->setCurrentIndex(1);
    captura(&w, "FacturacionProveedor_IVA");
    // The window has no last-invoice rule for received invoices, but the database keeps
    // the book's register numbers without gaps: the first goes only after the second.
    ASSERT_TRUE(w.AplicarCambiosBtnClick());
    w.PrimeraFacturaBtnClick();
    rechazos.clear();
    w.EliminarFacturaBtnClick();
    EXPECT_TRUE(rechazos.join("|").contains("registro de IVA 00001 no es el último del libro. El "
                                            "último es el 00002"))
        << rechazos.join("|").toStdString();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_PROVEEDOR").asInt(), 2);
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
    w.UltimaFacturaBtnClick();
    w.EliminarFacturaBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_PROVEEDOR").asInt(), 1);
    w.EliminarFacturaBtnClick();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_PROVEEDOR").asInt(), 0);
}

TEST_F(Ventanas, PlazosDeFormaDos) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    const int ano = md->EjercicioCDS["ID_EJERCICIO"].AsInteger();
    w.Cabecera.Edit();
    w.Cabecera["FECHA"] = Value(DateTime{ano, 1, 31});
    w.Cabecera.Post();
    linea(w, 100);
    w.GridExit();
    tipoPago(w, 2);
    TFichaFormasPagoCli v;
    v.FormShow();
    EXPECT_TRUE(v.Editable);
    // The generator: three monthly instalments from 31 January.
    EjecutaGenerarFP = [&](TFichaGenerarFP& g) {
        // The first line as the user types it in the dialog's bound controls.
        w.Plazos.Edit();
        w.Plazos["ID_TIPOPAGO"] = Value(4);
        w.Plazos["IMPORTE"] = Value(10.0);
        w.Plazos["FECHA_VENCIMIENTO"] = Value(DateTime{ano, 1, 31});
        g.NumeroPagosEdit->setText("3");
        g.BitBtnGenerarClick();
        captura(&g, "GenerarFP");
        return g.result();
    };
    v.BtnGenerarFPClick();
    EjecutaGenerarFP = {};
    ASSERT_EQ(w.Plazos.RecordCount(), 3);
    const bool bisiesto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    const int dias[] = {31, bisiesto ? 29 : 28, 31};
    w.Plazos.First();
    for (int i = 0; i < 3; ++i, w.Plazos.Next()) {
        const DateTime d = w.Plazos["FECHA_VENCIMIENTO"].AsDateTime();
        EXPECT_EQ(d.month, i + 1);
        EXPECT_EQ(d.day, dias[i]);
        EXPECT_DOUBLE_EQ(w.Plazos["IMPORTE"].AsFloat(), 10);
    }
    v.RecalcularBtnClick();
    EXPECT_DOUBLE_EQ(w.Cabecera["TOTAL_LINEAS"].AsFloat(), 30);
    captura(&v, "FormasPagoCli");
    // A zero amount cannot be left.
    w.Plazos.Edit();
    w.Plazos["IMPORTE"] = Value(0.0);
    w.Plazos.Post();
    m.vistos.clear();
    EXPECT_FALSE(v.FormasPagoGridColExit(3));
    EXPECT_EQ(m.textos().join("|"), "Debe especificar un importe diferente a 0,00.");
    EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
    w.Plazos.Edit();
    w.Plazos["IMPORTE"] = Value(0.01);
    w.Plazos.Post();
    EXPECT_TRUE(v.FormasPagoGridColExit(3));
    // Delete every instalment; "Recalcular" leaves the whole total pending.
    while (!w.Plazos.IsEmpty())
        v.EliminarBtnClick();
    v.RecalcularBtnClick();
    EXPECT_DOUBLE_EQ(w.Cabecera["TOTAL_LINEAS"].AsFloat(), 0);
    EXPECT_DOUBLE_EQ(w.Cabecera["SaldoPendiente"].AsFloat(), w.Cabecera["TotalFactura"].AsFloat());
    v.FormClose();

    // Another form: read-only, nothing deleted.
    tipoPago(w, 7);
    TFichaFormasPagoCli o;
    o.FormShow();
    EXPECT_FALSE(o.Editable);
    const int n = w.Plazos.RecordCount();
    o.EliminarBtnClick();
    EXPECT_EQ(w.Plazos.RecordCount(), n);
    o.FormClose();
}

// Each view looks its invoice up in the channel it is given: found, in another channel
// (invoice 1 exists in both), and not found.
TEST_F(Ventanas, VistasDeFactura) {
    {
        TFichaFacturacionCliente w;
        w.FormShow();
        w.NuevaFacturaBtnClick();
        linea(w, 100);
        linea(w, 20);
        w.GridExit();
        ASSERT_TRUE(w.AplicarCambiosBtnClick());
        fac->CanalFactura = 1;
        w.Cabecera.SetFiltered(false);
        w.Cabecera.SetFiltered(true);
        w.NuevaFacturaBtnClick();
        ASSERT_EQ(w.Cabecera["ID_CANAL"].AsInteger(), 1);
        ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
        w.FormClose();
    }
    // A centre that no longer exists shows an empty "CC".
    sql("UPDATE CONCEPTOS_FRACLI SET ID_CENTRO = 99 WHERE ID_CANAL = 0 AND APUNTENO = 2");
    {
        TFichaVisualizacionFraCli v;
        v.IdCanal = 0;
        v.IdFactura = 1;
        ASSERT_TRUE(v.FormShow());
        EXPECT_EQ(v.Lineas.RecordCount(), 2);
        auto* modelo = v.LineasGrid->model();
        ASSERT_EQ(modelo->columns()[1].field, "EnlaceCentro");
        EXPECT_EQ(modelo->data(modelo->index(0, 1), Qt::DisplayRole).toString(), "0");
        EXPECT_EQ(modelo->data(modelo->index(1, 1), Qt::DisplayRole).toString(), "");
        EXPECT_DOUBLE_EQ(v.Cabecera["BASE_IMPONIBLE"].AsFloat(), 120);
        EXPECT_TRUE(v.EtiquetaLibre->isVisibleTo(&v));
        captura(&v, "VisualizacionFraCli");
        v.FormClose();
        EXPECT_FALSE(v.Cabecera.Active());
    }
    {
        TFichaVisualizacionFraCli v;
        v.IdCanal = 1;
        v.IdFactura = 1;
        ASSERT_TRUE(v.FormShow());
        EXPECT_EQ(v.Cabecera["ID_CANAL"].AsInteger(), 1);
        EXPECT_TRUE(v.Lineas.IsEmpty());
        v.FormClose();
    }
    {
        TFichaVisualizacionFraCli v;
        v.IdCanal = 0;
        v.IdFactura = 9;
        m.vistos.clear();
        EXPECT_EQ(v.exec(), 2);
        EXPECT_EQ(m.textos().join("|"), "Factura No Existente");
    }
    // The other kinds: an empty year finds nothing; their layouts are captured.
    TFichaVisualizacionFraDeu d;
    TFichaVisualizacionFraPro p;
    TFichaVisualizacionFraAcr a;
    for (TFichaVisualizacionFra* v :
         {(TFichaVisualizacionFra*)&d, (TFichaVisualizacionFra*)&p, (TFichaVisualizacionFra*)&a}) {
        v->IdFactura = 1;
        m.vistos.clear();
        EXPECT_FALSE(v->FormShow());
        EXPECT_EQ(m.textos().join("|"), "Factura No Existente");
        v->FormClose();
    }
    captura(&d, "VisualizacionFraDeu");
    captura(&p, "VisualizacionFraPro");
    captura(&a, "VisualizacionFraAcr");
}

// The debtor and creditor windows on both pages with an invoice.
TEST_F(Ventanas, CapturasDeudorYAcreedor) {
    TFichaFacturacionDeudor d;
    d.FormShow();
    d.NuevaFacturaBtnClick();
    captura(&d, "FacturacionDeudor_Totales");
    d.Paginas->setCurrentIndex(1);
    captura(&d, "FacturacionDeudor_IVA");
    d.FormClose();
    TFichaFacturacionAcreedor a;
    a.FormShow();
    a.NuevaFacturaBtnClick();
    EXPECT_EQ(a.Cabecera["ID_FACTURA"].AsInteger(), 1);
    captura(&a, "FacturacionAcreedor_Totales");
    a.Paginas->setCurrentIndex(1);
    captura(&a, "FacturacionAcreedor_IVA");
    a.FormClose();
}

// A scanned document opens only when its path names an existing regular PDF file; a file
// that does not exist is not associated.
TEST_F(Ventanas, DocumentoEscaneado) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("fra.PDF"), txt = dir.filePath("fra.txt");
    for (const QString& f : {pdf, txt}) {
        QFile q(f);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        q.write("%PDF");
    }
    QDir(dir.path()).mkdir("carpeta.pdf");
    struct Caso {
        QString ruta;
        bool abre;
    };
    const Caso casos[] = {{pdf, true},
                          {txt, false},
                          {dir.filePath("carpeta.pdf"), false},
                          {dir.filePath("no.pdf"), false},
                          {"", false}};
    for (const Caso& c : casos)
        EXPECT_EQ(DocumentoAbrible(c.ruta), c.abre) << c.ruta.toStdString();

    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    QStringList abiertos;
    AbreDocumentoEscaneado = [&](const QString& r) { abiertos << r; };
    QString elegido = dir.filePath("no.pdf");
    EligeDocumentoEscaneado = [&](QWidget*, const QString&) { return elegido; };
    w.DocumentoScanerBtnClick();
    EXPECT_TRUE(w.Cabecera["RUTA_DOC"].IsNull());
    EXPECT_TRUE(w.VerDocumentoBtn->toolTip().endsWith("<Ningún Documento Asociado>"));
    elegido = pdf;
    w.DocumentoScanerBtnClick();
    EXPECT_EQ(QString::fromStdString(w.Cabecera["RUTA_DOC"].AsString()), pdf);
    EXPECT_TRUE(w.VerDocumentoBtn->toolTip().endsWith("\"fra.PDF\""));
    w.VerDocumentoBtnClick();
    EXPECT_EQ(abiertos, QStringList{pdf});
    AbreDocumentoEscaneado = {};
    EligeDocumentoEscaneado = {};
}

// The lines grid: an unknown centre is reported and kept, Ctrl+Delete deletes nothing, the
// lookup boxes take no typing; closing with unsaved lines asks once and "No" stays.
TEST_F(Ventanas, RejillaYCierre) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    linea(w, 100);
    w.Lineas.Edit();
    w.Lineas["ID_CENTRO"] = Value(99);
    w.Lineas.Post();
    m.vistos.clear();
    w.GridColExit(1);
    EXPECT_EQ(m.textos().join("|"), "No existe el Centro 99. Establézcalo de nuevo.");
    EXPECT_EQ(w.Lineas["ID_CENTRO"].AsInteger(), 99);
    m.vistos.clear();
    w.Lineas.Edit();
    w.Lineas["ID_CENTRO"] = Value(0);
    w.Lineas.Post();
    w.GridColExit(1);
    EXPECT_TRUE(m.vistos.empty());

    QTest::keyClick(w.LineasGrid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(w.Lineas.RecordCount(), 1);
    const int forma = w.Cabecera["ID_TIPOPAGO"].AsInteger();
    QTest::keyClick(w.FormaPagoLookup, Qt::Key_Down);
    QTest::keyClick(w.FormaPagoLookup, Qt::Key_C);
    EXPECT_EQ(w.Cabecera["ID_TIPOPAGO"].AsInteger(), forma);

    m.vistos.clear();
    m.respuestas = {mrNo};
    EXPECT_FALSE(w.FormCloseQuery());
    EXPECT_EQ(m.vistos.size(), 1u);
    m.respuestas = {mrYes};
    EXPECT_TRUE(w.FormCloseQuery());
}

// The printed mark prints again when clicked; the lines' "CC" column edits through a
// drop-down list of every centre.
TEST_F(Ventanas, MarcaImpresaYListaDeCentros) {
    sql("INSERT INTO CENTRO (ID_EMPRESA, ID_CENTRO, TITULO) VALUES (1, 5, 'OBRA')");
    md->CentroCDS.Close();
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    linea(w, 100);
    QStringList impresas;
    ImprimeFacturas = [&](QWidget*, const QString&, const QString& factura, int tipo) {
        impresas << factura + "/" + QString::number(tipo);
    };
    QMouseEvent clic(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.LImprimida, &clic);
    ImprimeFacturas = {};
    EXPECT_EQ(impresas, QStringList{"1/0"});

    auto* modelo = w.LineasGrid->model();
    const int cc = modelo->columnOf("ID_CENTRO");
    auto* lista = dynamic_cast<DelegadoLista*>(w.LineasGrid->itemDelegateForColumn(cc));
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->valores(), (QStringList{"0", "5"}));
    const QModelIndex celda = modelo->index(0, cc);
    std::unique_ptr<QWidget> editor(lista->createEditor(w.LineasGrid, {}, celda));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    lista->setEditorData(combo, celda);
    EXPECT_EQ(combo->currentText(), "0");
    combo->setCurrentIndex(1);
    lista->setModelData(combo, modelo, celda);
    w.Lineas.Post();
    EXPECT_EQ(w.Lineas["ID_CENTRO"].AsInteger(), 5);
}

// "Ver Asiento" shows the invoice's entry in the invoicing viewer; an entry that does not
// exist is a warning and shows no line.
TEST_F(Ventanas, AsientoDeLaFacturaEnSuVisor) {
    TFichaFacturacionCliente w;
    w.FormShow();
    w.NuevaFacturaBtnClick();
    linea(w, 100);
    w.GridExit();
    int lineas = -1;
    TFichaAsientoVisor::EjecutaVisor = [&](QDialog&) {
        lineas = int(fac->ApCtbleFraCDS.RecordCount());
        return int(mrOk);
    };
    alEjecutar = [](QDialog& d) {
        if (auto* v = qobject_cast<TFichaAsientoEnlazadoFra*>(&d)) return v->exec();
        return 1;
    };
    m.vistos.clear();
    w.AsientoBtnClick();
    EXPECT_TRUE(abiertas.contains("valmo::TFichaAsientoEnlazadoFra"))
        << abiertas.join(",").toStdString();
    EXPECT_EQ(lineas, 3);
    EXPECT_TRUE(m.vistos.empty());

    TFichaAsientoEnlazadoFra falta;
    falta.AsientoEnlazado = 999;
    falta.CanalEnlazado = 0;
    falta.exec();
    TFichaAsientoVisor::EjecutaVisor = {};
    EXPECT_EQ(lineas, 0);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, "Asiento Inexistente.");
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
}

} // namespace
