/*
 * Builds and runs the company maintenance window: a set of tabs whose controls are bound to seven
 * datasets of the shared data module. The constructor creates and connects the widgets, and
 * FormShow then opens the datasets and fills in what is not bound to a field: the password box,
 * the logo and the mail template preview. Edits stay in the datasets until AplicarCambiosBtnClick
 * hands all seven to GuardaCambios, or DeshacerBtnClick drops them. The SMTP password takes a path
 * of its own through ClaveSalida, which has to run before anything that saves, sends mail or
 * closes. Every exit passes through done, which may refuse to close the window.
 */
#include "client/maestros/FichaEmpresa.h"

#include "client/core/Aplicacion.h"
#include "client/core/CorreoEmpresa.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaEditorTexto.h"
#include "client/mail/Cifrado.h"
#include "client/mail/Correo.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "shared/Protocol.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::DBEdit;
using data::DBGrid;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences the global module without a check, so the module must exist before the window is
// constructed.
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}

// A field that is missing and one that is null both give an empty string, so callers need no test
// of their own.
QString textoCampo(const ClientDataSet& ds, const char* campo) {
    const data::Field* f = ds.FindField(campo);
    return f && !f->IsNull() ? QString::fromStdString(f->AsString()) : QString();
}

// Counts a missing field, a null one and an empty text as the same thing; the template, logo and
// password code relies on that to treat a blanked field as not set.
bool nulo(const ClientDataSet& ds, const char* campo) {
    const data::Field* f = ds.FindField(campo);
    return !f || f->IsNull() || f->AsString().empty();
}

// Acts just on an open, non-empty dataset at rest. A row already being edited or inserted is left
// alone, which makes repeated calls harmless.
void editaSiHaceFalta(ClientDataSet& ds) {
    if (ds.Active() && !ds.IsEmpty() && ds.State() == data::DataSetState::Browse) ds.Edit();
}

// The field name doubles as the object name, so a bound edit can be looked up by its field.
DBEdit* edita(QWidget* padre, ClientDataSet& ds, const char* campo, bool soloLectura = false) {
    auto* e = new DBEdit(padre);
    e->setDataSource(&ds, campo);
    e->setReadOnly(soloLectura);
    e->setObjectName(QString(campo));
    return e;
}

// The grid is for moving between rows: the columns are marked read-only and the edit triggers are
// switched off as well. Values are changed in the edits placed under it, which are bound to the
// same dataset.
DBGrid* rejilla(QWidget* padre, ClientDataSet& ds,
                std::vector<data::DataSetModel::Column> columnas) {
    auto* g = new DBGrid(padre);
    g->setDataSet(&ds);
    for (auto& c : columnas)
        c.readOnly = true;
    g->model()->setColumns(std::move(columnas));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// Enter in a date edit opens the calendar.
class IntroAbre : public QObject {
public:
    IntroAbre(QObject* padre, std::function<void()> accion)
        : QObject(padre), accion_(std::move(accion)) {}
    // Returning true consumes the key, so Enter does not travel on to the edit or to the dialog,
    // where it could press a default button. Both the main Enter key and the keypad one count;
    // other events pass through untouched.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                accion_();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> accion_;
};

// The seven datasets the window edits, in the order they are saved.
std::vector<ClientDataSet*> dataSetsEmpresa() {
    // The position in this list matters: done passes the entries to PermiteSalir one by one, from
    // l[0] to l[6], together with the count 7. A dataset added here has to be added there too.
    TFichaModuloDatos& m = md();
    return {&m.EmpresaCDS, &m.IVACDS,  &m.EjercicioCDS, &m.CentroCDS,
            &m.CanalCDS,   &m.IRPFCDS, &m.ConfigCDS};
}
} // namespace

// This hook and the next two replace a window or an outside program when they are set: the file
// dialog, the web browser and the text editor. Left empty, the handlers use the real ones.
std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&)>
    TFichaEmpresa::PideFichero;
std::function<void(const QString&)> TFichaEmpresa::AbreDireccion;
std::function<void(QWidget*, data::ClientDataSet&, const char*)> TFichaEmpresa::EditaTexto;
// When not empty, EMailPruebaClick puts it in place of the CA file that the company's SMTP
// configuration brings.
std::string TFichaEmpresa::FicheroCA;
// A quarter of the protocol's default maximum payload. CargarLogoClick compares it with the bitmap
// it is about to store, not with the size of the chosen file.
qint64 TFichaEmpresa::TamanoMaximoLogo = qint64(proto::kDefaultMaxPayload) / 4;

QString DireccionWebIPC(const QString& web) {
    const QString t = web.trimmed();
    if (t.isEmpty()) return {};
    const bool conEsquema = t.startsWith("http://", Qt::CaseInsensitive) ||
                            t.startsWith("https://", Qt::CaseInsensitive);
    // Another scheme named in the text is not a web page.
    if (!conEsquema && t.contains("://")) return {};
    const QString direccion = conEsquema ? t : "http://" + t;
    // Strict mode refuses malformed text instead of repairing it, and the host test drops an
    // address that is a scheme and nothing more.
    const QUrl url(direccion, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    // QUrl keeps the scheme in lower case, so an address typed with HTTP in capitals passes this
    // test as well as the case-insensitive one above.
    if (url.scheme() != "http" && url.scheme() != "https") return {};
    return direccion;
}

TFichaEmpresa::TFichaEmpresa(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Empresas)"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Binds the controls without opening any dataset; that is left to FormShow.
    construye();
}

TFichaEmpresa::~TFichaEmpresa() = default;

// The order of the addTab calls is a contract: company 0, VAT 1, years 2, centres 3, channels 4,
// withholdings 5, configuration 6. PaginaCambiada switches on these numbers, and the parent's
// "paginaEmpresa" property selects a page by them.
void TFichaEmpresa::construye() {
    TFichaModuloDatos& m = md();
    auto* raiz = new QVBoxLayout(this);
    Paginas = new QTabWidget(this);
    raiz->addWidget(Paginas);

    // ---- company
    auto* pEmpresa = new QWidget;
    auto* fe = new QGridLayout(pEmpresa);
    ClientDataSet& emp = m.EmpresaCDS;
    struct Linea {
        const char* etiqueta;
        const char* campo;
        bool soloLectura;
    };
    // Each entry becomes one row of the grid, in this order. The code and the name are shown but
    // cannot be typed over.
    const Linea lineas[] = {
        {"Código:", "ID_EMPRESA", true},
        {"Nombre:", "NOMBRE", true},
        {"Nombre Abreviado:", "NOMBRE_ABREVIADO", false},
        {"C.I.F.:", "CIF", false},
        {"Dirección:", "DIRECCION", false},
        {"Localidad:", "LOCALIDAD", false},
        {"Provincia:", "PROVINCIA", false},
        {"Código Postal:", "COD_POSTAL", false},
        {"Teléfono:", "TELEFONO", false},
        {"Fax:", "FAX", false},
        {"E-Mail:", "E_MAIL", false},
        {"Web:", "WEB", false},
        {"Datos Constitución:", "DATOS_CONSTITUCION", false},
        {"Representante:", "NOMBRE_REPRESENTANTE", false},
    };
    int fila = 0;
    // Wide enough for a company's name and address as they are usually written.
    const int anchoTexto = fontMetrics().averageCharWidth() * 42 + 12;
    for (const Linea& l : lineas) {
        DBEdit* e = edita(pEmpresa, emp, l.campo, l.soloLectura);
        e->setMinimumWidth(anchoTexto);
        fe->addWidget(new QLabel(u(l.etiqueta)), fila, 0);
        fe->addWidget(e, fila, 1);
        // The comparison goes through std::string because == on two const char pointers would
        // compare addresses, not text. The members filled here are those of the three edits that
        // are kept by name.
        if (std::string(l.campo) == "CIF") CIFEdit = e;
        if (std::string(l.campo) == "NOMBRE_ABREVIADO") NombreAbreviadoEdit = e;
        if (std::string(l.campo) == "DIRECCION") DireccionEdit = e;
        ++fila;
    }
    Logo = new QLabel(pEmpresa);
    Logo->setObjectName("Logo");
    Logo->setFixedSize(160, 120);
    Logo->setFrameShape(QFrame::Box);
    Logo->setAlignment(Qt::AlignCenter);
    Logo->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu lives on the stack: exec blocks until it closes, and it is destroyed with the
    // handler.
    connect(Logo, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction("Vaciar Campo", this, [this] { VaciarCampo(Logo); });
        menu.exec(Logo->mapToGlobal(p));
    });
    CargarLogoBtn = new QPushButton("&Cargar Logotipo", pEmpresa);
    DatosRepresentanteBtn = new QPushButton("Datos Representante", pEmpresa);
    fe->addWidget(Logo, 0, 2, 5, 1);
    fe->addWidget(CargarLogoBtn, 5, 2);
    // fila has gone past the last row by now, so fila - 1 is 13 for the 14 entries and the button
    // lands beside the representative's name. The logo above it spans rows 0 to 4.
    fe->addWidget(DatosRepresentanteBtn, fila - 1, 2);
    connect(CargarLogoBtn, &QPushButton::clicked, this, &TFichaEmpresa::CargarLogoClick);
    connect(DatosRepresentanteBtn, &QPushButton::clicked, this,
            &TFichaEmpresa::DatosRepresentanteClick);
    Paginas->addTab(pEmpresa, "Datos de Empresa");

    // A page over one dataset: grid, navigation, and its edits.
    auto pagina = [this](ClientDataSet& ds, DBGrid* g, QWidget* edits, TFrameMasMenos** mm,
                         QToolButton** nuevo) {
        auto* p = new QWidget;
        auto* v = new QVBoxLayout(p);
        auto* botones = new QHBoxLayout;
        auto* cur = new TFrameCursores(p);
        cur->Enlaza(ds, nullptr);
        botones->addWidget(cur);
        // Both outputs are optional. A caller passes mm for a page with add and delete buttons,
        // nuevo for one with add alone, or two nulls for a page that is just browsed.
        if (mm) {
            *mm = new TFrameMasMenos(p);
            botones->addWidget(*mm);
        }
        if (nuevo) {
            *nuevo = NuevoBotonRapido(p, "NuevoBtn", u("Añadir"), QIcon(), "+");
            botones->addWidget(*nuevo);
        }
        botones->addStretch();
        v->addLayout(botones);
        // The grid was created with the window as its parent; from here on it belongs to the page.
        g->setParent(p);
        v->addWidget(g);
        if (edits) v->addWidget(edits);
        return p;
    };

    // ---- VAT
    IVAGrid = rejilla(this, m.IVACDS,
                      {{"ID_IVA", "Id."},
                       {"DESCRIPCION", u("Descripción")},
                       {"IVA", "% I.V.A."},
                       {"REQ", "% Rec. Equiv."}});
    auto* eIVA = new QWidget;
    auto* fi = new QFormLayout(eIVA);
    IVADescripcionEdit = edita(eIVA, m.IVACDS, "DESCRIPCION");
    fi->addRow(u("Descripción:"), IVADescripcionEdit);
    fi->addRow("% I.V.A.:", edita(eIVA, m.IVACDS, "IVA"));
    fi->addRow("% Rec. Equiv.:", edita(eIVA, m.IVACDS, "REQ"));
    TFrameMasMenos* mmIVA = nullptr;
    Paginas->addTab(pagina(m.IVACDS, IVAGrid, eIVA, &mmIVA, nullptr), "Tipos de I.V.A. / I.T.P.");
    // mmIVA is filled by the call to pagina inside the addTab above. Connecting any earlier would
    // dereference a null pointer; the same order holds for the other pages.
    connect(mmIVA->NuevoBtn, &QToolButton::clicked, this, &TFichaEmpresa::NuevoIVAClick);
    connect(mmIVA->SpeedButton1, &QToolButton::clicked, this, &TFichaEmpresa::BorraIVAClick);

    // ---- years
    EjercicioGrid = rejilla(this, m.EjercicioCDS,
                            {{"ID_EJERCICIO", "Ejercicio"},
                             {"DESCRIPCION", u("Descripción")},
                             {"FECHA_APERTURA", "Apertura"},
                             {"FECHA_CIERRE", "Cierre"},
                             {"DescripcionMoneda", "Moneda"}});
    auto* eEj = new QWidget;
    auto* fj = new QGridLayout(eEj);
    EjercicioDescripcionEdit = edita(eEj, m.EjercicioCDS, "DESCRIPCION");
    FechaAperturaEdit = edita(eEj, m.EjercicioCDS, "FECHA_APERTURA");
    FechaCierreEdit = edita(eEj, m.EjercicioCDS, "FECHA_CIERRE");
    auto* calA = NuevoBotonRapido(eEj, "CalendarioAperturaBtn", "Calendario", QIcon(), "...");
    auto* calC = NuevoBotonRapido(eEj, "CalendarioCierreBtn", "Calendario", QIcon(), "...");
    fj->addWidget(new QLabel(u("Descripción:")), 0, 0);
    fj->addWidget(EjercicioDescripcionEdit, 0, 1, 1, 2);
    fj->addWidget(new QLabel("Fecha Apertura:"), 1, 0);
    fj->addWidget(FechaAperturaEdit, 1, 1);
    fj->addWidget(calA, 1, 2);
    fj->addWidget(new QLabel("Fecha Cierre:"), 2, 0);
    fj->addWidget(FechaCierreEdit, 2, 1);
    fj->addWidget(calC, 2, 2);
    // Enter in a date edit and the "..." button beside it lead to the same FechaClick. The filter
    // objects are children of the window and are freed with it.
    FechaAperturaEdit->installEventFilter(new IntroAbre(this, [this] { FechaClick(true); }));
    FechaCierreEdit->installEventFilter(new IntroAbre(this, [this] { FechaClick(false); }));
    connect(calA, &QToolButton::clicked, this, [this] { FechaClick(true); });
    connect(calC, &QToolButton::clicked, this, [this] { FechaClick(false); });
    QToolButton* nuevoEj = nullptr;
    // The year page gets an add button but none to delete: the fourth argument is null.
    Paginas->addTab(pagina(m.EjercicioCDS, EjercicioGrid, eEj, nullptr, &nuevoEj), "Ejercicios");
    connect(nuevoEj, &QToolButton::clicked, this, &TFichaEmpresa::NuevoEjercicioClick);

    // ---- centres
    CentroGrid = rejilla(
        this, m.CentroCDS,
        {{"ID_CENTRO", "Centro"}, {"TITULO", u("Título")}, {"DESCRIPCION", u("Descripción")}});
    auto* eCe = new QWidget;
    auto* fc = new QFormLayout(eCe);
    CentroTituloEdit = edita(eCe, m.CentroCDS, "TITULO");
    fc->addRow(u("Título:"), CentroTituloEdit);
    fc->addRow(u("Descripción:"), edita(eCe, m.CentroCDS, "DESCRIPCION"));
    TFrameMasMenos* mmCe = nullptr;
    Paginas->addTab(pagina(m.CentroCDS, CentroGrid, eCe, &mmCe, nullptr), "Centros");
    connect(mmCe->NuevoBtn, &QToolButton::clicked, this, &TFichaEmpresa::NuevoCentroClick);
    connect(mmCe->SpeedButton1, &QToolButton::clicked, this, &TFichaEmpresa::BorraCentroClick);

    // ---- channels: browsed only
    CanalGrid =
        rejilla(this, m.CanalCDS, {{"ID_CANAL", "Canal"}, {"DESCRIPCION", u("Descripción")}});
    // With all three optional arguments null, the page has the grid and the cursor buttons and
    // nothing to change a row with.
    Paginas->addTab(pagina(m.CanalCDS, CanalGrid, nullptr, nullptr, nullptr), "Canales");

    // ---- withholdings
    IRPFGrid =
        rejilla(this, m.IRPFCDS,
                {{"ID_IRPF", "Id."}, {"VALOR_IRPF", "% Retención"}, {"CUENTA_CONTABLE", "Cuenta"}});
    auto* eIr = new QWidget;
    auto* fr = new QGridLayout(eIr);
    IRPFValorEdit = edita(eIr, m.IRPFCDS, "VALOR_IRPF");
    IRPFCuentaEdit = edita(eIr, m.IRPFCDS, "CUENTA_CONTABLE");
    IRPFCuentaBtn = NuevoBotonRapido(eIr, "CuentaBtn", "Plan General Contable", QIcon(), "...");
    // This policy replaces the edit's standard context menu with the signal handled below, so
    // "Vaciar Campo" is the one entry the user gets there.
    IRPFCuentaEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(IRPFCuentaEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction("Vaciar Campo", this, [this] { VaciarCampo(IRPFCuentaEdit); });
        menu.exec(IRPFCuentaEdit->mapToGlobal(p));
    });
    fr->addWidget(new QLabel(u("% Retención:")), 0, 0);
    fr->addWidget(IRPFValorEdit, 0, 1);
    fr->addWidget(new QLabel("Cuenta Contable:"), 1, 0);
    fr->addWidget(IRPFCuentaEdit, 1, 1);
    fr->addWidget(IRPFCuentaBtn, 1, 2);
    connect(IRPFCuentaBtn, &QToolButton::clicked, this, &TFichaEmpresa::CuentaIRPFClick);
    TFrameMasMenos* mmIr = nullptr;
    Paginas->addTab(pagina(m.IRPFCDS, IRPFGrid, eIr, &mmIr, nullptr), "Retenciones");
    connect(mmIr->NuevoBtn, &QToolButton::clicked, this, &TFichaEmpresa::NuevoIRPFClick);
    connect(mmIr->SpeedButton1, &QToolButton::clicked, this, &TFichaEmpresa::BorraIRPFClick);

    // ---- configuration
    PaginasConfiguracion = new QTabWidget;
    auto* gen = new QWidget;
    auto* fg = new QGridLayout(gen);
    PlantillaFacturaEdit = edita(gen, emp, "PTLLA_FACTURA", true);
    PlantillaFacturaBtn = new QPushButton("...", gen);
    PlantillaFacturaBtn->setObjectName("PlantillaFacturaBtn");
    fg->addWidget(new QLabel("Plantilla Factura:"), 0, 0);
    fg->addWidget(PlantillaFacturaEdit, 0, 1);
    fg->addWidget(PlantillaFacturaBtn, 0, 2);
    auto* traspasa = new data::DBCheckBox(u("Traspasar dirección del inmueble a la factura"), gen);
    traspasa->setDataSource(&emp, "TRASPASAR_DIRECCION");
    fg->addWidget(traspasa, 1, 0, 1, 3);
    auto* ajuste = new data::DBCheckBox(u("Ajuste I.P.C. pendiente en facturas"), gen);
    ajuste->setDataSource(&emp, "AJUSTE_IPC");
    fg->addWidget(ajuste, 2, 0, 1, 3);
    WebIPCEdit = edita(gen, emp, "WEB_IPC");
    WebIPCBtn = new QPushButton("I.P.C.", gen);
    WebIPCBtn->setObjectName("WebIPCBtn");
    fg->addWidget(new QLabel(u("Página Web I.P.C.:")), 3, 0);
    fg->addWidget(WebIPCEdit, 3, 1);
    fg->addWidget(WebIPCBtn, 3, 2);
    auto* copia = new QGroupBox("Copia de Seguridad", gen);
    auto* fcopia = new QVBoxLayout(copia);
    auto* auto_ = new data::DBCheckBox(u("Copia automática al cerrar el servidor"), copia);
    // COPIA_SEG works with the texts "1" and "0", set here explicitly; the other bound check boxes
    // of the window keep the control's own default values. The box is also bound to ConfigCDS,
    // while the rest of this tab belongs to the company row.
    auto_->ValueChecked = "1";
    auto_->ValueUnchecked = "0";
    auto_->setDataSource(&m.ConfigCDS, "COPIA_SEG");
    CopiaAhoraBtn = new QPushButton("Realizar copia ahora.", copia);
    CopiaAhoraBtn->setFlat(true);
    fcopia->addWidget(auto_);
    fcopia->addWidget(CopiaAhoraBtn);
    fg->addWidget(copia, 4, 0, 1, 3);
    auto* presupuestos = new QCheckBox(
        u("Incluir asientos de apertura y cierre en los saldos de presupuestos"), gen);
    presupuestos->setEnabled(false);
    fg->addWidget(presupuestos, 5, 0, 1, 3);
    connect(PlantillaFacturaBtn, &QPushButton::clicked, this,
            &TFichaEmpresa::PlantillaFacturaClick);
    connect(WebIPCBtn, &QPushButton::clicked, this, &TFichaEmpresa::WebIPCClick);
    connect(CopiaAhoraBtn, &QPushButton::clicked, this, &TFichaEmpresa::CopiaAhoraClick);
    PaginasConfiguracion->addTab(gen, "General");

    auto* iva = new QWidget;
    auto* fv = new QFormLayout(iva);
    for (auto [etiqueta, campo] : {std::pair{"I.V.A. Ventas:", "ID_IVA_VENTA"},
                                   {"I.V.A. Alquileres:", "ID_IVA_ALQUILER"},
                                   {"I.V.A. Resto:", "ID_IVA_RESTO"}}) {
        auto* c = new data::DBLookupComboBox(iva);
        c->setDataSource(&emp, campo);
        // The combo shows DESCRIPCION and works with ID_IVA. The list comes from the dataset that
        // the VAT page edits, so both share the same rows.
        c->setListSource(&m.IVACDS, "ID_IVA", "DESCRIPCION");
        c->setObjectName(campo);
        fv->addRow(u(etiqueta), c);
    }
    auto* contrapartida = new data::DBComboBox(iva);
    contrapartida->addItems({"Cta. del Sujeto (4300...X)", "Cta. Anticipo (4381...X)"});
    // Paired by position with the items above: the first choice stands for "0", the second for
    // "1". Reordering one list without the other would change the meaning of stored rows.
    contrapartida->setValues({"0", "1"});
    contrapartida->setDataSource(&emp, "CTA_CONTRAPARTIDA_IVA");
    fv->addRow(u("Contrapartida I.V.A. diferido:"), contrapartida);
    auto* caja = new data::DBCheckBox(u("Régimen especial del criterio de caja"), iva);
    caja->setDataSource(&emp, "CRITERIO_CAJA");
    fv->addRow(caja);
    PaginasConfiguracion->addTab(iva, "IVA");

    auto* correo = new QWidget;
    auto* fm = new QGridLayout(correo);
    SMTPHostEdit = edita(correo, emp, "SMTP_HOST");
    SMTPUsuarioEdit = edita(correo, emp, "SMTP_USUARIO");
    // A plain line edit, not a bound one: SMTP_PWD holds the enciphered text, and a bound edit
    // would show it and write the typed password in clear. ClaveSalida moves the text across.
    SMTPClaveEdit = new QLineEdit(correo);
    SMTPClaveEdit->setObjectName("SMTPClaveEdit");
    SMTPClaveEdit->setEchoMode(QLineEdit::Password);
    auto* ssl = new data::DBCheckBox("SSL/TLS Explícito", correo);
    ssl->setDataSource(&emp, "SMTP_SSLEXPLICITO");
    fm->addWidget(new QLabel("Servidor SMTP:"), 0, 0);
    fm->addWidget(SMTPHostEdit, 0, 1);
    fm->addWidget(new QLabel("Puerto:"), 1, 0);
    fm->addWidget(edita(correo, emp, "SMTP_PUERTO"), 1, 1);
    fm->addWidget(ssl, 1, 2);
    fm->addWidget(new QLabel("Usuario:"), 2, 0);
    fm->addWidget(SMTPUsuarioEdit, 2, 1);
    fm->addWidget(new QLabel(u("Contraseña:")), 3, 0);
    fm->addWidget(SMTPClaveEdit, 3, 1);
    fm->addWidget(new QLabel("C.C.O.:"), 4, 0);
    fm->addWidget(edita(correo, emp, "SMTP_CCO"), 4, 1);
    PlantillaHTMLBtn = new QPushButton("Plantilla HTML", correo);
    LogoHTMLBtn = new QPushButton("Logo", correo);
    PrevisualizarBtn = new QPushButton("Previsualizar", correo);
    EMailPruebaBtn = new QPushButton("E-Mail Prueba", correo);
    auto* bm = new QHBoxLayout;
    for (QPushButton* b : {PlantillaHTMLBtn, LogoHTMLBtn, PrevisualizarBtn, EMailPruebaBtn})
        bm->addWidget(b);
    fm->addLayout(bm, 5, 0, 1, 3);
    Navegador = new QTextBrowser(correo);
    Navegador->setMinimumHeight(160);
    fm->addWidget(Navegador, 6, 0, 1, 3);
    // editingFinished comes with Enter or with the loss of focus. Actions that may run while the
    // box still has the focus call ClaveSalida themselves.
    connect(SMTPClaveEdit, &QLineEdit::editingFinished, this, &TFichaEmpresa::ClaveSalida);
    connect(PlantillaHTMLBtn, &QPushButton::clicked, this, &TFichaEmpresa::PlantillaHTMLClick);
    connect(LogoHTMLBtn, &QPushButton::clicked, this, &TFichaEmpresa::LogoHTMLClick);
    connect(PrevisualizarBtn, &QPushButton::clicked, this, &TFichaEmpresa::PrevisualizarClick);
    connect(EMailPruebaBtn, &QPushButton::clicked, this, &TFichaEmpresa::EMailPruebaClick);
    PaginasConfiguracion->addTab(correo, "E-Mail");
    Paginas->addTab(PaginasConfiguracion, u("Configuración"));
    // Every page's tab in sight.
    Paginas->setMinimumWidth(Paginas->tabBar()->sizeHint().width() + 24);

    // Connected after the last addTab. The first tab added to an empty QTabWidget already changes
    // the current page, and PaginaCambiada would then run in the middle of the construction.
    connect(Paginas, &QTabWidget::currentChanged, this, &TFichaEmpresa::PaginaCambiada);

    auto* pie = new QHBoxLayout;
    FrameActDes = new TFrameActDes(this);
    FrameSalir = new TFrameSalir(this);
    pie->addWidget(FrameActDes);
    pie->addStretch();
    pie->addWidget(FrameSalir);
    raiz->addLayout(pie);
    connect(FrameActDes->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaEmpresa::AplicarCambiosBtnClick);
    connect(FrameActDes->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaEmpresa::DeshacerBtnClick);
    // Leaves through done, so the button goes through the same check for pending changes as other
    // ways of closing.
    connect(FrameSalir->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
}

// Drops the first character of the module's value; the rest is used as the folder path. The file
// dialogs and the template preview take the folder from here.
QString TFichaEmpresa::carpetaDocumentos() const {
    return md().CarpetaDocumentos.mid(1);
}

void TFichaEmpresa::FormShow() {
    TFichaModuloDatos& m = md();
    TFichaModuloDatos::CursorEspera();
    // Its destructor puts the normal cursor back on every way out of FormShow, an exception from
    // opening a dataset included.
    struct Normal {
        ~Normal() { TFichaModuloDatos::CursorNormal(); }
    } normal;
    // The company window works on the chart of 2008 and later.
    m.PGCCDS.Close();
    InstalaPGC(m, 2008);
    m.PGCCDS.Open();
    for (ClientDataSet* ds : dataSetsEmpresa())
        AbreSiCerrado(*ds);
    // Takes off a filter that other code may have left on, so the page lists all the channels.
    m.CanalCDS.SetFiltered(false);
    // The opener can choose the first page by setting this property on the parent. Without a
    // parent or the property, the QVariant is invalid and page 0 is shown.
    const QVariant pagina = parent() ? parent()->property("paginaEmpresa") : QVariant();
    Paginas->setCurrentIndex(pagina.isValid() ? pagina.toInt() : 0);
    PaginasConfiguracion->setCurrentIndex(0);
    // setCurrentIndex sends its signal just when the index changes, so a window that opens on the
    // page it already had needs this direct call. When the signal did run, the second pass finds
    // the row in edit and does nothing.
    PaginaCambiada(Paginas->currentIndex());

    // The stored password is never shown: the box stays empty and keeps it unless
    // something is typed. One that no longer deciphers is reported.
    SMTPClaveEdit->clear();
    // ClaveSalida reads this flag to tell typed text from an untouched box, so it is reset
    // together with the text.
    SMTPClaveEdit->setModified(false);
    SMTPClaveEdit->setPlaceholderText(QString());
    ClientDataSet& emp = m.EmpresaCDS;
    if (!nulo(emp, "SMTP_PWD")) {
        try {
            // The deciphered text is thrown away: the call is made to see whether it raises. The
            // phrase is built from ID_EMPRESA and CIF, the same pair ClaveSalida enciphers with,
            // and the two places must stay in step.
            mail::DesencriptaTexto(
                emp["SMTP_PWD"].AsString(),
                mail::FraseClaveEmpresa(emp["ID_EMPRESA"].AsLargeInt(), emp["CIF"].AsString()));
            SMTPClaveEdit->setPlaceholderText(u("(contraseña guardada)"));
        } catch (const std::exception&) {
            MuestraMensaje(u("Se ha encontrado un problema al obtener la contraseña del "
                             "Correo Electronico"),
                           "Error", IDI_WARNING);
        }
    }
    // Template and logo are not bound controls, so they have to be drawn by hand here and after
    // each change.
    muestraPlantilla();
    muestraLogo();
    // Runs after the datasets are open, when the fields can be asked for their size. Edits without
    // a field, or with a size of 0, keep the default limit.
    for (DBEdit* e : findChildren<DBEdit*>())
        if (data::Field* f = e->field(); f && f->Size() > 0) e->setMaxLength(f->Size());
}

void TFichaEmpresa::PaginaCambiada(int pagina) {
    TFichaModuloDatos& m = md();
    // Entering the company, VAT or centre page puts its current row in edit at once. The other
    // pages leave their rows as they are.
    switch (pagina) {
    case 0:
        editaSiHaceFalta(m.EmpresaCDS);
        break;
    case 1:
        editaSiHaceFalta(m.IVACDS);
        break;
    case 3:
        editaSiHaceFalta(m.CentroCDS);
        break;
    default:
        break;
    }
}

// Closes the row edit if there is one; in Browse there is nothing to post. Sending the change on
// is left to GuardaCambios.
void TFichaEmpresa::postEmpresa() {
    ClientDataSet& emp = md().EmpresaCDS;
    if (emp.State() != data::DataSetState::Browse) emp.Post();
}

void TFichaEmpresa::muestraLogo() {
    ClientDataSet& emp = md().EmpresaCDS;
    QPixmap p;
    if (data::Field* f = emp.FindField("LOGO"); f && !f->IsNull()) {
        const Value v = f->AsValue();
        // The field may hold bytes or text, and both are read as raw image data. loadFromData gets
        // no format name and recognises the image from its content.
        if (v.type() == ValueType::Bytes) {
            const Bytes& b = v.asBytes();
            p.loadFromData(b.data(), uint(b.size()));
        } else {
            const std::string s = f->AsString();
            p.loadFromData(reinterpret_cast<const uchar*>(s.data()), uint(s.size()));
        }
    }
    // Reached with a null pixmap when the field is null, missing or not a readable image; the
    // label is then left blank. Otherwise the picture is scaled to fit the box without changing
    // its proportions.
    if (p.isNull())
        Logo->clear();
    else
        Logo->setPixmap(p.scaled(Logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Redraws the preview and both tooltips from the fields of the company row, without changing the
// row. The template has to be loaded before the logo step, which takes that HTML and returns it
// with the logo worked in.
void TFichaEmpresa::muestraPlantilla() {
    ClientDataSet& emp = md().EmpresaCDS;
    const std::string docs = carpetaDocumentos().toStdString();
    std::string html;
    if (nulo(emp, "SMTP_RUTAHTML")) {
        PlantillaHTMLBtn->setToolTip("<Vacio>");
    } else {
        // The field holds a bare file name, as PlantillaHTMLClick stores it, so it is resolved
        // against the documents folder.
        const std::string ruta = mail::RutaEnDocumentos(docs, emp["SMTP_RUTAHTML"].AsString());
        PlantillaHTMLBtn->setToolTip("<" + QString::fromStdString(ruta) + ">");
        html = mail::CargaPlantillaHTML(ruta);
    }
    if (nulo(emp, "SMTP_RUTALOGO")) {
        LogoHTMLBtn->setToolTip("<Vacio>");
    } else {
        const std::string logo = mail::RutaEnDocumentos(docs, emp["SMTP_RUTALOGO"].AsString());
        LogoHTMLBtn->setToolTip("<" + QString::fromStdString(logo) + ">");
        html = mail::MuestraLogoPlantilla(html, logo);
    }
    Navegador->setHtml(QString::fromStdString(html));
}

QString TFichaEmpresa::pideFichero(const QString& titulo, const QString& filtro,
                                   const QString& inicial) {
    // The hook gets the folder and the initial name apart, while the dialog takes them joined as
    // one path. An empty result means that nothing was chosen, and the callers then leave their
    // field alone.
    if (PideFichero) return PideFichero(this, titulo, carpetaDocumentos(), filtro, inicial);
    return QFileDialog::getOpenFileName(this, titulo, carpetaDocumentos() + "/" + inicial, filtro);
}

// ---- the pages of types

void TFichaEmpresa::NuevoIVAClick() {
    // The new row stays open in the dataset while the user types in the edits below the grid.
    // DeshacerBtnClick can still cancel it.
    md().IVACDS.Append();
    IVADescripcionEdit->setFocus();
}

void TFichaEmpresa::BorraIVAClick() {
    ClientDataSet& ds = md().IVACDS;
    // An empty dataset has no current row to delete. The handler asks for no confirmation;
    // DeshacerBtnClick is the way back until the changes are saved.
    if (ds.IsEmpty()) return;
    ds.Delete();
}

void TFichaEmpresa::NuevoEjercicioClick() {
    md().EjercicioCDS.Append();
    EjercicioDescripcionEdit->setFocus();
}

void TFichaEmpresa::NuevoCentroClick() {
    md().CentroCDS.Append();
    CentroTituloEdit->setFocus();
}

void TFichaEmpresa::BorraCentroClick() {
    ClientDataSet& ds = md().CentroCDS;
    if (ds.IsEmpty()) return;
    ds.Delete();
}

void TFichaEmpresa::NuevoIRPFClick() {
    md().IRPFCDS.Append();
    IRPFValorEdit->setFocus();
}

void TFichaEmpresa::BorraIRPFClick() {
    ClientDataSet& ds = md().IRPFCDS;
    // Has to come before the identifier is read below, as an empty dataset has no row to read it
    // from.
    if (ds.IsEmpty()) return;
    // The 0 % type is the default of every document.
    if (ds["ID_IRPF"].AsInteger() == 1) return;
    ds.Delete();
}

// One routine for both dates: the flag picks the title and the field together, so the calendar's
// heading and the field it writes cannot drift apart.
void TFichaEmpresa::FechaClick(bool apertura) {
    PideFechaCampo(apertura ? "VALMO -- Fecha Apertura de Ejercicio."
                            : "VALMO -- Fecha Cierre de Ejercicio.",
                   md().EjercicioCDS, apertura ? "FECHA_APERTURA" : "FECHA_CIERRE");
}

void TFichaEmpresa::CuentaIRPFClick() {
    // Cleared first, so that a choice left from an earlier visit is not taken for a new one if the
    // picker closes without setting it.
    setProperty("CuentaSeleccionada", QVariant());
    if (!AbreVentanaModulo("TFichaPGC", this)) return;
    // The picker leaves the chosen node's text ("code. description").
    const QString nodo = property("CuentaSeleccionada").toString();
    // Text of nine characters or fewer is ignored, which also covers the empty text of a picker
    // that left no choice. From "4751. Retenciones" the next line keeps "4751", the part before
    // the first dot.
    if (nodo.size() <= 9) return;
    const QString cuenta = nodo.section('.', 0, 0).trimmed();
    ClientDataSet& ds = md().IRPFCDS;
    if (ds.IsEmpty()) return;
    AsignaValorCampo(ds, "CUENTA_CONTABLE", cuenta);
}

// Tells the field from the widget the menu was opened on; an unknown widget does nothing. An
// invalid QVariant stands for no value. The logo is redrawn by hand because its label is not
// bound, unlike the account edit.
void TFichaEmpresa::VaciarCampo(QWidget* control) {
    TFichaModuloDatos& m = md();
    if (control == IRPFCuentaEdit) {
        if (m.IRPFCDS.IsEmpty()) return;
        AsignaValorCampo(m.IRPFCDS, "CUENTA_CONTABLE", QVariant());
    } else if (control == Logo) {
        AsignaValorCampo(m.EmpresaCDS, "LOGO", QVariant());
        muestraLogo();
    }
}

// ---- company page

void TFichaEmpresa::CargarLogoClick() {
    const QString fichero =
        pideFichero(u("VALMO® Logotipo de la Empresa."), "Bitmaps (*.bmp);;JPEG (*.jpg)", {});
    if (fichero.isEmpty()) return;
    // Checked again here because the name may come from the PideFichero hook as well as from the
    // dialog.
    const QFileInfo fi(fichero);
    if (!fi.exists() || !fi.isFile()) {
        MuestraMensaje("El Archivo Especificado NO EXISTE", "Abrir", IDI_WARNING);
        return;
    }
    // Upper-cased so that the case of the extension does not matter. BMP and JPG are the two
    // accepted; anything else, "jpeg" included, is refused before the file is decoded.
    const QString ext = fi.suffix().toUpper();
    if (ext != "BMP" && ext != "JPG") {
        MuestraMensaje(u("Formato de Archivo Inválido"), "Abrir", IDI_ERROR);
        return;
    }
    QImage imagen(fichero, ext == "BMP" ? "BMP" : "JPG");
    if (imagen.isNull()) {
        MuestraMensaje(u("Formato de Archivo Inválido"), "Abrir", IDI_ERROR);
        return;
    }
    // Stored as a bitmap, whatever it came as.
    QByteArray bmp;
    QBuffer b(&bmp);
    b.open(QIODevice::WriteOnly);
    imagen.save(&b, "BMP");
    // Measured after the conversion, since a bitmap can be far larger than the JPG it came from:
    // 1000 by 1000 pixels at 24 bits take about 3 MB however small the file was. Nothing has been
    // written to the row yet, so returning here keeps the old logo.
    if (bmp.size() > TamanoMaximoLogo) {
        MuestraMensaje(u("El logotipo es demasiado grande para guardarlo. Reduzca la imagen e "
                         "inténtelo de nuevo."),
                       "Abrir", IDI_WARNING);
        return;
    }
    ClientDataSet& emp = md().EmpresaCDS;
    // Edit is called just from Browse; a row already in edit or being inserted takes the logo as
    // one more change. The Post below then posts the rest of what was typed in that row too.
    const bool editando = emp.State() != data::DataSetState::Browse;
    if (!editando) emp.Edit();
    emp["LOGO"].SetValue(Value(Bytes(bmp.begin(), bmp.end())));
    // Posted when it was being edited; a row put in edit only for this posts too.
    emp.Post();
    muestraLogo();
}

void TFichaEmpresa::DatosRepresentanteClick() {
    ClientDataSet& emp = md().EmpresaCDS;
    // The row must be in edit before the editor opens, because the editor works directly on the
    // field. The row is posted afterwards however the editor was closed.
    editaSiHaceFalta(emp);
    if (EditaTexto) {
        EditaTexto(this, emp, "DATOS_REPRESENTANTE");
    } else {
        TFichaEditorTexto editor(this);
        editor.Enlaza(emp["DATOS_REPRESENTANTE"]);
        editor.exec();
    }
    postEmpresa();
}

// ---- configuration

void TFichaEmpresa::PlantillaFacturaClick() {
    ClientDataSet& emp = md().EmpresaCDS;
    // With no template stored, the pattern itself is given as the initial name; otherwise the
    // dialog starts on the current file.
    const QString actual = nulo(emp, "PTLLA_FACTURA") ? "*.dot" : textoCampo(emp, "PTLLA_FACTURA");
    const QString fichero = pideFichero(QString(), "*.dot", actual);
    // A cancelled dialog gives an empty name. In that case, or when the name is not that of a
    // file, the stored template stays.
    if (fichero.isEmpty() || !QFileInfo(fichero).isFile()) return;
    AsignaValorCampo(emp, "PTLLA_FACTURA", QFileInfo(fichero).fileName());
}

void TFichaEmpresa::WebIPCClick() {
    // Posted first, so that the address read on the next line is that of the finished row and not
    // of one half edited.
    postEmpresa();
    const QString direccion = DireccionWebIPC(textoCampo(md().EmpresaCDS, "WEB_IPC"));
    if (direccion.isEmpty()) return;
    if (AbreDireccion)
        AbreDireccion(direccion);
    else
        QDesktopServices::openUrl(QUrl(direccion));
}

void TFichaEmpresa::CopiaAhoraClick() {
    // The cursor goes back to normal on both paths, and on the failing one before the error is
    // shown, so the user does not answer a message under the wait cursor.
    try {
        TFichaModuloDatos::CursorEspera();
        md().Llama("HacerCopia");
        TFichaModuloDatos::CursorNormal();
    } catch (const std::exception& e) {
        TFichaModuloDatos::CursorNormal();
        TAplicacion::ManejaExcepcion(this, e);
    }
}

// Moves a typed password, enciphered, into SMTP_PWD. It runs when the box is left and again before
// the test mail, a save or a close. The box and its flag are reset on the way, so a second call
// finds nothing to do.
void TFichaEmpresa::ClaveSalida() {
    // Untouched (or left empty), the stored password stays.
    if (!SMTPClaveEdit->isModified() || SMTPClaveEdit->text().isEmpty()) return;
    ClientDataSet& emp = md().EmpresaCDS;
    if (emp.IsEmpty()) return;
    const std::string texto = SMTPClaveEdit->text().toStdString();
    SMTPClaveEdit->clear();
    SMTPClaveEdit->setModified(false);
    // Built from the company's identifier and CIF as they stand in the row now; FormShow makes the
    // same phrase when it tests the stored password.
    const std::string clave =
        mail::FraseClaveEmpresa(emp["ID_EMPRESA"].AsLargeInt(), emp["CIF"].AsString());
    AsignaValorCampo(emp, "SMTP_PWD", QString::fromStdString(mail::EncriptaTexto(texto, clave)));
    SMTPClaveEdit->setPlaceholderText(u("(contraseña guardada)"));
}

void TFichaEmpresa::PlantillaHTMLClick() {
    ClientDataSet& emp = md().EmpresaCDS;
    const QString actual = nulo(emp, "SMTP_RUTAHTML") ? "*.html" : textoCampo(emp, "SMTP_RUTAHTML");
    const QString fichero = pideFichero(QString(), "Plantilla E-mail HTML (*.html *.htm)", actual);
    if (fichero.isEmpty() || !QFileInfo(fichero).isFile()) return;
    PlantillaHTMLBtn->setToolTip("<" + fichero + ">");
    // Just the file name goes into the row; the folder is put back in front of it by
    // muestraPlantilla, which is called next to refresh the preview from the new value.
    AsignaValorCampo(emp, "SMTP_RUTAHTML", QFileInfo(fichero).fileName());
    muestraPlantilla();
}

void TFichaEmpresa::LogoHTMLClick() {
    ClientDataSet& emp = md().EmpresaCDS;
    const QString actual = nulo(emp, "SMTP_RUTALOGO") ? "*.jpg" : textoCampo(emp, "SMTP_RUTALOGO");
    const QString fichero = pideFichero(QString(), "Logo Plantilla E-mail (*.jpg *.png)", actual);
    if (fichero.isEmpty() || !QFileInfo(fichero).isFile()) return;
    LogoHTMLBtn->setToolTip("<" + fichero + ">");
    AsignaValorCampo(emp, "SMTP_RUTALOGO", QFileInfo(fichero).fileName());
    // The logo is part of the previewed page, so changing it means composing the whole page again.
    muestraPlantilla();
}

void TFichaEmpresa::PrevisualizarClick() {
    // Without a template there is no page to compose, and the preview stays as it was.
    if (nulo(md().EmpresaCDS, "SMTP_RUTAHTML")) return;
    muestraPlantilla();
}

void TFichaEmpresa::EMailPruebaClick() {
    // These two steps come first because the settings below are read from the company row: the
    // password just typed and the edits still open have to be in it. The test thus uses the values
    // on screen, saved or not.
    ClaveSalida();
    postEmpresa();
    TFichaModuloDatos::CursorEspera();
    // Collects the text of the outcome, from EnviaCorreo or from the catch below, so that one
    // message at the end serves both cases.
    std::string estado;
    try {
        const mail::EmpresaSMTP e = EmpresaSMTPDe(md().EmpresaCDS);
        auto correo = mail::ComponeCorreo(e, e.usuario, "Correo Prueba VALMO", false);
        mail::ConfiguracionSMTP smtp;
        ConfiguraSMTPEmpresa(smtp);
        // Must follow ConfiguraSMTPEmpresa, so that the override is not overwritten by the
        // company's own configuration.
        if (!FicheroCA.empty()) smtp.ficheroCA = FicheroCA;
        // ComponeCorreo may give back no message, and then nothing is sent.
        if (correo) mail::EnviaCorreo(smtp, *correo, e.sslExplicito, estado);
    } catch (const mail::DatosNoValidos&) {
        estado = u("Se ha encontrado un problema al obtener la contraseña del Correo "
                   "Electronico")
                     .toStdString();
    }
    TFichaModuloDatos::CursorNormal();
    MuestraMensaje(QString::fromStdString(estado), "Correo Electronico de Prueba", IDI_WARNING);
}

// ---- saving and leaving

void TFichaEmpresa::AplicarCambiosBtnClick() {
    TFichaModuloDatos& m = md();
    // Clicking a QToolButton does not take the focus by default, so the password box may still
    // hold typed text that has not raised editingFinished. Without this call the save would leave
    // it out.
    ClaveSalida();
    // GuardaCambios refreshes each dataset it applied and stays on the same key.
    m.GuardaCambios(this, dataSetsEmpresa());
    // The rows may have been refreshed by the save, and the unbound logo label does not follow by
    // itself.
    muestraLogo();
}

void TFichaEmpresa::DeshacerBtnClick() {
    for (ClientDataSet* ds : dataSetsEmpresa())
        if (ds->Active()) {
            // Cancel drops the row still in edit, and CancelUpdates then drops the changes already
            // posted but not saved. Closed datasets are skipped, as done can also come through
            // here.
            if (ds->State() != data::DataSetState::Browse) ds->Cancel();
            ds->CancelUpdates();
        }
    // A password typed but not yet moved to the row is part of what is undone; left in the box,
    // the next ClaveSalida would store it.
    SMTPClaveEdit->clear();
    SMTPClaveEdit->setModified(false);
    muestraLogo();
}

// The order is fixed: the typed password goes to its row, open row edits are closed, and
// PermiteSalir is asked after that, so that it judges every change made in the window.
void TFichaEmpresa::done(int r) {
    TFichaModuloDatos& m = md();
    ClaveSalida();
    for (ClientDataSet* ds : dataSetsEmpresa())
        if (ds->Active()) ds->CheckBrowseMode();
    const auto l = dataSetsEmpresa();
    // On a refusal the base done is not called and the window stays open with its data as it was.
    if (!m.PermiteSalir(7, {l[0], l[1], l[2], l[3], l[4], l[5], l[6]})) return;
    // Leaving without saving leaves nothing behind to go out with a later save.
    if (m.HabiaCambios) DeshacerBtnClick();
    // The company and configuration datasets are not in this list and stay open after the window
    // closes; the other five are opened again by the next FormShow.
    for (ClientDataSet* ds : {&m.IVACDS, &m.CentroCDS, &m.IRPFCDS, &m.CanalCDS, &m.EjercicioCDS})
        if (ds->Active()) ds->Close();
    TMiForm::done(r);
}

} // namespace valmo
