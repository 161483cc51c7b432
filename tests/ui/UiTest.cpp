/*
 * Drives the client's message box, base form, button frames and settings store without a screen.
 * Message tests either install an answerer that inspects the form and returns a result, or queue
 * an action that runs once the modal box is up. The box is a shared instance, so an installed
 * answerer has to be removed before a test that expects the real modal loop. Settings are written
 * under a temporary folder that main sets up before the application exists.
 */
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/ui/MiForm.h"
#include "client/ui/Registro.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace valmo;

namespace {

// Runs `accion` on the modal box once it is showing.
void alMostrarse(std::function<void(QWidget*)> accion) {
    // Must be called before the box opens, since the modal call blocks. The zero timer stays
    // queued until that call runs its own event loop, and by then the box is the active modal
    // widget.
    QTimer::singleShot(0, [accion] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        accion(w);
    });
}

struct CasoLineas {
    const char* texto;
    int icono;
    QStringList lineas;
    bool siNo;
};

TEST(MuestraMensaje, ShortTextsMoveDownOneLineAndQuestionsShowSiNo) {
    // Texts of one or two lines get an empty line on top, while three lines fill the box as they
    // are. A CR LF pair counts as one break, and a break at the end adds no line: "Uno\n" gives an
    // empty line and "Uno".
    const CasoLineas casos[] = {
        {"Una linea", IDI_INFORMATION, {"", "Una linea"}, false},
        {"Uno\nDos", IDI_WARNING, {"", "Uno", "Dos"}, false},
        {"Uno\r\nDos\r\nTres", IDI_ERROR, {"Uno", "Dos", "Tres"}, false},
        {"Uno\n", IDI_QUESTION, {"", "Uno"}, true},
    };
    for (const auto& c : casos) {
        QStringList vistas;
        bool siNoVisible = false, aceptarVisible = false;
        // The answerer writes to variables of this pass, so each pass installs its own and the
        // last is removed after the loop.
        TFichaMensaje::setRespondedor([&](TFichaMensaje& f, const QString&, const QString&, int) {
            vistas = f.Lineas();
            // isHidden() tells whether the row itself was hidden. isVisible() would also depend on
            // the box being on screen.
            siNoVisible = !f.FrBotones->isHidden();
            aceptarVisible = !f.FrBoton->isHidden();
            return 1;
        });
        MuestraMensaje(c.texto, "VALMO", c.icono);
        EXPECT_EQ(vistas, c.lineas) << c.texto;
        EXPECT_EQ(siNoVisible, c.siNo) << c.texto;
        EXPECT_NE(siNoVisible, aceptarVisible) << "exactly one button row shows";
    }
    TFichaMensaje::setRespondedor({});
    // Closing clears the text for the next message.
    EXPECT_TRUE(TFichaMensaje::instancia()->Mensaje->toPlainText().isEmpty());
}

TEST(MuestraMensaje, ResultsOfTheButtonsAndOfClosing) {
    struct Caso {
        int icono;
        std::function<void(QWidget*)> accion;
        int esperado;
    };
    // Both rows can hold a button of the same name, so the visible row is chosen first and the
    // button is looked for inside it.
    auto pulsa = [](const char* nombre) {
        return [nombre](QWidget* w) {
            auto* f = static_cast<TFichaMensaje*>(w);
            auto* b = f->FrBotones->isVisible()
                          ? (QPushButton*)f->FrBotones->findChild<QPushButton*>(nombre)
                          : f->FrBoton->findChild<QPushButton*>(nombre);
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    // Closing a question is a third answer, mrCancel, different from pressing No. On an
    // information box the Return key counts as accepting.
    const Caso casos[] = {
        {IDI_QUESTION, pulsa("BtnAceptar"), mrYes},
        {IDI_QUESTION, pulsa("BtnCancelar"), mrNo},
        {IDI_QUESTION, [](QWidget* w) { w->close(); }, mrCancel},
        {IDI_INFORMATION, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, mrOk},
        {IDI_ERROR, pulsa("BtnAceptar"), mrOk},
    };
    for (const auto& c : casos) {
        alMostrarse(c.accion);
        EXPECT_EQ(MuestraMensaje("Pregunta", "VALMO. Pregunta.", c.icono), c.esperado);
    }
}

TEST(MuestraMensaje, EmptyCaptionKeepsThePreviousOne) {
    TFichaMensaje::setRespondedor(
        [](TFichaMensaje&, const QString&, const QString&, int) { return 1; });
    MuestraMensaje("Primero", "VALMO. Aviso", IDI_WARNING);
    MuestraMensaje("Segundo", "", IDI_WARNING);
    EXPECT_EQ(TFichaMensaje::instancia()->windowTitle(), "VALMO. Aviso");
    TFichaMensaje::setRespondedor({});
}

TEST(MuestraMensaje, Screenshot) {
    QDir().mkpath(VALMO_SCREENS_DIR);
    // Raised by a window away from the screen's middle: the box opens over it.
    QWidget ventana;
    ventana.setGeometry(20, 30, 500, 400);
    ventana.show();
    ventana.activateWindow();
    QApplication::processEvents();
    QPoint centro;
    // Starts as true, the value the test rejects, so the check fails if the queued action never
    // runs.
    bool barra = true;
    alMostrarse([&](QWidget* w) {
        // Pending layout and show events are handled first, so the position and the scroll bar are
        // read in their final state.
        QApplication::processEvents();
        centro = w->frameGeometry().center();
        barra = static_cast<TFichaMensaje*>(w)->Mensaje->verticalScrollBar()->isVisible();
        w->grab().save(QString(VALMO_SCREENS_DIR) + "/mensaje.png");
        static_cast<QDialog*>(w)->done(mrYes);
    });
    EXPECT_EQ(MuestraMensaje("¿Realmente quiere salir de la aplicación?", "VALMO®. Gestión",
                             IDI_QUESTION),
              mrYes);
    EXPECT_FALSE(barra) << "a one-line message shows a scroll bar";
    // The window lies off the screen's middle, so a box centred on the screen would miss. The
    // margin of 4 pixels, x and y added together, leaves room for rounding and frames.
    EXPECT_LE((centro - ventana.frameGeometry().center()).manhattanLength(), 4);
    QImage img(QString(VALMO_SCREENS_DIR) + "/mensaje.png");
    ASSERT_FALSE(img.isNull());
    // The box is drawn with its text, its icon and its buttons: many colours.
    QSet<QRgb> colores;
    // Every second pixel in each direction is enough to count colours. A blank box would give very
    // few.
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            colores.insert(img.pixel(x, y));
    EXPECT_GT(colores.size(), 20);

    // A long text scrolls.
    alMostrarse([&](QWidget* w) {
        QApplication::processEvents();
        barra = static_cast<TFichaMensaje*>(w)->Mensaje->verticalScrollBar()->isVisible();
        static_cast<QDialog*>(w)->done(mrOk);
    });
    QStringList lineas;
    for (int i = 0; i < 20; ++i)
        lineas << QString("Línea %1").arg(i);
    MuestraMensaje(lineas.join("\n"), "VALMO", IDI_INFORMATION);
    EXPECT_TRUE(barra);
}

TEST(MiForm, EscClosesFromAnyControlWithCancel) {
    TMiForm f;
    auto* edit = new QLineEdit(&f);
    (new QVBoxLayout(&f))->addWidget(edit);
    // The key goes to the edit field, not to the form, to show that the form acts on it wherever
    // the focus is. It is queued because exec() blocks.
    QTimer::singleShot(0, [&] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_EQ(f.exec(), mrCancel);
}

// Both forms are independent windows, and only the first is minimised and restored. The events
// have to be processed each time before the second can follow.
TEST(MiForm, MinimisingOneWindowMinimisesTheApplication) {
    TMiForm a, b;
    a.show();
    b.show();
    a.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(b.isMinimized());
    a.showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(b.isMinimized());
}

// The first press is vetoed from inside its own handler and queues a second, which is let through.
// Two presses and mrOk show that the veto held and covered one press only: without it exec() would
// end after one, and a lasting veto would keep it from returning.
TEST(Frames, ModalButtonClosesAfterHandlersAndCanBeVetoed) {
    QDialog d;
    auto* fr = new TFrameBtnAceptarCancelar(&d);
    int pulsado = 0;
    bool vetar = true;
    QObject::connect(fr->BtnAceptar, &QPushButton::clicked, [&] {
        ++pulsado;
        if (vetar) {
            vetar = false;
            AnulaCierre(fr->BtnAceptar);
            // Second press closes.
            QTimer::singleShot(0, fr->BtnAceptar, [fr] { fr->BtnAceptar->click(); });
        }
    });
    QTimer::singleShot(0, fr->BtnAceptar, [fr] { fr->BtnAceptar->click(); });
    EXPECT_EQ(d.exec(), mrOk);
    EXPECT_EQ(pulsado, 2);
}

TEST(Registro, TypedValuesAndMissingKey) {
    TRegistro r;
    EXPECT_FALSE(QFileInfo::exists(r.Archivo()));
    // A missing key reads as an empty text, not as an invalid variant, so callers see one kind of
    // "nothing".
    EXPECT_EQ(r.LeeRegistro("Conexion"), QVariant(QString()));
    r.EscribeRegistro("Conexion", 1);
    r.EscribeRegistro("SDireccion", QString("192.168.1.10"));
    // Kept as text: read back as a number it would lose its leading zeros and become 42.
    r.EscribeRegistro("usuario", QString("0042"));
    r.EscribeRegistro("Enlace2Texto", QString("Dice \"hola\"\ny adiós"));
    r.EscribeRegistro("Raro", QVariant(3.5)); // not a kind the settings keep
    EXPECT_TRUE(QFileInfo::exists(r.Archivo()));

    // A second object shares no memory with the first, so these values, with their types, must
    // have come through the file.
    TRegistro otra; // reads the file afresh
    EXPECT_EQ(otra.LeeRegistro("Conexion"), QVariant(1));
    EXPECT_EQ(otra.LeeRegistro("SDireccion"), QVariant(QString("192.168.1.10")));
    EXPECT_EQ(otra.LeeRegistro("usuario"), QVariant(QString("0042")));
    EXPECT_EQ(otra.LeeRegistro("Enlace2Texto"), QVariant(QString("Dice \"hola\"\ny adiós")));
    EXPECT_EQ(otra.LeeRegistro("Raro"), QVariant(QString()));
}

} // namespace

int main(int argc, char** argv) {
    // Settings of this run only.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
