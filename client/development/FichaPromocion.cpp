/*
 * Runs the development card: bound controls edit the current row of PromocionCDS, while the lower
 * grid browses a second dataset, cPromocionCDS, and moves the card only on a double click. Edits
 * are posted locally and stay pending until GuardarCambiosBtnClick sends them, after which the
 * list is refreshed. Actions that leave the row or open another window post the open edit first
 * and stop if that fails. The letter in VPO_VL drives the type buttons and the cooperative page,
 * and cambioTipoActivo_ suspends that link while saving and closing. FormShow opens and filters
 * the data; done() checks, releases and closes it.
 */
#include "client/development/FichaPromocion.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/development/VentanasPromocion.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ui/FichaMensaje.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;
using namespace promocion_ui;

namespace {

ClientDataSet& promocion() {
    return FichaPromocionMD->PromocionCDS;
}
// A dataset with a cursor of its own, so scrolling the list leaves the card where it is. It does
// not follow edits in the card by itself, hence the Refresh() calls after adding, saving, undoing
// and deleting.
ClientDataSet& lista() {
    return FichaPromocionMD->cPromocionCDS;
}
// The position of a letter is the id of its radio button: 0 L Viv. Libre, 1 P V.P.O., 2 the digit
// 2 for 2ª Mano, 3 C Cooperativa. Reordering the string or the buttons alone would store the wrong
// type.
const char* const kTipos = "LP2C";

} // namespace

// Held as a function object, so another opener can be put in its place at run time. The flag
// chooses the window name with the suffix 2, used for second-hand developments.
std::function<void(QWidget*, bool)> TFichaPromocion::AbreFincas = [](QWidget* owner, bool sm) {
    AbreVentana(sm ? "TFichaFincaPromotora:2" : "TFichaFincaPromotora", owner);
};
std::function<void(QWidget*)> TFichaPromocion::AbreContratos = [](QWidget* owner) {
    AbreVentana("TFichaContratoCV", owner);
};

// Builds and connects the window without opening any dataset; that waits for FormShow. The order
// in which the pages are created matters, because later code refers to two of them by index.
TFichaPromocion::TFichaPromocion(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaPromocion");
    setWindowTitle(QString::fromUtf8("VALMO® (Módulo Gestión de Promociones)"));
    move(0, 0);
    ClientDataSet& ds = promocion();
    auto* raiz = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    raiz->setMenuBar(Menu);

    // The hint doubles as the caption, since the buttons show text only.
    auto boton = [this](const QString& hint) {
        auto* b = new QToolButton(this);
        b->setToolTip(hint);
        b->setText(hint);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    auto* barra = new QHBoxLayout;
    NuevaPromocionBtn = boton(QString::fromUtf8("Añadir Promoción"));
    EliminarPromocionBtn = boton(QString::fromUtf8("Eliminar Promoción"));
    GuardarCambiosBtn = boton("Guardar Cambios");
    DeshacerBtn = boton("Deshacer Cambios");
    InformesBtn = boton("Imprimir");
    PrimeraPromocionBtn = boton("|<");
    AnteriorPromocionBtn = boton("<");
    SiguientePromocionBtn = boton(">");
    UltimaPromocionBtn = boton(">|");
    IrABtn = boton("Ir A ...");
    SalirBtn = boton("Salir");
    for (QToolButton* b : {NuevaPromocionBtn, EliminarPromocionBtn, GuardarCambiosBtn, DeshacerBtn,
                           InformesBtn, PrimeraPromocionBtn, AnteriorPromocionBtn,
                           SiguientePromocionBtn, UltimaPromocionBtn, IrABtn})
        barra->addWidget(b);
    barra->addStretch();
    barra->addWidget(SalirBtn);
    raiz->addLayout(barra);
    auto* acciones = new QHBoxLayout;
    RegistrarFincasBtn = boton("Registrar Elementos");
    DireccionPortalesBtn = boton(QString::fromUtf8("Establecer Dirección de los Portales"));
    ContratoCVBtn = boton(QString::fromUtf8("Gestión Contratos CV"));
    ReservarBtn = boton("Reservar Elementos Individuales");
    RegEscrituras = boton("Registrar Escrituras");
    DatosHipotecaBtn = boton("Datos de Hipoteca");
    SpeedButton2 = boton("Estudio Viabilidad");
    DatosSeguroBtn = boton("Datos del Seguro");
    PlanoCjtoBtn = boton("Capturar Plano de Conjunto");
    PtllaContratoBtn = boton("Asociar Plantilla Word de Contrato.");
    SpeedButton3 = boton("Asociar Plantilla Word de Reserva.");
    for (QToolButton* b : {RegistrarFincasBtn, DireccionPortalesBtn, ContratoCVBtn, ReservarBtn,
                           RegEscrituras, DatosHipotecaBtn, SpeedButton2, DatosSeguroBtn,
                           PlanoCjtoBtn, PtllaContratoBtn, SpeedButton3})
        acciones->addWidget(b);
    // Documents and their files as drop-downs.
    auto* docs = boton("Documentos...");
    auto* menuDocs = new QMenu(docs);
    docs->setMenu(menuDocs);
    docs->setPopupMode(QToolButton::InstantPopup);
    auto* establecer = boton("Establecer documentos...");
    auto* menuEst = new QMenu(establecer);
    establecer->setMenu(menuEst);
    establecer->setPopupMode(QToolButton::InstantPopup);
    auto* ver = boton("Ver documentos...");
    auto* menuVer = new QMenu(ver);
    ver->setMenu(menuVer);
    ver->setPopupMode(QToolButton::InstantPopup);
    acciones->addWidget(docs);
    acciones->addWidget(establecer);
    acciones->addWidget(ver);
    acciones->addStretch();
    raiz->addLayout(acciones);

    // Header.
    auto* cab = new QHBoxLayout;
    // The field name also becomes the object name, which the calendar loop at the end of the
    // constructor uses to find the date edits. Fields such as DIRECTOR get two edits on different
    // pages and so share a name; a search by name is unambiguous only for fields shown once, as
    // the dates are.
    auto edit = [this, &ds](const char* campo) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, campo);
        e->setObjectName(campo);
        return e;
    };
    IdPromocionEdit = edit("ID_PROMOCION");
    IdPromocionEdit->setReadOnly(true);
    NombreEdit = edit("NOMBRE");
    cab->addWidget(new QLabel(QString::fromUtf8("Id. Promoción:"), this));
    cab->addWidget(IdPromocionEdit);
    cab->addWidget(new QLabel("Nombre:", this));
    cab->addWidget(NombreEdit, 1);
    TipoImposicionGroup = new QGroupBox(" Tipo ", this);
    auto* tipos = new QHBoxLayout(TipoImposicionGroup);
    auto* grupo = new QButtonGroup(this);
    LibreRadio = new QRadioButton("Viv. Libre", TipoImposicionGroup);
    VPORadio = new QRadioButton("V.P.O.", TipoImposicionGroup);
    SegundaManoRadio = new QRadioButton(QString::fromUtf8("2ª Mano"), TipoImposicionGroup);
    CooperativaRadio = new QRadioButton("Cooperativa", TipoImposicionGroup);
    int n = 0;
    for (QRadioButton* r : {LibreRadio, VPORadio, SegundaManoRadio, CooperativaRadio}) {
        tipos->addWidget(r);
        // The ids run from 0 to 3 in the order of this list and serve directly as positions in
        // kTipos.
        grupo->addButton(r, n++);
    }
    // idClicked comes from a click and not from setChecked(), so TipoImposicionGroupChange can
    // move the selection without writing the type back into the row.
    connect(grupo, &QButtonGroup::idClicked, this, &TFichaPromocion::TipoImposicionGroupClick);
    cab->addWidget(TipoImposicionGroup);
    raiz->addLayout(cab);

    Paginas = new QTabWidget(this);
    raiz->addWidget(Paginas, 1);
    auto pagina = [this](const QString& titulo) {
        auto* w = new QWidget(this);
        Paginas->addTab(w, titulo);
        return w;
    };
    auto filas = [&](QWidget* donde, const QString& titulo,
                     std::initializer_list<std::pair<const char*, QWidget*>> campos) {
        auto* g = new QGroupBox(titulo, donde);
        auto* f = new QFormLayout(g);
        for (auto [e, w] : campos)
            f->addRow(QString::fromUtf8(e), w);
        return g;
    };
    // campo is the development's field that receives the key, clave the key in the list and texto
    // what the user reads. The parameter lista hides the function of the same name inside this
    // lambda.
    auto combo = [this, &ds](const char* campo, ClientDataSet& lista, const char* clave,
                             const char* texto) {
        auto* c = new data::DBLookupComboBox(this);
        c->setDataSource(&ds, campo);
        c->setListSource(&lista, clave, texto);
        c->setObjectName(campo);
        return c;
    };
    auto& m = *FichaModuloDatos;
    // Principal.
    PrincipalTab = pagina("Principal");
    {
        auto* l = new QHBoxLayout(PrincipalTab);
        FAltaEdit = edit("FECHA_ALTA");
        CentroCombo = combo("ID_CENTRO", m.CentroCDS, "ID_CENTRO", "TITULO");
        CentrosBtn = boton("Mantenimiento de Centros");
        auto* centro = new QHBoxLayout;
        centro->addWidget(CentroCombo, 1);
        centro->addWidget(CentrosBtn);
        auto* wc = new QWidget(this);
        wc->setLayout(centro);
        l->addWidget(filas(PrincipalTab, " Datos Generales ",
                           {{"Fecha:", FAltaEdit},
                            {"Centro:", wc},
                            {"Arquitecto:", edit("NOMBRE_ARQUITECTO")},
                            {"Constructor:", edit("NOMBRE_CONSTRUCTOR")},
                            {"Aparejador:", edit("NOMBRE_APAREJADOR")},
                            {"Director Obra:", edit("DIRECTOR")}}));
        // The lookup datasets may still be closed at this point; FormShow opens them before the
        // first row is shown.
        SolarCombo = combo("ID_SOLAR", m.SolarCDS, "ID_SOLAR", "NOMBRE");
        SolarNoBtn = boton("Mantenimiento de Solares");
        auto* solar = new QHBoxLayout;
        solar->addWidget(SolarCombo, 1);
        solar->addWidget(SolarNoBtn);
        auto* ws = new QWidget(this);
        ws->setLayout(solar);
        auto* pv = edit("PVP_PROMOCION");
        pv->setToolTip(QString::fromUtf8("Precio de Venta de la Promoción"));
        l->addWidget(filas(PrincipalTab, " Datos Descriptivos ",
                           {{"Coste del Solar:", edit("COSTE_SOLAR")},
                            {"PV Promoción:", pv},
                            {"Nº Exp. Municipal:", edit("NUM_EXP_MUNICIPAL")},
                            {"Nº Licencia Obras:", edit("NUM_LICENCIA_OBRAS")},
                            {"Coste de Edificación:", edit("COSTE_EDIFICACION")},
                            {"Solar:", ws}}));
    }
    // Otros Datos.
    OtrosDatosTab = pagina("Otros Datos...");
    {
        auto* l = new QHBoxLayout(OtrosDatosTab);
        auto* desc = new data::DBMemo(this);
        desc->setDataSource(&ds, "DESCRIPCION");
        auto* izq = new QFormLayout;
        izq->addRow(QString::fromUtf8("Descripción:"), desc);
        l->addLayout(izq, 1);
        auto* der = new QVBoxLayout;
        der->addWidget(filas(OtrosDatosTab, " Fechas ",
                             {{"F. Solicitud:", edit("FECHA_SOLIC_OBRAS")},
                              {"F. Licencia de Obras:", edit("FECHA_LICENCIA_OBRAS")},
                              {"F. Comienzo de Obras:", edit("FECHA_COMIENZO_OBRAS")},
                              {"F. Fin de Obras:", edit("FECHA_FIN_OBRAS")}}));
        RegistroCombo = combo("ID_REGISTRO", m.RegistroCDS, "ID_REGISTRO", "DESCRIPCION");
        RegistroBtn = boton("Mantenimiento de Registros");
        auto* reg = new QHBoxLayout;
        reg->addWidget(RegistroCombo, 1);
        reg->addWidget(RegistroBtn);
        auto* wr = new QWidget(this);
        wr->setLayout(reg);
        der->addWidget(filas(OtrosDatosTab, " Datos Registrales ",
                             {{"Registro:", wr},
                              {"Tomo:", edit("TOMO")},
                              {"Nº Finca Registral:", edit("REGISTRONO")},
                              {"Libro:", edit("LIBRO")},
                              {"Folio:", edit("FOLIO")}}));
        l->addLayout(der);
    }
    // D.I.A.
    DIATab = pagina("D.I.A.");
    // Index 2 follows from the creation order: Principal 0, Otros Datos 1, D.I.A. 2, Cooperativa
    // 3.
    Paginas->setTabToolTip(2, "Documento Informativo Abreviado");
    {
        auto* l = new QGridLayout(DIATab);
        l->addWidget(filas(DIATab, " Agencia Inmobiliaria ",
                           {{"Nombre:", edit("AGENCIA")},
                            {"Domicilio:", edit("AGENCIA_DOM")},
                            {"Rg. Mer.:", edit("AGENCIA_RM")}}),
                     0, 0);
        l->addWidget(
            filas(DIATab, " Arquitecto ",
                  {{"Nombre:", edit("NOMBRE_ARQUITECTO")}, {"Domicilio:", edit("ARQUITECTO_DOM")}}),
            0, 1);
        l->addWidget(filas(DIATab, " Director Obra ",
                           {{"Nombre:", edit("DIRECTOR")}, {"Domicilio:", edit("DIRECTOR_DOM")}}),
                     1, 0);
        l->addWidget(filas(DIATab, " Constructor ",
                           {{"Nombre:", edit("NOMBRE_CONSTRUCTOR")},
                            {"Domicilio:", edit("CONTRUCTOR_DOM")}}),
                     1, 1);
    }
    // Cooperativa.
    CooperativaTab = pagina("Cooperativa");
    {
        auto* l = new QVBoxLayout(CooperativaTab);
        CanalCombo = combo("ID_CANAL", m.CanalCDS, "ID_CANAL", "ID_CANAL");
        PtllaFacturaEdit = edit("COOP_PTLLA_FACTURA");
        // The template name is not typed: SpeedButton4Click fills the field through
        // eligePlantilla, which accepts only an existing file.
        PtllaFacturaEdit->setReadOnly(true);
        SpeedButton4 = boton("...");
        auto* pf = new QHBoxLayout;
        pf->addWidget(PtllaFacturaEdit, 1);
        pf->addWidget(SpeedButton4);
        auto* wp = new QWidget(this);
        wp->setLayout(pf);
        l->addWidget(filas(CooperativaTab, " Datos Generales ",
                           {{"Nombre:", edit("COOP_NOMBRE")},
                            {"CIF:", edit("COOP_CIF")},
                            {"Datos Constitución:", edit("COOP_DATOS_CONSTITUCION")},
                            {"Canal/Cooperativa:", CanalCombo},
                            {"Dirección:", edit("COOP_DIRECCION")},
                            {"C. Postal:", edit("COOP_COD_POSTAL")},
                            {"Localidad:", edit("COOP_LOCALIDAD")},
                            {"Provincia:", edit("COOP_PROVINCIA")},
                            {"Teléfono:", edit("COOP_TELEFONO")},
                            {"Fax:", edit("COOP_FAX")},
                            {"Email:", edit("COOP_E_MAIL")},
                            {"Web:", edit("COOP_WEB")},
                            {"Nombre Representante:", edit("COOP_NOMBRE_REPRESENTANTE")},
                            {"Plantilla Factura:", wp}}));
    }
    // The page starts hidden and appears only for type C. The index 3 is repeated in
    // TipoImposicionGroupClick and TipoImposicionGroupChange, so a page inserted before this one
    // has to be reflected in all three places.
    Paginas->setTabVisible(3, false);

    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setDataSet(&lista());
    Grid->model()->setColumns({{"ID_PROMOCION", "Id.", true},
                               {"NOMBRE", QString::fromUtf8("Promoción"), true},
                               {"ID_CENTRO", "CC", true}});
    Grid->model()->sortByTitle = false;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setToolTip(QString::fromUtf8("Click en Título --> Ordena por el Campo; Doble Click --> "
                                       "Posicionamiento del Registro"));
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setMaximumHeight(160);
    raiz->addWidget(Grid);
    // A header click goes to ColumnaEnOrden by way of GridTitleClick, while the model's own
    // sortByTitle is switched off above.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFichaPromocion::GridTitleClick);
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TFichaPromocion::GridDblClick);

    // Menus.
    QMenu* opciones = Menu->addMenu("&Opciones");
    AccionMenu(this, opciones, QString::fromUtf8("&Nueva Promoción"),
               &TFichaPromocion::NuevaPromocionBtnClick);
    AccionMenu(this, opciones, "&Guardar Cambios", [this] { GuardarCambiosBtnClick(); });
    AccionMenu(this, opciones, "&Deshacer Cambios", &TFichaPromocion::DeshacerBtnClick);
    AccionMenu(this, opciones, "&Imprimir", &TFichaPromocion::InformesBtnClick);
    AccionMenu(this, opciones, "&Salir", &TFichaPromocion::SalirBtnClick);
    QMenu* acc = Menu->addMenu("&Acciones");
    AccionMenu(this, acc, "&Registrar Elementos...", &TFichaPromocion::RegistrarFincasBtnClick);
    AccionMenu(this, acc, QString::fromUtf8("Gestión de Portales..."),
               &TFichaPromocion::DireccionPortalesBtnClick);
    AccionMenu(this, acc, "&Contratos de Venta...", &TFichaPromocion::ContratoCVBtnClick);
    AccionMenu(this, acc, QString::fromUtf8("Gestión de R&eservas..."),
               &TFichaPromocion::ReservarBtnClick);
    AccionMenu(this, acc, "Registrar Escri&turas...", &TFichaPromocion::RegEscriturasClick);
    AccionMenu(this, acc, "Datos de &Hipoteca...", &TFichaPromocion::DatosHipotecaBtnClick);
    AccionMenu(this, acc, "Estudio de Viabilidad...", &TFichaPromocion::SpeedButton2Click);
    QMenu* desc = Menu->addMenu("&Datos Descriptivos");
    AccionMenu(this, desc, "Datos del Seguro...", &TFichaPromocion::DatosSeguroBtnClick);
    desc->addAction("Plano de &Conjunto...");
    QMenu* documentos = desc->addMenu("Documentos");
    // The same four actions go into the menu bar and into the drop-down button, so the two cannot
    // drift apart.
    for (QMenu* mm : {documentos, menuDocs}) {
        AccionMenu(this, mm, "Observaciones", &TFichaPromocion::ObservacionesBtnClick);
        AccionMenu(this, mm, "Libro del Edificio", &TFichaPromocion::LibroEdificioBtnClick);
        AccionMenu(this, mm, "&Memoria de Calidades", &TFichaPromocion::MemoriaCalidadesBtnClick);
        AccionMenu(this, mm, "Estatutos de la Comunidad", &TFichaPromocion::EstatutosBtnClick);
    }
    AccionMenu(this, desc, "Asociar Plantilla de Contrato C-V...",
               &TFichaPromocion::PtllaContratoBtnClick);
    AccionMenu(this, desc, "Asociar Plantilla de Reserva...", &TFichaPromocion::SpeedButton3Click);
    AccionMenu(this, menuEst, "Documento...", &TFichaPromocion::COriginal1Click);
    AccionMenu(this, menuEst, "Plano de Conjunto...", &TFichaPromocion::CModificado1Click);
    AccionMenu(this, menuVer, "Ver Documento", &TFichaPromocion::COriginal2Click);
    AccionMenu(this, menuVer, "Ver Plano de Conjunto", &TFichaPromocion::CModificado2Click);
    QMenu* ayuda = Menu->addMenu("A&yuda");
    ayuda->addAction("Acerca de VALMO", this, [this] { AbreVentana("TFichaAcercaDe", this); });

    // fn is a generic parameter because the calls below pass both member functions and lambdas.
    auto con = [this](QToolButton* b, auto fn) { connect(b, &QToolButton::clicked, this, fn); };
    con(NuevaPromocionBtn, &TFichaPromocion::NuevaPromocionBtnClick);
    con(EliminarPromocionBtn, &TFichaPromocion::EliminarPromocionBtnClick);
    con(GuardarCambiosBtn, [this] { GuardarCambiosBtnClick(); });
    con(DeshacerBtn, &TFichaPromocion::DeshacerBtnClick);
    con(InformesBtn, &TFichaPromocion::InformesBtnClick);
    con(SalirBtn, &TFichaPromocion::SalirBtnClick);
    con(PrimeraPromocionBtn, &TFichaPromocion::PrimeraPromocionBtnClick);
    con(AnteriorPromocionBtn, &TFichaPromocion::AnteriorPromocionBtnClick);
    con(SiguientePromocionBtn, &TFichaPromocion::SiguientePromocionBtnClick);
    con(UltimaPromocionBtn, &TFichaPromocion::UltimaPromocionBtnClick);
    con(IrABtn, &TFichaPromocion::IrABtnClick);
    con(RegistrarFincasBtn, &TFichaPromocion::RegistrarFincasBtnClick);
    con(DireccionPortalesBtn, &TFichaPromocion::DireccionPortalesBtnClick);
    con(ContratoCVBtn, &TFichaPromocion::ContratoCVBtnClick);
    con(ReservarBtn, &TFichaPromocion::ReservarBtnClick);
    con(RegEscrituras, &TFichaPromocion::RegEscriturasClick);
    con(DatosHipotecaBtn, &TFichaPromocion::DatosHipotecaBtnClick);
    con(SpeedButton2, &TFichaPromocion::SpeedButton2Click);
    con(DatosSeguroBtn, &TFichaPromocion::DatosSeguroBtnClick);
    con(PtllaContratoBtn, &TFichaPromocion::PtllaContratoBtnClick);
    con(SpeedButton3, &TFichaPromocion::SpeedButton3Click);
    con(SpeedButton4, &TFichaPromocion::SpeedButton4Click);
    con(CentrosBtn, &TFichaPromocion::CentrosBtnClick);
    con(SolarNoBtn, &TFichaPromocion::SolarNoBtnClick);
    con(RegistroBtn, &TFichaPromocion::RegistroBtnClick);
    // The arrows need Ctrl because the plain ones are used to move inside the edits and the grid.
    // Up and Down go to the first and last development, Left and Right to the one before and
    // after.
    for (auto [tecla, fn] : {std::pair{Qt::Key_Up, &TFichaPromocion::PrimeraPromocionBtnClick},
                             std::pair{Qt::Key_Left, &TFichaPromocion::AnteriorPromocionBtnClick},
                             std::pair{Qt::Key_Right, &TFichaPromocion::SiguientePromocionBtnClick},
                             std::pair{Qt::Key_Down, &TFichaPromocion::UltimaPromocionBtnClick}})
        connect(new QShortcut(QKeySequence(Qt::CTRL | tecla), this), &QShortcut::activated, this,
                fn);
    // The calendar buttons of the date edits (Enter in the edit does the same).
    for (auto [e, caption] : std::initializer_list<std::pair<const char*, const char*>>{
             {"FECHA_ALTA", "Valmo -- Fecha Alta de Promoción."},
             {"FECHA_SOLIC_OBRAS", "Valmo -- Fecha de Solicitud."},
             {"FECHA_LICENCIA_OBRAS", "Valmo -- Fecha Licencia de Obras."},
             {"FECHA_COMIENZO_OBRAS", "Valmo -- Fecha Comienzo de Obras."},
             {"FECHA_FIN_OBRAS", "Valmo -- Fecha Fin de Obras."}}) {
        // The search goes by the object name that the edit lambda gave. A field without an edit is
        // skipped, so a renamed field loses its calendar without any message.
        auto* le = findChild<data::DBEdit*>(e);
        if (!le) continue;
        const QString c = QString::fromUtf8(caption);
        // Before C++20 a lambda cannot capture a structured binding, hence the plain copy. Keeping
        // only the pointer is enough because it points to a string literal, which lives as long as
        // the program.
        const char* campo = e;
        connect(le, &QLineEdit::returnPressed, this,
                [this, campo, c] { FechaCalendario(campo, c); });
    }
    // The shown type follows the development.
    ds.AfterScroll = [this](ClientDataSet&) { TipoImposicionGroupChange(); };
    resize(980, 720);
}

TFichaPromocion::~TFichaPromocion() {
    // The handler captures this window but sits in a dataset that outlives it. Left in place, the
    // next scroll would call into a destroyed object.
    promocion().AfterScroll = nullptr;
}

// Qt can send a show event more than once, for example after the window was hidden. Without the
// flag each one would run FormShow again and throw the user back to the first page and the last
// development.
void TFichaPromocion::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!mostrado_) {
        mostrado_ = true;
        FormShow();
    }
}

// Limits the card and the list to the same channel range, both ends included. With CanalDesde 3
// and CanalHasta 7 the text is (ID_CANAL>=3 AND ID_CANAL<=7)OR(ID_CANAL=NULL); the last term is
// there for developments without a channel.
void TFichaPromocion::ponFiltroCanales() {
    auto& m = *FichaModuloDatos;
    const std::string filtro = "(ID_CANAL>=" + m.CanalDesde.toString().toStdString() +
                               " AND ID_CANAL<=" + m.CanalHasta.toString().toStdString() +
                               ")OR(ID_CANAL=NULL)";
    for (ClientDataSet* d : {&promocion(), &lista()}) {
        // One missing limit is enough to drop the whole condition, since a comparison without a
        // number would not be a valid filter. The text built above is then simply not used.
        d->SetFilter(m.CanalDesde.isNull() || m.CanalHasta.isNull() ? std::string() : filtro);
        d->SetFiltered(true);
    }
}

// The order counts: the datasets are opened, then filtered, and only then moved to the last row,
// which is therefore the last one within the channel range.
void TFichaPromocion::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        Paginas->setCurrentIndex(0);
        auto& m = *FichaModuloDatos;
        // Datasets that another window left open are used as they are, without opening them again.
        for (ClientDataSet* d :
             {&m.CentroCDS, &m.SolarCDS, &m.RegistroCDS, &m.CanalCDS, &promocion(), &lista()})
            if (!d->Active()) d->Open();
        ponFiltroCanales();
        promocion().Last();
        lista().Last();
        // Called directly so that the type buttons are right even if Last() did not move the
        // cursor and no scroll event came.
        TipoImposicionGroupChange();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

void TFichaPromocion::FormClose() {
    // Switched off first: removing the filters and closing the datasets can move the cursor, and
    // the scroll handler would then redraw the type of a window on its way out.
    cambioTipoActivo_ = false;
    for (ClientDataSet* d : {&promocion(), &lista()}) {
        d->SetFiltered(false);
        d->SetFilter("");
    }
    // Besides its own two datasets the window closes the ones its child windows work with, such as
    // units, contracts and deeds, so the next card does not start with rows of this development.
    auto& p = *FichaPromocionMD;
    for (ClientDataSet* d :
         {&p.PromocionCDS, &p.cPromocionCDS, &p.PortalCDS, &p.FincaCDS, &p.EscrituraCDS,
          &p.ContratoCVCDS, &p.PromoPrestamoCDS, &p.PromoPolizaCDS, &FichaModuloDatos->CentroCDS,
          &FichaModuloDatos->SolarCDS, &FichaModuloDatos->RegistroCDS})
        if (d->Active()) d->Close();
}

// Returning without calling the base class keeps the window open. That happens when the open edit
// cannot be posted or when PermiteSalir says no. FormClose comes after both checks because it
// closes the datasets they need. With the dataset closed there is nothing to ask and the window
// just closes.
void TFichaPromocion::done(int r) {
    ClientDataSet& ds = promocion();
    if (ds.Active()) {
        if (!PostSiEdita(ds)) return;
        if (!FichaModuloDatos->PermiteSalir(1, {&ds})) return;
    }
    FormClose();
    TMiForm::done(r);
}

void TFichaPromocion::NuevaPromocionBtnClick() {
    auto& p = *FichaPromocionMD;
    // The detail datasets still hold rows of the development being left, so they are closed before
    // the new one exists.
    for (ClientDataSet* d : {&p.PortalCDS, &p.FincaCDS, &p.EscrituraCDS, &p.ContratoCVCDS,
                             &p.PromoPrestamoCDS, &p.PromoPolizaCDS})
        if (d->Active()) d->Close();
    try {
        promocion().Append();
    } catch (const data::EAbort&) {
        // An aborted Append is a silent refusal and not an error to report. The window stays as it
        // was, except that the detail datasets are already closed.
        return;
    }
    lista().Refresh();
    Paginas->setCurrentIndex(0);
    NombreEdit->setFocus();
}

// Returns true only when the changes were stored. The development's number is noted first because
// saving can move the cursor, and Locate uses it to return to the same row.
bool TFichaPromocion::GuardarCambiosBtnClick() {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || ds["ID_PROMOCION"].IsNull()) {
        MuestraMensaje(QString::fromUtf8("Al menos debe haber una Promoción"), windowTitle(),
                       IDI_INFORMATION);
        // Cancel() drops the edit still open and CancelUpdates() the changes already posted. The
        // order matters, since an open edit is not yet among the posted changes.
        if (ds.State() != data::DataSetState::Browse) ds.Cancel();
        ds.CancelUpdates();
        return false;
    }
    const Value numero = ds["ID_PROMOCION"].AsValue();
    // From here until the save is over, scroll events leave the type buttons alone. Both returns
    // below switch the link on again, and the direct call at the end catches up with whatever was
    // skipped.
    cambioTipoActivo_ = false;
    if (!PostSiEdita(ds)) {
        cambioTipoActivo_ = true;
        return false;
    }
    const bool ok = GuardaEnVentana(this, {&ds});
    if (ok) {
        ds.Locate("ID_PROMOCION", numero);
        lista().Refresh();
    }
    cambioTipoActivo_ = true;
    TipoImposicionGroupChange();
    return ok;
}

// Drops everything not yet saved, in every development touched since the last save and not just in
// the current one.
void TFichaPromocion::DeshacerBtnClick() {
    ClientDataSet& ds = promocion();
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
    lista().Refresh();
    TipoImposicionGroupChange();
}

void TFichaPromocion::EliminarPromocionBtnClick() {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty()) return;
    if (MuestraMensaje(QString::fromUtf8("¿Desea eliminar la Promoción nº ") +
                           QString::fromStdString(ds["ID_PROMOCION"].AsString()) + "?",
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    // The number has to be read before Delete(), because afterwards the cursor stands on another
    // row. It is the way back if the deletion is undone.
    const Value numero = ds["ID_PROMOCION"].AsValue();
    ds.Delete();
    // The test comes after the deletion and sees only the rows within the channel filter. With a
    // single visible development, Delete() leaves none, so CancelUpdates() brings it back and
    // Locate returns to it. This also drops any other change still pending.
    if (ds.IsEmpty()) {
        MuestraMensaje(QString::fromUtf8("Al menos debe haber una Promoción"), windowTitle(),
                       IDI_INFORMATION);
        ds.CancelUpdates();
        ds.Locate("ID_PROMOCION", numero);
        return;
    }
    if (!GuardaEnVentana(this, {&ds})) {
        // The database refused (units, contracts, bills): the development stays.
        ds.CancelUpdates();
        ds.Locate("ID_PROMOCION", numero);
    }
    lista().Refresh();
    TipoImposicionGroupChange();
}

// Narrows the shared dataset to the current development while the report window is open: for
// number 12 the filter is ID_PROMOCION = 12. The former filter text and filter rule are put back
// afterwards, and Locate returns to the row because each filter change can move the cursor.
void TFichaPromocion::InformesBtnClick() {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || !PostSiEdita(ds)) return;
    const Value numero = ds["ID_PROMOCION"].AsValue();
    const std::string filtro = ds.Filter();
    auto regla = ds.OnFilterRecord;
    // The rule is taken out so that the number alone decides which row the report gets.
    ds.OnFilterRecord = nullptr;
    ds.SetFilter("ID_PROMOCION = " + std::to_string(numero.asInt()));
    ds.SetFiltered(true);
    try {
        // The filter is restored as soon as this call returns, so it relies on AbreVentana coming
        // back only when the report window is closed.
        AbreVentana("TFichaInformePromocion", this);
    } catch (...) {
        // The same restoring as on the normal path; without it a failed report would leave the
        // card showing a single development.
        ds.OnFilterRecord = regla;
        ds.SetFilter(filtro);
        ds.SetFiltered(true);
        ds.Locate("ID_PROMOCION", numero);
        throw;
    }
    ds.OnFilterRecord = regla;
    ds.SetFilter(filtro);
    ds.SetFiltered(true);
    ds.Locate("ID_PROMOCION", numero);
}

void TFichaPromocion::SalirBtnClick() {
    done(mrCancel);
}

// The four moves share one rule: an edit that cannot be posted keeps the user on the row to
// correct it.
void TFichaPromocion::PrimeraPromocionBtnClick() {
    if (PostSiEdita(promocion())) promocion().First();
}
void TFichaPromocion::AnteriorPromocionBtnClick() {
    if (PostSiEdita(promocion())) promocion().Prior();
}
void TFichaPromocion::SiguientePromocionBtnClick() {
    if (PostSiEdita(promocion())) promocion().Next();
}
void TFichaPromocion::UltimaPromocionBtnClick() {
    if (PostSiEdita(promocion())) promocion().Last();
}

void TFichaPromocion::IrABtnClick() {
    IrA(this, promocion(), "ID_PROMOCION", QString::fromUtf8("Módulo Gestión de Promociones"),
        QString::fromUtf8("¿Identificador de Promoción?"),
        QString::fromUtf8("El Identificador de una Promoción ha de ser un NÚMERO, y no "),
        QString::fromUtf8("Promoción No Existente"));
}

// Common entry for windows that work on the details of a development. Pending changes are saved
// first, so that the other window finds the development in the database and not only in this
// client's memory. abre runs before this method returns.
void TFichaPromocion::abreTrasGuardar(const std::function<void()>& abre) {
    ClientDataSet& ds = promocion();
    if (!PostSiEdita(ds)) return;
    if (ds.ChangeCount() > 0) GuardarCambiosBtnClick();
    // Checked after saving, on the row that is current by then. An empty dataset, a missing
    // number, 0 or -1 opens nothing; 1 is the first number accepted.
    if (ds.IsEmpty() || ds["ID_PROMOCION"].IsNull() || ds["ID_PROMOCION"].AsInteger() <= 0) return;
    abre();
}

void TFichaPromocion::RegistrarFincasBtnClick() {
    // The type is read inside the lambda and so after the save. The value 2 is the letter kTipos
    // gives to 2ª Mano and opens the second-hand form of the unit card.
    abreTrasGuardar([this] { AbreFincas(this, promocion()["VPO_VL"].AsString() == "2"); });
}
void TFichaPromocion::DireccionPortalesBtnClick() {
    abreTrasGuardar([this] { AbreVentana("TFichaPortal", this); });
}
void TFichaPromocion::ContratoCVBtnClick() {
    abreTrasGuardar([this] { AbreContratos(this); });
}
void TFichaPromocion::ReservarBtnClick() {
    abreTrasGuardar([this] { AbreVentana("TFichaReserva", this); });
}
void TFichaPromocion::RegEscriturasClick() {
    abreTrasGuardar([this] { AbreVentana("TFichaEscritura", this); });
}
void TFichaPromocion::DatosHipotecaBtnClick() {
    abreTrasGuardar([this] {
        // Only P leads to TFichaPoliza. Any other value, an empty one included, opens
        // TFichaFrances.
        AbreVentana(promocion()["TIPO_PRESTAMO"].AsString() == "P" ? "TFichaPoliza"
                                                                   : "TFichaFrances",
                    this);
    });
}
// This window and the insurance one go without abreTrasGuardar: the edit is posted but not saved,
// and no positive number is required.
void TFichaPromocion::SpeedButton2Click() {
    if (PostSiEdita(promocion())) AbreVentana("TFichaPromocionViabilidad", this);
}
void TFichaPromocion::DatosSeguroBtnClick() {
    if (PostSiEdita(promocion())) AbreVentana("TFichaSeguroPromocion", this);
}

// Edits a long text field in a window of its own. With the title Observaciones the caption reads
// Valmo (Módulo Gestión de Promotoras -- Observaciones). The result is posted to the row but still
// needs Guardar Cambios to reach the database.
void TFichaPromocion::editorTexto(const char* campo, const QString& titulo) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || ds["ID_PROMOCION"].IsNull() || !PostSiEdita(ds)) return;
    // The editor receives the field itself, so the row has to be in edit state before it opens.
    Edita(ds);
    EditaTexto(this, ds[campo],
               QString::fromUtf8("Valmo (Módulo Gestión de Promotoras -- ") + titulo + ")");
    PostSiEdita(ds);
}
void TFichaPromocion::ObservacionesBtnClick() {
    editorTexto("NOTAS", "Observaciones");
}
void TFichaPromocion::LibroEdificioBtnClick() {
    editorTexto("LIBRO_EDIFICIO", "Libro del Edificio");
}
void TFichaPromocion::MemoriaCalidadesBtnClick() {
    editorTexto("MEMORIA_CALIDADES", "Memoria de Calidades");
}
void TFichaPromocion::EstatutosBtnClick() {
    editorTexto("ESTATUTOS_COMUNIDAD", "Estatutos de la Comunidad");
}

// Stores the name that NombrePlantilla derives from the chosen file, whereas eligeDocumento keeps
// the full path. The dialog starts from the current template, or from *.dot if the field is empty.
void TFichaPromocion::eligePlantilla(const char* campo) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || !PostSiEdita(ds)) return;
    const QString actual = QString::fromStdString(ds[campo].AsString());
    const QString ruta =
        PideArchivo(this, FichaModuloDatos->CarpetaDocumentos.mid(1), FiltroPlantillas(),
                    actual.isEmpty() ? QStringLiteral("*.dot") : actual);
    // A cancelled dialog gives an empty path. That, or a name that is not an existing file, leaves
    // the field and the row's state untouched.
    if (ruta.isEmpty() || !QFileInfo(ruta).isFile()) return;
    Edita(ds);
    ds[campo].SetAsString(NombrePlantilla(ruta).toStdString());
    PostSiEdita(ds);
}
void TFichaPromocion::PtllaContratoBtnClick() {
    eligePlantilla("PTLLA_CONTRATO");
}
void TFichaPromocion::SpeedButton3Click() {
    eligePlantilla("PTLLA_RESERVA");
}
void TFichaPromocion::SpeedButton4Click() {
    eligePlantilla("COOP_PTLLA_FACTURA");
}

// Links a file to the development without copying it: only the path is stored, so moving the file
// breaks the link.
void TFichaPromocion::eligeDocumento(const char* campo) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || !PostSiEdita(ds)) return;
    const QString actual = QString::fromStdString(ds[campo].AsString());
    const QString ruta = PideArchivo(this, FichaModuloDatos->DirectorioTrabajo(),
                                     FiltroDocumentos(), actual.isEmpty() ? "*.*" : actual);
    if (ruta.isEmpty() || !QFileInfo(ruta).isFile()) return;
    Edita(ds);
    // The absolute form keeps the link independent of the directory the program happens to run in.
    ds[campo].SetAsString(QFileInfo(ruta).absoluteFilePath().toStdString());
    PostSiEdita(ds);
}
// Hands over the stored path as it is, even when it is empty.
void TFichaPromocion::verDocumento(const char* campo) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || !PostSiEdita(ds)) return;
    AbreDocumento(QString::fromStdString(ds[campo].AsString()));
}
// The document uses RUTA_DOC1 and the site plan RUTA_DOC2, both for choosing and for viewing. The
// menu entries tell which is which, the handler names do not.
void TFichaPromocion::COriginal1Click() {
    eligeDocumento("RUTA_DOC1");
}
void TFichaPromocion::CModificado1Click() {
    eligeDocumento("RUTA_DOC2");
}
void TFichaPromocion::COriginal2Click() {
    verDocumento("RUTA_DOC1");
}
void TFichaPromocion::CModificado2Click() {
    verDocumento("RUTA_DOC2");
}

// The row on which the maintenance window leaves the centre dataset becomes the development's
// centre, so moving through that window is also choosing. The change stays in an open edit until
// something posts it. SolarNoBtnClick works the same way.
void TFichaPromocion::CentrosBtnClick() {
    AbreVentana("TFichaCentros", this);
    ClientDataSet& c = FichaModuloDatos->CentroCDS;
    // The maintenance window may have closed the dataset, and the combo needs it open as well.
    if (!c.Active()) c.Open();
    if (c.IsEmpty() || promocion().IsEmpty()) return;
    Edita(promocion());
    promocion()["ID_CENTRO"].SetValue(c["ID_CENTRO"].AsValue());
}
void TFichaPromocion::SolarNoBtnClick() {
    AbreVentana("TFichaListaSolar", this);
    ClientDataSet& s = FichaModuloDatos->SolarCDS;
    if (!s.Active()) s.Open();
    if (s.IsEmpty() || promocion().IsEmpty()) return;
    Edita(promocion());
    promocion()["ID_SOLAR"].SetValue(s["ID_SOLAR"].AsValue());
}
// Unlike the centre and site buttons, this one copies nothing back; the registry is chosen in the
// combo.
void TFichaPromocion::RegistroBtnClick() {
    AbreVentana("TFichaRegistro", this);
}

// Writes the letter for the clicked button, so id 1 stores P, and leaves the row in edit state.
// Since no scroll takes place, the cooperative page has to be shown or hidden here too.
void TFichaPromocion::TipoImposicionGroupClick(int indice) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty() || indice < 0 || indice > 3) return;
    Edita(ds);
    ds["VPO_VL"].SetAsString(std::string(1, kTipos[indice]));
    // Two different threes: this one is the button id of Cooperativa, the next one the index of
    // its page.
    const bool coop = indice == 3;
    Paginas->setTabVisible(3, coop);
    if (coop) {
        Paginas->setCurrentWidget(CooperativaTab);
        CanalCombo->setFocus();
    }
}

// The reverse of TipoImposicionGroupClick: reads the letter of the current row and sets the
// buttons and the page from it, writing nothing to the dataset. A closed or empty dataset counts
// as an empty type, which hides the page.
void TFichaPromocion::TipoImposicionGroupChange() {
    if (!cambioTipoActivo_) return;
    ClientDataSet& ds = promocion();
    const std::string tipo = ds.Active() && !ds.IsEmpty() ? ds["VPO_VL"].AsString() : "";
    QRadioButton* r[] = {LibreRadio, VPORadio, SegundaManoRadio, CooperativaRadio};
    // Only a value of exactly one character can match. The value 2 matches at i = 2 and checks the
    // third button, and the exclusive group then releases the one checked before.
    for (int i = 0; i < 4; ++i)
        r[i]->setChecked(tipo.size() == 1 && tipo[0] == kTipos[i]);
    Paginas->setTabVisible(3, tipo == "C");
}

void TFichaPromocion::GridTitleClick(int columna) {
    FichaPromocionMD->ColumnaEnOrden(*Grid, columna);
}

// Brings the card to the development selected in the list. The open edit is posted first because
// Locate leaves the row.
void TFichaPromocion::GridDblClick() {
    if (lista().IsEmpty() || !PostSiEdita(promocion())) return;
    promocion().Locate("ID_PROMOCION", lista()["ID_PROMOCION"].AsValue());
}

void TFichaPromocion::FechaCalendario(const char* campo, const QString& caption) {
    ClientDataSet& ds = promocion();
    if (ds.IsEmpty()) return;
    // The calendar opens on the stored date, or on today if the field holds none. PideFecha gets
    // this variable and leaves the chosen day in it.
    QDate fecha = FechaDe(ds[campo]);
    if (!fecha.isValid()) fecha = QDate::currentDate();
    // The row goes into edit state only after a date was accepted, so a cancelled calendar does
    // not make the development look changed.
    if (!PideFecha(this, caption, fecha)) return;
    Edita(ds);
    ds[campo].SetValue(ValorFecha(fecha));
}

} // namespace valmo
