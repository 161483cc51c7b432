/*
 * Runs the client's main window: it starts the session, offers the modules through buttons and
 * menus, and keeps the status bar, links and background. The first show queues FormShow, which
 * prepares the connection, logs in and opens the year and chart before filling the window; a
 * failed connection or cancelled login closes it without asking. Module tags tie the parts
 * together: the tens digit gives group and column, the units digit the row. PulsaModulo turns a
 * tag into a permission check and a window looked up by class name in a registry. An
 * application-wide event filter handles F11, F12 and the keypad's decimal key.
 */
#include "client/core/FichaPrincipal.h"

#include "client/core/Aplicacion.h"
#include "client/core/FalloConexion.h"
#include "client/core/FichaEjercicio.h"
#include "client/core/FichaSeguridad.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/Permisos.h"
#include "client/core/Pgc.h"
#include "client/data/Conexion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/ui/MiForm.h"
#include "client/ui/Registro.h"
#include "support/Lanzador.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace valmo {

TFichaPrincipal* FichaPrincipal = nullptr;

namespace {
// The map lives inside the function so that it is built on first use; a registration made while
// static objects are still being initialised therefore finds it ready.
QMap<QString, AbreVentana>& ventanas() {
    static QMap<QString, AbreVentana> m;
    return m;
}

const QColor kNaranja(253, 145, 26);
const QColor kAzul(2, 124, 183);

// One row per module button. The tens digit of tag is the group that shows it and the units digit
// its row below the group button: 47 belongs to group 4, row 7. clase is the key under which the
// window is registered, and panel is the status bar text shown while the module runs.
struct Modulo {
    int tag;
    const char* caption;
    const char* permiso; // "" = no check
    const char* clase;
    const char* panel;
};
// Group buttons and what each opens.
const Modulo kModulos[] = {
    {21, "CLIENTES", "FichaFacturacionCliente", "TFichaFacturacionCliente", "Facturación Clientes"},
    {22, "DEUDORES", "FichaFacturacionDeudor", "TFichaFacturacionDeudor", "Facturación Deudores"},
    {23, "PROVEEDORES", "FichaFacturacionProveedor", "TFichaFacturacionProveedor",
     "Facturación Proveedores"},
    {24, "ACREEDORES", "FichaFacturacionAcreedor", "TFichaFacturacionAcreedor",
     "Facturación Acreedores"},
    {31, "CLIENTES", "FichaCarteraCliente", "TFichaCarteraCliente", "Tesorería Clientes"},
    {32, "DEUDORES", "FichaCarteraDeudor", "TFichaCarteraDeudor", "Tesorería Deudores"},
    {33, "PROVEEDORES", "FichaCarteraProveedor", "TFichaCarteraProveedor", "Tesorería Proveedores"},
    {34, "ACREEDORES", "FichaCarteraAcreedor", "TFichaCarteraAcreedor", "Tesorería Acreedores"},
    {35, "PREVISION", "FichaPrevision", "TFichaPrevision", "Previsión Tesorería"},
    {41, "CLIENTES", "FichaListaCliente", "TFichaListaCliente", "Mantenimiento Clientes"},
    {42, "DEUDORES", "FichaListaDeudor", "TFichaListaDeudor", "Mantenimiento Deudores"},
    {43, "PROVEEDORES", "FichaListaProveedor", "TFichaListaProveedor", "Mantenimiento Proveedores"},
    {44, "ACREEDORES", "FichaListaAcreedor", "TFichaListaAcreedor", "Mantenimiento Acreedores"},
    {45, "BANCOS", "FichaListaBanco", "TFichaListaBanco", "Mantenimiento Bancos"},
    {46, "SOLARES", "FichaListaSolar", "TFichaListaSolar", "Mantenimiento Solares"},
    {47, "F. PAGO", "FichaFormasPago", "TFichaFormasPago", "Mantenimiento Formas de Pago"},
    {51, "PROMOCIONES", "FichaPromocion", "TFichaPromocion", "Gestión Promociones"},
    {52, "VISITAS", "FichaVisita", "TFichaVisita", "Gestión Visitas"},
    {53, "NOTARIA", "FichaListaContrato", "TFichaListaContrato", "Documentos Notaría"},
    {54, "INFORMES", "", "TFichaInformesPromotora", "Informes Promociones"},
    {61, "INMUEBLES", "FichaFincaInmobiliaria", "TFichaFincaInmobiliaria",
     "Gestión Inmuebles Alquiler"},
    {62, "CONTRATOS", "FichaContratoArrendamiento", "TFichaContratoArrendamiento",
     "Contratos Alquiler"},
    {63, "INSTALACIONES", "FichaInstalaciones", "TFichaInstalaciones",
     "Mantenimiento Instalaciones"},
    {64, "VISITAS", "FichaVisita", "TFichaVisita", "Gestión Visitas"},
    {65, "IPC", "FichaIPC", "TFichaIPC", "Gestión IPC"},
    {66, "FACTURACION", "FichaMensualidades", "TFichaMensualidades", "Facturación Inquilinos"},
    {71, "ESTRUCTURAS", "FichaPrincipalPresupuesto", "TFichaListaPresupuestos",
     "Estructuras Presupuestos"},
    {72, "PRESUPUESTOS", "FichaPrincipalPresupuesto", "TFichaPresupuestos",
     "Gestión Presupuestaria"},
};
// Captions of the group buttons in tag order: tag i takes entry i - 1.
const char* kTop[] = {"CONTABILIDAD", "FACTURACION", "EFECTOS",  "DATOS",
                      "PROMOCION",    "ALQUILERES",  "PROYECTOS"};

// Returns null for a tag that is not in the table; PulsaModulo then does nothing.
const Modulo* moduloDe(int tag) {
    for (const Modulo& m : kModulos)
        if (m.tag == tag) return &m;
    return nullptr;
}

// Column of a module button by its tag.
int columna(int tag) {
    // Columns count from 0. Group button 4 gives 3, and its module 47 gives 47 / 10 - 1 = 3 as
    // well, so the modules of a group hang below their own group button. Tag 1 falls through to
    // column 0.
    if (tag >= 2 && tag <= 7) return tag - 1;
    if (tag >= 21 && tag <= 79) return tag / 10 - 1;
    return 0;
}

QString u(const char* s) {
    return QString::fromUtf8(s);
}

QPixmap imagenOriginal() {
    QPixmap pm(1024, 768);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 768);
    g.setColorAt(0, QColor(217, 232, 255));
    g.setColorAt(1, QColor(120, 160, 220));
    p.fillRect(pm.rect(), g);
    return pm;
}

// Opens an address only as http, https or mailto; a bare address is a web page.
bool abreDireccion(QString d) {
    d = d.trimmed();
    QUrl url(d);
    if (url.scheme().isEmpty()) url = QUrl("http://" + d);
    const QString s = url.scheme().toLower();
    // A refused scheme and a failed opening both give false, so AbreDireccionExterna reports them
    // with the same message.
    if (s != "http" && s != "https" && s != "mailto") return false;
    return QDesktopServices::openUrl(url);
}
} // namespace

void RegistraVentanaModulo(const QString& clase, AbreVentana abre) {
    // A second registration under the same class name replaces the first.
    ventanas()[clase] = std::move(abre);
}
bool HayVentanaModulo(const QString& clase) {
    return ventanas().contains(clase);
}

bool AbreVentanaModulo(const QString& clase, QWidget* principal) {
    // The name is tested before indexing because operator[] on a QMap inserts an empty entry for
    // an unknown key, which HayVentanaModulo would from then on report as present. The other
    // places that index ventanas() make the same test first.
    if (!HayVentanaModulo(clase)) return false;
    ventanas()[clase](principal);
    return true;
}

QString TextoAviso() {
    // The trademark notice: 56 characters, then 74 blanks.
    const QString aviso =
        u("VALMO® es una marca registrada de Quentaris Software SL.").leftJustified(56, ' ', true);
    // The blanks keep the end of the notice apart from its beginning as it rotates. The whole text
    // has 130 characters and Timer2 moves it by one every 200 ms, so a full turn takes 26 seconds
    // while the window stays active.
    return aviso + QString(74, ' ');
}

QString RotaTexto(const QString& s) {
    // Moves the first character to the end, so "ABC" becomes "BCA" and repeated calls cycle
    // through the text without changing its length. The empty case is set apart because at(0)
    // needs a character.
    return s.isEmpty() ? s : s.mid(1) + s.at(0);
}

TFichaPrincipal::TFichaPrincipal(QWidget* parent) : QMainWindow(parent) {
    // Set before the rest is built, so code called during construction can already reach the
    // window through the global.
    FichaPrincipal = this;
    setObjectName("FichaPrincipal");
    setWindowTitle(u("VALMO. Gestión para el Sector de la Vivienda"));
    SalirSinPreguntar = false;
    comportamiento_ = new ComportamientoMiForm(this, true);
    resize(1000, 700);

    for (int i = 0; i < 5; ++i) {
        Paneles[i] = new QLabel(this);
        Paneles[i]->setObjectName(QString("Panel%1").arg(i));
        Paneles[i]->setFrameShape(QFrame::Panel);
        Paneles[i]->setFrameShadow(QFrame::Sunken);
    }
    // The widths were measured for a narrow 8-point font (about 5 pixels a character); wider
    // fonts scale them so the clock and the year are not cut.
    const int anchos[] = {115, 200, 115, 80, 50};
    // With an average character width of 10 pixels the factor is 2: the panels take 1120 pixels,
    // the 6 added for each bring anchoPaneles to 1150, and the minimum window width becomes 1170.
    // A narrower font does not shrink the panels, as the factor stays at 1 or more.
    const double escala = std::max(1.0, Paneles[0]->fontMetrics().averageCharWidth() / 5.0);
    int anchoPaneles = 0;
    for (int i = 0; i < 5; ++i) {
        const int ancho = int(anchos[i] * escala);
        anchoPaneles += ancho + 6;
        if (i < 4)
            Paneles[i]->setFixedWidth(ancho);
        else
            Paneles[i]->setMinimumWidth(ancho);
        statusBar()->addWidget(Paneles[i], i == 4 ? 1 : 0);
    }
    statusBar()->setObjectName("BarraEstado");
    statusBar()->setSizeGripEnabled(false);
    // Below this the status panels, the module groups, the link buttons and the logo
    // would run into each other.
    setMinimumSize(std::max(800, anchoPaneles + 20), 600);

    PPrincipal = new QWidget(this);
    PPrincipal->setObjectName("PPrincipal");
    setCentralWidget(PPrincipal);
    ImagenFondo = new QLabel(PPrincipal);
    ImagenFondo->setObjectName("ImagenFondo");
    ImagenFondo->setScaledContents(true);
    ImagenFondo->setToolTip("Pulse ESCAPE para Salir");
    ImagenFondo->setContextMenuPolicy(Qt::CustomContextMenu);
    ImagenFondo->installEventFilter(this);
    fondoOriginal_ = imagenOriginal();
    ImagenFondo->setPixmap(fondoOriginal_);
    ImageValmo = new QLabel(PPrincipal);
    ImageValmo->setObjectName("ImageValmo");
    ImageValmo->setAttribute(Qt::WA_TranslucentBackground);
    ImageValmo->setPixmap(LogoValmo(QSize(300, 100)));
    // Mouse events pass through the logo to the background under it, so a click or the background
    // menu works there too.
    ImageValmo->setAttribute(Qt::WA_TransparentForMouseEvents);

    PMenuFondo = new QMenu(this);
    PMenuFondo->addAction(u("Establecer Imagen de Fondo..."), this,
                          &TFichaPrincipal::EstablecerFondoClick);
    PMenuFondo->addAction(u("Quitar Imagen de Fondo"), this, &TFichaPrincipal::QuitarFondoClick);
    PMenuFondo->addAction(u("Volver a la imagen original de VALMO"), this,
                          &TFichaPrincipal::FondoOriginalClick);
    connect(ImagenFondo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMenuFondo->popup(ImagenFondo->mapToGlobal(p)); });

    creaBotones();
    creaEnlaces();
    creaMenu();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFichaPrincipal::Timer1Timer);
    Timer1->start();
    // Timer2 is only prepared here. FormShow starts it once panel 4 holds the notice that it
    // rotates.
    Timer2 = new QTimer(this);
    Timer2->setInterval(200);
    connect(Timer2, &QTimer::timeout, this, &TFichaPrincipal::Timer2Timer);
    // Called once by hand so that the clock does not stay blank until the first second has passed.
    Timer1Timer();

    // Installed on the application, the filter sees key presses meant for the other windows as
    // well, which is what makes F11, F12 and the keypad handling work outside this one.
    qApp->installEventFilter(this);
}

TFichaPrincipal::~TFichaPrincipal() {
    qApp->removeEventFilter(this);
    // The global is cleared only if it still points here, so destroying this window cannot drop
    // the pointer to another one that has taken its place.
    if (FichaPrincipal == this) FichaPrincipal = nullptr;
}

void TFichaPrincipal::creaBotones() {
    // Creates a button and files it in Botones under its tag, the map through which the rest of
    // the class finds it. Without a focus policy, a click does not take the focus from the widget
    // that has it.
    auto nuevo = [this](int tag, const QString& caption) {
        auto* b = new QPushButton(caption, PPrincipal);
        b->setObjectName(tag <= 7 ? QString("B%1").arg(tag) : QString("B%1").arg(tag));
        b->setProperty("tag", tag);
        b->setFocusPolicy(Qt::NoFocus);
        Botones[tag] = b;
        return b;
    };
    for (int i = 1; i <= 7; ++i) {
        QPushButton* b = nuevo(i, kTop[i - 1]);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        if (i == 1)
            connect(b, &QPushButton::clicked, this, &TFichaPrincipal::B1Click);
        else
            connect(b, &QPushButton::clicked, this, [this, i] { GrupoClick(i); });
    }
    for (const Modulo& m : kModulos) {
        QPushButton* b = nuevo(m.tag, m.caption);
        // The design names of the two later rental buttons.
        if (m.tag == 63)
            b->setObjectName("B625");
        else if (m.tag == 64)
            b->setObjectName("B626");
        else if (m.tag == 65)
            b->setObjectName("B63");
        else if (m.tag == 66)
            b->setObjectName("B64");
        // Modules start hidden. GrupoClick later reads this state from the first button of a group
        // to decide between opening and closing it.
        b->hide();
        const int tag = m.tag;
        connect(b, &QPushButton::clicked, this, [this, tag] { PulsaModulo(tag); });
    }
    // Has to come after the loops: ColoreaModulos uses the seven group buttons from the map
    // without testing for null.
    ColoreaModulos(0, false);
}

void TFichaPrincipal::creaEnlaces() {
    LBoton1 = new QToolButton(PPrincipal);
    LBoton1->setObjectName("LBoton1");
    LBoton1->setText("Quentaris Software");
    LBoton1->setToolTip("www.quentaris.es");
    connect(LBoton1, &QToolButton::clicked, this, [this] {
        // The stored address is read at the time of the click, so a change applies without a
        // restart; the built-in one serves when none is stored.
        AbreDireccionExterna(Registro().LeeRegistro("WebFabricante").toString().isEmpty()
                                 ? QString("https://www.quentaris.es")
                                 : Registro().LeeRegistro("WebFabricante").toString(),
                             u("el navegador"));
    });
    PopupMenu = new QMenu(this);
    PopupMenu->addAction(u("Asignar enlace..."), this, &TFichaPrincipal::AsignarEnlaceClick);
    for (int n = 2; n <= 6; ++n) {
        auto* b = new QToolButton(PPrincipal);
        b->setObjectName(QString("LBoton%1").arg(n));
        b->setProperty("tag", n);
        b->setText(QString("Enlace %1").arg(n));
        b->setToolTip(u("Pulse Botón Derecho para Opciones..."));
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QToolButton::clicked, this, [this, n] { EnlaceClick(n); });
        connect(b, &QWidget::customContextMenuRequested, this, [this, b, n](const QPoint& p) {
            // The five buttons share one menu, so the number of the link is noted before the menu
            // opens; AsignarEnlaceClick takes it from there.
            EnlaceActivo = n;
            PopupMenu->popup(b->mapToGlobal(p));
        });
        LBotones[n - 2] = b;
    }
    auto* tel = new QLabel(u("Atención al cliente: 900 000 000"), PPrincipal);
    tel->setObjectName("EtiquetaTelefono");
    tel->setStyleSheet("color: white; font-weight: bold;");
    tel->setGeometry(10, 520, 260, 20);
}

void TFichaPrincipal::menuModulo(QMenu* m, const QString& texto, int tag) {
    m->addAction(texto, this, [this, tag] { tag == 1 ? B1Click() : PulsaModulo(tag); });
}

void TFichaPrincipal::creaMenu() {
    QMenuBar* mb = menuBar();
    mb->setObjectName("MainMenu");
    QMenu* mod = mb->addMenu(u("&Módulos"));
    menuModulo(mod, "Contabilidad", 1);
    QMenu* fac = mod->addMenu(u("Facturación"));
    menuModulo(fac, "Clientes", 21);
    menuModulo(fac, "Deudores", 22);
    menuModulo(fac, "Proveedores", 23);
    menuModulo(fac, "Acreedores", 24);
    QMenu* car = mod->addMenu("Cartera de Efectos");
    menuModulo(car, "Clientes", 31);
    menuModulo(car, "Deudores", 32);
    menuModulo(car, "Proveedores", 33);
    menuModulo(car, "Acreedores", 34);
    menuModulo(car, u("Previsión"), 35);
    QMenu* dat = mod->addMenu("Manteminiento de Datos");
    menuModulo(dat, "Clientes", 41);
    menuModulo(dat, "Deudores", 42);
    menuModulo(dat, "Proveedores", 43);
    menuModulo(dat, "Acreedores", 44);
    menuModulo(dat, "Bancos", 45);
    menuModulo(dat, "Solares", 46);
    menuModulo(dat, "F. de Pago", 47);
    dat->addAction("Paises", this, &TFichaPrincipal::PaisesClick);
    QMenu* pro = mod->addMenu("Promotora");
    menuModulo(pro, "Promociones", 51);
    menuModulo(pro, "Visitas", 52);
    menuModulo(pro, u("Notaría"), 53);
    menuModulo(pro, "Informes", 54);
    QMenu* alq = mod->addMenu("Alquileres");
    menuModulo(alq, "Inmuebles", 61);
    menuModulo(alq, "Contratos", 62);
    menuModulo(alq, "Instalaciones", 63);
    menuModulo(alq, "IPC", 65);
    menuModulo(alq, u("Facturación"), 66);
    QMenu* pry = mod->addMenu("Proyectos");
    menuModulo(pry, "Estructuras", 71);
    menuModulo(pry, "Presupuestos", 72);
    mod->addSeparator();
    mod->addAction("Salir", this, &QWidget::close);

    QMenu* eje = mb->addMenu("Ejercicios");
    eje->addAction("Cambio de Ejercicio...", QKeySequence("Ctrl+E"), this,
                   &TFichaPrincipal::CambioEjercicioClick);
    mb->addAction("&Seguridad", this, &TFichaPrincipal::SeguridadClick);

    QMenu* uti = mb->addMenu("Utilidades");
    QMenu* imp = uti->addMenu("Importar");
    imp->addAction(u("&Ctas. y Diario (ContaPlus)..."), this, &TFichaPrincipal::ImportarClick);
    uti->addAction("Calculadora", this, [this] {
        AbreExterno("ProgramaCalculadora", "gnome-calculator", u("la calculadora"));
    });
    uti->addAction("Bloc de Notas", this,
                   [this] { AbreExterno("ProgramaNotas", "gedit", u("el bloc de notas")); });
    uti->addAction("Ms Word", this, [this] {
        AbreExterno("ProgramaProcesador", "libreoffice --writer", u("el procesador de textos"));
    });
    uti->addAction("E-mail", this,
                   [this] { AbreDireccionExterna("mailto:", u("el programa de correo")); });
    uti->addAction("Internet Explorer", this, [this] { LBoton1->click(); });
    uti->addAction(u("Simulación Préstamo..."), this, [this] {
        if (HayVentanaModulo("TFichaPrestamo")) ventanas()["TFichaPrestamo"](this);
    });
    QMenu* fon = uti->addMenu("Imagen de Fondo");
    fon->addAction("Establecer nueva imagen...", this, &TFichaPrincipal::EstablecerFondoClick);
    fon->addAction("Quitar la imagen actual", this, &TFichaPrincipal::QuitarFondoClick);
    fon->addAction("Volver a la imagen original de VALMO", this,
                   &TFichaPrincipal::FondoOriginalClick);

    QMenu* ayu = mb->addMenu("&Ayuda");
    ayu->addAction("Ayuda de VALMO...", this, &TFichaPrincipal::AyudaClick);
    QMenu* cor = ayu->addMenu("Enviar Correo a Quentaris Software");
    auto correo = [this](const char* dir) {
        // The three values go into one arg call on purpose. It replaces the markers in a single
        // pass, while chained calls could take a percent code of the encoded subject, such as %20,
        // for another marker.
        AbreDireccionExterna(QString("mailto:%1?subject=%2&body=%3")
                                 .arg(dir, QUrl::toPercentEncoding(u("Escriba aquí el asunto")),
                                      QUrl::toPercentEncoding(u("Escriba aquí el mensaje..."))),
                             u("el programa de correo"));
    };
    cor->addAction(u("Dto. Comercial-Administración"), this,
                   [correo] { correo("comercial@quentaris.es"); });
    cor->addAction(u("Dto. Técnico-Desarrollo"), this,
                   [correo] { correo("soporte@quentaris.es"); });
    cor->addAction("Apdo. Sugerencias", this, [correo] { correo("sugerencias@quentaris.es"); });
    ayu->addAction("Solicitar Asistencia Remota...", this, &TFichaPrincipal::SoporteClick);
    ayu->addAction("Acerca de &VALMO", this, [this] {
        if (HayVentanaModulo("TFichaAcercaDe")) ventanas()["TFichaAcercaDe"](this);
    });
}

// ---- status bar

void TFichaPrincipal::MensajeBarraEstado(int indice, const QString& texto) {
    // An index outside 0 to 4 is ignored. TextoPanel makes no such test, so its callers have to
    // keep to that range.
    if (indice >= 0 && indice < 5) Paneles[indice]->setText(texto);
}

QString TFichaPrincipal::TextoPanel(int indice) const {
    return Paneles.at(indice)->text();
}

void TFichaPrincipal::Timer1Timer() {
    const QDateTime ahora = QDateTime::currentDateTime();
    MensajeBarraEstado(0, ahora.toString("dd/MM/yyyy") + "  " + ahora.toString("HH:mm:ss"));
}

void TFichaPrincipal::Timer2Timer() {
    // The text stands still while another window is active and goes on from the same point
    // afterwards.
    if (isActiveWindow()) MensajeBarraEstado(4, RotaTexto(TextoPanel(4)));
}

// ---- groups and modules

void TFichaPrincipal::ColoreaModulos(int modulo, bool seleccionado) {
    for (int i = 1; i <= 7; ++i) {
        QPushButton* b = Botones.value(i);
        QPalette p = b->palette();
        // With seleccionado false all seven buttons turn orange, whatever modulo says. With (3,
        // true) button 3 is orange and the other six are blue.
        p.setColor(QPalette::ButtonText, !seleccionado || i == modulo ? kNaranja : kAzul);
        b->setPalette(p);
    }
}

void TFichaPrincipal::MuestraGrupo(int grupo, bool visible) {
    // Shows or hides the module buttons of one group, or of all groups when grupo is 255, and
    // keeps the window at the top of the screen. Tags below 20 are the group buttons and stay
    // visible.
    move(x(), 0);
    for (auto it = Botones.begin(); it != Botones.end(); ++it) {
        const int tag = it.key();
        if (tag < 20) continue;
        if (grupo == 255 || tag / 10 == grupo) it.value()->setVisible(visible);
    }
    ColoreaModulos(grupo, visible);
    // Hiding leaves GrupoAbierto as it was, so after a group is closed its number remains there.
    // Whether a group is really open has to be read from its buttons, as GrupoClick does.
    if (visible) GrupoAbierto = quint8(grupo);
}

void TFichaPrincipal::GrupoClick(int grupo) {
    // Tells whether the group is closed by looking at its first module button. isHidden reports
    // the button's own state, while isVisible would also be false when a parent is not shown.
    auto primeroOculto = [&] {
        QPushButton* b = Botones.value(grupo * 10 + 1);
        return b && b->isHidden();
    };
    // A click works as a switch. With group 2 open, a click on 3 hides the modules of 2 and shows
    // those of 3; a second click on 3 finds its first button visible and hides them again.
    if (grupo >= 2 && grupo <= 4) {
        if (GrupoAbierto != 255 && GrupoAbierto != grupo) MuestraGrupo(GrupoAbierto, false);
        GrupoAbierto = quint8(grupo);
        MuestraGrupo(grupo, primeroOculto());
    } else if (grupo == 5 || grupo == 6) {
        // The other group is closed and forgotten before the company is checked, so a refusal
        // below leaves no group marked as open.
        if (GrupoAbierto != 255 && GrupoAbierto != grupo) {
            MuestraGrupo(GrupoAbierto, false);
            GrupoAbierto = 255;
        }
        QString tipo;
        if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
            !FichaModuloDatos->EmpresaCDS.IsEmpty())
            tipo = QString::fromStdString(
                FichaModuloDatos->EmpresaCDS.FieldByName("TIPO_EMPRESA").AsString());
        // With no data module, or with the company dataset closed or empty, tipo stays empty and
        // the group is refused just as for a company of another type.
        if (tipo != "P" && tipo != "A") {
            MuestraMensaje(u("La Empresa con la que está trabajando no es del tipo Promotora"),
                           windowTitle(), IDI_ERROR);
            return;
        }
        MuestraGrupo(grupo, primeroOculto());
    } else if (grupo == 7) {
        if (GrupoAbierto != 255 && GrupoAbierto != grupo) MuestraGrupo(GrupoAbierto, false);
        // The permission is asked before the group opens, and again by PulsaModulo when one of its
        // modules is pressed. Without a data module the permissions count as 0.
        if (!TienePermisoModulo("FichaPrincipalPresupuesto",
                                FichaModuloDatos ? FichaModuloDatos->Permisos() : 0, true))
            return;
        MuestraGrupo(grupo, primeroOculto());
    }
}

void TFichaPrincipal::ImagenFondoClick() {
    if (GrupoAbierto != 255) MuestraGrupo(GrupoAbierto, false);
}

void TFichaPrincipal::AbreModulo(const QString& permiso, const QString& clase,
                                 const QString& panel) {
    // An empty permiso skips the check; callers that have already made it pass one.
    if (!permiso.isEmpty() &&
        !TienePermisoModulo(permiso, FichaModuloDatos ? FichaModuloDatos->Permisos() : 0, true))
        return;
    MensajeBarraEstado(4, panel);
    // The destructor puts the notice back in panel 4 when the window function returns, and also
    // when it throws. If no window is registered for clase, the module's name is replaced at once
    // and nothing opens.
    struct Restaura {
        TFichaPrincipal* p;
        ~Restaura() { p->MensajeBarraEstado(4, TextoAviso()); }
    } restaura{this};
    if (HayVentanaModulo(clase)) ventanas()[clase](this);
}

void TFichaPrincipal::B1Click() {
    if (GrupoAbierto != 255) MuestraGrupo(GrupoAbierto, false);
    // Checked here rather than in AbreModulo, so that a refusal comes before the buttons change
    // colour.
    if (!TienePermisoModulo("FichaContabilidad",
                            FichaModuloDatos ? FichaModuloDatos->Permisos() : 0, true))
        return;
    ColoreaModulos(1, true);
    AbreModulo(QString(), "TFichaContabilidad", u("Módulo Contabilidad"));
}

void TFichaPrincipal::PulsaModulo(int tag) {
    // Single entry point for tags: 1 opens its module directly, 2 to 7 switch a group, and the
    // others are looked up in kModulos. An unknown tag is ignored.
    if (tag == 1) {
        B1Click();
        return;
    }
    if (tag >= 2 && tag <= 7) {
        GrupoClick(tag);
        return;
    }
    const Modulo* m = moduloDe(tag);
    if (!m) return;
    if (tag == 71 || tag == 72) {
        if (!TienePermisoModulo(m->permiso, FichaModuloDatos ? FichaModuloDatos->Permisos() : 0,
                                true))
            return;
        // The flags have to be set before the window opens and only after the permission is
        // granted, which is why these two tags make the check here and then pass AbreModulo an
        // empty one.
        if (tag == 71 && FichaPresupuestoMD) {
            FichaPresupuestoMD->ModoPlantillas = true;
            FichaPresupuestoMD->EstructuraExistente = false;
        }
        AbreModulo(QString(), m->clase, u(m->panel));
        return;
    }
    AbreModulo(u(m->permiso), m->clase, u(m->panel));
}

void TFichaPrincipal::FormCanResize(int ancho) {
    // Shares the width among seven columns with a gap of 10 pixels. For 1000 pixels, col is 142
    // and w is 132; the font gets 132 / 12.4, rounded to 11 points, and tag 72 starts at 142 * 6 =
    // 852.
    const int col = ancho / 7;
    const int w = col - 10;
    for (auto it = Botones.begin(); it != Botones.end(); ++it) {
        const int tag = it.key();
        if (tag <= 0) continue;
        QPushButton* b = it.value();
        QFont f = b->font();
        // The lower limit of 1 is needed because Qt accepts only point sizes above 0, and a very
        // narrow window would give less.
        f.setPointSize(std::max(1, int(std::lround(w / 12.4))));
        b->setFont(f);
        const int left = tag == 1 ? b->x() : col * columna(tag);
        b->setGeometry(left, b->y(), w, b->height());
    }
}

void TFichaPrincipal::colocaFijos() {
    const int alto = 36;
    for (auto it = Botones.begin(); it != Botones.end(); ++it) {
        const int tag = it.key();
        QPushButton* b = it.value();
        // Group buttons stand in row 0 and modules in the row of their units digit, 42 pixels
        // apart: tag 21 gets y = 52 and tag 47 gets y = 304.
        const int fila = tag <= 7 ? 0 : tag % 10;
        b->setGeometry(tag == 1 ? 5 : b->x(), 10 + fila * (alto + 6), b->width(), alto);
    }
    ImagenFondo->setGeometry(PPrincipal->rect());
    // The logo stands above the telephone line, right of the link buttons.
    ImageValmo->setGeometry(PPrincipal->width() - 320, PPrincipal->height() - 150, 300, 100);
    // Leaves room for six rows of 30 pixels and a margin of 10. In a panel 600 pixels high the
    // first link starts at 410 and the last at 560, ending at 586.
    const int baseY = PPrincipal->height() - 6 * 30 - 10;
    LBoton1->setGeometry(10, baseY, 180, 26);
    for (int i = 0; i < 5; ++i)
        LBotones[i]->setGeometry(10, baseY + (i + 1) * 30, 180, 26);
    if (auto* tel = PPrincipal->findChild<QLabel*>("EtiquetaTelefono"))
        tel->setGeometry(200, PPrincipal->height() - 30, 300, 20);
}

void TFichaPrincipal::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // colocaFijos goes first: it sets the row and height of the buttons and the left edge of
    // button 1, and FormCanResize keeps those values while it sets the widths and the other
    // columns.
    colocaFijos();
    FormCanResize(PPrincipal->width());
    // The background fills the whole panel, so the logo, the buttons and the links are raised to
    // stay above it.
    ImageValmo->raise();
    for (QPushButton* b : Botones)
        b->raise();
    LBoton1->raise();
    for (QToolButton* b : LBotones)
        b->raise();
}

// ---- links

void TFichaPrincipal::CargaEnlaces() {
    for (int n = 2; n <= 6; ++n) {
        // The address is kept in the array for EnlaceClick, while text and description go straight
        // to the button. The editor changes the same three places after a link is edited.
        DireccionesEnlace[n - 2] =
            Registro().LeeRegistro(QString("Enlace%1Direccion").arg(n)).toString();
        const QString texto = Registro().LeeRegistro(QString("Enlace%1Texto").arg(n)).toString();
        LBotones[n - 2]->setText(texto);
        LBotones[n - 2]->setToolTip(
            Registro().LeeRegistro(QString("Enlace%1Descripcion").arg(n)).toString());
    }
}

QString TFichaPrincipal::DireccionEnlace(int n) const {
    // A number outside 2 to 6 gives an empty address, which EnlaceClick reports in the same way as
    // a link with none assigned.
    return n >= 2 && n <= 6 ? DireccionesEnlace[n - 2] : QString();
}

void TFichaPrincipal::EnlaceClick(int n) {
    const QString d = DireccionEnlace(n);
    if (d.isEmpty()) {
        MuestraMensaje(u("Este enlace no tiene Dirección WEB asignada"), windowTitle(),
                       IDI_INFORMATION);
        return;
    }
    AbreDireccionExterna(d, u("el navegador"));
}

void TFichaPrincipal::AsignarEnlaceClick() {
    TFichaAsignarEnlace f(EnlaceActivo, this);
    f.exec();
}

// ---- background

void TFichaPrincipal::CargaFondo() {
    // The stored value has three meanings: empty keeps the built-in picture set by the
    // constructor, the word "null" means no picture, and anything else is the path of an image
    // file. An unreadable file throws, and FormShow reports it and goes on.
    const QVariant v = Registro().LeeRegistro("Fondo");
    const QString fondo = v.toString();
    if (fondo.isEmpty()) return; // the built-in picture stays
    if (fondo == "null") {
        ImagenFondo->setPixmap(QPixmap());
        return;
    }
    QPixmap pm;
    if (!pm.load(fondo))
        throw std::runtime_error(
            QString("No se puede cargar la imagen \"%1\"").arg(fondo).toStdString());
    ImagenFondo->setPixmap(pm);
}

void TFichaPrincipal::EstablecerFondoClick() {
    const QString f = QFileDialog::getOpenFileName(this, "Abrir", QString(),
                                                   u("Imágenes (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (f.isEmpty()) return;
    if (!QFileInfo(f).isFile()) {
        MuestraMensaje("El Archivo Especificado NO EXISTE", "Abrir", IDI_WARNING);
        return;
    }
    QPixmap pm;
    // The image is loaded before the path is stored, so a file that cannot be read is not
    // remembered. Only the path is kept, so the file has to stay where it is for the next start.
    if (!pm.load(f))
        throw std::runtime_error(
            QString("No se puede cargar la imagen \"%1\"").arg(f).toStdString());
    ImagenFondo->setPixmap(pm);
    Registro().EscribeRegistro("Fondo", f);
}

void TFichaPrincipal::QuitarFondoClick() {
    if (MuestraMensaje(u("¿Realmente quiere quitar la imagen de fondo?"), windowTitle(),
                       IDI_QUESTION) != mrYes)
        return;
    ImagenFondo->setPixmap(QPixmap());
    Registro().EscribeRegistro("Fondo", QString("null"));
}

void TFichaPrincipal::FondoOriginalClick() {
    if (MuestraMensaje(u("¿Realmente quiere volver a la imagen de fondo original de VALMO?"),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    // The picture on screen is left alone; the choice is only stored, and CargaFondo reads it at
    // the next start.
    MuestraMensaje(u("La imagen original se visualizará la próxima vez que ejecute VALMO"),
                   windowTitle(), IDI_INFORMATION);
    Registro().EscribeRegistro("Fondo", QString(""));
}

// ---- menu entries

bool TFichaPrincipal::AbreExterno(const QString& clave, const QString& porDefecto,
                                  const QString& nombre) {
    QString orden = Registro().LeeRegistro(clave).toString();
    if (orden.isEmpty()) orden = porDefecto;
    // Separates the program from its arguments, honouring quotes: "libreoffice --writer" gives the
    // program libreoffice and one argument. A stored path that contains blanks therefore has to be
    // quoted.
    QStringList partes = QProcess::splitCommand(orden);
    const QString programa = partes.isEmpty() ? QString() : partes.takeFirst();
    // A name with a slash is tested as a path; a bare name is searched for in the system's program
    // directories. Testing first is not enough, since the start itself can fail, and both cases
    // end in the message below.
    const bool hay = !programa.isEmpty() &&
                     (programa.contains('/') ? QFileInfo(programa).isExecutable()
                                             : !QStandardPaths::findExecutable(programa).isEmpty());
    if (hay && QProcess::startDetached(programa, partes)) return true;
    MuestraMensaje(u("No se puede abrir ") + nombre + u(": no se encuentra el programa \"") +
                       programa + u("\" en este equipo."),
                   windowTitle(), IDI_WARNING);
    return false;
}

bool TFichaPrincipal::AbreDireccionExterna(const QString& direccion, const QString& nombre) {
    if (abreDireccion(direccion)) return true;
    // Only the part before the question mark is shown, which keeps the encoded subject and body of
    // a mail link out of the message.
    MuestraMensaje(u("No se puede abrir ") + nombre +
                       u(": no hay ningún programa en este "
                         "equipo para \"") +
                       direccion.section('?', 0, 0) + "\".",
                   windowTitle(), IDI_WARNING);
    return false;
}

void TFichaPrincipal::AyudaClick() {
    // The path comes from the application property that FijaFicheroAyuda sets, so that function
    // has to run first; otherwise the path is empty and the message appears. It also appears when
    // the file exists but nothing can open it.
    const QString ayuda = qApp->property("HelpFile").toString();
    if (!ayuda.isEmpty() && QFileInfo(ayuda).isFile() &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(ayuda)))
        return;
    MuestraMensaje(u("No se encuentra el fichero de ayuda \"") + ayuda + "\".", windowTitle(),
                   IDI_WARNING);
}

void FijaFicheroAyuda() {
    QString ayuda = Registro().LeeRegistro("Ayuda").toString();
    if (ayuda.isEmpty()) ayuda = QString::fromUtf8("F:\\VALMO\\Ayuda\\AYUDA.HLP");
    qApp->setProperty("HelpFile", ayuda);
}

void TFichaPrincipal::SoporteClick() {
    LanzaSoporte();
}

void TFichaPrincipal::PaisesClick() {
    if (HayVentanaModulo("TFichaPais")) ventanas()["TFichaPais"](this);
}

void TFichaPrincipal::CambioEjercicioClick() {
    TFichaEjercicio f(this);
    f.exec();
}

void TFichaPrincipal::SeguridadClick() {
    TFichaSeguridad f(this);
    f.exec();
}

void TFichaPrincipal::ImportarClick() {
    MuestraMensaje(u("Es aconsejable hacer una copia de seguridad de VALMO.GDB antes de proceder"),
                   windowTitle(), IDI_INFORMATION);
    TFichaModuloDatos& md = *FichaModuloDatos;
    data::ClientDataSet* partes[] = {&md.ClienteCDS, &md.DeudorCDS, &md.ProveedorCDS,
                                     &md.AcreedorCDS, &md.BancoCDS};
    int* cuentas[] = {&md.CuentaClientes, &md.CuentaDeudores, &md.CuentaProveedores,
                      &md.CuentaAcreedores, &md.CuentaBancos};
    // partes and cuentas run in parallel: entry i of one has its counter at entry i of the other,
    // so a new dataset must be added at the same place in both. A closed dataset is opened before
    // its records are counted.
    for (int i = 0; i < 5; ++i) {
        if (!partes[i]->Active()) partes[i]->Open();
        *cuentas[i] = partes[i]->RecordCount();
    }
    // Closes the datasets when the import window function returns or throws, including CentroCDS,
    // which is not opened in this method.
    struct Cierra {
        TFichaModuloDatos& md;
        ~Cierra() {
            for (data::ClientDataSet* ds : {&md.ClienteCDS, &md.DeudorCDS, &md.ProveedorCDS,
                                            &md.AcreedorCDS, &md.BancoCDS, &md.CentroCDS})
                if (ds->Active()) ds->Close();
        }
    } cierra{md};
    // The ledger opens its entries of the working channel and the import window.
    if (HayVentanaModulo("TFichaImportar")) ventanas()["TFichaImportar"](this);
}

// ---- first show

void TFichaPrincipal::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The flag is cleared before the call is queued, so another show event cannot start the
    // session twice. The zero timer lets the window finish showing first, because FormShow can
    // open dialogs and close this window. With MostrarAlEnsenar false, FormShow has to be called
    // directly.
    if (primeraVez_ && MostrarAlEnsenar) {
        primeraVez_ = false;
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

bool TFichaPrincipal::FormShow() {
    // Returns true once the session is ready and false when it ended before that, in which case
    // the window has already been asked to close. FichaModuloDatos must exist by now, as it is
    // used without a test.
    primeraVez_ = false;
    TFichaModuloDatos& md = *FichaModuloDatos;
    md.VentanaPrincipal = this;
    md.RegistraServidor();
    GrupoAbierto = 255;
    try {
        CargaFondo();
    } catch (const std::exception& e) {
        // A picture that cannot be read is reported; start-up goes on without it.
        TAplicacion::ManejaExcepcion(this, e);
    }

    if (md.TipoConexion == 0) {
        const QString nombre = Registro().LeeRegistro("SNombre").toString();
        if (!nombre.isEmpty() && md.ServidorRemoto)
            md.ServidorRemoto->ComputerName = nombre.toStdString();
        try {
            // A first failure is swallowed and the connection is tried once more. If that fails
            // too, the exception leaves the inner handler and reaches the outer one, which reports
            // it and closes the window.
            try {
                md.ConexionActiva->SetConnected(true);
            } catch (const std::exception&) {
                md.ConexionActiva->SetConnected(true);
            }
            // Said only once it is true: a notice of a connection that failed would report
            // success.
            if (md.AvisoConexionDCOM)
                MuestraMensaje(QString::fromUtf8(data::kAvisoConexionDCOM), QString(),
                               IDI_INFORMATION);
        } catch (const std::exception& e) {
            // No server to log in to: the program ends without its window.
            if (EsFalloConexion(e))
                MuestraFalloConexion(e);
            else
                TAplicacion::ManejaExcepcion(this, e);
            SalirSinPreguntar = true;
            close();
            return false;
        }
    } else {
        const QVariant servidor = Registro().LeeRegistro("Servidor");
        // The setting has to hold an integer; a value of another type, or none, counts as not
        // configured and ends the start.
        if (servidor.typeId() != QMetaType::Int) {
            MuestraMensaje(u("Ejecute la aplicación \"Conexion.exe\" para configurar la "
                             "comunicación con el servidor."),
                           windowTitle(), IDI_INFORMATION);
            // Without a session the window never shows, so there is nothing to ask.
            SalirSinPreguntar = true;
            close();
            return false;
        }
        // 0 selects the server by name and 1 by address. The property that is not used is cleared,
        // so that a previous value cannot compete with the new one. This branch only fills in the
        // target and does not connect.
        if (servidor.toInt() == 0) {
            md.ConexionTCP->Host = Registro().LeeRegistro("SNombre").toString().toStdString();
            md.ConexionTCP->Address.clear();
        } else if (servidor.toInt() == 1) {
            md.ConexionTCP->Host.clear();
            md.ConexionTCP->Address = Registro().LeeRegistro("SDireccion").toString().toStdString();
        }
    }

    setEnabled(false);
    // With no login window registered the result is the same as a cancelled login. The main window
    // is disabled meanwhile, and enabled again on both ways out.
    const int r = MuestraLogin ? MuestraLogin(this) : mrCancel;
    if (r == mrCancel) {
        SalirSinPreguntar = true;
        setEnabled(true);
        close();
        return false;
    }
    TFichaModuloDatos::CursorNormal();
    setEnabled(true);

    data::ClientDataSet& eje = md.EjercicioCDS;
    if (!eje.Active()) eje.Open();
    // Looks for the current calendar year and falls back to the last record: in 2025, with years
    // up to 2024, the client starts in 2024 if that record comes last. With no records at all the
    // calendar year itself is used for the chart and the captions.
    if (!eje.Locate("ID_EJERCICIO", Value(QDate::currentDate().year()))) eje.Last();
    const int anio =
        eje.IsEmpty() ? QDate::currentDate().year() : eje.FieldByName("ID_EJERCICIO").AsInteger();
    md.EjercicioEnEuros = !eje.IsEmpty() && eje.FieldByName("ID_MONEDA").AsInteger() == 1;
    md.PGCCDS.Close();
    InstalaPGC(md, anio);
    md.PGCCDS.Open();

    data::ClientDataSet& emp = md.EmpresaCDS;
    const QString nombre = QString::fromStdString(emp.FieldByName("NOMBRE").AsString());
    const QString cif = QString::fromStdString(emp.FieldByName("CIF").AsString());
    setWindowTitle(TituloBase() + " *** " + nombre + " [" + cif + "] *** " + QString::number(anio));
    MensajeBarraEstado(1, QString::fromStdString(emp.FieldByName("ID_EMPRESA").AsString()) + ".- " +
                              nombre);
    MensajeBarraEstado(2, "Usuario: " + md.NombreUsuario.toString());
    MensajeBarraEstado(3, "Ejercicio: " + QString::number(anio));
    MensajeBarraEstado(4, TextoAviso());
    // Started after panel 4 has received the notice, so that the rotation begins with the complete
    // text.
    Timer2->start();
    CargaEnlaces();
    if (FijaAnioCalendario) FijaAnioCalendario(anio);
    // The application's title (the platform shows a display name inside every window
    // caption, so it is kept as the application's property instead).
    qApp->setProperty("Title", u("VALMO®. [") + nombre + "]");
    if (FichaPresupuestoMD)
        FichaPresupuestoMD->GrupoPresupuestos =
            TienePermisoModulo("FichaContabilidad", md.Permisos(), false) ? 'C' : 'T';
    if (QScreen* s = screen()) {
        setGeometry(s->availableGeometry());
        move(0, 0);
    }
    md.PaisCDS.Open();
    TFichaModuloDatos::CursorNormal();
    return true;
}

// ---- closing

void TFichaPrincipal::closeEvent(QCloseEvent* e) {
    bool salir = true;
    // The failed starts in FormShow set the flag before they call close(), so the question is
    // skipped for them. Any answer other than yes makes the event be ignored, and the window stays
    // open.
    if (!SalirSinPreguntar)
        salir = MuestraMensaje(u("¿Realmente quiere salir de la aplicación?"), windowTitle(),
                               IDI_QUESTION) == mrYes;
    if (FichaModuloDatos && FichaModuloDatos->PaisCDS.Active()) FichaModuloDatos->PaisCDS.Close();
    if (salir)
        e->accept();
    else
        e->ignore();
}

// ---- keys

bool TFichaPrincipal::eventFilter(QObject* o, QEvent* e) {
    if (o == ImagenFondo && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ImagenFondoClick();
        // False lets the press go on to the label after the open group has been closed.
        return false;
    }
    return AyudaDataSets(o, e);
}

bool TFichaPrincipal::AyudaDataSets(QObject* o, QEvent* e) {
    // The filter also sees objects that are not widgets, and a key press can pass through the
    // native window's object before it reaches the widget. Skipping those keeps one press from
    // being handled twice.
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_F11) {
        TFListaDataSets* lista = TFListaDataSets::instancia();
        if (lista->isVisible()) return false; // the list closes itself on F11
        // Shows the shared list as a modal window and consumes the key, so the widget that had the
        // focus does not receive F11.
        lista->exec();
        return true;
    }
    if (k->key() == Qt::Key_F12) {
        LanzaSoporte();
        return true;
    }
    // Makes the keypad's decimal key type the separator of the locale. Where that is a comma, a
    // keypad point is consumed and a new comma press is sent to the same widget in its place.
    if ((k->modifiers() & Qt::KeypadModifier) &&
        (k->key() == Qt::Key_Period || k->key() == Qt::Key_Comma || k->key() == Qt::Key_Delete)) {
        const QString sep = QLocale().decimalPoint();
        // This test also ends the recursion: the replacement event passes through this filter
        // again with the keypad modifier still set, but its text already equals the separator, so
        // it goes on to the widget.
        if (k->text() == sep) return false;
        if (k->key() == Qt::Key_Delete && k->text().isEmpty())
            return false; // num lock off: the key deletes
        DecimalPendiente = true;
        QKeyEvent otro(QEvent::KeyPress, sep == "," ? Qt::Key_Comma : Qt::Key_Period,
                       k->modifiers(), sep, k->isAutoRepeat(), k->count());
        DecimalPendiente = false;
        QApplication::sendEvent(o, &otro);
        return true;
    }
    return false;
}

} // namespace valmo
