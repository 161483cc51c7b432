/*
 * Builds the window for rental units over the datasets of FichaInmobiliariaMD and handles their
 * editing, saving and navigation. The widgets are bound to the current record of FincaCDS, while
 * the grid at the bottom walks cFincaCDS, a separate dataset that moves the form on a double
 * click. A data link watches FincaCDS and, when the unit or its leased state changes, calls
 * ElementoIndividualNoEditChange, which locks the price fields and refilters the reform and claim
 * lines through FincaActual. The constructor binds widgets to datasets but opens none; FormShow
 * opens them and FormClose closes them. Both global data modules must exist before the window is
 * built and until it is destroyed.
 */
#include "client/rentals/FichaFincaInmobiliaria.h"

#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaEditorTexto.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/rentals/FichaPropietario.h"
#include "client/rentals/OperacionesFinca.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {

// Reads the global pointer on each call and does not test it for null. The destructor goes through
// it too, so the module has to outlive the window.
TFichaInmobiliariaMD& S() {
    return *FichaInmobiliariaMD;
}

// The captions carry accents and other non-ASCII characters, so the literals are decoded
// explicitly as UTF-8.
QString U(const char* t) {
    return QString::fromUtf8(t);
}

// The text doubles as the tooltip, which callers may overwrite afterwards. The button belongs to
// padre, so nobody has to delete it.
QToolButton* Boton(QWidget* padre, const QString& texto) {
    auto* b = new QToolButton(padre);
    b->setText(texto);
    b->setToolTip(texto);
    return b;
}

} // namespace

// Turns the event stream of FincaCDS into one refresh per real change. It remembers the last unit
// in the window's mostrada_ and the last leased state in its own alquilada_. For example, when
// unit 12 gains a lease the id stays 12 but the state goes from false to true, so the window is
// refreshed; a second event for the same record is dropped.
class TFichaFincaInmobiliaria::Enlace : public data::DataLink {
public:
    explicit Enlace(TFichaFincaInmobiliaria& v) : v_(v) {}
    void dataEvent(data::DataEvent ev, data::Field*) override {
        // Events outside these four are ignored, so they do not refilter the detail datasets.
        if (ev != data::DataEvent::Scroll && ev != data::DataEvent::DataSetChange &&
            ev != data::DataEvent::Active && ev != data::DataEvent::RecordChange)
            return;
        ClientDataSet& f = S().FincaCDS;
        // A closed or empty dataset yields a null Value. It is compared like any other id, so
        // losing the last record also triggers a refresh.
        const Value id = f.Active() && !f.IsEmpty() ? f["ID_FINCA"].AsValue() : Value();
        const bool alquilada = f.Active() && !f.IsEmpty() && !f["CONTRATO_CVNO"].IsNull();
        if (id == v_.mostrada_ && alquilada == alquilada_) return;
        // Both values are stored before the call, so an event raised during the refresh for the
        // same unit stops at the comparison above instead of recursing.
        v_.mostrada_ = id;
        alquilada_ = alquilada;
        v_.ElementoIndividualNoEditChange();
    }

private:
    TFichaFincaInmobiliaria& v_;
    bool alquilada_ = false;
};

// One set of hooks is shared by all windows of this class and created on first use. The hooks
// start empty, so callers test each one before running it.
TFichaFincaInmobiliaria::Ganchos& TFichaFincaInmobiliaria::ganchos() {
    static Ganchos g;
    return g;
}

TFichaFincaInmobiliaria::TFichaFincaInmobiliaria(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(U("VALMO® (Módulo Tratamiento de Inmuebles en Alquiler)"));
    auto& md = *FichaModuloDatos;
    ClientDataSet& f = S().FincaCDS;
    auto* raiz = new QVBoxLayout(this);

    auto* menu = new QMenuBar(this);
    QMenu* opciones = menu->addMenu(U("&Opciones"));
    opciones->addAction(U("&Nuevo Elemento"), QKeySequence("Ctrl+N"), this,
                        [this] { NuevaFincaBtnClick(); });
    opciones->addAction(U("&Guardar Cambios"), QKeySequence("Ctrl+G"), this,
                        [this] { GuardarCambiosBtnClick(); });
    opciones->addAction(U("&Deshacer"), QKeySequence("Ctrl+D"), this, [this] { DeshacerClick(); });
    opciones->addAction(U("&Imprimir"), QKeySequence("Ctrl+I"), this, [this] {
        if (ganchos().Informes) ganchos().Informes(this);
    });
    // Leaves through done, like the exit button, so PermiteSalir can still keep the window open.
    opciones->addAction(U("&Salir"), QKeySequence("Ctrl+X"), this, [this] { done(mrCancel); });
    menu->addMenu(U("&Ayuda"))->addAction(U("Acerca de VALMO"), this, [this] {
        AbreVentanaModulo("TFichaAcercaDe", this);
    });
    raiz->setMenuBar(menu);

    // Binds an edit to a column of FincaCDS. The window is the first parent; the layout that later
    // receives the edit moves it to its page.
    auto edit = [&](const char* campo, bool soloLectura = false) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&f, campo);
        e->setReadOnly(soloLectura);
        return e;
    };
    // campo is the column written in FincaCDS, while clave and muestra belong to the list dataset.
    // The two keys may have different names: the sale VAT lookup stores ID_IVA_VENTA but searches
    // the list by ID_IVA.
    auto lookup = [&](const char* campo, ClientDataSet& lista, const char* clave,
                      const char* muestra) {
        auto* e = new data::DBLookupComboBox(this);
        e->setDataSource(&f, campo);
        e->setListSource(&lista, clave, muestra);
        return e;
    };

    // Header.
    auto* cabecera = new QHBoxLayout;
    IdEdit = edit("ID_FINCA", true);
    TipoConstruccionLookup =
        lookup("ID_TIPOCONSTRUCCION", md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    auto* tipoBtn = Boton(this, "...");
    EstadoEdit = edit("ESTADO_FINCA", true);
    TipoFincaEdit = edit("TIPO_FINCA");
    FAltaEdit = edit("FECHA_ALTA");
    auto* fAltaCal = Boton(this, "...");
    for (QWidget* w :
         std::initializer_list<QWidget*>{IdEdit, TipoConstruccionLookup, tipoBtn, EstadoEdit,
                                         TipoFincaEdit, FAltaEdit, fAltaCal})
        cabecera->addWidget(w);
    raiz->addLayout(cabecera);

    // Toolbar.
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    NuevaFincaBtn = Boton(this, U("Nuevo Elemento"));
    EliminarAsientoBtn = Boton(this, U("Eliminar Elemento"));
    FrameActDes1 = new TFrameActDes(this);
    IrABtn = Boton(this, U("Ir A ..."));
    auto* catastroBtn = Boton(this, U("Datos Catastrales"));
    auto* ipcBtn = Boton(this, U("Histórico Subidas IPC"));
    auto* informesBtn = Boton(this, U("Imprimir"));
    auto* documentos = Boton(this, U("Documentos"));
    auto* docMenu = new QMenu(documentos);
    docMenu->addAction(U("Modificaciones"), this, [this] {
        ClientDataSet& f = S().FincaCDS;
        // Without an id there is no unit to hold the text, so the editor is not opened.
        if (f["ID_FINCA"].IsNull()) return;
        TFichaEditorTexto e(this);
        e.setWindowTitle(U("Valmo (Módulo Tratamiento de Inmuebles en Alquiler)"));
        e.Enlaza(f["MODIFICACIONES"]);
        // When EjecutaDialogo is set it receives the dialog in place of exec, so no modal loop
        // starts here. The other dialogs of this window follow the same pattern.
        EjecutaDialogo ? EjecutaDialogo(e) : e.exec();
        // Settles an edit that the text editor may have left open on the unit.
        f.CheckBrowseMode();
    });
    docMenu->addAction(U("Inscripciones"), this, [this] {
        TFichaEditorTexto e(this);
        e.setWindowTitle(U("VALMO (Módulo Tratamiento de Fincas -- Inscripciones)"));
        e.Enlaza(S().FincaCDS["INSCRIPCIONES"]);
        EjecutaDialogo ? EjecutaDialogo(e) : e.exec();
        S().FincaCDS.CheckBrowseMode();
    });
    docMenu->addAction(U("Notas"), this, [this] {
        TFichaEditorTexto e(this);
        e.setWindowTitle(U("VALMO (Módulo Tratamiento de Fincas -- Notas)"));
        // This is the same DESCRIPCION column that the memo on the registry page shows, so a
        // change made in either place appears in both.
        e.Enlaza(S().FincaCDS["DESCRIPCION"]);
        EjecutaDialogo ? EjecutaDialogo(e) : e.exec();
        S().FincaCDS.CheckBrowseMode();
    });
    documentos->setMenu(docMenu);
    // The button has no action of its own; a click opens the menu at once.
    documentos->setPopupMode(QToolButton::InstantPopup);
    auto* planos = Boton(this, U("Planos"));
    auto* planosMenu = new QMenu(planos);
    planosMenu->addAction(U("Plano del Elemento"));
    planosMenu->addAction(U("Plano Fachada"));
    planos->setMenu(planosMenu);
    planos->setPopupMode(QToolButton::InstantPopup);
    FrameSalir1 = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{
             FrameCursores1, NuevaFincaBtn, EliminarAsientoBtn, FrameActDes1, IrABtn, catastroBtn,
             ipcBtn, informesBtn, documentos, planos})
        barra->addWidget(w);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);

    Paginas = new QTabWidget(this);
    auto pagina = [&](const char* titulo) {
        auto* w = new QWidget(Paginas);
        Paginas->addTab(w, U(titulo));
        return w;
    };
    // Adds a titled box to the given layout and returns the form layout inside it, so callers add
    // their rows straight to the result.
    auto grupo = [&](QWidget* padre, QLayout* l, const char* titulo) {
        auto* g = new QGroupBox(U(titulo), padre);
        auto* fl = new QFormLayout(g);
        l->addWidget(g);
        return fl;
    };
    // Principal.
    {
        QWidget* p = pagina("Principal");
        auto* l = new QVBoxLayout(p);
        auto* generales = grupo(p, l, " Datos Generales ");
        generales->addRow(U("Entidad:"), edit("ENTIDAD"));
        generales->addRow(U("Centro:"), lookup("ID_CENTRO", md.CentroCDS, "ID_CENTRO", "TITULO"));
        auto* local = new data::DBCheckBox(U("Local de Negocio"), p);
        local->setDataSource(&f, "LOCAL_NEGOCIO");
        generales->addRow(local);
        auto* sitio = grupo(p, l, " Localización ");
        sitio->addRow(U("Localidad:"), edit("LOCALIDAD"));
        sitio->addRow(U("Provincia:"), edit("PROVINCIA"));
        sitio->addRow(U("C. Postal:"), edit("COD_POSTAL"));
        sitio->addRow(U("Dirección:"), edit("DIRECCION"));
        // The short address lives in the text column TIPO_CONSTRUCCION, which is not the
        // ID_TIPOCONSTRUCCION key chosen in the header.
        sitio->addRow(U("Dirección Corta:"), edit("TIPO_CONSTRUCCION"));
        auto* eco = grupo(p, l, " Datos Económicos  (Alquiler) ");
        eco->addRow(U("Valor Inmueble:"), edit("REFERENCIA"));
        IVALookup = lookup("ID_IVA", md.IVACDS, "ID_IVA", "DESCRIPCION");
        eco->addRow(U("Tipo de I.V.A.:"), IVALookup);
        BaseImponibleEdit = edit("BASE_IMPONIBLE");
        eco->addRow(U("Base Imponible:"), BaseImponibleEdit);
        eco->addRow(U("Cuota IVA:"), edit("CuotaIVA", true));
        eco->addRow(U("Total Alquiler:"), edit("TotalFactura", true));
        eco->addRow(U("Fact. Histórica:"), edit("FACTURACION_HISTORICA"));
    }
    // Datos Registrales.
    {
        QWidget* p = pagina("Datos Registrales");
        auto* l = new QVBoxLayout(p);
        auto* d = new QFormLayout;
        auto* memo = new data::DBMemo(p);
        memo->setDataSource(&f, "DESCRIPCION");
        d->addRow(U("Descripción:"), memo);
        d->addRow(U("Comentario:"), edit("COMENTARIO"));
        l->addLayout(d);
        auto* r = grupo(p, l, " Datos Registrales ");
        auto* fila = new QHBoxLayout;
        fila->addWidget(lookup("ID_REGISTRO", md.RegistroCDS, "ID_REGISTRO", "DESCRIPCION"), 1);
        auto* registroBtn = Boton(p, "...");
        connect(registroBtn, &QToolButton::clicked, this, [this] {
            // A registered hook takes precedence; otherwise the register window is opened by its
            // module name.
            if (ganchos().Registro)
                ganchos().Registro(this);
            else
                AbreVentanaModulo("TFichaRegistro", this);
        });
        fila->addWidget(registroBtn);
        r->addRow(U("Registro:"), fila);
        r->addRow(U("Tomo:"), edit("TOMO"));
        r->addRow(U("Libro:"), edit("LIBRO"));
        r->addRow(U("Folio"), edit("FOLIO"));
        r->addRow(U("Elemento Registral Nº:"), edit("FINCA_REGISTRALNO"));
    }
    // Superficies/Otros.
    {
        QWidget* p = pagina("Superficies/Otros");
        auto* l = new QVBoxLayout(p);
        auto* s = grupo(p, l, " Superficies ");
        // Captions and column names differ on this page: the office area is stored in SUP_TRASTERO
        // and the warehouse area in SUP_TERRAZA. Follow the column, not the label, when using
        // these values elsewhere.
        s->addRow(U("Superficie Oficina:"), edit("SUP_TRASTERO"));
        s->addRow(U("Superficie Nave:"), edit("SUP_TERRAZA"));
        s->addRow(U("Total: "), edit("CaTotalSupNave", true));
        s->addRow(U("Superficie Útil:"), edit("SUP_UTIL"));
        s->addRow(U("Superficie Construida:"), edit("SUP_CONSTRUIDA"));
        s->addRow(U("Total: "), edit("CaTotalSup", true));
        auto* o = grupo(p, l, " Otros ");
        o->addRow(U("% Cuota Part. Cto:"), edit("NIVEL"));
        o->addRow(U("Aval:"), edit("IMPORTE_SUBROGADO"));
        o->addRow(U("Matrícula 1:"), edit("MATRICULA1"));
        o->addRow(U("Matrícula 2:"), edit("MATRICULA2"));
        o->addRow(U("Matrícula 3:"), edit("MATRICULA3"));
        o->addRow(U("Matrícula 4:"), edit("MATRICULA4"));
        auto* v = grupo(p, l, " Datos Económicos (Venta) ");
        v->addRow(U("Tipo de I.V.A.:"), lookup("ID_IVA_VENTA", md.IVACDS, "ID_IVA", "DESCRIPCION"));
        v->addRow(U("B. Imponible (Vta.):"), edit("BASEIMPONIBLE_VENTA"));
        v->addRow(U("Cuota IVA:"), edit("CuotaIVA_Venta", true));
        v->addRow(U("Precio de Venta:"), edit("PrecioVenta", true));
    }
    // Reformas.
    {
        QWidget* p = pagina("Reformas");
        auto* l = new QVBoxLayout(p);
        auto* b = new QHBoxLayout;
        FrameMasMenos1 = new TFrameMasMenos(p);
        FrameMasMenos1->NuevoBtn->setToolTip(U("Añadir Reforma..."));
        FrameMasMenos1->SpeedButton1->setToolTip(U("Quitar Reforma..."));
        ComponerBtn = Boton(p, U("Componer"));
        b->addWidget(FrameMasMenos1);
        b->addWidget(ComponerBtn);
        b->addStretch();
        l->addLayout(b);
        ReformasGrid = new data::DBGrid(p);
        ReformasGrid->setDataSet(&S().FincaReformaCDS);
        ReformasGrid->model()->setColumns({{"FECHA", U("Fecha"), false},
                                           {"DESCRIPCION", U("Descripción Reforma"), false},
                                           {"IMPORTE", U("Importe"), false}});
        ReformasGrid->model()->sortByTitle = false;
        // Reforms come in through the add button, which runs the picker and AnadeReformas, so the
        // grid itself adds no rows.
        ReformasGrid->addsRows = false;
        l->addWidget(ReformasGrid);
        auto* t = new QFormLayout;
        t->addRow(U("Total Reformas:"), edit("CUOTA_REFORMA", true));
        l->addLayout(t);
    }
    // Propietario.
    {
        QWidget* p = pagina("Propietario");
        auto* l = new QFormLayout(p);
        auto* fila = new QHBoxLayout;
        PropietarioLookup =
            lookup("ID_PROPIETARIO", S().PropietarioCDS, "ID_PROPIETARIO", "NOMBRE");
        PropietarioLookup->setToolTip(U("Pulse Supr para dejar vacío."));
        PropietarioLookup->installEventFilter(this);
        fila->addWidget(PropietarioLookup, 1);
        auto* propBtn = Boton(p, "...");
        connect(propBtn, &QToolButton::clicked, this, [this] { PropietarioBtnClick(); });
        fila->addWidget(propBtn);
        l->addRow(U("Nombre:"), fila);
        l->addRow(U("Dirección:"), edit("LuDireccionPropietario", true));
        l->addRow(U("Teléfonos:"), edit("LuTelefonoPropietario", true));
        auto* obs = new data::DBMemo(p);
        obs->setDataSource(&f, "OBSERVACIONES");
        l->addRow(U("Observaciones:"), obs);
    }
    // Demandas.
    {
        QWidget* p = pagina("Demandas");
        auto* l = new QVBoxLayout(p);
        DemandasGrid = new data::DBGrid(p);
        DemandasGrid->setDataSet(&S().FincaDemandaCDS);
        DemandasGrid->model()->setColumns(
            {{"FECHA", U("Fecha"), false}, {"NOTAS", U("Notas"), false}});
        DemandasGrid->model()->sortByTitle = false;
        l->addWidget(DemandasGrid);
    }
    raiz->addWidget(Paginas, 1);

    DBGrid2 = new data::DBGrid(this);
    // This list has its own cursor. Selecting a row here leaves the form where it is until
    // DBGrid2DblClick locates the same ID_FINCA in FincaCDS.
    DBGrid2->setDataSet(&S().cFincaCDS);
    DBGrid2->model()->setColumns({{"ID_FINCA", U("Id."), true},
                                  {"ESTADO_FINCA", U("Estado"), true},
                                  {"BASE_IMPONIBLE", U("Base Imponible"), true},
                                  {"CONTRATO_CVNO", U("Nº Cto."), true},
                                  {"TIPO_FINCA", U("Tipo Elem."), true},
                                  {"ID_CENTRO", U("CC"), true}});
    DBGrid2->addsRows = false;
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setToolTip(U("Click en Título --> Ordena por el Campo; Doble Click --> "
                          "Posicionamiento del Registro"));
    DBGrid2->setMaximumHeight(200);
    raiz->addWidget(DBGrid2);

    FrameCursores1->Enlaza(f, [] {});
    connect(NuevaFincaBtn, &QToolButton::clicked, this, [this] { NuevaFincaBtnClick(); });
    connect(EliminarAsientoBtn, &QToolButton::clicked, this, [this] { EliminarAsientoBtnClick(); });
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            [this] { GuardarCambiosBtnClick(); });
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this, [this] { DeshacerClick(); });
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    connect(IrABtn, &QToolButton::clicked, this, [this] { IrABtnClick(); });
    connect(catastroBtn, &QToolButton::clicked, this, [this] {
        if (!S().FincaCDS.IsEmpty() && ganchos().DatosCatastrales) ganchos().DatosCatastrales(this);
    });
    connect(ipcBtn, &QToolButton::clicked, this, [this] {
        if (ganchos().HistoricoIPC) ganchos().HistoricoIPC(this);
    });
    connect(informesBtn, &QToolButton::clicked, this, [this] {
        if (ganchos().Informes) ganchos().Informes(this);
    });
    connect(tipoBtn, &QToolButton::clicked, this, [this] { TipoConstrBtnClick(); });
    connect(fAltaCal, &QToolButton::clicked, this, [this] {
        ClientDataSet& f = S().FincaCDS;
        const QDate d = EligeFecha(U("VALMO -- Fecha Alta de Finca."), QDate());
        // An invalid date means none was chosen, so the record is not even put into edit state.
        if (!d.isValid()) return;
        // Copies just the date parts; 5 March 2024 becomes year 2024, month 3, day 5. The time
        // members keep their defaults.
        DateTime t;
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        f.Edit();
        f["FECHA_ALTA"].SetAsDateTime(t);
    });
    connect(FrameMasMenos1->NuevoBtn, &QToolButton::clicked, this,
            [this] { FrameMasMenos1NuevoBtnClick(); });
    connect(FrameMasMenos1->SpeedButton1, &QToolButton::clicked, this,
            [this] { FrameMasMenos1SpeedButton1Click(); });
    connect(ComponerBtn, &QToolButton::clicked, this, [this] { ComponerBtnClick(); });
    connect(DBGrid2, &QAbstractItemView::doubleClicked, this, [this] { DBGrid2DblClick(); });
    // The model's own title sorting is switched off because the header handler below sets the
    // order itself.
    DBGrid2->model()->sortByTitle = false;
    connect(DBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        ClientDataSet& c = S().cFincaCDS;
        // The company and promotion keys stay in front, so the clicked column orders units within
        // each promotion. A click on the state column gives ID_EMPRESA;ID_PROMOCION;ESTADO_FINCA.
        if (data::Field* f = DBGrid2->model()->fieldAt(col); f && c.Active())
            c.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;" + f->FieldName());
    });

    // Attached once all the widgets exist, because the refresh it triggers touches IVALookup and
    // BaseImponibleEdit.
    enlace_ = new Enlace(*this);
    f.AddDataLink(enlace_);
    resize(1000, 760);
}

// FormClose does nothing here if done has already run it. The link is removed from the dataset
// before it is deleted, otherwise FincaCDS would keep a dangling pointer. Child widgets are still
// alive at this point, since Qt deletes them in the base destructor, so events raised by the
// closing datasets still find them.
TFichaFincaInmobiliaria::~TFichaFincaInmobiliaria() {
    FormClose();
    S().FincaCDS.RemoveDataLink(enlace_);
    delete enlace_;
}

void TFichaFincaInmobiliaria::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Opens whatever is still closed, places both unit datasets on their last record and then forces a
// full refresh. The detail datasets are opened before FincaActual is known; the refresh at the end
// filters them.
void TFichaFincaInmobiliaria::FormShow() {
    auto& md = *FichaModuloDatos;
    auto& s = S();
    Paginas->setCurrentIndex(0);
    TFichaModuloDatos::CursorEspera();
    try {
        for (ClientDataSet* d :
             {&md.IVACDS, &md.RegistroCDS, &md.TipoConstruccionCDS, &md.CentroCDS, &s.PromocionCDS,
              &s.FincaCDS, &s.cFincaCDS, &s.FincaReformaCDS, &s.FincaDemandaCDS})
            if (!d->Active()) d->Open();
        // The filter goes off first so that Last lands on the last of all units and not on the
        // last of a filtered subset.
        s.FincaCDS.SetFiltered(false);
        s.FincaCDS.Last();
        s.cFincaCDS.Last();
        if (!s.PropietarioCDS.Active()) s.PropietarioCDS.Open();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
    // This value merely has to differ from the id of the current unit. It makes the comparison in
    // the link fail, so the replayed Scroll event refreshes the window even when the unit is the
    // one shown before. The same pair of steps follows a save and the adding of reforms.
    mostrada_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

// Brings the window into line with the current unit. It is normally reached through the link,
// which filters out repeated events. With FincaCDS closed it returns early, which covers the
// events raised while datasets are being closed.
void TFichaFincaInmobiliaria::ElementoIndividualNoEditChange() {
    auto& s = S();
    ClientDataSet& f = s.FincaCDS;
    if (!f.Active()) return;
    const bool alquilada = !f.IsEmpty() && !f["CONTRATO_CVNO"].IsNull();
    for (QWidget* w : std::initializer_list<QWidget*>{IVALookup, BaseImponibleEdit}) {
        // The VAT type and the taxable base of a leased unit cannot be changed here; they open up
        // again when CONTRATO_CVNO is null.
        w->setEnabled(!alquilada);
        QPalette p = w->palette();
        // The normal colour is taken from the window's palette, not from the widget's, because the
        // widget's own Base may already have been replaced by the locked colour.
        p.setColor(QPalette::Base,
                   alquilada ? palette().color(QPalette::Window) : palette().color(QPalette::Base));
        w->setPalette(p);
    }
    // The order matters: filters off, new FincaActual, filters on. This way the lines are filtered
    // again with the new id in place and not left as they were for the previous unit.
    for (ClientDataSet* d : {&s.FincaReformaCDS, &s.FincaDemandaCDS})
        d->SetFiltered(false);
    // With no units the value becomes null, so the id of the previous unit does not linger.
    s.FincaActual = f.IsEmpty() ? Value() : f["ID_FINCA"].AsValue();
    for (ClientDataSet* d : {&s.FincaReformaCDS, &s.FincaDemandaCDS})
        if (d->Active()) d->SetFiltered(true);
}

// Receives the keys that the focused control did not consume. Ctrl with Up, Left, Right or Down
// goes to the first, previous, next or last unit, and an edit in progress is settled before the
// move.
void TFichaFincaInmobiliaria::keyPressEvent(QKeyEvent* e) {
    ClientDataSet& f = S().FincaCDS;
    if (e->modifiers() & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_Up:
            f.CheckBrowseMode(), f.First();
            return;
        case Qt::Key_Left:
            f.CheckBrowseMode(), f.Prior();
            return;
        case Qt::Key_Right:
            f.CheckBrowseMode(), f.Next();
            return;
        case Qt::Key_Down:
            f.CheckBrowseMode(), f.Last();
            return;
        default:
            break;
        }
    }
    // Empties the owner of the unit. The record is left in edit state, so the change is posted
    // later along with the other edits.
    if (e->key() == Qt::Key_Delete && PropietarioLookup->hasFocus()) {
        f.Edit();
        f["ID_PROPIETARIO"].Clear();
        return;
    }
    TMiForm::keyPressEvent(e);
}

void TFichaFincaInmobiliaria::NuevaFincaBtnClick() {
    S().FincaCDS.Append();
    S().cFincaCDS.Refresh();
    // ID_FINCA is read-only, so typing starts at the construction type, the first header field the
    // user can fill in.
    TipoConstruccionLookup->setFocus();
}

// Passes on the result of GuardaFinca. The list and the window are refreshed whether or not it
// succeeded.
bool TFichaFincaInmobiliaria::GuardarCambiosBtnClick() {
    const bool ok = alquiler::GuardaFinca(S(), this);
    if (S().cFincaCDS.Active()) S().cFincaCDS.Refresh();
    // Saving usually leaves the same id current, so without this reset the link would skip the
    // refresh.
    mostrada_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
    return ok;
}

// Discards changes at two levels for the unit and both detail datasets: Cancel drops the record
// being edited, then CancelUpdates drops changes already posted but not yet saved. Closed datasets
// are skipped.
void TFichaFincaInmobiliaria::DeshacerClick() {
    auto& s = S();
    for (ClientDataSet* d : {&s.FincaCDS, &s.FincaDemandaCDS, &s.FincaReformaCDS}) {
        if (!d->Active()) continue;
        if (d->State() != data::DataSetState::Browse) d->Cancel();
        d->CancelUpdates();
    }
}

void TFichaFincaInmobiliaria::IrABtnClick() {
    const QString caption = U("Módulo Tratamiento de Fincas");
    const QString pregunta = U("¿Identificador de Finca?");
    QString texto;
    // PideDatoFn, when set, answers the question in place of the dialog.
    const bool ok =
        PideDatoFn ? PideDatoFn(caption, pregunta, texto) : PideDato(caption, pregunta, texto);
    if (!ok || texto.trimmed().isEmpty()) return;
    bool entero = false;
    // The whole trimmed text must be an integer: " 42 " gives 42, while "4a" leaves entero false
    // and shows the message.
    const int numero = texto.trimmed().toInt(&entero);
    if (!entero) {
        MuestraMensaje(U("El Identificador de una Finca ha de ser un NÚMERO, y no \"") + texto +
                           "\"",
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    ClientDataSet& f = S().FincaCDS;
    // Settles the current record before the search moves away from it.
    f.CheckBrowseMode();
    if (!f.Locate("ID_FINCA", Value(numero)))
        MuestraMensaje(U("Finca No Existente"), windowTitle(), IDI_INFORMATION);
}

void TFichaFincaInmobiliaria::EliminarAsientoBtnClick() {
    ClientDataSet& f = S().FincaCDS;
    if (!f.Active() || f.IsEmpty()) return;
    // The question comes before the lease check, so a user who confirms on a leased unit sees no
    // further message and the unit remains.
    if (MuestraMensaje(U("¿Desea eliminar el registro actual?"), windowTitle(), IDI_QUESTION) !=
        mrYes)
        return;
    // A leased unit stays, silently.
    if (!f["CONTRATO_CVNO"].IsNull()) return;
    f.Delete();
}

void TFichaFincaInmobiliaria::FrameMasMenos1NuevoBtnClick() {
    ClientDataSet& f = S().FincaCDS;
    if (!f.Active() || f.IsEmpty()) return;
    // The unit is settled before the picker opens, so the reforms are not added on top of a
    // half-made edit.
    f.CheckBrowseMode();
    const bool ok = ganchos().EligeReformas ? ganchos().EligeReformas(this)
                                            : AbreVentanaModulo("TFichaReforma", this);
    // A false result means nothing was picked, and neither the lines nor the window are touched.
    if (!ok) return;
    alquiler::AnadeReformas(S(), this, windowTitle());
    mostrada_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

void TFichaFincaInmobiliaria::FrameMasMenos1SpeedButton1Click() {
    ClientDataSet& l = S().FincaReformaCDS;
    if (!l.Active() || l.IsEmpty()) return;
    if (MuestraMensaje(U("¿Desea eliminar el registro actual?"), windowTitle(), IDI_QUESTION) !=
        mrYes)
        return;
    l.Delete();
    // Runs after the deletion, so the calculation receives the lines without the one removed. It
    // is skipped when the promotion module is not loaded.
    if (FichaPromocionMD) FichaPromocionMD->CalculaCuotaReforma(l, S().FincaCDS);
}

// Replaces the whole MODIFICACIONES text with one composed from the reforms, then opens it for
// editing. Earlier text in that field is overwritten, not extended.
void TFichaFincaInmobiliaria::ComponerBtnClick() {
    ClientDataSet& f = S().FincaCDS;
    if (!f.Active() || f.IsEmpty()) return;
    const QString texto = alquiler::TextoReformas(S());
    f.Edit();
    f["MODIFICACIONES"].SetAsString(texto.toStdString());
    // Posted before the editor opens, so the composed text is already in the record whatever the
    // user does in the dialog.
    f.Post();
    TFichaEditorTexto e(this);
    e.setWindowTitle(U("Valmo (Módulo Tratamiento de Inmuebles en Alquiler)"));
    e.Enlaza(f["MODIFICACIONES"]);
    EjecutaDialogo ? EjecutaDialogo(e) : e.exec();
    f.CheckBrowseMode();
}

void TFichaFincaInmobiliaria::PropietarioBtnClick() {
    TFichaPropietario p(this);
    EjecutaDialogo ? EjecutaDialogo(p) : p.exec();
}

void TFichaFincaInmobiliaria::TipoConstrBtnClick() {
    if (ganchos().TiposConstruccion)
        ganchos().TiposConstruccion(this);
    else
        AbreVentanaModulo("TFichaTiposConstruccion", this);
    ClientDataSet& t = FichaModuloDatos->TipoConstruccionCDS;
    // The construction type window may have left the dataset closed, and its current row is needed
    // below.
    if (!t.Active()) t.Open();
    if (t.IsEmpty()) return;
    ClientDataSet& f = S().FincaCDS;
    f.Edit();
    // Takes the row that is current in the type list once the window has closed; its return value
    // is not consulted, so the unit gets that type even if the user just looked.
    f["ID_TIPOCONSTRUCCION"].SetValue(t["ID_TIPOCONSTRUCCION"].AsValue());
    f.Post();
}

void TFichaFincaInmobiliaria::DBGrid2DblClick() {
    ClientDataSet& c = S().cFincaCDS;
    if (!c.Active() || c.IsEmpty()) return;
    S().FincaCDS.CheckBrowseMode();
    S().FincaCDS.Locate("ID_FINCA", c["ID_FINCA"].AsValue());
}

// Each way of leaving passes through these steps in order: settle the edit, ask for permission,
// drop changes, close the datasets, close the dialog. The edit is settled first so that
// PermiteSalir sees it as part of the data, and a refusal returns with everything still open.
void TFichaFincaInmobiliaria::done(int r) {
    ClientDataSet& f = S().FincaCDS;
    if (f.Active()) f.CheckBrowseMode();
    if (!FichaModuloDatos->PermiteSalir(1, {&f})) return;
    // Changes still flagged once leaving is permitted are discarded while the datasets are open,
    // because DeshacerClick skips closed ones.
    if (FichaModuloDatos->HabiaCambios) DeshacerClick();
    FormClose();
    TMiForm::done(r);
}

// Reached from both done and the destructor; the flag makes the second call return at once.
void TFichaFincaInmobiliaria::FormClose() {
    if (cerrado_) return;
    cerrado_ = true;
    auto& s = S();
    auto& md = *FichaModuloDatos;
    // The reform and claim lines come before FincaCDS, so the details close ahead of the unit they
    // belong to. Lookup lists such as IVACDS follow.
    std::vector<ClientDataSet*> cierra{
        &s.FincaReformaCDS,      &s.FincaDemandaCDS, &s.FincaCDS, &s.cFincaCDS,
        &s.PromocionCDS,         &s.PropietarioCDS,  &md.IVACDS,  &md.RegistroCDS,
        &md.TipoConstruccionCDS, &md.CentroCDS};
    // ReformaCDS belongs to the promotion module, which may not be loaded, hence the null test
    // before adding it.
    if (FichaPromocionMD) cierra.push_back(&FichaPromocionMD->ReformaCDS);
    for (ClientDataSet* d : cierra)
        if (d->Active()) d->Close();
}

} // namespace valmo
