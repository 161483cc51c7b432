/*
 * Prepares the model 340 return: it fetches the rows for a range of dates and some channels, shows
 * them in a grid and writes them to a file. Choosing a period fills the dates, applying runs the
 * query on the server and opens the shared M340CDS, and generating reads that open set again
 * rather than the server. Changes made to the set in between, such as renumbering the received
 * invoices, therefore reach the file. The query must be applied before generating does anything,
 * and closing the window closes the set.
 */
#include "client/statements/FichaModelo340.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/statements/FichaInformacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cstdio>

namespace valmo {

using data::ClientDataSet;
using statements::Fila340;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

Value texto(const QLineEdit* e) {
    return Value(e->text().trimmed().toStdString());
}

// The hourglass for the length of a step, whatever ends it.
struct Reloj {
    // Qt keeps override cursors on a stack, so these objects may nest, but each push needs exactly
    // one pop. A copy of a Reloj would pop twice.
    Reloj() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Reloj() { QApplication::restoreOverrideCursor(); }
};

QLineEdit* mayusculas(QWidget* parent, const char* nombre, int largo) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(nombre);
    if (largo > 0) e->setMaxLength(largo);
    // textEdited reports the user's typing and not setText, so the call below does not trigger
    // this handler again, and text set by code is not put in capitals. setText moves the cursor to
    // the end; the saved position is put back so that typing in the middle of the text can go on.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const int p = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(p);
    });
    return e;
}

void marca(QListWidget* l, bool si) {
    for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// The texts stand in the order of the columns that FormShow gives the grid, with indices 0 to 17,
// so moving a column there means moving its text here. An index outside that range, such as 18 for
// the ISP column, gives an empty string.
QString AyudaColumna340(int columna) {
    static const char* const textos[] = {
        "Clave de Tipo de Libro: \"E\" Libro registro de facturas expedidas, \"R\" Libro "
        "registro de facturas recibidas",
        "Clave de Operación: \" \" Operación habitual, \"C\" Facturas con varios "
        "asientos(varios tipos impositivos), \"D\" Factura rectificativa, \"I\" Inversión del "
        "sujeto pasivo (ISP)",
        "NIF: 8 dígitos y una letra en mayúscula",
        "Nombre: Apellidos y Nombre en mayúscula, razón social o denominación del declarado",
        "Código del País del declarado",
        "Fecha de la expedición de la factura",
        "Fecha de la operación",
        "Tipo impositivo",
        "Base imponible",
        "Cuota del impuesto",
        "Importe total de la factura/operación",
        "Identificación de la factura",
        "Número de registro",
        "Númenro de registros (desglose)",
        "Tipo de recargo de equivalencia",
        "Cuota del recargo de equivalencia",
        "1: Rectificativa, 0: No Rectificativa",
        "Id. de la factura Rectificada"};
    if (columna < 0 || columna >= int(std::size(textos))) return {};
    return u(textos[columna]);
}

// Copies the open set into plain rows for the file writer, in the set's present order; an empty
// set gives an empty vector. The controls are switched off so that the grid does not follow the
// walk, and switched on again on both ways out, since an exception would otherwise leave the grid
// frozen. The set ends past its last record. DESGLOSE, RECTIFICATIVA and ISP are shown in the grid
// but not copied.
std::vector<Fila340> FilasModelo340(ClientDataSet& ds) {
    std::vector<Fila340> r;
    auto v = [&ds](const char* campo) { return ds[campo].AsValue(); };
    ds.DisableControls();
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            Fila340 f;
            f.tipoLibro = v("TIPO_LIBRO");
            f.operacion = v("OPERACION");
            f.cif = v("CIF");
            f.nombre = v("NOMBRE");
            f.pais = v("PAIS");
            f.fecha = v("FECHA");
            f.fechaSfra = v("FECHA_SFRA");
            f.iva = v("IVA");
            f.base = v("BASE_IMPONIBLE");
            f.cuota = v("CUOTA_IVA");
            f.total = v("Ca_TotalFactura");
            f.canal = v("ID_CANAL");
            f.idFactura = v("ID_FACTURA");
            f.registroIva = v("REGISTROIVANO");
            f.req = v("REQ");
            f.cuotaReq = v("CUOTA_REQ");
            f.idFacturaRectif = v("ID_FACTURA_RECTIF");
            r.push_back(std::move(f));
        }
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    return r;
}

TFichaModelo340::TFichaModelo340(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaModelo340");
    setWindowTitle(u("VALMO® Modelo 340"));
    auto* root = new QVBoxLayout(this);

    auto* barra = new QHBoxLayout;
    GenerarBtn = NuevoBotonRapido(this, "GenerarBtn", "Generar soporte magnético formato BOE", {},
                                  "Generar");
    // Stays off until the query has been applied once, because before that there are no rows to
    // write.
    GenerarBtn->setEnabled(false);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(GenerarBtn);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    auto* grupo = new QGroupBox(u("  Datos declarante  "), this);
    grupo->setObjectName("GroupBox1");
    auto* g = new QGridLayout(grupo);
    DBText4 = new QLabel(grupo);
    DBText5 = new QLabel(grupo);
    ETlf = mayusculas(grupo, "ETlf", 9);
    EContacto = mayusculas(grupo, "EContacto", 40);
    RBDVD = new QRadioButton("DVD", grupo);
    RBTelematica = new QRadioButton(u("Trans. telemática"), grupo);
    RBTelematica->setChecked(true);
    CBComplementaria = new QCheckBox("Complementaria", grupo);
    CBSustitutiva = new QCheckBox("Sustitutiva", grupo);
    EDeclaracion = mayusculas(grupo, "EDeclaracion", 13);
    CBPeriodo = new QComboBox(grupo);
    CBPeriodo->setObjectName("CBPeriodo");
    CBPeriodo->setEditable(true);
    for (const char* p : statements::kPeriodos340)
        CBPeriodo->addItem(u(p));
    // Adding the first item to an empty combo box selects it, so the selection is cleared after
    // the loop. The user must then pick or type a period, and BtnGenerarClick refuses a text that
    // is not in the list.
    CBPeriodo->setCurrentIndex(-1);
    FechaIEdit = mayusculas(grupo, "FechaIEdit", 10);
    FechaFEdit = mayusculas(grupo, "FechaFEdit", 10);
    ESecuencia = mayusculas(grupo, "ESecuencia", 9);
    ESecuencia->setText("0001");
    ListaCanalCheck = new QListWidget(grupo);
    ListaCanalCheck->setObjectName("ListaCanalCheck");
    ListaCanalCheck->setFlow(QListView::LeftToRight);
    ListaCanalCheck->setWrapping(true);
    ListaCanalCheck->setMaximumHeight(60);
    SeleccionarTodoBtn =
        NuevoBotonRapido(grupo, "SeleccionarTodoBtn", "Marcar todos los Canales", {}, "+");
    BorrarTodosBtn =
        NuevoBotonRapido(grupo, "BorrarTodosBtn", "Desmarcar todos los Canales", {}, "-");
    FrameBtnAceptar1 = new QPushButton("&Aplicar", grupo);
    FrameBtnAceptar1->setObjectName("FrameBtnAceptar1");
    // The grid row in use. The last widget of a row passes f++, which places it in that row and
    // moves on to the next, so a widget added to a row must come before that call.
    int f = 0;
    g->addWidget(new QLabel("NIF declarante: ", grupo), f, 0);
    g->addWidget(DBText4, f, 1);
    g->addWidget(new QLabel(u("Razón social:"), grupo), f, 2);
    g->addWidget(DBText5, f++, 3, 1, 3);
    g->addWidget(new QLabel("Tlf. Contacto:", grupo), f, 0);
    g->addWidget(ETlf, f, 1);
    g->addWidget(new QLabel("Persona contacto:", grupo), f, 2);
    g->addWidget(EContacto, f++, 3, 1, 3);
    g->addWidget(new QLabel("Soporte:", grupo), f, 0);
    g->addWidget(RBDVD, f, 1);
    g->addWidget(RBTelematica, f, 2);
    g->addWidget(new QLabel("Decl. complementaria\no sustitutiva", grupo), f, 3);
    g->addWidget(CBComplementaria, f, 4);
    g->addWidget(CBSustitutiva, f++, 5);
    g->addWidget(new QLabel(u("Núm. identif. declaración anterior:"), grupo), f, 0, 1, 2);
    g->addWidget(EDeclaracion, f, 2);
    g->addWidget(new QLabel(u("Presentación nº:"), grupo), f, 3);
    g->addWidget(ESecuencia, f++, 4);
    g->addWidget(new QLabel("Periodo:", grupo), f, 0);
    g->addWidget(CBPeriodo, f, 1);
    g->addWidget(new QLabel("desde...", grupo), f, 2);
    g->addWidget(FechaIEdit, f, 3);
    g->addWidget(new QLabel("...hasta...", grupo), f, 4);
    g->addWidget(FechaFEdit, f++, 5);
    g->addWidget(new QLabel("Canales:", grupo), f, 0);
    g->addWidget(ListaCanalCheck, f, 1, 1, 3);
    g->addWidget(SeleccionarTodoBtn, f, 4);
    g->addWidget(BorrarTodosBtn, f, 5);
    g->addWidget(FrameBtnAceptar1, f, 6);
    root->addWidget(grupo);

    DBGrid = new data::DBGrid(this);
    DBGrid->setObjectName("DBGrid");
    root->addWidget(DBGrid, 1);
    root->addWidget(new QLabel(u("Haga click sobre cada título (CL, Op., NIF declarado, "
                                 "Nombre,...) para más información ."),
                               this));
    auto* pie = new QHBoxLayout;
    DBText1 = new QLabel(this);
    DBText2 = new QLabel(this);
    DBText3 = new QLabel(this);
    BitBtnWithColor1 = new QPushButton("Ordenar Reg. IVA", this);
    BitBtnWithColor1->setObjectName("BitBtnWithColor1");
    BitBtnWithColor1->setToolTip(u("Reordena los registros de IVA de facturas Recibidas a partir "
                                   "del número de la casilla adjunta."));
    EContador = mayusculas(this, "EContador", 0);
    EContador->setText("1");
    BtnAceptar = new QPushButton("+ info", this);
    BtnAceptar->setObjectName("BtnAceptar");
    for (QWidget* w : {static_cast<QWidget*>(DBText1), static_cast<QWidget*>(DBText2),
                       static_cast<QWidget*>(DBText3)})
        pie->addWidget(w);
    pie->addStretch();
    pie->addWidget(BitBtnWithColor1);
    pie->addWidget(new QLabel("a partir del:", this));
    pie->addWidget(EContador);
    pie->addWidget(BtnAceptar);
    root->addLayout(pie);

    connect(SeleccionarTodoBtn, &QToolButton::clicked, this, [this] { SeleccionarTodoBtnClick(); });
    connect(BorrarTodosBtn, &QToolButton::clicked, this, [this] { BorrarTodosBtnClick(); });
    // activated comes only from the user's choice, not from setCurrentIndex, so setting the combo
    // from code leaves the dates alone.
    connect(CBPeriodo, qOverload<int>(&QComboBox::activated), this, [this] { CBPeriodoChange(); });
    connect(EDeclaracion, &QLineEdit::editingFinished, this, [this] { EDeclaracionExit(); });
    connect(FrameBtnAceptar1, &QPushButton::clicked, this,
            [this] { FrameBtnAceptar1BtnAceptarClick(); });
    connect(BitBtnWithColor1, &QPushButton::clicked, this, [this] { BitBtnWithColor1Click(); });
    connect(BtnAceptar, &QPushButton::clicked, this, [this] { BtnAceptarClick(); });
    connect(GenerarBtn, &QToolButton::clicked, this, [this] { BtnGenerarClick(); });
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, [this] { close(); });
    connect(DBGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { DBGridTitleClick(c); });
    resize(1000, 640);
}

// FormShow must run once only: it connects the grid's selection signal, and a second run would
// connect it again as well as reset the channels.
void TFichaModelo340::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!mostrada_) {
        mostrada_ = true;
        FormShow();
    }
}

// The set belongs to the accounting module and would stay open after the window. The module
// pointer is tested first because it may be null when the window closes.
void TFichaModelo340::closeEvent(QCloseEvent* e) {
    if (FichaContabilidadMD && FichaContabilidadMD->M340CDS.Active())
        FichaContabilidadMD->M340CDS.Close();
    TMiForm::closeEvent(e);
}

void TFichaModelo340::FormShow() {
    ClientDataSet& empresa = FichaModuloDatos->EmpresaCDS;
    if (empresa.Active()) {
        DBText4->setText(QString::fromStdString(empresa["CIF"].AsString()));
        DBText5->setText(QString::fromStdString(empresa["NOMBRE"].AsString()));
    }
    ClientDataSet& canales = FichaModuloDatos->CanalCDS;
    if (!canales.Active()) canales.Open();
    ListaCanalCheck->clear();
    for (canales.First(); !canales.Eof(); canales.Next()) {
        auto* i =
            new QListWidgetItem(QString::number(canales["ID_CANAL"].AsInteger()), ListaCanalCheck);
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        // The new item is already counted here, so the count is 1 for the first channel, which
        // gets checked, and 2 or more for the others, which do not.
        i->setCheckState(ListaCanalCheck->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    canales.First();
    ClientDataSet& m = FichaContabilidadMD->M340CDS;
    DBGrid->setDataSet(&m);
    // The position of each entry is the index that a click on its title passes to AyudaColumna340.
    DBGrid->model()->setColumns({{"TIPO_LIBRO", "CL"},
                                 {"OPERACION", "Op."},
                                 {"CIF", "NIF declarado"},
                                 {"NOMBRE", "Nombre"},
                                 {"PAIS", ""},
                                 {"FECHA", "Fecha Exped."},
                                 {"FECHA_SFRA", "Fecha Oper."},
                                 {"IVA", ""},
                                 {"BASE_IMPONIBLE", "B. I."},
                                 {"CUOTA_IVA", "Cuota IVA"},
                                 {"Ca_TotalFactura", "Total Fact."},
                                 {"ID_FACTURA", "Id. Fact."},
                                 {"REGISTROIVANO", "Reg. IVA"},
                                 {"DESGLOSE", "N. Reg."},
                                 {"REQ", ""},
                                 {"CUOTA_REQ", "Cuota REQ"},
                                 {"RECTIFICATIVA", "R"},
                                 {"ID_FACTURA_RECTIF", "Id. Rectificativa"},
                                 {"ISP", ""}});
    // A click on a title shows the column's help, so it must not sort the rows as well.
    DBGrid->model()->sortByTitle = false;
    connect(DBGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { muestraFila(); });
}

// Copies the current record into the three labels at the foot. It runs when the grid's current
// cell changes, and also right after the query opens, so that the labels do not wait for the first
// move.
void TFichaModelo340::muestraFila() {
    ClientDataSet& m = FichaContabilidadMD->M340CDS;
    if (!m.Active()) return;
    DBText1->setText(QString::fromStdString(m["TIPO_LIBRO"].AsString()));
    DBText2->setText(QString::fromStdString(m["CIF"].AsString()));
    DBText3->setText(QString::fromStdString(m["NOMBRE"].AsString()));
}

void TFichaModelo340::SeleccionarTodoBtnClick() {
    marca(ListaCanalCheck, true);
}

void TFichaModelo340::BorrarTodosBtnClick() {
    marca(ListaCanalCheck, false);
}

// A text outside the list gives a negative index and leaves the dates as they are. For a listed
// period the dates are worked out within the current accounting year. They stay editable: the
// query reads the two date fields, while the file takes the period from the combo box.
void TFichaModelo340::CBPeriodoChange() {
    const int i = statements::IndicePeriodo340(CBPeriodo->currentText().toStdString());
    if (i < 0) return;
    DateTime d1, d2;
    statements::FechasPeriodo340(i, FichaModuloDatos->EjercicioActual().idEjercicio, d1, d2);
    auto fecha = [](const DateTime& d) {
        char b[16];
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
        return QString::fromLatin1(b);
    };
    FechaIEdit->setText(fecha(d1));
    FechaFEdit->setText(fecha(d2));
}

// With a previous return's number entered, the sequence moves on by one: "0001" is read as 1 and
// written back as "2", without the leading zeros. An empty number changes nothing, and a sequence
// that is not an integer is reported and kept.
void TFichaModelo340::EDeclaracionExit() {
    if (EDeclaracion->text().isEmpty()) return;
    bool ok = false;
    const long long n = ESecuencia->text().trimmed().toLongLong(&ok);
    if (!ok) {
        MuestraMensaje(u("'%1' no es un valor entero válido").arg(ESecuencia->text()),
                       windowTitle(), IDI_ERROR);
        return;
    }
    ESecuencia->setText(QString::number(n + 1));
}

// How far it got decides what the grid shows after an error. A date that cannot be converted is
// reported while the earlier rows are still open, since the set is closed only later; a failing
// server call leaves the set closed.
void TFichaModelo340::FrameBtnAceptar1BtnAceptarClick() {
    try {
        // The dates are checked before the server is called; only their values travel.
        const DateTime d1 = util::TextoAFecha(FechaIEdit->text().toStdString());
        const DateTime d2 = util::TextoAFecha(FechaFEdit->text().toStdString());
        std::vector<int> canales;
        for (int i = 0; i < ListaCanalCheck->count(); ++i)
            if (ListaCanalCheck->item(i)->checkState() == Qt::Checked)
                canales.push_back(ListaCanalCheck->item(i)->text().toInt());
        // Declared inside the try, so an exception destroys it before the catch runs and the
        // message appears with the normal cursor.
        Reloj reloj;
        ClientDataSet& m = FichaContabilidadMD->M340CDS;
        // The old rows are closed first, then the server runs the query, and only then does Open
        // fetch the new result; any other order would show rows of the former parameters.
        m.Close();
        const auto a = ArgumentosConsulta(
            "Modelo340", {{"EJERCICIO", Value(FichaModuloDatos->EjercicioActual().idEjercicio)},
                          {"FECHA_INICIAL", Value(d1)},
                          {"FECHA_FINAL", Value(d2)},
                          {"CANALES", ListaConsulta(canales)}});
        GrabaTrazasConsulta(FichaModuloDatos->CarpetaTemporal,
                            FichaContabilidadMD->ConexContabilidad->AppServer("EjecutarM340", a),
                            {"Modelo340.sql"});
        m.Open();
        muestraFila();
    } catch (const std::exception& e) {
        GenerarBtn->setEnabled(true);
        MuestraMensaje(QString::fromStdString(e.what()), windowTitle(), IDI_ERROR);
        return;
    }
    GenerarBtn->setEnabled(true);
}

void TFichaModelo340::DBGridTitleClick(int columna) {
    MuestraMensaje(AyudaColumna340(columna), windowTitle(), IDI_INFORMATION);
}

// Numbers the received invoices, the rows with "R", one after another in the set's present order
// and skips the others: from 5, the rows R, E, R get 5, nothing and 6. A start that is not an
// integer is refused before any row is touched. The start field itself is not moved on, so
// pressing again with the same start and order gives the same numbers.
void TFichaModelo340::BitBtnWithColor1Click() {
    bool ok = false;
    long long n = EContador->text().trimmed().toLongLong(&ok);
    if (!ok) {
        MuestraMensaje(u("'%1' no es un valor entero válido").arg(EContador->text()), windowTitle(),
                       IDI_ERROR);
        return;
    }
    ClientDataSet& m = FichaContabilidadMD->M340CDS;
    if (!m.Active()) return;
    // Keeps the grid from redrawing at each record. The controls must come back on after an error
    // too, which is why the catch enables them before passing the exception on.
    m.DisableControls();
    try {
        for (m.First(); !m.Eof(); m.Next())
            if (m["TIPO_LIBRO"].AsString() == "R") {
                m.Edit();
                m["REGISTROIVANO"].SetAsString(std::to_string(n++));
                m.Post();
            }
        m.First();
    } catch (...) {
        m.EnableControls();
        throw;
    }
    m.EnableControls();
}

void TFichaModelo340::BtnAceptarClick() {
    TFichaInformacion info(this);
    info.LTitulo->setText(u("Información acerca del modelo 340:"));
    info.MTexto->setPlainText(LineasInformacion340().join('\n'));
    info.exec();
}

// Works in stages: collect the declarant's data, check them, build the whole file in memory, show
// the notices, ask for a path and only then write. Each failed check puts the focus on its field
// and returns, so the user can correct it and press again with the same rows still open.
void TFichaModelo340::BtnGenerarClick() {
    ClientDataSet& m = FichaContabilidadMD->M340CDS;
    if (!m.Active()) return;
    statements::Declarante340 d;
    ClientDataSet& empresa = FichaModuloDatos->EmpresaCDS;
    const int ano = FichaModuloDatos->EjercicioActual().idEjercicio;
    d.ejercicio = Value(ano);
    d.nif = empresa["CIF"].AsValue();
    d.nombre = empresa["NOMBRE"].AsValue();
    d.telefono = texto(ETlf);
    d.contacto = texto(EContacto);
    d.telematica = RBTelematica->isChecked();
    d.secuencia = texto(ESecuencia);
    d.complementaria = CBComplementaria->isChecked();
    d.sustitutiva = CBSustitutiva->isChecked();
    d.declaracionAnterior = texto(EDeclaracion);
    // Negative when the combo's text is not a listed period; the check further down stops on that
    // before the value reaches Fichero340.
    d.periodo = statements::IndicePeriodo340(CBPeriodo->currentText().toStdString());
    d.enEuros = FichaModuloDatos->EjercicioEnEuros;
    // Nothing is written without a contact or a period of the list.
    if (ETlf->text().trimmed().isEmpty()) {
        MuestraMensaje(u(statements::kFaltaTelefono340), windowTitle(), IDI_ERROR);
        ETlf->setFocus();
        return;
    }
    if (EContacto->text().trimmed().isEmpty()) {
        MuestraMensaje(u(statements::kFaltaContacto340), windowTitle(), IDI_ERROR);
        EContacto->setFocus();
        return;
    }
    if (d.periodo < 0) {
        MuestraMensaje(u("El periodo \"%1\" no es de la lista.").arg(CBPeriodo->currentText()),
                       windowTitle(), IDI_ERROR);
        CBPeriodo->setFocus();
        return;
    }
    std::string bytes;
    statements::AvisosCampos avisos;
    {
        // The block ends the hourglass as soon as the bytes are ready, before the notices and the
        // save dialog wait for the user.
        Reloj reloj;
        const auto filas = FilasModelo340(m);
        bytes = statements::Fichero340(d, filas, Totales, avisos);
    }
    // The notices that Fichero340 has added do not stop the saving; the user can still cancel in
    // the dialog that follows. A notice without an icon of its own gets the information icon, and
    // one that does not ask for the window's title is shown with an empty one.
    for (const auto& a : avisos)
        MuestraMensaje(QString::fromStdString(a.texto), a.tituloVentana ? windowTitle() : QString(),
                       a.icono ? a.icono : IDI_INFORMATION);
    const QString propuesto =
        QString::fromStdString(statements::NombreFichero340(empresa["CIF"].AsString(), ano));
    // DialogoSalvar, when set, takes the place of the system dialog and must follow the same
    // convention: an empty path means cancelled, and nothing is written or reported.
    const QString ruta = DialogoSalvar
                             ? DialogoSalvar(this, propuesto)
                             : QFileDialog::getSaveFileName(this, "Guardar el archivo", propuesto);
    if (ruta.isEmpty()) return;
    // The bytes go out exactly as Fichero340 built them, with no conversion here. QSaveFile
    // replaces the target only when commit succeeds, so a failed opening or a short write skips
    // the commit, shows the message and leaves an existing file with its old content.
    QSaveFile fichero(ruta);
    if (!fichero.open(QIODevice::WriteOnly) ||
        fichero.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !fichero.commit())
        MuestraMensaje(u("No se pudo grabar el archivo %1").arg(ruta), windowTitle(), IDI_ERROR);
}

} // namespace valmo
