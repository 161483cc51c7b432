// A client invoice as a user makes it, against a real Servidor: lines typed into the grid,
// saved, printed through the window's print button and e-mailed to a loopback SMTP server
// over TLS; the grids' row keys; the printed mark going with the window's save; the report
// preview in front of its window and modal over it; an error escaping a slot.

#include "client/core/Aplicacion.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/invoicing/FichaAvisoFactura.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichaFiltrosFacturacion.h"
#include "client/invoicing/FichaImprimirF.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/mail/Cifrado.h"
#include "client/office/DocumentoWord.h"
#include "client/office/SesionWord.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/Frames.h"
#include "tests/client/ClienteFixture.h"
#include "tests/mail/ServidorSmtp.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace valmo;
using namespace valmo::test;

namespace {

QString TextoPdf(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Keys as the user types them: each goes to the widget that has the focus then (the grid,
// or the cell editor the grid opened), and what it posted (an editor's commit) runs.
void Teclea(const QString& texto) {
    for (QChar c : texto)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QCoreApplication::processEvents();
}
void Tecla(Qt::Key k) {
    QTest::keyClick(QApplication::focusWidget(), k);
    QCoreApplication::processEvents();
}

// Answers each modal window that comes up while the test runs, once per window.
class Modales : public QObject {
public:
    std::function<void(QWidget*)> alAbrir;
    Modales() {
        t_.setInterval(30);
        QObject::connect(&t_, &QTimer::timeout, this, [this] {
            QWidget* m = QApplication::activeModalWidget();
            // A preview that is not modal would go unanswered otherwise.
            for (QWidget* t : QApplication::topLevelWidgets())
                if (dynamic_cast<TFichaPrevisualizacion*>(t) && t->isVisible() &&
                    !vistos_.contains(t))
                    m = t;
            if (!m || !m->isVisible() || vistos_.contains(m)) return;
            vistos_ << m;
            // Answered after this tick: a timer is not run again inside its own call, and
            // the answer may open the next modal window.
            QTimer::singleShot(0, this, [this, v = QPointer<QWidget>(m)] {
                if (v && alAbrir) alAbrir(v);
            });
        });
        t_.start();
    }

private:
    QTimer t_;
    QList<QPointer<QWidget>> vistos_;
};

class FacturaEntera : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, DIRECCION, "
            "COD_POSTAL, LOCALIDAD, PROVINCIA, CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA, "
            "ENVIO_FACTURA_CORREO, E_MAIL) VALUES (1, 1, 'DUNDER MIFFLIN SL', 'B12345678', "
            "'Calle Mayor 1', '41001', 'Sevilla', 'Sevilla', '4300000001', 'S', 'N', 'E', "
            "'compras@dunder.test')");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
        md->CarpetaDocumentos = "\"" VALMO_DOCUMENTOS_DIR "/";
        md->CarpetaFacturasEnviadas = tmp.filePath("enviadas") + "/";
        // The client list closes on the client.
        EjecutaVentanaFactura = [this](QDialog& d) {
            if (dynamic_cast<TFichaListaCliente*>(&d))
                md->ClienteCDS.Locate("ID_CLIENTE", Value(1));
            return 1;
        };
        office::SesionWord::AbreDocumento = [this](const QString& f) { mostrados << f; };
        // The print and report buttons as the client program wires them.
        ImprimeFacturas = [](QWidget* owner, const QString& fecha, const QString& factura,
                             int tipo) {
            AbreImpresionFacturas(owner, tipo, Value(factura.toInt()),
                                  QDate::fromString(fecha, QStringLiteral("dd/MM/yyyy")));
        };
        InformeFacturas = [](QWidget* owner, const QString& sujeto, data::ClientDataSet& cab) {
            TFichaFiltrosFacturacion f(owner);
            f.ImprimirInformeFacturas(sujeto, cab);
        };
    }
    void TearDown() override {
        EjecutaVentanaFactura = {};
        ImprimeFacturas = {};
        InformeFacturas = {};
        office::SesionWord::AbreDocumento = {};
        TFichaImprimirF::FicheroCA.clear();
        fac.reset();
        Cliente::TearDown();
    }
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    // The window shown as the main window shows it: modal, active.
    void muestra(QDialog& w) {
        w.setWindowModality(Qt::ApplicationModal);
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // A new invoice of the client, through the window's buttons.
    void nueva(TFichaFacturacion& w) {
        QTest::mouseClick(w.FrameNewActDes1->NuevoBtn, Qt::LeftButton);
        QTest::mouseClick(w.SujetoBtn, Qt::LeftButton);
    }
    // Focus into a grid on a cell, as a click there does. The window is made active again
    // first: the offscreen platform leaves the activation with the saving notice a save
    // showed and hid.
    void enRejilla(data::DBGrid* g, int fila = 0, int columna = 0) {
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(g->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(g->window()));
        g->setFocus(Qt::MouseFocusReason);
        g->setCurrentIndex(g->model()->index(fila, columna));
    }
    void tipoPago(TFichaFacturacion& w, int forma) {
        w.Cabecera.Edit();
        w.Cabecera["ID_TIPOPAGO"] = Value(forma);
        w.Cabecera.Post();
        w.FormaPagoLookupCloseUp();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    Mensajes m;
    QTemporaryDir tmp;
    QStringList mostrados;
};

// The whole invoice: two lines typed into the grid (21 % and 10 %), saved, printed to PDF
// through "Imprimir Documento" and e-mailed with its PDF to a server speaking STARTTLS.
TEST_F(FacturaEntera, TecleadaGuardadaImpresaYEnviada) {
    TFichaFacturacionCliente w;
    w.FormShow();
    muestra(w);
    nueva(w);
    ASSERT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
    EXPECT_EQ(w.NombreEdit->text(), "DUNDER MIFFLIN SL");

    // Typing into the empty grid starts the first line; Tab walks the cells; Down on the
    // last line appends the next one.
    data::DBGrid* g = w.LineasGrid;
    enRejilla(g);
    ASSERT_TRUE(w.Lineas.IsEmpty());
    Teclea("Venta de parcela");
    ASSERT_EQ(w.Lineas.VisibleRows().size(), 1u);
    Tecla(Qt::Key_Tab); // CC
    Tecla(Qt::Key_Tab);
    Teclea("100");
    Tecla(Qt::Key_Tab);
    Teclea("21");
    Tecla(Qt::Key_Tab);
    Teclea("7000000000");
    Tecla(Qt::Key_Return);
    Tecla(Qt::Key_Down);
    ASSERT_EQ(w.Lineas.VisibleRows().size(), 2u);
    Tecla(Qt::Key_Home);
    Teclea("Proyecto");
    Tecla(Qt::Key_Tab);
    Tecla(Qt::Key_Tab);
    Teclea("50");
    Tecla(Qt::Key_Tab);
    Teclea("10");
    Tecla(Qt::Key_Tab);
    Teclea("7000000000");
    Tecla(Qt::Key_Return);
    // Leaving the grid recalculates the invoice.
    w.ObservacionesEdit->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(m.vistos.empty()) << m.textos().join("|").toStdString();
    EXPECT_DOUBLE_EQ(w.Cabecera["BASE_IMPONIBLE"].AsFloat(), 150);
    EXPECT_DOUBLE_EQ(w.Cabecera["CUOTA_IVA"].AsFloat(), 26);
    EXPECT_DOUBLE_EQ(w.Cabecera["TotalFactura"].AsFloat(), 176);
    tipoPago(w, 7);
    captura(&w, "FacturaCliente_DosLineas");
    QTest::mouseClick(w.FrameNewActDes1->AplicarCambiosBtn, Qt::LeftButton);
    EXPECT_EQ(w.Cabecera.ChangeCount() + w.Lineas.ChangeCount() + w.Plazos.ChangeCount(), 0);

    // Stored: header, lines, VAT rows, instalments, and the invoice's entry.
    EXPECT_EQ(valor("SELECT ID_CLIENTE FROM FACTURA_CLIENTE WHERE ID_FACTURA = 1").asInt(), 1);
    EXPECT_DOUBLE_EQ(valor("SELECT BASE_IMPONIBLE FROM FACTURA_CLIENTE").asDouble(), 150);
    EXPECT_DOUBLE_EQ(valor("SELECT CUOTA_IVA FROM FACTURA_CLIENTE").asDouble(), 26);
    EXPECT_EQ(valor("SELECT LIST(CONCEPTO || '=' || CAST(BASE_IMPONIBLE AS INTEGER) || '@' || "
                    "ID_IVA, ';') FROM (SELECT * FROM CONCEPTOS_FRACLI ORDER BY APUNTENO)")
                  .asString(),
              "Venta de parcela=100@3;Proyecto=50@2");
    EXPECT_EQ(valor("SELECT LIST(ID_IVA || '=' || CAST(BASE_IMPONIBLE AS INTEGER), ';') FROM "
                    "(SELECT * FROM IVA_FRACLI ORDER BY ID_IVA)")
                  .asString(),
              "2=50;3=100");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FORMAS_PAGOCLI WHERE ID_FACTURA = 1").asInt(), 2);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(IMPORTE) FROM FORMAS_PAGOCLI").asDouble(), 176);
    const int asiento = valor("SELECT ASIENTONO FROM FACTURA_CLIENTE").asInt();
    const std::string ap = "SELECT SUM(SALDO_DEBE - SALDO_HABER) FROM APUNTE_CONTABLE WHERE "
                           "MODULO = 'F' AND ASIENTONO = " +
                           std::to_string(asiento);
    EXPECT_DOUBLE_EQ(valor(ap + " AND CUENTA_CONTABLE = '4300000001'").asDouble(), 176);
    EXPECT_DOUBLE_EQ(valor(ap + " AND CUENTA_CONTABLE = '7000000000'").asDouble(), -150);
    EXPECT_DOUBLE_EQ(valor(ap + " AND CUENTA_CONTABLE STARTING WITH '477'").asDouble(), -26);
    EXPECT_DOUBLE_EQ(valor(ap).asDouble(), 0);

    // Printed through the window's own print button: the print window over this invoice.
    bool soloImpresion = true;
    QStringList avisos, ventanas;
    Modales modales;
    modales.alAbrir = [&](QWidget* v) {
        ventanas << v->metaObject()->className();
        if (auto* p = dynamic_cast<TFichaImprimirF*>(v)) {
            EXPECT_EQ(p->FraNoIEdit->text(), "1");
            EXPECT_EQ(p->FraNoFEdit->text(), "1");
            p->CBSoloImpresion->setChecked(soloImpresion);
            QTest::mouseClick(p->FrameBtnAceptarCancelar1->BtnAceptar, Qt::LeftButton);
        } else if (auto* a = dynamic_cast<TFichaAvisoFacturas*>(v)) {
            avisos << a->ListadoMemo->toPlainText();
            a->done(mrOk);
        }
    };
    ASSERT_TRUE(w.ImprimirBtn->isVisible());
    EXPECT_FALSE(w.ImprimirBtn->text().isEmpty()); // a button the user can see and tell apart
    QTest::mouseClick(w.ImprimirBtn, Qt::LeftButton);
    ASSERT_EQ(mostrados.size(), 1) << ventanas.join("|").toStdString();
    const QString pdf = tmp.filePath("factura.pdf");
    office::DocumentoWord::Abre(mostrados[0])->ExportaPdf(pdf);
    QString texto = TextoPdf(pdf).simplified();
    for (const char* t : {"DUNDER MIFFLIN SL", "B12345678", "Venta de parcela", "Proyecto",
                          "100,00", "50,00", "21,00", "10,00", "26,00", "176,00"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
    QDir().mkpath(VALMO_SCREENS_DIR);
    QProcess::execute("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf,
                                   VALMO_SCREENS_DIR "/FacturaCliente_Impresa"});
    // Nothing else was pending: the mark is saved alone, at once.
    EXPECT_EQ(valor("SELECT IMPRIMIDA FROM FACTURA_CLIENTE").asString(), "S");
    EXPECT_TRUE(w.LImprimida->isVisible());
    EXPECT_EQ(w.Cabecera.ChangeCount(), 0);

    // E-mailed: the company's SMTP account, STARTTLS with a certificate the test trusts.
    test::ServidorSmtp servidor{"starttls"};
    ASSERT_GT(servidor.puerto, 0);
    data::ClientDataSet& emp = md->EmpresaCDS;
    emp.Edit();
    emp["SMTP_HOST"].SetAsString("127.0.0.1");
    emp["SMTP_PUERTO"].SetAsInteger(servidor.puerto);
    emp["SMTP_SSLEXPLICITO"].SetAsString("S");
    emp["SMTP_USUARIO"].SetAsString("facturas@valmo.test");
    emp["SMTP_PWD"].SetAsString(
        mail::EncriptaTexto("cl@ve-SMTP", mail::FraseClaveEmpresa(emp["ID_EMPRESA"].AsLargeInt(),
                                                                  emp["CIF"].AsString())));
    emp.Post();
    TFichaImprimirF::FicheroCA = servidor.Certificado();
    soloImpresion = false;
    QTest::mouseClick(w.ImprimirBtn, Qt::LeftButton);
    ASSERT_EQ(avisos.size(), 1) << ventanas.join("|").toStdString();
    EXPECT_TRUE(avisos[0].contains(QString::fromUtf8("Factura Nº 001; Cliente: DUNDER MIFFLIN SL")))
        << avisos[0].toStdString();
    const QJsonObject correo = servidor.Mensaje(1);
    EXPECT_TRUE(correo["tls"].toBool());
    EXPECT_EQ(correo["rcpt_tos"].toArray().first().toString(), "compras@dunder.test");
    EXPECT_TRUE(
        correo["subject"].toString().startsWith(QString::fromUtf8("Envío de factura 1 de ")));
    QByteArray adjunto;
    QString nombre;
    for (const auto& p : correo["parts"].toArray())
        if (!p.toObject()["filename"].isNull()) {
            nombre = p.toObject()["filename"].toString();
            adjunto = QByteArray::fromHex(p.toObject()["hex"].toString().toLatin1());
        }
    EXPECT_TRUE(nombre.endsWith(" DUNDER MIFFLIN SL.pdf")) << nombre.toStdString();
    ASSERT_TRUE(adjunto.startsWith("%PDF"));
    QFile f(tmp.filePath("adjunto.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(adjunto);
    f.close();
    texto = TextoPdf(f.fileName()).simplified();
    for (const char* t : {"DUNDER MIFFLIN SL", "Venta de parcela", "176,00"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;
}

// The printed mark goes with the window's save when something else is pending there: the
// header is not posted alone, undo drops the mark with the rest, and the save stores both.
TEST_F(FacturaEntera, MarcaDeImpresaConElGuardado) {
    TFichaFacturacionCliente w;
    w.FormShow();
    muestra(w);
    nueva(w);
    QTest::mouseClick(w.FrameNewActDes1->AplicarCambiosBtn, Qt::LeftButton);
    Modales modales;
    modales.alAbrir = [&](QWidget* v) {
        if (auto* p = dynamic_cast<TFichaImprimirF*>(v))
            QTest::mouseClick(p->FrameBtnAceptarCancelar1->BtnAceptar, Qt::LeftButton);
    };
    w.ObservacionesEdit->setFocus();
    w.ObservacionesEdit->selectAll();
    QTest::keyClicks(w.ObservacionesEdit, "pendiente");
    w.FFraEdit->setFocus();
    ASSERT_EQ(w.Cabecera["OBSERVACIONES"].AsString(), "pendiente");
    QTest::mouseClick(w.ImprimirBtn, Qt::LeftButton);
    ASSERT_EQ(mostrados.size(), 1);
    EXPECT_TRUE(w.LImprimida->isVisible());
    EXPECT_EQ(valor("SELECT IMPRIMIDA FROM FACTURA_CLIENTE").asString(), "N");
    EXPECT_TRUE(valor("SELECT OBSERVACIONES FROM FACTURA_CLIENTE").isNull());
    QTest::mouseClick(w.FrameNewActDes1->DeshacerBtn, Qt::LeftButton);
    EXPECT_NE(w.Cabecera["IMPRIMIDA"].AsString(), "S");
    EXPECT_FALSE(w.LImprimida->isVisible());

    QTest::keyClicks(w.ObservacionesEdit, "otra");
    w.FFraEdit->setFocus();
    QTest::mouseClick(w.ImprimirBtn, Qt::LeftButton);
    EXPECT_EQ(valor("SELECT IMPRIMIDA FROM FACTURA_CLIENTE").asString(), "N");
    QTest::mouseClick(w.FrameNewActDes1->AplicarCambiosBtn, Qt::LeftButton);
    EXPECT_EQ(valor("SELECT IMPRIMIDA FROM FACTURA_CLIENTE").asString(), "S");
    EXPECT_EQ(valor("SELECT OBSERVACIONES FROM FACTURA_CLIENTE").asString(), "otra");
}

// Rows in the invoice's grids as in a database grid: Insert, Down on the last row, Up and
// Escape on an empty new row; the read-only VAT grid takes nothing and says nothing.
TEST_F(FacturaEntera, FilasDeLasRejillas) {
    TFichaFacturacionCliente w;
    w.FormShow();
    muestra(w);
    nueva(w);
    data::DBGrid* g = w.LineasGrid;
    enRejilla(g);
    Tecla(Qt::Key_Down); // an empty grid: Down starts a line
    ASSERT_EQ(w.Lineas.VisibleRows().size(), 1u);
    Tecla(Qt::Key_Escape); // holding nothing, it goes
    EXPECT_TRUE(w.Lineas.IsEmpty());
    Tecla(Qt::Key_Insert);
    ASSERT_EQ(w.Lineas.VisibleRows().size(), 1u);
    Teclea("Primera");
    Tecla(Qt::Key_Return);
    Tecla(Qt::Key_Down);
    ASSERT_EQ(w.Lineas.VisibleRows().size(), 2u);
    Tecla(Qt::Key_Down); // the new row holds nothing: no third one
    EXPECT_EQ(w.Lineas.VisibleRows().size(), 2u);
    Tecla(Qt::Key_Up); // leaving it upwards drops it
    EXPECT_EQ(w.Lineas.VisibleRows().size(), 1u);
    EXPECT_EQ(w.Lineas["CONCEPTO"].AsString(), "Primera");
    // Insert puts a row before the current one; Escape takes it away again.
    Tecla(Qt::Key_Insert);
    EXPECT_EQ(w.Lineas.VisibleRows().size(), 2u);
    EXPECT_EQ(g->currentIndex().row(), 0);
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(w.Lineas.VisibleRows().size(), 1u);
    // Escape on a row being edited, out of the cell editor, cancels the row's change.
    Teclea("Cambiada");
    Tecla(Qt::Key_Return);
    EXPECT_EQ(w.Lineas["CONCEPTO"].AsString(), "Cambiada");
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(w.Lineas["CONCEPTO"].AsString(), "Primera");
    EXPECT_TRUE(w.isVisible()); // Escape in the grid does not close the window

    // The VAT summary is read-only.
    w.ActualizarTotalesBtnClick();
    const auto ivas = w.IVAs.VisibleRows().size();
    const int cambios = w.IVAs.ChangeCount();
    w.Paginas->setCurrentIndex(1);
    enRejilla(w.IVAGrid);
    m.vistos.clear();
    for (Qt::Key k : {Qt::Key_Insert, Qt::Key_Down, Qt::Key_5, Qt::Key_Escape})
        QTest::keyClick(w.IVAGrid, k);
    EXPECT_EQ(w.IVAs.VisibleRows().size(), ivas);
    EXPECT_EQ(w.IVAs.State(), data::DataSetState::Browse);
    EXPECT_TRUE(m.vistos.empty());
    EXPECT_EQ(w.IVAs.ChangeCount(), cambios);
}

// The instalment window of a payment form 2: Down on the last instalment appends one,
// Escape drops it while it holds nothing; another form's grid is read-only.
TEST_F(FacturaEntera, FilasDeLosPlazos) {
    TFichaFacturacionCliente w;
    w.FormShow();
    muestra(w);
    nueva(w);
    w.Lineas.Append();
    w.Lineas["CONCEPTO"] = Value("Venta");
    w.Lineas["BASE_IMPONIBLE"] = Value(100.0);
    w.Lineas["CUENTA_CONTABLE"] = Value("7000000000");
    w.Lineas.Post();
    w.GridExit();
    tipoPago(w, 2);
    {
        TFichaFormasPagoCli v;
        v.FormShow();
        muestra(v);
        const auto antes = w.Plazos.VisibleRows().size();
        enRejilla(v.FormasPagoGrid, int(antes) - 1 < 0 ? 0 : int(antes) - 1);
        Tecla(Qt::Key_Down);
        EXPECT_EQ(w.Plazos.VisibleRows().size(), antes + 1);
        EXPECT_EQ(w.Plazos.State(), data::DataSetState::Insert);
        // This grid opens the cell editor on the new row: one Escape still drops it.
        Tecla(Qt::Key_Escape);
        EXPECT_EQ(w.Plazos.VisibleRows().size(), antes);
        v.FormClose();
    }
    tipoPago(w, 7);
    TFichaFormasPagoCli o;
    o.FormShow();
    muestra(o);
    const auto n = w.Plazos.VisibleRows().size();
    enRejilla(o.FormasPagoGrid);
    for (Qt::Key k : {Qt::Key_Insert, Qt::Key_End, Qt::Key_Down, Qt::Key_Down, Qt::Key_A})
        QTest::keyClick(o.FormasPagoGrid, k);
    EXPECT_EQ(w.Plazos.VisibleRows().size(), n);
    EXPECT_EQ(w.Plazos.State(), data::DataSetState::Browse);
    o.FormClose();
}

// The report preview opened from the invoice window comes up in front of it, modal: the
// window cannot be closed (and close the data the report draws) under it; after the
// preview the window and its data are still there.
TEST_F(FacturaEntera, PrevisualizacionDelanteYModal) {
    TFichaFacturacionCliente w;
    w.FormShow();
    muestra(w);
    nueva(w);
    QTest::mouseClick(w.FrameNewActDes1->AplicarCambiosBtn, Qt::LeftButton);
    QPointer<TFichaPrevisualizacion> vista;
    bool delante = false, modal = false, encima = false;
    Modales modales;
    modales.alAbrir = [&](QWidget* v) {
        if (auto* f = dynamic_cast<TFichaFiltrosFacturacion*>(v)) {
            QTest::mouseClick(f->FrameBtnAceptarCancelar1->BtnAceptar, Qt::LeftButton);
        } else if (auto* p = dynamic_cast<TFichaPrevisualizacion*>(v)) {
            vista = p;
            QTest::qWait(50);
            modal = QApplication::activeModalWidget() == p;
            delante = p->isActiveWindow();
            for (QWindow* t = p->windowHandle(); t; t = t->transientParent())
                encima = encima || t == w.windowHandle();
            QDir().mkpath(VALMO_SCREENS_DIR);
            QPixmap pantalla = p->screen() ? p->screen()->grabWindow(0) : QPixmap();
            (pantalla.isNull() ? p->grab() : pantalla)
                .save(VALMO_SCREENS_DIR "/Previsualizacion_Delante.png");
            // The user tries the invoice window's exit button meanwhile.
            QWidget* salir = w.FrameSalir1->SalirBtn;
            const QPoint en = salir->mapTo(&w, salir->rect().center());
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, en);
            QTest::mouseClick(p->FrameSalir1->SalirBtn, Qt::LeftButton);
        }
    };
    QTest::mouseClick(w.FrameBtnInforme1->SalirBtn, Qt::LeftButton);
    EXPECT_TRUE(vista.isNull() || !vista->isVisible());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(delante);
    EXPECT_TRUE(encima);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Cabecera.Active());
    EXPECT_EQ(w.Cabecera["ID_FACTURA"].AsInteger(), 1);
    EXPECT_TRUE(m.vistos.empty()) << m.textos().join("|").toStdString();
}

// An error escaping a slot reaches the one handler of the client: an error box with its
// message, and the program goes on (the next click works).
TEST_F(FacturaEntera, ErrorEnUnSlotSeMuestraYSigue) {
    QWidget ventana;
    auto* boton = new QPushButton("Probar", &ventana);
    int clics = 0;
    QObject::connect(boton, &QPushButton::clicked, [&] {
        if (++clics == 1) throw data::EDatabaseError("FraCliCDS: No se puede abrir el fichero");
    });
    ventana.show();
    QTest::mouseClick(boton, Qt::LeftButton);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, "FraCliCDS: No se puede abrir el fichero");
    EXPECT_EQ(m.vistos[0].caption, "Error");
    QTest::mouseClick(boton, Qt::LeftButton);
    EXPECT_EQ(clics, 2);
    EXPECT_EQ(m.vistos.size(), 1u);
}

} // namespace
