/*
 * Asks for the period, channels, centres and kind of IVA, has the server prepare the matching
 * statement and shows the book in a preview. The constructor builds the controls, the first
 * showing fills the lists and proposes a period, and PreparaTiposIVA, which the form does not call
 * itself, fills the kinds. Choosing a period just writes the two date edits, and it is those edits
 * that the run reads. AplicarBtnClick checks the input, closes the data set, calls the server,
 * opens the data set again and builds the report on it. The form closes after a run without errors
 * and stays open otherwise.
 */
#include "client/statements/FichaFiltroIVA.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

namespace valmo {

using data::ClientDataSet;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Day and month take two digits, as in "01/04/2024", the same form the calendar buttons write.
QString fecha(const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
    return QString::fromLatin1(b);
}

QListWidget* lista(QWidget* parent, const char* nombre) {
    auto* l = new QListWidget(parent);
    l->setObjectName(nombre);
    l->setFlow(QListView::LeftToRight);
    l->setWrapping(true);
    l->setMaximumHeight(60);
    return l;
}

void marca(QListWidget* l, bool si) {
    for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
}

// Reads the numbers back from the items' text, so that text must be the bare number, as llena
// writes it.
std::vector<int> marcados(const QListWidget* l) {
    std::vector<int> r;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked) r.push_back(l->item(i)->text().toInt());
    return r;
}

// Opens the data set if needed and leaves it open on its first row; its earlier position is lost.
void llena(QListWidget* l, ClientDataSet& ds, const char* clave, bool todos) {
    if (!ds.Active()) ds.Open();
    l->clear();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        auto* i = new QListWidgetItem(QString::number(ds[clave].AsInteger()), l);
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        i->setCheckState(todos || l->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    ds.First();
}

// The positions matter: FechasPeriodoIVA takes 0 to 3 as quarters, 4 as the year and 6 to 17 as
// months, so an entry can't be moved or added here alone.
const char* const kPeriodos[] = {
    "1er. Trimestre", "2º Trimestre", "3er. Trimestre", "4º Trimestre", "Anual",     "---",
    "Enero",          "Febrero",      "Marzo",          "Abril",        "Mayo",      "Junio",
    "Julio",          "Agosto",       "Septiembre",     "Octubre",      "Noviembre", "Diciembre"};

} // namespace

// Turns a position of kPeriodos into its first and last day. Index 2 gives months 7 to 9, so 1
// July to 30 September; index 7 gives February, whose last day depends on the year. Any other
// index, such as the -1 of a text not found, returns false and leaves both dates untouched.
bool FechasPeriodoIVA(int indice, int ano, DateTime& desde, DateTime& hasta) {
    int primero = 0, ultimo = 0;
    if (indice >= 0 && indice < 4) {
        primero = 3 * indice + 1;
        ultimo = primero + 2;
    } else if (indice == 4 || indice == 5) {
        // The "---" separator can be chosen too, and counts as the whole year.
        primero = 1;
        ultimo = 12;
    } else if (indice >= 6 && indice < 18) {
        primero = ultimo = indice - 5;
    } else {
        return false;
    }
    desde = DateTime{ano, primero, 1};
    hasta = DateTime{ano, ultimo, util::DiasDelMes(ultimo, ano)};
    return true;
}

// In April, July and October proposes the quarter just ended; in other months, January included,
// the whole year. The result is a position of kPeriodos.
int PeriodoPropuestoIVA(int mes) {
    switch (mes) {
    case 4:
        return 0;
    case 7:
        return 1;
    case 10:
        return 2;
    default:
        return 4;
    }
}

// Builds the controls and joins their signals; lists and dates stay empty until FormShow. Widgets
// are children of the form or of a box inside it, so Qt deletes them with it.
TFichaFiltroIVA::TFichaFiltroIVA(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroIVA");
    setWindowTitle("Libro de IVA");
    auto* root = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    CBPeriodo = new QComboBox(this);
    CBPeriodo->setObjectName("CBPeriodo");
    // As text can be typed here, the period is later looked up by its text and not by the current
    // index.
    CBPeriodo->setEditable(true);
    for (const char* p : kPeriodos)
        CBPeriodo->addItem(u(p));
    FechaIEdit = new QLineEdit(this);
    FechaIEdit->setObjectName("FechaIEdit");
    FechaFEdit = new QLineEdit(this);
    FechaFEdit->setObjectName("FechaFEdit");
    CalendarioIBtn = NuevoBotonRapido(this, "CalendarioIBtn", "Calendario", {}, "...");
    CalendarioFBtn = NuevoBotonRapido(this, "CalendarioFBtn", "Calendario", {}, "...");
    // f is the grid row; the last widget placed in a row moves it on with f++.
    int f = 0;
    g->addWidget(new QLabel("Periodo:", this), f, 0);
    g->addWidget(CBPeriodo, f++, 1, 1, 2);
    g->addWidget(new QLabel("De Fecha:", this), f, 0);
    g->addWidget(FechaIEdit, f, 1);
    g->addWidget(CalendarioIBtn, f, 2);
    g->addWidget(new QLabel("A Fecha:", this), f, 3);
    g->addWidget(FechaFEdit, f, 4);
    g->addWidget(CalendarioFBtn, f++, 5);
    CanalesCheck = lista(this, "CanalesCheck");
    MarcarCanalesBtn =
        NuevoBotonRapido(this, "MarcarCanalesBtn", "Marcar todos los Canales", {}, "+");
    DesmarcarCanalesBtn =
        NuevoBotonRapido(this, "DesmarcarCanalesBtn", "Desmarcar todos los Canales", {}, "-");
    g->addWidget(new QLabel("Canales:", this), f, 0);
    g->addWidget(CanalesCheck, f, 1, 1, 4);
    g->addWidget(MarcarCanalesBtn, f, 5);
    g->addWidget(DesmarcarCanalesBtn, f++, 6);
    CheckCentros = new QCheckBox("Centros", this);
    CheckCentros->setToolTip("Activo, permite elegir los centros de coste.");
    CentrosCheck = lista(this, "CentrosCheck");
    MarcarCentrosBtn =
        NuevoBotonRapido(this, "MarcarCentrosBtn", "Marcar todos los Centros", {}, "+");
    DesmarcarCentrosBtn =
        NuevoBotonRapido(this, "DesmarcarCentrosBtn", "Desmarcar todos los Centros", {}, "-");
    g->addWidget(CheckCentros, f, 0);
    g->addWidget(CentrosCheck, f, 1, 1, 4);
    g->addWidget(MarcarCentrosBtn, f, 5);
    g->addWidget(DesmarcarCentrosBtn, f++, 6);
    TipoIVACombo = new QComboBox(this);
    TipoIVACombo->setObjectName("TipoIVACombo");
    TipoIVACombo->setEditable(true);
    EntidadCombo = new QComboBox(this);
    EntidadCombo->setObjectName("EntidadCombo");
    g->addWidget(new QLabel(u("Selección IVA:"), this), f, 0);
    g->addWidget(TipoIVACombo, f, 1);
    g->addWidget(new QLabel("Entidad:", this), f, 3);
    g->addWidget(EntidadCombo, f++, 4);
    auto* numeracion = new QGroupBox(u(" Numeración "), this);
    auto* ln = new QHBoxLayout(numeracion);
    RBTrabajo = new QRadioButton("Trabajo", numeracion);
    RBFiscal = new QRadioButton("Fiscal", numeracion);
    RBTrabajo->setChecked(true);
    PAPartir = new QFrame(numeracion);
    auto* lp = new QHBoxLayout(PAPartir);
    RegistroIEdit = new QLineEdit("00001", PAPartir);
    RegistroIEdit->setObjectName("RegistroIEdit");
    RegistroIEdit->setToolTip(u("Número a partir del cual se enumeran los registros de IVA"));
    lp->addWidget(new QLabel(u("Numeración fiscal a partir de..."), PAPartir));
    lp->addWidget(RegistroIEdit);
    PAPartir->hide();
    // Not in the layout and kept hidden: its fixed "99999" still reaches the report as RegistroF.
    RegistroFEdit = new QLineEdit("99999", this);
    RegistroFEdit->hide();
    ln->addWidget(RBTrabajo);
    ln->addWidget(RBFiscal);
    ln->addWidget(PAPartir);
    g->addWidget(numeracion, f++, 0, 1, 7);
    CBVerID_Factura = new QCheckBox("Ver Columna ID_FACTURA", this);
    CBVerID_Factura->setToolTip("Visualiza o no el campo ID_FACTURA en el caso de IVA Soportado");
    // TipoIVAComboChange shows it when the kind is "Soportado".
    CBVerID_Factura->hide();
    g->addWidget(CBVerID_Factura, f++, 0, 1, 3);
    root->addLayout(g);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    // Drops whatever was joined to the button before, so that a click runs AplicarBtnClick alone
    // and the form can't close ahead of the checks.
    FrameBtnAceptarCancelar1->BtnAceptar->disconnect();
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            [this] { AplicarBtnClick(); });

    // activated comes from the user's choice and not from setCurrentIndex, so code that sets an
    // index must call the handler itself, as FormShow and PreparaTiposIVA do.
    connect(CBPeriodo, qOverload<int>(&QComboBox::activated), this, [this] { CBPeriodoChange(); });
    connect(FechaIEdit, &QLineEdit::editingFinished, this, [this] { FechaIEditExit(); });
    connect(FechaFEdit, &QLineEdit::editingFinished, this, [this] { FechaFEditExit(); });
    connect(CalendarioIBtn, &QToolButton::clicked, this, [this] { CalendarioIBtnClick(); });
    connect(CalendarioFBtn, &QToolButton::clicked, this, [this] { CalendarioFBtnClick(); });
    connect(MarcarCanalesBtn, &QToolButton::clicked, this, [this] { SeleccionarTodoBtnClick(); });
    connect(DesmarcarCanalesBtn, &QToolButton::clicked, this, [this] { BorrarTodosBtnClick(); });
    connect(CheckCentros, &QCheckBox::clicked, this, [this] { CheckCentrosClick(); });
    connect(MarcarCentrosBtn, &QToolButton::clicked, this, [this] { MarcarCentrosBtnClick(); });
    connect(DesmarcarCentrosBtn, &QToolButton::clicked, this,
            [this] { DesmarcarCentrosBtnClick(); });
    connect(TipoIVACombo, qOverload<int>(&QComboBox::activated), this,
            [this] { TipoIVAComboChange(); });
    // toggled is sent when the button goes off as well, so choosing "Trabajo" hides the starting
    // number again.
    connect(RBFiscal, &QRadioButton::toggled, this, [this] { RBFiscalMouseUp(); });
}

// A form can get this event again after being hidden; the flag keeps a later showing from
// overwriting the user's dates and ticks.
void TFichaFiltroIVA::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!mostrada_) {
        mostrada_ = true;
        FormShow();
    }
}

// 'S' or 'R' leaves a single kind to choose; another letter offers both. The handler is called by
// hand so that the entities match the first kind.
void TFichaFiltroIVA::PreparaTiposIVA(char tipo) {
    TipoIVACombo->clear();
    EntidadCombo->clear();
    if (tipo == 'S')
        TipoIVACombo->addItem("Soportado");
    else if (tipo == 'R')
        TipoIVACombo->addItem("Repercutido");
    else
        TipoIVACombo->addItems({"Soportado", "Repercutido"});
    TipoIVACombo->setCurrentIndex(0);
    TipoIVAComboChange();
}

// The index is set first because CBPeriodoChange reads the combo's text. The centres start all
// ticked but locked, so unless the user unlocks them the run takes every centre.
void TFichaFiltroIVA::FormShow() {
    CBPeriodo->setCurrentIndex(PeriodoPropuestoIVA(util::Hoy().month));
    CBPeriodoChange();
    llena(CanalesCheck, FichaModuloDatos->CanalCDS, "ID_CANAL", false);
    llena(CentrosCheck, FichaModuloDatos->CentroCDS, "ID_CENTRO", true);
    CheckCentrosClick();
}

void TFichaFiltroIVA::CBPeriodoChange() {
    const int i = CBPeriodo->findText(CBPeriodo->currentText());
    DateTime d1, d2;
    // A typed text that is not in the list leaves the dates as they are, which lets the user write
    // a range of their own.
    if (!FechasPeriodoIVA(i, FichaModuloDatos->EjercicioActual().idEjercicio, d1, d2)) return;
    FechaIEdit->setText(fecha(d1));
    FechaFEdit->setText(fecha(d2));
}

// The conversion is called just to see whether it throws; a text that is not a date is replaced by
// the opening date of the current year's accounts.
void TFichaFiltroIVA::FechaIEditExit() {
    try {
        util::TextoAFecha(FechaIEdit->text().toStdString());
    } catch (const std::exception&) {
        FechaIEdit->setText(fecha(FichaModuloDatos->EjercicioActual().apertura));
    }
}

// As with the initial date, but falling back on the closing date.
void TFichaFiltroIVA::FechaFEditExit() {
    try {
        util::TextoAFecha(FechaFEdit->text().toStdString());
    } catch (const std::exception&) {
        FechaFEdit->setText(fecha(FichaModuloDatos->EjercicioActual().cierre));
    }
}

void TFichaFiltroIVA::CalendarioIBtnClick() {
    const QDate d = EligeFecha("Fecha Inicial.", QDate());
    // Without a valid date from the calendar, the edit keeps its text.
    if (!d.isValid()) return;
    FechaIEdit->setText(d.toString("dd/MM/yyyy"));
    FechaIEdit->selectAll();
}

void TFichaFiltroIVA::CalendarioFBtnClick() {
    const QDate d = EligeFecha("Fecha Final.", QDate());
    if (!d.isValid()) return;
    FechaFEdit->setText(d.toString("dd/MM/yyyy"));
    FechaFEdit->selectAll();
}

void TFichaFiltroIVA::SeleccionarTodoBtnClick() {
    marca(CanalesCheck, true);
}

void TFichaFiltroIVA::BorrarTodosBtnClick() {
    marca(CanalesCheck, false);
}

// Locks or unlocks the list without touching its ticks, and AplicarBtnClick sends the ticked
// centres in both cases.
void TFichaFiltroIVA::CheckCentrosClick() {
    const bool si = CheckCentros->isChecked();
    CentrosCheck->setEnabled(si);
    MarcarCentrosBtn->setEnabled(si);
    DesmarcarCentrosBtn->setEnabled(si);
}

void TFichaFiltroIVA::MarcarCentrosBtnClick() {
    if (CheckCentros->isChecked()) marca(CentrosCheck, true);
}

void TFichaFiltroIVA::DesmarcarCentrosBtnClick() {
    if (CheckCentros->isChecked()) marca(CentrosCheck, false);
}

void TFichaFiltroIVA::TipoIVAComboChange() {
    const QString t = TipoIVACombo->currentText();
    EntidadCombo->clear();
    if (t == "Soportado")
        EntidadCombo->addItems({"Todos", "Proveedores", "Acreedores"});
    else if (t == "Todos")
        EntidadCombo->addItem("Todos");
    else
        EntidadCombo->addItems({"Todos", "Clientes", "Deudores"});
    EntidadCombo->setCurrentIndex(0);
    CBVerID_Factura->setVisible(t == "Soportado");
}

void TFichaFiltroIVA::RBFiscalMouseUp() {
    PAPartir->setVisible(RBFiscal->isChecked());
}

void TFichaFiltroIVA::AplicarBtnClick() {
    // Taking the focus away ends any edit still being typed. The two checks that follow then leave
    // dates that the conversions in instala can read.
    TipoIVACombo->setFocus();
    FechaIEditExit();
    FechaFEditExit();
    // The fiscal numbering's first number is checked before anything runs.
    long long primero = 1;
    // The number is looked at for fiscal numbering alone. primero just receives the conversion;
    // the report gets the edit's text.
    if (RBFiscal->isChecked() &&
        !statements::NumeroFiscalIVA(RegistroIEdit->text().toStdString(), primero)) {
        MuestraMensaje(u("'%1' no es un número de registro válido").arg(RegistroIEdit->text()),
                       windowTitle(), IDI_ERROR);
        RegistroIEdit->setFocus();
        return;
    }
    const std::vector<int> canales = marcados(CanalesCheck);
    LineasCanales = statements::LineasCanales(canales);
    const QString tipo = TipoIVACombo->currentText(), entidad = EntidadCombo->currentText();
    TFichaFacturacionMD& fm = *FichaFacturacionMD;
    const QString carpeta = FichaModuloDatos->CarpetaTemporal;
    // Has the server prepare one side of the book. With an origin letter it uses the "Entidad"
    // statement and passes ORIGEN; with null it uses "Libro", for all entities, and also saves the
    // returned trace in the temporary folder.
    auto instala = [&](bool soportado, const char* origen) {
        ParametrosConsulta v{
            {"EJERCICIO", Value(FichaModuloDatos->EjercicioActual().idEjercicio)},
            {"FECHA_INICIAL", Value(util::TextoAFecha(FechaIEdit->text().toStdString()))},
            {"FECHA_FINAL", Value(util::TextoAFecha(FechaFEdit->text().toStdString()))},
            {"CANALES", ListaConsulta(canales)},
            {"CENTROS", ListaConsulta(marcados(CentrosCheck))}};
        if (origen) v.push_back({"ORIGEN", Value(std::string(origen))});
        const Value traza = fm.ConexFacturacion->AppServer(
            soportado ? "EjecutarIVASoportado" : "EjecutarIVARepercutido",
            ArgumentosConsulta(origen ? "Entidad" : "Libro", v));
        if (!origen)
            GrabaTrazasConsulta(carpeta, traza,
                                {soportado ? "IVA_Soportado.sql" : "IVA_Repercutido.sql"});
    };
    // Stays null when the kind is neither of the two, so no report is built and the error path has
    // nothing to close.
    ClientDataSet* ds = nullptr;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool soportado = true;
        if (tipo == "Soportado") {
            // Closed before the statement changes, so that the Open further down reads the new
            // rows.
            fm.IVASopCDS.Close();
            instala(true, entidad == "Proveedores" ? "P" : entidad == "Acreedores" ? "A" : nullptr);
            ds = &fm.IVASopCDS;
        } else if (tipo == "Repercutido") {
            soportado = false;
            fm.IVARepCDS.Close();
            instala(false, entidad == "Clientes" ? "C" : entidad == "Deudores" ? "D" : nullptr);
            ds = &fm.IVARepCDS;
        } else {
            // The combo takes typed text, so another word can arrive here: both statements are
            // prepared with no preview, and the form closes as usual.
            instala(true, nullptr);
            instala(false, nullptr);
        }
        if (ds) {
            // The numbering's order, made total (origin and type break ties), so that the
            // rows of an invoice keep their places while the book totals them.
            ds->SetIndexFieldNames(RBFiscal->isChecked()
                                       ? "FECHA;ID_CANAL;REGISTROIVANO;ID_FACTURA;ORIGEN;ID_IVA"
                                       : "ID_CANAL;ID_FACTURA;ORIGEN;ID_IVA");
            ds->Open();
            ParametrosLibroIVA p;
            p.Entidad = entidad;
            p.RegistroI = RegistroIEdit->text();
            p.RegistroF = RegistroFEdit->text();
            p.FechaI = FechaIEdit->text();
            p.FechaF = FechaFEdit->text();
            p.LineasCanales = LineasCanales;
            p.Fiscal = RBFiscal->isChecked();
            p.VerIdFactura = CBVerID_Factura->isChecked();
            ClientDataSet& empresa = FichaModuloDatos->EmpresaCDS;
            // The company's name is read if its data set is open; otherwise the report goes
            // without it.
            if (empresa.Active()) p.Empresa = QString::fromStdString(empresa["NOMBRE"].AsString());
            p.Ejercicio = FichaModuloDatos->EjercicioActual().idEjercicio;
            // The report works on the open data set, so that is closed after the preview returns
            // and not before.
            std::unique_ptr<TFInfIVA> informe;
            if (soportado)
                informe = std::make_unique<TFInfIVASoportado>(*ds, p);
            else
                informe = std::make_unique<TFInfIVARepercutido>(*ds, p);
            // Override cursors pile up, and each one set needs its restore. The wait cursor is
            // taken off while the user looks at the preview and set again after it, to pair with
            // the restore at the end.
            QApplication::restoreOverrideCursor();
            // Previsualiza, when set, takes the report in place of the usual preview window.
            if (Previsualiza)
                Previsualiza(informe->Informe());
            else
                PrevisualizaInforme(informe->Informe(), this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ds->Close();
        }
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // The cursor is restored before the message, which waits for the user. Returning without
        // done leaves the form open with its values, ready for another try.
        QApplication::restoreOverrideCursor();
        if (ds) ds->Close();
        MuestraMensaje(QString::fromStdString(e.what()), windowTitle(), IDI_ERROR);
        return;
    }
    done(1);
}

} // namespace valmo
