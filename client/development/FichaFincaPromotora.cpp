/*
 * Builds and drives two windows over the shared data modules: one edits the cadastral records of a
 * unit, the other is the unit card with its tabs, reforms, demands, documents and copy to rentals.
 * The bound controls write straight into the data sets, where posted changes wait until a save
 * sends them. Moving through the units fires AfterScroll, which refreshes locks, marks and line
 * filters for the new unit. FormShow opens the data sets before anything is shown, and done posts,
 * asks about leaving and closes them. A pending rental copy is tracked in alquilerNuevo_ so that
 * saving, undoing and leaving treat it as one whole.
 */
#include "client/development/FichaFincaPromotora.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/development/VentanasPromocion.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;
using namespace promocion_ui;

namespace {

// Dereferences the global module on each call, so that module has to exist before either window is
// built and until its destructor has run.
TFichaPromocionMD& st() {
    return *FichaPromocionMD;
}
ClientDataSet& fincas() {
    return FichaPromocionMD->FincaCDS;
}
const QString kCaption = QString::fromUtf8("VALMO® (Módulo Tratamiento de Elementos Individuales)");

bool EnEdicion(const ClientDataSet& d) {
    return d.State() == data::DataSetState::Edit || d.State() == data::DataSetState::Insert;
}

// An amount as plain text: the locale's decimal separator, no grouping.
QString Importe(const data::Field& f) {
    // Fifteen significant digits in 'g' form drop trailing zeros, so 1234.50 comes out as 1234,5
    // under a Spanish locale, without the thousands point. TextoReformas puts these figures into
    // text that is stored, hence the plain form.
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(f.AsFloat(), 'g', 15);
}

} // namespace

// Replaceable hook for picking reforms. Aadirelemento1Click goes on only when it returns true, and
// then reads the picks from the SELECCIONADO marks in ReformaCDS, so a replacement has to leave
// its marks there.
std::function<bool(QWidget*)> TFichaFincaPromotora::EligeReformas = [](QWidget* owner) {
    return AbreVentana("TFichaReforma", owner);
};

// ---- cadastral dialog

TFichaPromotoraOtrosDatos::TFichaPromotoraOtrosDatos(QWidget* parent) : TMiForm(parent) {
    // Every control is bound to CatastroCDS while that set may still be closed; FormShow opens it
    // when the window appears.
    setObjectName("FichaPromotoraOtrosDatos");
    setWindowTitle(QString::fromUtf8("VALMO® (Módulo Datos Catastrales)"));
    ClientDataSet& ds = st().CatastroCDS;
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMasMenos1 = new TFrameMasMenos(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{FrameCursores1, FrameMasMenos1, FrameActDes1})
        barra->addWidget(w);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    // Makes a field editor bound to the cadastral set. ValorCatastral, BaseLiquidable and Cuota
    // are asked for as read-only, so here they are shown beside the figures that the user types.
    auto edit = [this, &ds](const char* campo, bool soloLectura = false) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, campo);
        e->setReadOnly(soloLectura);
        return e;
    };
    auto* ident = new QGroupBox(QString::fromUtf8(" Identificación "), this);
    auto* fi = new QFormLayout(ident);
    FechaEdit = edit("FECHA");
    fi->addRow(QString::fromUtf8("Fecha de Notificación:"), FechaEdit);
    fi->addRow(QString::fromUtf8("Nº Notificación:"), edit("NOTIFICACIONNO"));
    fi->addRow(QString::fromUtf8("Número Fijo:"), edit("NUM_FIJO"));
    fi->addRow("Ref. Catastral:", edit("REF_CATASTRAL"));
    auto* tarifas = new QGroupBox(" Tarifas ", this);
    auto* ft = new QFormLayout(tarifas);
    ft->addRow("Valor del Suelo:", edit("VALOR_SUELO"));
    ft->addRow(QString::fromUtf8("Valor Construcción:"), edit("VALOR_CONSTRUCCION"));
    ft->addRow("Valor Catastral /BI:", edit("ValorCatastral", true));
    ft->addRow(QString::fromUtf8("Reducción:"), edit("REDUCCION"));
    ft->addRow("Base Liquidable:", edit("BaseLiquidable", true));
    ft->addRow("Bonificaciones:", edit("BONIFICACION"));
    ft->addRow("Tipo (%):", edit("TIPO"));
    ft->addRow("Cuota:", edit("Cuota", true));
    raiz->addWidget(ident);
    raiz->addWidget(tarifas);
    FrameCursores1->Enlaza(ds, [] {});
    connect(FrameMasMenos1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaPromotoraOtrosDatos::AnniadirReciboBtnClick);
    connect(FrameMasMenos1->SpeedButton1, &QToolButton::clicked, this,
            &TFichaPromotoraOtrosDatos::EliminarReciboBtnClick);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaPromotoraOtrosDatos::AplicarBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaPromotoraOtrosDatos::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this,
            &TFichaPromotoraOtrosDatos::SalirBtnClick);
    // Enter in the date field opens the date dialog, so the date can be typed or picked from the
    // same place.
    connect(FechaEdit, &QLineEdit::returnPressed, this,
            &TFichaPromotoraOtrosDatos::FNotificacionCalendarioClick);
    resize(460, 480);
}

void TFichaPromotoraOtrosDatos::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // Runs on each show, unlike the unit card, which guards this with a flag. Repeating it does no
    // harm because FormShow opens the set only when it is closed.
    FormShow();
}

void TFichaPromotoraOtrosDatos::FormShow() {
    // The wait cursor has to be undone on both ways out. The catch restores it and throws again,
    // so a failed opening still reaches the caller without leaving the pointer busy.
    TFichaModuloDatos::CursorEspera();
    try {
        if (!st().CatastroCDS.Active()) st().CatastroCDS.Open();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

void TFichaPromotoraOtrosDatos::AplicarBtnClick() {
    ClientDataSet& ds = st().CatastroCDS;
    // The date is read before the save because the cursor may stand elsewhere afterwards; Locate
    // then brings the user back to the same notification. With no record or no date there is
    // nothing to look for, and the cursor stays where the save left it.
    const Value fecha = ds.IsEmpty() ? Value() : ds["FECHA"].AsValue();
    if (GuardaEnVentana(this, {&ds}) && !fecha.isNull()) ds.Locate("FECHA", fecha);
}

void TFichaPromotoraOtrosDatos::DeshacerBtnClick() {
    ClientDataSet& ds = st().CatastroCDS;
    // A record still being typed is dropped first, then the posted but unsent changes, and last
    // the data is read again. CancelUpdates works on posted changes, so the open edit has to be
    // closed before it.
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
    ds.Refresh();
}

void TFichaPromotoraOtrosDatos::AnniadirReciboBtnClick() {
    st().CatastroCDS.Append();
    FechaEdit->setFocus();
}

void TFichaPromotoraOtrosDatos::EliminarReciboBtnClick() {
    ClientDataSet& ds = st().CatastroCDS;
    // The row leaves the data set but the deletion waits there until AplicarBtnClick sends it;
    // DeshacerBtnClick can still bring it back before that.
    if (ds.Active() && !ds.IsEmpty()) ds.Delete();
}

void TFichaPromotoraOtrosDatos::FNotificacionCalendarioClick() {
    ClientDataSet& ds = st().CatastroCDS;
    // The dialog starts from the stored date, or from today when there is no record or the date is
    // blank or invalid. PideFecha changes f in place and returns false on cancel, which leaves the
    // record alone.
    QDate f = ds.IsEmpty() ? QDate::currentDate() : FechaDe(ds["FECHA"]);
    if (!f.isValid()) f = QDate::currentDate();
    if (!PideFecha(this, QString::fromUtf8("VALMO -- Fecha Notificación Catastro."), f)) return;
    if (ds.IsEmpty()) return;
    // The record is put in edit state before the value is set and is not posted here. It stays
    // open for more changes until a later step, such as done, posts it.
    Edita(ds);
    ds["FECHA"].SetValue(ValorFecha(f));
}

void TFichaPromotoraOtrosDatos::SalirBtnClick() {
    done(mrCancel);
}

void TFichaPromotoraOtrosDatos::done(int r) {
    // The way out for the Salir button. Posting comes first so that a half-typed record is part of
    // what PermiteSalir looks at; if the post is refused or leaving is not allowed, the early
    // return keeps the window open with the set untouched. The set is closed only once both have
    // passed.
    ClientDataSet& ds = st().CatastroCDS;
    if (ds.Active()) {
        if (!PostSiEdita(ds)) return;
        if (!FichaModuloDatos->PermiteSalir(1, {&ds})) return;
        ds.Close();
    }
    TMiForm::done(r);
}

// ---- unit card

TFichaFincaPromotora::TFichaFincaPromotora(QWidget* parent) : TMiForm(parent) {
    // Builds the whole card before any data is shown. FichaModuloDatos, FichaPromocionMD and
    // FichaInmobiliariaMD must already exist, since the lookups below bind to their sets. The
    // order in which pages are created matters: ponPaginas picks them by index.
    setObjectName("FichaFincaPromotora");
    setWindowTitle(kCaption);
    ClientDataSet& ds = fincas();
    auto& m = *FichaModuloDatos;
    auto* raiz = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    raiz->setMenuBar(Menu);
    auto boton = [this](const QString& hint) {
        auto* b = new QToolButton(this);
        b->setToolTip(hint);
        b->setText(hint);
        return b;
    };
    auto* barra = new QHBoxLayout;
    NuevaFincaBtn = boton("Nuevo Elemento");
    EliminarAsientoBtn = boton("Eliminar Elemento");
    GuardarCambiosBtn = boton("Guardar Cambios");
    DeshacerBtn = boton("Deshacer");
    InformesBtn = boton("Imprimir");
    PrimeraFincaBtn = boton("|<");
    AnteriorFincaBtn = boton("<");
    SiguienteFincaBtn = boton(">");
    UltimaFincaBtn = boton(">|");
    IrABtn = boton("Ir A ...");
    OtrosDatosBtn = boton("Datos Catastrales...");
    PasoInmobiliariaBtn = boton("Pasar el Elemento a Alquileres");
    SalirBtn = boton("Salir");
    // SalirBtn is left out of this list because it goes in after the drop-down buttons and the
    // stretch, which pushes it to the far end of the bar.
    for (QToolButton* b : {NuevaFincaBtn, EliminarAsientoBtn, GuardarCambiosBtn, DeshacerBtn,
                           InformesBtn, PrimeraFincaBtn, AnteriorFincaBtn, SiguienteFincaBtn,
                           UltimaFincaBtn, IrABtn, OtrosDatosBtn, PasoInmobiliariaBtn})
        barra->addWidget(b);
    // Makes a button that opens its menu on a plain click and returns that menu, to be filled
    // further down. The button owns the menu, so it goes away with it.
    auto desplegable = [&](const QString& t) {
        QToolButton* b = boton(t);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(new QMenu(b));
        barra->addWidget(b);
        return b->menu();
    };
    QMenu* docs = desplegable("Documentos...");
    QMenu* est = desplegable("Establecer documentos y planos...");
    QMenu* ver = desplegable("Ver documentos...");
    barra->addStretch();
    barra->addWidget(SalirBtn);
    raiz->addLayout(barra);

    // The field name doubles as the object name. Several editors may carry the same one, as
    // BASE_IMPONIBLE does on several pages, so a search by name does not point to a single
    // control.
    auto edit = [this, &ds](const char* campo, bool soloLectura = false) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, campo);
        e->setObjectName(campo);
        e->setReadOnly(soloLectura);
        return e;
    };
    // Binds a unit field to a list: clave is the column whose value is stored in the unit, texto
    // the one the user reads. The object name set here is what eventFilter compares to recognise
    // the entrance and owner lists.
    auto combo = [this, &ds](const char* campo, ClientDataSet& lista, const char* clave,
                             const char* texto) {
        auto* c = new data::DBLookupComboBox(this);
        c->setDataSource(&ds, campo);
        c->setListSource(&lista, clave, texto);
        c->setObjectName(campo);
        return c;
    };
    // Header.
    auto* cab = new QHBoxLayout;
    ElementoIndividualNoEdit = edit("ID_FINCA", true);
    cab->addWidget(new QLabel("Id.:", this));
    cab->addWidget(ElementoIndividualNoEdit);
    TipoConstruccionLabel = new QLabel(QString::fromUtf8("Tipo Construcción:"), this);
    cab->addWidget(TipoConstruccionLabel);
    cab->addWidget(
        combo("ID_TIPOCONSTRUCCION", m.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION"),
        1);
    TipoConstrBtn = boton("Mantenimiento de Tipos de Construcciones");
    cab->addWidget(TipoConstrBtn);
    cab->addWidget(new QLabel("Estado:", this));
    cab->addWidget(edit("ESTADO_FINCA", true));
    TipoFincaLabel = new QLabel("Tipo Elmnto:", this);
    cab->addWidget(TipoFincaLabel);
    cab->addWidget(edit("TIPO_FINCA"));
    cab->addWidget(new QLabel(QString::fromUtf8("Nº C-V:"), this));
    cab->addWidget(edit("CONTRATO_CVNO", true));
    TraspasoPanel = new QFrame(this);
    TraspasoPanel->setFrameShape(QFrame::Box);
    auto* tp = new QVBoxLayout(TraspasoPanel);
    tp->addWidget(new QLabel("TRASPASO", TraspasoPanel));
    tp->addWidget(new QLabel("ALQUILER", TraspasoPanel));
    // Hidden until a unit is known. ElementoIndividualNoEditChange shows it for units whose
    // TRASPASADA is S, and PasoInmobiliariaBtnClick does so right after a copy.
    TraspasoPanel->setVisible(false);
    cab->addWidget(TraspasoPanel);
    raiz->addLayout(cab);

    Paginas = new QTabWidget(this);
    raiz->addWidget(Paginas, 1);
    // Lays out label and control pairs in a titled box. Labels pass through fromUtf8 because they
    // arrive as plain char text with accents; an empty label puts a button under the field it
    // belongs to.
    auto grupo = [this](const QString& titulo,
                        std::initializer_list<std::pair<const char*, QWidget*>> campos) {
        auto* g = new QGroupBox(titulo, this);
        auto* f = new QFormLayout(g);
        for (auto [e, w] : campos)
            f->addRow(QString::fromUtf8(e), w);
        return g;
    };
    // Appends the page to Pagina as well as to the tabs, so the position of this call among the
    // others fixes the page's index. Inserting a page in the middle shifts the later ones, and the
    // titles and index lists in ponPaginas must move with them.
    auto pagina = [this](const QString& titulo, std::initializer_list<QWidget*> grupos) {
        auto* w = new QWidget(this);
        auto* l = new QHBoxLayout(w);
        for (QWidget* g : grupos)
            l->addWidget(g);
        Pagina.push_back(w);
        Paginas->addTab(w, titulo);
        return w;
    };
    // 0 Principal.
    BaseImponibleEdit = edit("BASE_IMPONIBLE");
    // This list and BaseImponibleEdit are kept as members because ElementoIndividualNoEditChange
    // locks the pair when the unit has a sale contract.
    IvaCombo = combo("ID_IVA", m.IVACDS, "ID_IVA", "IVA");
    MantPortalesBtn = boton("Mantenimiento de Portales");
    auto* portal = combo("ID_PORTAL", st().PortalCDS, "ID_PORTAL", "DESCRIPCION");
    // Lets eventFilter see the keys of this list first, so Enter opens the entrance maintenance.
    portal->installEventFilter(this);
    pagina("Principal",
           {grupo(" Datos Generales ", {{"% Cuota Div. Hipotec.:", edit("Cuota", true)},
                                        {"% Cuota Div. Horiz.:", edit("NIVEL")},
                                        {"Nº Orden Div. Horiz.:", edit("ENTIDAD")}}),
            grupo(QString::fromUtf8(" Localización "), {{"Portal:", portal},
                                                        {"", MantPortalesBtn},
                                                        {"Edificio:", edit("Edificio", true)},
                                                        {"Dirección:", edit("LuDireccion", true)},
                                                        {"Localidad:", edit("LuLocalidad", true)},
                                                        {"Provincia:", edit("Provincia", true)},
                                                        {"C.P.:", edit("CodPostal", true)},
                                                        {"Nº:", edit("VIVIENDANO")},
                                                        {"Planta:", edit("PLANTA")}}),
            grupo(QString::fromUtf8(" Datos Económicos "),
                  {{"Base Imponible:", BaseImponibleEdit},
                   {"Tipo de I.V.A./I.T.P. :", IvaCombo},
                   {"Cuota IVA/I.T.P.:", edit("CuotaIVA", true)},
                   {"Precio de Venta:", edit("PrecioVenta", true)},
                   {"P. Referencia:", edit("REFERENCIA")}})});
    // 1 Datos Registrales.
    RegistroBtn = boton("Mantenimiento de Registros");
    // The General page has a second memo on this same DESCRIPCION field. The two pages belong to
    // different tab sets in ponPaginas, so they are not offered together.
    auto* descripcion = new data::DBMemo(this);
    descripcion->setDataSource(&ds, "DESCRIPCION");
    pagina("Datos Registrales",
           {grupo(" Datos Registrales ",
                  {{"Registro:", combo("ID_REGISTRO", m.RegistroCDS, "ID_REGISTRO", "DESCRIPCION")},
                   {"", RegistroBtn},
                   {"Tomo:", edit("TOMO")},
                   {"Nº Finca Registral:", edit("FINCA_REGISTRALNO")},
                   {"Libro:", edit("LIBRO")},
                   {"Folio:", edit("FOLIO")},
                   {"Comentario:", edit("COMENTARIO")},
                   {"Descripción:", descripcion}})});
    // 2 Hipoteca y Rentabilidad.
    pagina("Hipoteca y Rentabilidad",
           {grupo(" Hipoteca ", {{"Capital Formalizado:", edit("CAPITAL_FORMALIZADO")},
                                 {"Int. de Demora:", edit("INTERESES_DEMORA")},
                                 {"Int. Remuneratorios:", edit("INTERESES_REMUN")},
                                 {"Costas y Gastos:", edit("COSTAS_GASTOS")},
                                 {"Importe Subrogado:", edit("IMPORTE_SUBROGADO", true)},
                                 {"Total Responsabilidad:", edit("TotalResponsabilidad", true)},
                                 {"Crédito Dispuesto:", edit("CreditoDispuesto", true)},
                                 {"Importe Liquidación con Banco:", edit("LiquidacionC", true)},
                                 {"Valor de Tasación:", edit("VALOR_TASACION")},
                                 {"Prest. Accesorias:", edit("PREST_ACCESORIAS")},
                                 {"1ª Subasta:", edit("SUBASTA1")},
                                 {"Valor Seguro:", edit("SEGURO")}}),
            grupo(" Rentabilidad ", {{"Sup. Const. + Com.:", edit("TotalSuperficie", true)},
                                     {"Precio de Coste:", edit("PrecioCoste", true)},
                                     {"Precio Coste/m²", edit("PrecioCostem2", true)},
                                     {"Base Imponible:", edit("BASE_IMPONIBLE", true)},
                                     {"Base I./m²", edit("PrecioVentam2", true)},
                                     {"Cuota de Particip. (%):", edit("SUP_TOTAL", true)}})});
    // 3 Superficies/Otros.
    pagina("Superficies/Otros",
           {grupo(" Superficies ",
                  {{"Superficie Útil:", edit("SUP_UTIL")},
                   {"Superficie Construida:", edit("SUP_CONSTRUIDA")},
                   {"Sup. Participación en Comunes:", edit("SUP_PARTICIPACION_COM")},
                   {"Total Sup. Construida + Comunes:", edit("TotalSuperficie", true)},
                   {"Cuota de Repercusión de Costes (%):", edit("SUP_TOTAL")},
                   {"Precio Referencia (según CCAA.):", edit("PrecioReferencia", true)},
                   {"Sup. Cochera:", edit("SUP_COCHERA")},
                   {"Sup. Jardín:", edit("SUP_JARDIN")},
                   {"Sup. Patio:", edit("SUP_PATIO")},
                   {"Sup. Sótano:", edit("SUP_SOTANO")},
                   {"Sup. Terraza:", edit("SUP_TERRAZA")},
                   {"Sup. Trastero:", edit("SUP_TRASTERO")}}),
            grupo(" Otros ", {{"Dormitorios:", edit("DORMITORIOS")},
                              {"Baños:", edit("BANOS")},
                              {"Aseos:", edit("ASEOS")}})});
    // 4 Comisiones.
    pagina("Comisiones",
           {grupo(" Comisiones ", {{"Comisión Elemento (%):", edit("COMISION_TOTAL")},
                                   {"División Reserva (%):", edit("COMISION_RESERVA")},
                                   {"División Contrato (%):", edit("COMISION_CONTRATO")},
                                   {"División Hipoteca (%):", edit("COMISION_HIPOTECA")},
                                   {"Base Comisión", edit("BASE_IMPONIBLE", true)},
                                   {"", edit("CaCuotaComisionT", true)},
                                   {"Cuota Comisión", edit("CaCuotaComisionR", true)},
                                   {"", edit("CaCuotaComisionC", true)},
                                   {"", edit("CaCuotaComisionH", true)}})});
    // 5 Reformas.
    {
        // Built by hand rather than with pagina, as it needs a button row above a grid and a total
        // below. For that reason it also has to add itself to Pagina, at index 5.
        auto* w = new QWidget(this);
        auto* l = new QVBoxLayout(w);
        auto* bl = new QHBoxLayout;
        AnadirReformaBtn = boton(QString::fromUtf8("Añadir Reforma..."));
        QuitarReformaBtn = boton("Quitar Reforma...");
        ComponerBtn = boton("Componer el informe de Reformas en el Elemento");
        bl->addWidget(AnadirReformaBtn);
        bl->addWidget(QuitarReformaBtn);
        bl->addWidget(ComponerBtn);
        bl->addStretch();
        l->addLayout(bl);
        ReformasGrid = new data::DBGrid(w);
        ReformasGrid->setObjectName("ReformasGrid");
        ReformasGrid->setDataSet(&st().FincaReformaCDS);
        ReformasGrid->model()->setColumns(
            {{"FECHA", "Fecha", false},
             {"LuDescripcion", QString::fromUtf8("Descripción Reforma"), true},
             {"IMPORTE", "Importe", false}});
        // Lines come in through Aadirelemento1Click, which fills the unit, the reform and the
        // amount together; a row started in the grid itself would lack the first two.
        ReformasGrid->addsRows = false;
        ReformasGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* a1 = new QAction(QString::fromUtf8("Añadir Reforma..."), ReformasGrid);
        auto* a2 = new QAction("Quitar Reforma...", ReformasGrid);
        ReformasGrid->addAction(a1);
        ReformasGrid->addAction(a2);
        connect(a1, &QAction::triggered, this, &TFichaFincaPromotora::Aadirelemento1Click);
        connect(a2, &QAction::triggered, this, &TFichaFincaPromotora::Quitarelemento1Click);
        l->addWidget(ReformasGrid, 1);
        auto* tl = new QHBoxLayout;
        auto* etiqueta = new QLabel("Total Reformas:", w);
        // The label has no double-click signal of its own, so the event is caught by the filter.
        // eventFilter knows the label by the object name given on the next line, and renaming it
        // would cut the link to Label67DblClick.
        etiqueta->installEventFilter(this);
        etiqueta->setObjectName("Label67");
        tl->addWidget(etiqueta);
        tl->addWidget(edit("CUOTA_REFORMA", true));
        tl->addStretch();
        l->addLayout(tl);
        Pagina.push_back(w);
        Paginas->addTab(w, "Reformas");
    }
    // 6 General.
    auto* estado = new data::DBComboBox(this);
    estado->setDataSource(&ds, "ESTADO");
    estado->addItems({"Excelente", "Muy Bueno", "Bueno", "Regular", "Malo"});
    estado->setValues({"Excelente", "Muy Bueno", "Bueno", "Regular", "Malo"});
    auto* consta = new data::DBMemo(this);
    consta->setDataSource(&ds, "DESCRIPCION");
    auto* cartel = new data::DBComboBox(this);
    cartel->setDataSource(&ds, "CARTEL");
    cartel->addItems({"Si", "No"});
    // The user reads Si or No while the field stores S or N. Texts and values are matched by
    // position, so both lists must keep the same length and order.
    cartel->setValues({"S", "N"});
    pagina("General", {grupo(" Datos Generales ", {{"Situación:", edit("DIRECCION")},
                                                   {"Localidad:", edit("LOCALIDAD")},
                                                   {"Zona:", edit("ZONA")},
                                                   {"Antiguedad: (años)", edit("ANTIGUEDAD")},
                                                   {"Llaves:", edit("LLAVES")},
                                                   {"Consta de:", consta},
                                                   {"Estado:", estado},
                                                   {"Observ.:", edit("OBSERVACIONES_2")},
                                                   {" Hay Cartel ", cartel}}),
                       grupo(QString::fromUtf8(" Datos Económicos "),
                             {{"B. Imponible:", edit("BASE_IMPONIBLE")},
                              {"I.T.P. :", combo("ID_IVA", m.IVACDS, "ID_IVA", "IVA")},
                              {"Cuota I.T.P.:", edit("CuotaIVA", true)},
                              {"Precio de Venta:", edit("PrecioVenta", true)},
                              {"Comisión:", edit("COMISION_TOTAL")}})});
    // 7 Propietario.
    PropietarioBtn = boton("Mantenimiento de Propietarios");
    auto* propietario =
        combo("ID_PROPIETARIO", FichaInmobiliariaMD->PropietarioCDS, "ID_PROPIETARIO", "NOMBRE");
    // Gives Enter in the owner list the same shortcut as in the entrance list: eventFilter opens
    // the owners' maintenance.
    propietario->installEventFilter(this);
    auto* obs = new data::DBMemo(this);
    obs->setDataSource(&ds, "OBSERVACIONES");
    pagina("Propietario",
           {grupo("  Datos Propietario  ",
                  {{"Nombre:", propietario}, {"", PropietarioBtn}, {"Observaciones:", obs}})});
    // 8 Demandas.
    {
        auto* fa = edit("FECHA_ALTA");
        fa->setToolTip(QString::fromUtf8("Fecha Actualización"));
        connect(fa, &QLineEdit::returnPressed, this, &TFichaFincaPromotora::FAltaCalendarioClick);
        DemandasGrid = new data::DBGrid(this);
        DemandasGrid->setObjectName("DemandasGrid");
        // These rows follow the current unit: ElementoIndividualNoEditChange renews the filter of
        // this set when the unit changes.
        DemandasGrid->setDataSet(&st().FincaDemandaCDS);
        DemandasGrid->model()->setColumns({{"FECHA", "Fecha", false}, {"NOTAS", "Notas", false}});
        pagina("Demandas",
               {grupo("  Datos Demandas  ",
                      {{"Comisión:", edit("COMISION_TOTAL")},
                       {"F. Actual.:", fa},
                       {"Usuario:", combo("ID_USUARIO", m.UsuarioCDS, "ID_USUARIO", "NOMBRE")},
                       {"Demandas:", DemandasGrid}})});
    }

    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    // The listing runs on cFincaCDS, a data set apart from the FincaCDS behind the editors. It can
    // be browsed without moving the card, but it has to be refreshed by hand after units are
    // added, deleted, saved or undone.
    Grid->setDataSet(&st().cFincaCDS);
    Grid->model()->setColumns({{"ID_FINCA", "Id.", true},
                               {"ESTADO_FINCA", "Estado", true},
                               {"BASE_IMPONIBLE", "Base Imponible", true},
                               {"CONTRATO_CVNO", QString::fromUtf8("Nº CV"), true},
                               {"TIPO_FINCA", "Tipo Elem.", true},
                               {"COMENTARIO", "Comentario", true}});
    // Sorting by header click is done by ColumnaEnOrden through the connection below, so the
    // model's own sorting is switched off to keep one click from sorting twice.
    Grid->model()->sortByTitle = false;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setToolTip(QString::fromUtf8("Click en Título --> Ordena por el Campo; Doble Click --> "
                                       "Posicionamiento del Registro"));
    Grid->setMaximumHeight(150);
    raiz->addWidget(Grid);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { FichaPromocionMD->ColumnaEnOrden(*Grid, c); });
    // The listing has its own cursor, so a double click carries the choice over by looking up the
    // same ID_FINCA in the card's set. That move then fires AfterScroll like any other.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (!st().cFincaCDS.IsEmpty())
            fincas().Locate("ID_FINCA", st().cFincaCDS["ID_FINCA"].AsValue());
    });

    // Menus.
    QMenu* opciones = Menu->addMenu("&Opciones");
    AccionMenu(this, opciones, "&Nuevo Elemento", &TFichaFincaPromotora::NuevaFincaBtnClick,
               QKeySequence("Ctrl+N"));
    // The lambda discards the bool that GuardarCambiosBtnClick returns; the result matters to
    // direct callers, not to a menu entry.
    AccionMenu(
        this, opciones, "&Guardar Cambios", [this] { GuardarCambiosBtnClick(); },
        QKeySequence("Ctrl+G"));
    AccionMenu(this, opciones, "&Deshacer ", &TFichaFincaPromotora::DeshacerBtnClick,
               QKeySequence("Ctrl+D"));
    AccionMenu(this, opciones, "&Imprimir", &TFichaFincaPromotora::InformesBtnClick,
               QKeySequence("Ctrl+I"));
    AccionMenu(this, opciones, "&Salir", &TFichaFincaPromotora::SalirBtnClick,
               QKeySequence("Ctrl+X"));
    QMenu* ayuda = Menu->addMenu("&Ayuda");
    ayuda->addAction("Acerca de VALMO", this, [this] { AbreVentana("TFichaAcercaDe", this); });
    AccionMenu(this, docs, "Modificaciones", &TFichaFincaPromotora::ModificacionesBtnClick);
    AccionMenu(this, docs, "Inscripciones", &TFichaFincaPromotora::InscripcionesBtnClick);
    AccionMenu(this, est, "Documento...", &TFichaFincaPromotora::CModificado1Click);
    AccionMenu(this, est, "Plano General Emplazamiento...", &TFichaFincaPromotora::COriginal1Click);
    AccionMenu(this, est, "Plano de Planta Acotado...",
               &TFichaFincaPromotora::PlanodePlantaAcotado1Click);
    AccionMenu(this, ver, "Ver Documento", &TFichaFincaPromotora::COriginal2Click);
    AccionMenu(this, ver, "Ver Plano General Emplazamiento",
               &TFichaFincaPromotora::CModificado2Click);
    AccionMenu(this, ver, "Ver Plano de Planta Acotado", &TFichaFincaPromotora::DRescision2Click);

    auto con = [this](QToolButton* b, auto fn) { connect(b, &QToolButton::clicked, this, fn); };
    con(NuevaFincaBtn, &TFichaFincaPromotora::NuevaFincaBtnClick);
    con(EliminarAsientoBtn, &TFichaFincaPromotora::EliminarAsientoBtnClick);
    con(GuardarCambiosBtn, [this] { GuardarCambiosBtnClick(); });
    con(DeshacerBtn, &TFichaFincaPromotora::DeshacerBtnClick);
    con(InformesBtn, &TFichaFincaPromotora::InformesBtnClick);
    con(SalirBtn, &TFichaFincaPromotora::SalirBtnClick);
    con(PrimeraFincaBtn, &TFichaFincaPromotora::PrimeraFincaBtnClick);
    con(AnteriorFincaBtn, &TFichaFincaPromotora::AnteriorFincaBtnClick);
    con(SiguienteFincaBtn, &TFichaFincaPromotora::SiguienteFincaBtnClick);
    con(UltimaFincaBtn, &TFichaFincaPromotora::UltimaFincaBtnClick);
    con(IrABtn, &TFichaFincaPromotora::IrABtnClick);
    con(OtrosDatosBtn, &TFichaFincaPromotora::OtrosDatosBtnClick);
    con(PasoInmobiliariaBtn, &TFichaFincaPromotora::PasoInmobiliariaBtnClick);
    con(TipoConstrBtn, &TFichaFincaPromotora::TipoConstrBtnClick);
    con(MantPortalesBtn, &TFichaFincaPromotora::MantPortalesBtnClick);
    con(RegistroBtn, &TFichaFincaPromotora::RegistroBtnClick);
    con(PropietarioBtn, &TFichaFincaPromotora::PropietarioBtnClick);
    con(AnadirReformaBtn, &TFichaFincaPromotora::Aadirelemento1Click);
    con(QuitarReformaBtn, &TFichaFincaPromotora::Quitarelemento1Click);
    con(ComponerBtn, &TFichaFincaPromotora::ComponerBtnClick);
    // Ctrl with Up, Left, Right and Down goes to the first, previous, next and last unit. Pairing
    // keys with the button handlers means the shortcuts also post the open record before moving.
    for (auto [tecla, fn] :
         {std::pair{Qt::Key_Up, &TFichaFincaPromotora::PrimeraFincaBtnClick},
          std::pair{Qt::Key_Left, &TFichaFincaPromotora::AnteriorFincaBtnClick},
          std::pair{Qt::Key_Right, &TFichaFincaPromotora::SiguienteFincaBtnClick},
          std::pair{Qt::Key_Down, &TFichaFincaPromotora::UltimaFincaBtnClick}})
        connect(new QShortcut(QKeySequence(Qt::CTRL | tecla), this), &QShortcut::activated, this,
                fn);
    // Set at the end, when the widgets that the handler touches exist. The data set belongs to the
    // module and outlives this window while the lambda holds this, so the destructor has to clear
    // it.
    ds.AfterScroll = [this](ClientDataSet&) { ElementoIndividualNoEditChange(); };
    resize(1000, 720);
}

TFichaFincaPromotora::~TFichaFincaPromotora() {
    // Without this, the next scroll of the shared set would call into a window that no longer
    // exists.
    fincas().AfterScroll = nullptr;
}

bool TFichaFincaPromotora::eventFilter(QObject* o, QEvent* e) {
    // Returning true stops the event here, so the label does not handle the double click further.
    // Events that match none of the cases go on to the base class.
    if (o->objectName() == "Label67" && e->type() == QEvent::MouseButtonDblClick) {
        Label67DblClick();
        return true;
    }
    // Enter in the entrance or owner list opens its maintenance.
    if (e->type() == QEvent::KeyPress) {
        // The cast is valid because the type was checked just above. Return and Enter are separate
        // keys in Qt, the second being the one on the numeric pad, so both are tested.
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o->objectName() == "ID_PORTAL") {
                MantPortalesBtnClick();
                return true;
            }
            if (o->objectName() == "ID_PROPIETARIO") {
                PropietarioBtnClick();
                return true;
            }
        }
    }
    return TMiForm::eventFilter(o, e);
}

void TFichaFincaPromotora::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // A window can get several show events, for instance when it is restored after being
    // minimised. The flag keeps FormShow to the first one, since running it again would jump to
    // the last unit and reset the tabs.
    if (!mostrado_) {
        mostrado_ = true;
        FormShow();
    }
}

void TFichaFincaPromotora::ponPaginas() {
    // Second-hand: General, Propietario, Demandas, Superficies/Otros.
    const bool sm = SegundaMano;
    // Titles by page index, in the order in which the constructor filled Pagina. They are repeated
    // here because removing a tab loses its title.
    const char* titulos[] = {"Principal",         "Datos Registrales", "Hipoteca y Rentabilidad",
                             "Superficies/Otros", "Comisiones",        "Reformas",
                             "General",           "Propietario",       "Demandas"};
    // Removing index 0 until none are left avoids skipping tabs, as the rest move down each time.
    // removeTab does not delete the page widget, so the pointers in Pagina stay good for adding it
    // again.
    while (Paginas->count() > 0)
        Paginas->removeTab(0);
    // The position in this list is the tab position and the number is the index in Pagina. With
    // SegundaMano set, the first tab is page 6 (General) and the fourth is page 3
    // (Superficies/Otros); otherwise pages 0 to 5 appear in their built order. SegundaMano must
    // therefore be set before the window is first shown.
    const std::vector<int> orden =
        sm ? std::vector<int>{6, 7, 8, 3} : std::vector<int>{0, 1, 2, 3, 4, 5};
    for (int i : orden)
        Paginas->addTab(Pagina[i], titulos[i]);
    // Pages out of the tabs stay hidden; the tabs show their own.
    for (int i = 0; i < 9; ++i)
        if (std::find(orden.begin(), orden.end(), i) == orden.end()) Pagina[i]->hide();
    TipoConstruccionLabel->setText(sm ? "Clase:" : QString::fromUtf8("Tipo Construcción:"));
    TipoFincaLabel->setText(sm ? "Referencia:" : "Tipo Elmnto:");
    Paginas->setCurrentIndex(0);
}

void TFichaFincaPromotora::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        auto& m = *FichaModuloDatos;
        auto& p = st();
        // The lists and the units are opened first, then the sets that go with them. Sets that are
        // already open are left as they are, and any filter on the units is removed just after.
        for (ClientDataSet* d : {&m.IVACDS, &m.RegistroCDS, &m.TipoConstruccionCDS, &m.UsuarioCDS,
                                 &p.FincaCDS, &p.cFincaCDS})
            if (!d->Active()) d->Open();
        // Every unit of the development.
        p.FincaCDS.SetFiltered(false);
        // The card starts on the last unit. This scroll can fire AfterScroll while the reform and
        // demand sets are still closed; the handler skips closed sets, so that early call is
        // harmless.
        p.FincaCDS.Last();
        p.cFincaCDS.Last();
        for (ClientDataSet* d : {&p.PortalCDS, &p.ReformaCDS, &p.FincaReformaCDS,
                                 &p.FincaDemandaCDS, &FichaInmobiliariaMD->PropietarioCDS})
            if (!d->Active()) d->Open();
        ponPaginas();
        // Called once more by hand because the earlier scroll may have come before the reform
        // lines were open, and the state of the remove button depends on them.
        ElementoIndividualNoEditChange();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

void TFichaFincaPromotora::FormClose() {
    auto& p = st();
    auto& i = *FichaInmobiliariaMD;
    auto& m = *FichaModuloDatos;
    // Closes these shared sets whether or not this window opened them, including some that
    // FormShow does not touch, such as contracts, plans and customers. Code that uses one of them
    // after the card closes has to open it again.
    for (ClientDataSet* d :
         {&p.FincaReformaCDS, &p.ReformaCDS, &p.FincaCDS, &p.cFincaCDS, &p.PortalCDS,
          &p.CatastroCDS, &p.ContratoCVCDS, &p.PlanosCDS, &p.FincaDemandaCDS, &i.PromocionCDS,
          &i.FincaCDS, &i.CatastroCDS, &i.PropietarioCDS, &m.TipoConstruccionCDS, &m.IVACDS,
          &m.UsuarioCDS, &m.ClienteCDS})
        if (d->Active()) d->Close();
}

void TFichaFincaPromotora::done(int r) {
    // Leaving can be refused at two points, and both return before anything is closed, so the card
    // stays usable. Open edits are posted first so that PermiteSalir, called next, works on
    // complete records.
    auto& p = st();
    for (ClientDataSet* d : {&p.FincaCDS, &p.FincaReformaCDS, &p.FincaDemandaCDS})
        if (d->Active() && !PostSiEdita(*d)) return;
    if (!FichaModuloDatos->PermiteSalir(3, {&p.FincaCDS, &p.FincaReformaCDS, &p.FincaDemandaCDS}))
        return;
    // A copy left unsaved leaves no rental unit behind.
    if (!alquilerNuevo_.isNull()) deshazTraspaso();
    // Has to follow deshazTraspaso, which needs the rental sets open to find and delete the unit
    // created there. The base done comes last, when nothing more can hold the window back.
    FormClose();
    TMiForm::done(r);
}

void TFichaFincaPromotora::ElementoIndividualNoEditChange() {
    // Brings the parts of the card that depend on the current unit up to date. It runs from
    // AfterScroll and is also called directly after changes that need not move the cursor, such as
    // saving, undoing or removing a reform. It must cope with a closed or empty set, hence the hay
    // flag tested before any field is read.
    ClientDataSet& ds = fincas();
    const bool hay = ds.Active() && !ds.IsEmpty();
    // Null and empty text both count as no contract. Any other value in CONTRATO_CVNO locks the
    // base amount and the tax list.
    const bool contrato =
        hay && !ds["CONTRATO_CVNO"].IsNull() && !ds["CONTRATO_CVNO"].AsString().empty();
    // Restyling is costly: only when the lock changes.
    if (BaseImponibleEdit->isEnabled() == contrato) {
        // Reached only when the lock disagrees with the unit: enabled with a contract, or disabled
        // without one. Moving between two free units therefore changes no style.
        BaseImponibleEdit->setEnabled(!contrato);
        IvaCombo->setEnabled(!contrato);
        const QString fondo = contrato ? "background-color: #d4d0c8;" : QString();
        BaseImponibleEdit->setStyleSheet(fondo);
        IvaCombo->setStyleSheet(fondo);
    }
    const Value actual = hay ? ds["ID_FINCA"].AsValue() : Value();
    // Two nulls count as the same unit, one null as a change, and asInt is compared only when both
    // have a value. Going from unit 12 to 13 passes, while a call that stays on 12 does not and
    // leaves the line sets alone.
    if (!(actual.isNull() && st().FincaActual.isNull()) &&
        (actual.isNull() || st().FincaActual.isNull() ||
         actual.asInt() != st().FincaActual.asInt())) {
        st().FincaActual = actual;
        for (ClientDataSet* d : {&st().FincaReformaCDS, &st().FincaDemandaCDS})
            if (d->Active()) {
                // The filter is switched off and on so that the lines are selected afresh for the
                // unit just stored in FincaActual, which is why that assignment comes first.
                // Closed sets are skipped.
                d->SetFiltered(false);
                d->SetFiltered(true);
            }
    }
    TraspasoPanel->setVisible(hay && ds["TRASPASADA"].AsString() == "S");
    // Kept in step with the lines after the filter has been renewed, so the button reflects the
    // current unit's reforms and not those of the previous one.
    QuitarReformaBtn->setEnabled(st().FincaReformaCDS.Active() && !st().FincaReformaCDS.IsEmpty());
}

void TFichaFincaPromotora::NuevaFincaBtnClick() {
    Paginas->setCurrentIndex(0);
    // Append can stop with EAbort, which is taken as a quiet refusal: no message is added here and
    // the listing is left alone. Other exceptions go on to the caller.
    try {
        fincas().Append();
    } catch (const data::EAbort&) {
        return;
    }
    st().cFincaCDS.Refresh();
    ElementoIndividualNoEditChange();
}

void TFichaFincaPromotora::EliminarAsientoBtnClick() {
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty() || !ConfirmaBorrado()) return;
    // A unit held by a contract stays.
    if (!ds["CONTRATO_CVNO"].IsNull() && !ds["CONTRATO_CVNO"].AsString().empty()) return;
    // Removes the unit from the card's set; the change still has to be saved. The listing is a
    // different set and would go on showing the row without the refresh.
    ds.Delete();
    st().cFincaCDS.Refresh();
}

bool TFichaFincaPromotora::GuardarCambiosBtnClick() {
    auto& p = st();
    auto& i = *FichaInmobiliariaMD;
    // The identifier is kept because the save may move the cursor; Locate uses it to return to the
    // same unit. It stays null when there are no units.
    const Value id = fincas().IsEmpty() ? Value() : fincas()["ID_FINCA"].AsValue();
    // Gathers what is saved together. Second-hand units carry demand lines and the others reform
    // lines, and the rental sets join in whenever they are open, which is how a pending copy
    // travels with its origin.
    std::vector<ClientDataSet*> todos{&p.FincaCDS};
    todos.push_back(SegundaMano ? &p.FincaDemandaCDS : &p.FincaReformaCDS);
    if (i.FincaCDS.Active()) todos.push_back(&i.FincaCDS);
    if (i.CatastroCDS.Active()) todos.push_back(&i.CatastroCDS);
    // All open edits are posted before anything is sent. One refused post returns false at this
    // point, with the changes still in the data sets for the user to correct.
    for (ClientDataSet* d : todos)
        if (!PostSiEdita(*d)) return false;
    const bool ok = GuardaEnVentana(this, todos);
    if (ok) {
        // Once saved, the rental unit is permanent. Forgetting its identifier stops a later undo
        // or exit from deleting it.
        alquilerNuevo_ = Value();
        if (!id.isNull()) fincas().Locate("ID_FINCA", id);
        p.cFincaCDS.Refresh();
    } else if (!alquilerNuevo_.isNull()) {
        // The copy goes whole or not at all: the rental unit stored for it is removed.
        deshazTraspaso();
    }
    ElementoIndividualNoEditChange();
    return ok;
}

void TFichaFincaPromotora::deshazTraspaso() {
    auto& i = *FichaInmobiliariaMD;
    // The identifier is moved to a local and the member cleared at the start, so a second call
    // finds no pending copy and does not try to undo it twice.
    const Value alquiler = alquilerNuevo_;
    alquilerNuevo_ = Value();
    // Drops the unsaved work in the rental sets, the cadastral rows before the unit they were
    // copied for.
    for (ClientDataSet* d : {&i.CatastroCDS, &i.FincaCDS})
        if (d->Active()) {
            if (d->State() != data::DataSetState::Browse) d->Cancel();
            d->CancelUpdates();
        }
    ClientDataSet& ds = fincas();
    // The mark is taken back only on a record with unsaved changes. A unit whose S was saved by an
    // earlier copy is unmodified and keeps it.
    if (ds.Active() && !ds.IsEmpty() && ds["TRASPASADA"].AsString() == "S" &&
        ds.GetUpdateStatus() != data::UpdateStatus::Unmodified) {
        Edita(ds);
        ds["TRASPASADA"].SetAsString("N");
        PostSiEdita(ds);
    }
    if (alquiler.isNull() || !i.FincaCDS.Active()) return;
    // CancelUpdates has already thrown away what was only pending, so a unit found now is a stored
    // one. It is deleted and that deletion saved at once; if the save fails, the deletion is
    // cancelled and the row returns to the set.
    if (i.FincaCDS.Locate("ID_FINCA", alquiler)) {
        i.FincaCDS.Delete();
        if (!FichaModuloDatos->GuardaCambios(this, {&i.FincaCDS})) i.FincaCDS.CancelUpdates();
    }
}

void TFichaFincaPromotora::DeshacerBtnClick() {
    auto& p = st();
    auto& i = *FichaInmobiliariaMD;
    // Comes before the general undo because cancelling updates does not remove a rental unit that
    // is already stored. deshazTraspaso deletes it and saves that deletion; the loop below then
    // drops the rest.
    if (!alquilerNuevo_.isNull()) deshazTraspaso();
    // Takes in the same sets as GuardarCambiosBtnClick, so what one save would send is what one
    // undo discards. A set added to one of the two lists belongs in the other as well.
    std::vector<ClientDataSet*> ds{&p.FincaCDS};
    if (i.FincaCDS.Active()) ds.push_back(&i.FincaCDS);
    if (i.CatastroCDS.Active()) ds.push_back(&i.CatastroCDS);
    ds.push_back(SegundaMano ? &p.FincaDemandaCDS : &p.FincaReformaCDS);
    for (ClientDataSet* d : ds) {
        if (!d->Active()) continue;
        if (d->State() != data::DataSetState::Browse) d->Cancel();
        d->CancelUpdates();
    }
    p.cFincaCDS.Refresh();
    ElementoIndividualNoEditChange();
}

void TFichaFincaPromotora::InformesBtnClick() {
    AbreVentana(SegundaMano ? "TFichaInformesFincasPro:2" : "TFichaInformesFincasPro", this);
}

void TFichaFincaPromotora::SalirBtnClick() {
    done(mrCancel);
}

void TFichaFincaPromotora::PrimeraFincaBtnClick() {
    // The four moves post the open record first and stay put if that is refused, so an entry that
    // does not pass remains on screen. After a successful move, AfterScroll updates the card.
    if (PostSiEdita(fincas())) fincas().First();
}
void TFichaFincaPromotora::AnteriorFincaBtnClick() {
    if (PostSiEdita(fincas())) fincas().Prior();
}
void TFichaFincaPromotora::SiguienteFincaBtnClick() {
    if (PostSiEdita(fincas())) fincas().Next();
}
void TFichaFincaPromotora::UltimaFincaBtnClick() {
    if (PostSiEdita(fincas())) fincas().Last();
}

void TFichaFincaPromotora::IrABtnClick() {
    IrA(this, fincas(), "ID_FINCA",
        QString::fromUtf8("Módulo Tratamiento de Elementos Individuales"),
        QString::fromUtf8("¿Identificador de Elemento?"),
        QString::fromUtf8("El Identificador de un Elemento ha de ser un NÚMERO, y no "),
        "Finca No Existente");
}

void TFichaFincaPromotora::OtrosDatosBtnClick() {
    if (fincas().IsEmpty()) return;
    // When AbreVentana returns true the window has been dealt with. Otherwise the dialog is built
    // here and run modally, and being a local it is destroyed on return; its own done closes the
    // cadastral set.
    if (AbreVentana("TFichaPromotoraOtrosDatos", this)) return;
    TFichaPromotoraOtrosDatos f(this);
    f.exec();
}

void TFichaFincaPromotora::PasoInmobiliariaBtnClick() {
    // Copies the current unit into the rentals module. The checks run first, then the rental unit
    // is created, its cadastral rows are copied, and the origin is marked. Nothing here saves the
    // whole: the copy stays pending until GuardarCambiosBtnClick, and alquilerNuevo_ lets the
    // other paths take it back.
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty()) return;
    if (MuestraMensaje(QString::fromUtf8("¿Realmente desea traspasar el elemento al Módulo de "
                                         "Alquiler?"),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    auto& i = *FichaInmobiliariaMD;
    auto& m = *FichaModuloDatos;
    if (!i.PromocionCDS.Active()) i.PromocionCDS.Open();
    if (!i.FincaCDS.Active()) i.FincaCDS.Open();
    i.FincaCDS.SetFiltered(false);
    // Falls back to an empty type when the company set is closed or has no record, so the test
    // below turns the operation down instead of reading a missing field.
    const std::string tipo = m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty()
                                 ? m.EmpresaCDS["TIPO_EMPRESA"].AsString()
                                 : std::string();
    if (tipo != "A") {
        MuestraMensaje(QString::fromUtf8("Operación NO permitida para este Tipo de Empresa"),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    if (ds["ESTADO_FINCA"].AsString() != "En Venta") {
        MuestraMensaje(QString::fromUtf8("Para realizar esta operación, el Elemento deberá estar "
                                         "EN VENTA"),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    if (ds["TRASPASADA"].AsString() == "S") {
        MuestraMensaje(QString::fromUtf8("El Elemento ya ha sido Traspasada a Alquileres"),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    // The values are copied from the record's fields, so the open edit must be complete first. If
    // the post is refused, no rental unit has been created yet.
    if (!PostSiEdita(ds)) return;
    ClientDataSet& a = i.FincaCDS;
    try {
        a.Append();
    } catch (const data::EAbort&) {
        return;
    }
    // Append has already given the new unit its identifier. It is noted straight away, before any
    // field is filled, so that a failure further on still leaves a trace by which deshazTraspaso
    // can find the unit.
    alquilerNuevo_ = a["ID_FINCA"].AsValue();
    Edita(a);
    // Fields with the same name on both sides. Those missing from either set are skipped, so the
    // list may name a field that only one of them has.
    for (const char* c : {"ID_TIPOCONSTRUCCION", "TIPO_FINCA", "INSCRIPCIONES", "DESCRIPCION",
                          "SUP_UTIL", "SUP_CONSTRUIDA", "REF_CATASTRAL", "ID_REGISTRO", "TOMO",
                          "LIBRO", "FOLIO", "FINCA_REGISTRALNO", "ID_CENTRO"})
        if (ds.FindField(c) && a.FindField(c)) a[c].SetValue(ds[c].AsValue());
    // Pairs of source and target names that differ. Only the target is checked, so each source
    // must exist in the unit set. Unit 15 with a base of 90000 gives a rental unit with
    // ID_FINCA_ORIGEN 15 and BASEIMPONIBLE_VENTA 90000.
    for (auto [de, a2] :
         {std::pair{"LuDireccion", "DIRECCION"}, std::pair{"LuLocalidad", "LOCALIDAD"},
          std::pair{"Provincia", "PROVINCIA"}, std::pair{"CodPostal", "COD_POSTAL"},
          std::pair{"ID_IVA", "ID_IVA_VENTA"}, std::pair{"BASE_IMPONIBLE", "BASEIMPONIBLE_VENTA"},
          std::pair{"ID_PROMOCION", "ID_PROMOCION_ORIGEN"},
          std::pair{"ID_FINCA", "ID_FINCA_ORIGEN"}})
        if (a.FindField(a2)) a[a2].SetValue(ds[de].AsValue());
    // The sale tax and price were kept above in ID_IVA_VENTA and BASEIMPONIBLE_VENTA. The rental
    // unit's own tax key and base start at 1 and 0 instead of taking over the sale figures.
    a["ID_IVA"].SetValue(Value(1));
    a["BASE_IMPONIBLE"].SetAsFloat(0);
    a.Post();
    // Opened here if needed, since the cadastral window closes this set when it is left. A unit
    // without cadastral rows skips the block, and the rental cadastral set is then not opened.
    ClientDataSet& catastro = st().CatastroCDS;
    if (!catastro.Active()) catastro.Open();
    if (!catastro.IsEmpty()) {
        ClientDataSet& ac = i.CatastroCDS;
        if (!ac.Active()) ac.Open();
        // Goes through the source from the first row whatever its cursor position, adding one
        // rental row for each. Only the typed figures are copied; the three read-only ones of the
        // cadastral window are not in the list.
        catastro.First();
        while (!catastro.Eof()) {
            ac.Append();
            for (const char* c :
                 {"FECHA", "NUM_FIJO", "REF_CATASTRAL", "NOTIFICACIONNO", "VALOR_SUELO",
                  "VALOR_CONSTRUCCION", "REDUCCION", "TIPO", "BONIFICACION"})
                ac[c].SetValue(catastro[c].AsValue());
            ac.Post();
            catastro.Next();
        }
    }
    // Marked only after the copy has gone through without an exception. The S is a pending change
    // like the rest, saved or undone together with the rental unit, and it makes a second copy of
    // this unit be refused.
    Edita(ds);
    ds["TRASPASADA"].SetAsString("S");
    ds.Post();
    // Posting does not move to another record, so the panel is shown by hand instead of waiting
    // for AfterScroll.
    TraspasoPanel->setVisible(true);
    MuestraMensaje(QString::fromUtf8("Paso a Alquileres Realizado."), windowTitle(),
                   IDI_INFORMATION);
}

void TFichaFincaPromotora::editorTexto(const char* campo, const QString& titulo) {
    ClientDataSet& ds = fincas();
    // A record without an identifier is left alone as well as an empty set. The text is edited
    // within one edit and post of the unit, and it still needs a save afterwards.
    if (ds.IsEmpty() || ds["ID_FINCA"].IsNull()) return;
    Edita(ds);
    EditaTexto(this, ds[campo], titulo);
    PostSiEdita(ds);
}
void TFichaFincaPromotora::ModificacionesBtnClick() {
    editorTexto("MODIFICACIONES",
                QString::fromUtf8("Valmo (Módulo Tratamiento de Elementos Individuales)"));
}
void TFichaFincaPromotora::InscripcionesBtnClick() {
    editorTexto("INSCRIPCIONES", QString::fromUtf8("Valmo (Módulo Tratamiento de Elementos "
                                                   "Individuales -- Inscripciones)"));
}

void TFichaFincaPromotora::eligeDocumento(const char* campo) {
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty()) return;
    // The current path is offered as the starting name, or any file when there is none.
    const QString actual = QString::fromStdString(ds[campo].AsString());
    const QString ruta = PideArchivo(this, FichaModuloDatos->DirectorioTrabajo(),
                                     FiltroDocumentos(), actual.isEmpty() ? "*.*" : actual);
    // An empty answer means the user cancelled. The isFile test also turns away folders and names
    // that do not exist, so the field keeps its old path in those cases.
    if (ruta.isEmpty() || !QFileInfo(ruta).isFile()) return;
    Edita(ds);
    // Stores the path and not the document itself, in absolute form so that opening it later does
    // not depend on the working folder. Moving the file afterwards breaks the link.
    ds[campo].SetAsString(QFileInfo(ruta).absoluteFilePath().toStdString());
    PostSiEdita(ds);
}
void TFichaFincaPromotora::verDocumento(const char* campo) {
    if (!fincas().IsEmpty()) AbreDocumento(QString::fromStdString(fincas()[campo].AsString()));
}
void TFichaFincaPromotora::CModificado1Click() {
    // The handler names do not pair up between setting and viewing, so go by the field: RUTA_DOC
    // is set here and opened by COriginal2Click, RUTA_DOC1 goes from COriginal1Click to
    // CModificado2Click, and RUTA_DOC2 from PlanodePlantaAcotado1Click to DRescision2Click.
    eligeDocumento("RUTA_DOC");
}
void TFichaFincaPromotora::COriginal1Click() {
    eligeDocumento("RUTA_DOC1");
}
void TFichaFincaPromotora::PlanodePlantaAcotado1Click() {
    eligeDocumento("RUTA_DOC2");
}
void TFichaFincaPromotora::COriginal2Click() {
    verDocumento("RUTA_DOC");
}
void TFichaFincaPromotora::CModificado2Click() {
    verDocumento("RUTA_DOC1");
}
void TFichaFincaPromotora::DRescision2Click() {
    verDocumento("RUTA_DOC2");
}

void TFichaFincaPromotora::TipoConstrBtnClick() {
    // The maintenance window works as a chooser: when it returns, the unit takes the type on which
    // TipoConstruccionCDS is standing. The result of the window is not consulted, so the cursor
    // position alone decides.
    AbreVentana("TFichaTiposConstruccion", this);
    ClientDataSet& t = FichaModuloDatos->TipoConstruccionCDS;
    if (!t.Active()) t.Open();
    if (t.IsEmpty() || fincas().IsEmpty()) return;
    Edita(fincas());
    fincas()["ID_TIPOCONSTRUCCION"].SetValue(t["ID_TIPOCONSTRUCCION"].AsValue());
    PostSiEdita(fincas());
}
void TFichaFincaPromotora::MantPortalesBtnClick() {
    AbreVentana("TFichaPortal", this);
    ClientDataSet& p = st().PortalCDS;
    // Here a closed entrance set ends the operation instead of being opened. The chosen entrance
    // is written but not posted, so the unit remains in edit state until it is moved, saved or
    // left.
    if (!p.Active() || p.IsEmpty() || fincas().IsEmpty()) return;
    Edita(fincas());
    fincas()["ID_PORTAL"].SetValue(p["ID_PORTAL"].AsValue());
}
void TFichaFincaPromotora::RegistroBtnClick() {
    // Only opens the maintenance. Unlike the types, entrances and owners, the unit's registry is
    // not changed and is picked in its own list.
    AbreVentana("TFichaRegistro", this);
}
void TFichaFincaPromotora::PropietarioBtnClick() {
    AbreVentana("TFichaPropietario", this);
    // The unit takes the owner on which the set stands when the window returns. The set is opened
    // again if it was closed in the meantime, and the change is posted at once.
    ClientDataSet& p = FichaInmobiliariaMD->PropietarioCDS;
    if (!p.Active()) p.Open();
    if (p.IsEmpty() || fincas().IsEmpty()) return;
    Edita(fincas());
    fincas()["ID_PROPIETARIO"].SetValue(p["ID_PROPIETARIO"].AsValue());
    PostSiEdita(fincas());
}
void TFichaFincaPromotora::FAltaCalendarioClick() {
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty()) return;
    // A missing or invalid date starts the dialog on today. The chosen date is left in the open
    // edit and gets posted by the next move, save or exit.
    QDate f = FechaDe(ds["FECHA_ALTA"]);
    if (!f.isValid()) f = QDate::currentDate();
    if (!PideFecha(this, QString::fromUtf8("VALMO -- Fecha Actualización Demanda."), f)) return;
    Edita(ds);
    ds["FECHA_ALTA"].SetValue(ValorFecha(f));
}

void TFichaFincaPromotora::Aadirelemento1Click() {
    // Without a unit there is nothing to attach reforms to, so the picker is not even opened.
    // After it closes with OK, the marked reforms are turned into lines of the current unit.
    if (fincas().IsEmpty()) return;
    if (!EligeReformas(this)) return;
    auto& p = st();
    ClientDataSet& cat = p.ReformaCDS;
    ClientDataSet& lineas = p.FincaReformaCDS;
    if (!cat.Active()) cat.Open();
    // The catalogue is narrowed to the marked reforms, and its controls are held still while the
    // loop edits it. Both the normal path and the catch have to drop this filter and enable the
    // controls again, or the catalogue would stay cut down and frozen for other windows.
    cat.SetFilter("SELECCIONADO = 'S'");
    cat.SetFiltered(true);
    cat.DisableControls();
    try {
        if (cat.IsEmpty()) {
            MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UNA Reforma"), windowTitle(),
                           IDI_WARNING);
        } else {
            // Each handled reform loses its mark, so the filtered catalogue shrinks.
            cat.First();
            // With three marked reforms the filtered set goes 3, 2, 1, 0 and the loop ends.
            // Clearing the mark is what makes it finish, and going back to First rather than Next
            // avoids skipping a row as the set shrinks.
            while (!cat.IsEmpty()) {
                lineas.Append();
                lineas["ID_FINCA"].SetValue(fincas()["ID_FINCA"].AsValue());
                // APUNTENO holds the reform's identifier. The amount is copied into the line, so a
                // later price change in the catalogue does not by itself alter what this unit was
                // given.
                lineas["APUNTENO"].SetValue(cat["ID_REFORMA"].AsValue());
                lineas["IMPORTE"].SetValue(cat["IMPORTE"].AsValue());
                lineas.Post();
                cat.Edit();
                cat["SELECCIONADO"].SetAsString("N");
                cat.Post();
                cat.First();
            }
        }
    } catch (...) {
        cat.SetFilter("");
        cat.EnableControls();
        throw;
    }
    cat.SetFilter("");
    cat.EnableControls();
    // Saves at once, and with the new lines go any other pending changes of the card, including a
    // rental copy.
    GuardarCambiosBtnClick();
}

void TFichaFincaPromotora::Quitarelemento1Click() {
    ClientDataSet& lineas = st().FincaReformaCDS;
    if (!lineas.Active() || lineas.IsEmpty() || !ConfirmaBorrado()) return;
    lineas.Delete();
    // The unit's total has to be worked out again from the lines that remain. The refresh after it
    // switches the remove button off when the last line has gone.
    st().CalculaCuotaReforma(lineas, fincas());
    ElementoIndividualNoEditChange();
}

QString TFichaFincaPromotora::TextoReformas() {
    ClientDataSet& lineas = st().FincaReformaCDS;
    // Composes a heading, one row per reform and the total. If the lines are closed only the
    // heading and total come out. The caller must make sure there is a current unit, because
    // CUOTA_REFORMA is read without a check.
    QStringList l{"REFORMAS PARA EFECTUAR", ""};
    if (lineas.Active()) {
        const int n = int(lineas.VisibleRows().size());
        for (int i = 0; i < n; ++i)
            lineas.WithRecordAt(i, [&] {
                // A reform called Pintura with an amount of 350.5 gives "- Pintura(350,5 €)" under
                // a Spanish locale.
                l << "- " + QString::fromStdString(lineas["LuDescripcion"].AsString()) + "(" +
                         Importe(lineas["IMPORTE"]) + QString::fromUtf8(" €)");
            });
    }
    l << ""
      << "Suma total Reformas: " + Importe(fincas()["CUOTA_REFORMA"]) + QString::fromUtf8(" €");
    return l.join("\n");
}

void TFichaFincaPromotora::ComponerBtnClick() {
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty()) return;
    // The composed text replaces whatever MODIFICACIONES held before. It is posted first and the
    // editor opened afterwards, so the user starts from the new text and can adjust it before
    // saving.
    const QString texto = TextoReformas();
    Edita(ds);
    ds["MODIFICACIONES"].SetAsString(texto.toStdString());
    ds.Post();
    ModificacionesBtnClick();
}

void TFichaFincaPromotora::Label67DblClick() {
    // Shows the stored MODIFICACIONES text without putting the unit in edit state, whether it was
    // composed from the reforms or typed in the editor.
    if (!fincas().IsEmpty())
        MuestraMensaje(QString::fromStdString(fincas()["MODIFICACIONES"].AsString()), windowTitle(),
                       IDI_ERROR);
}

void TFichaFincaPromotora::CargaPlanos() {
    ClientDataSet& planos = st().PlanosCDS;
    // Parameters by position: index 2 is the development and index 4 the unit, as the text written
    // below shows. The same list goes to the server call, so ConsultaPlanos must keep at least
    // five values in that order.
    const std::vector<Value> consulta = st().ConsultaPlanos();
    // The statement the server runs, for whoever has to look at it.
    QFile f(FichaModuloDatos->CarpetaTemporal + "Planos.sql");
    // The file is replaced on each call, so it describes the latest request only. If it cannot be
    // opened the plans are loaded all the same. It is just for reading: the server is asked
    // through VerPlanosFinca with the same values, so a change to this text does not change the
    // query.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&f);
        s << "SELECT ID_EMPRESA,ID_PROMOCION,ID_FINCA,PLANO_FINCA, PLANO_ELECTRICIDAD, "
             "PLANO_FONTANERIA\nFROM FINCA\nWHERE FINCA.ID_EMPRESA = "
          << QString::fromStdString(fincas()["ID_EMPRESA"].AsString())
          << "\nAND FINCA.ID_PROMOCION =" << consulta[2].asInt()
          << "\nAND FINCA.ID_FINCA = " << consulta[4].asInt() << "\n";
    }
    // The set is closed first because the new parameters have to be handed over before it opens;
    // left open, it would keep the plans of the unit loaded before.
    if (planos.Active()) planos.Close();
    st().ConexPromociones->AppServer("VerPlanosFinca", consulta);
    planos.Open();
}

} // namespace valmo
