/*
 * Holds three small windows that work on state shared with the rest of the client. The year dialog
 * steps the shared EjercicioCDS cursor as soon as a button is pressed and, on accept, compares the
 * year at opening with the current one to decide whether the chart must be installed again. The
 * link editor copies one numbered link between the settings store and the main window's buttons.
 * The dataset list compares the data modules' open datasets with the lines left by its previous
 * update.
 */
#include "client/core/FichaEjercicio.h"

#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

namespace valmo {

bool* CambioPGCPendiente = nullptr;

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

TFichaEjercicio::TFichaEjercicio(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaEjercicio");
    setWindowTitle(u("VALMO® Cambio de Ejercicio"));
    auto* l = new QVBoxLayout(this);
    auto* f = new QHBoxLayout;
    f->addWidget(new QLabel("Ejercicio:", this));
    LEjercicio = new QLabel(this);
    LEjercicio->setObjectName("LEjercicio");
    QFont fuente = LEjercicio->font();
    fuente.setBold(true);
    fuente.setPointSize(fuente.pointSize() + 4);
    LEjercicio->setFont(fuente);
    f->addWidget(LEjercicio, 1);
    l->addLayout(f);
    auto* b = new QHBoxLayout;
    AnteriorBtn = new QPushButton("Ejercicio Anterior", this);
    SiguienteBtn = new QPushButton("Ejercicio Siguiente", this);
    b->addWidget(AnteriorBtn);
    b->addWidget(SiguienteBtn);
    l->addLayout(b);
    AceptarBtn = new QPushButton("&Aceptar", this);
    AceptarBtn->setDefault(true);
    l->addWidget(AceptarBtn, 0, Qt::AlignHCenter);
    connect(AnteriorBtn, &QPushButton::clicked, this, &TFichaEjercicio::AnteriorBtnClick);
    connect(SiguienteBtn, &QPushButton::clicked, this, &TFichaEjercicio::SiguienteBtnClick);
    connect(AceptarBtn, &QPushButton::clicked, this, &TFichaEjercicio::AceptarBtnClick);
}

// Gives the year of the current EjercicioCDS record, or 0 when the dataset is closed or empty.
// AceptarBtnClick counts that 0 among the years up to 2007.
int TFichaEjercicio::ejercicio() const {
    data::ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e.FieldByName("ID_EJERCICIO").AsInteger() : 0;
}

void TFichaEjercicio::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TFichaEjercicio::FormShow() {
    inicial_ = ejercicio();
    LEjercicio->setText(QString::number(inicial_));
}

// Moves the shared cursor first, since the steps after it read the year through ejercicio() or
// from the new current record. The rest of the client sees the new year before Aceptar is pressed;
// accepting only deals with the chart.
void TFichaEjercicio::mueve(int paso) {
    TFichaModuloDatos& md = *FichaModuloDatos;
    data::ClientDataSet& e = md.EjercicioCDS;
    paso < 0 ? e.Prior() : e.Next();
    const QString anio = QString::number(ejercicio());
    LEjercicio->setText(anio);
    data::ClientDataSet& emp = md.EmpresaCDS;
    if (FichaPrincipal) {
        FichaPrincipal->setWindowTitle(
            u("VALMO®. Gestión y Administración en el Sector de la Vivienda") + " *** " +
            QString::fromStdString(emp.FieldByName("NOMBRE").AsString()) + " [" +
            QString::fromStdString(emp.FieldByName("CIF").AsString()) + "] *** " + anio);
        FichaPrincipal->MensajeBarraEstado(3, "Ejercicio: " + anio);
    }
    // The ledger's entries are read again for the new year.
    for (TModuloDatosBase* m : TModuloDatosBase::Modulos())
        for (data::ClientDataSet* ds : m->DataSets())
            if ((ds->Name == "AsientoCtbleCDS" || ds->Name == "ApunteCtbleCDS") && ds->Active())
                ds->Close();
    if (TFichaPrincipal::FijaAnioCalendario) TFichaPrincipal::FijaAnioCalendario(ejercicio());
    // With no year record the flag becomes false and ID_MONEDA is not read.
    md.EjercicioEnEuros = !e.IsEmpty() && e.FieldByName("ID_MONEDA").AsInteger() == 1;
}

void TFichaEjercicio::AnteriorBtnClick() {
    mueve(-1);
}
void TFichaEjercicio::SiguienteBtnClick() {
    mueve(1);
}

void TFichaEjercicio::AceptarBtnClick() {
    const int nuevo = ejercicio();
    PGCRecargado = false;
    // Only a crossing between 2007 and 2008, in either direction, calls for another chart. From
    // 2007 to 2008 the second half holds, from 2008 to 2006 the first; from 2009 to 2012 neither
    // does. Stepping to 2008 and back to 2007 changes nothing, because just the two end points are
    // compared.
    if ((inicial_ >= 2008 && nuevo < 2008) || (inicial_ <= 2007 && nuevo > 2007)) {
        TFichaModuloDatos& md = *FichaModuloDatos;
        // The chart dataset is closed before InstalaPGC and opened after it, so its records are
        // read anew. The main window's FormShow keeps the same order.
        md.PGCCDS.Close();
        InstalaPGC(md, nuevo);
        md.PGCCDS.Open();
        if (CambioPGCPendiente) *CambioPGCPendiente = true;
        md.RecargarArbol = true;
        PGCRecargado = true;
    }
    accept();
}

// ---- links

TFichaAsignarEnlace::TFichaAsignarEnlace(int enlace, QWidget* parent)
    : QDialog(parent), Enlace(enlace) {
    setObjectName("FichaAsignarEnlace");
    setWindowTitle(u("Asignación de enlaces WEB"));
    auto* l = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EDireccion = new QLineEdit("http://", this);
    EDireccion->setObjectName("EDireccion");
    EDireccion->setToolTip(u("Dirección completa de la página WEB"));
    ETexto = new QLineEdit("Enlace", this);
    ETexto->setObjectName("ETexto");
    ETexto->setToolTip(u("Texto que aparecerá sobre el botón"));
    EDescripcion = new QLineEdit(u("Página de..."), this);
    EDescripcion->setObjectName("EDescripcion");
    EDescripcion->setToolTip(u("El texto aparecerá como mensaje emergente"));
    form->addRow(u("Dirección:"), EDireccion);
    form->addRow(u("Texto Botón:"), ETexto);
    form->addRow(u("Descripción:"), EDescripcion);
    l->addLayout(form);
    auto* botones = new TFrameBtnAceptarCancelar(this);
    l->addWidget(botones, 0, Qt::AlignHCenter);
    connect(botones->BtnAceptar, &QPushButton::clicked, this, &TFichaAsignarEnlace::AceptarClick);

    const QString n = QString::number(Enlace);
    // The stored address alone decides: without one, the sample texts set above stay, even if a
    // text or description was stored.
    const QString dir = Registro().LeeRegistro("Enlace" + n + "Direccion").toString();
    if (!dir.isEmpty()) {
        EDireccion->setText(dir);
        ETexto->setText(Registro().LeeRegistro("Enlace" + n + "Texto").toString());
        EDescripcion->setText(Registro().LeeRegistro("Enlace" + n + "Descripcion").toString());
    }
}

void TFichaAsignarEnlace::AceptarClick() {
    const QString n = QString::number(Enlace);
    Registro().EscribeRegistro("Enlace" + n + "Direccion", EDireccion->text());
    Registro().EscribeRegistro("Enlace" + n + "Texto", ETexto->text());
    Registro().EscribeRegistro("Enlace" + n + "Descripcion", EDescripcion->text());
    // Links 2 to 6 sit in slots 0 to 4 of the main window's arrays, so link 4 updates slot 2.
    // Doing it here makes the new link work at once, without another CargaEnlaces; other numbers
    // are only stored.
    if (FichaPrincipal && Enlace >= 2 && Enlace <= 6) {
        FichaPrincipal->DireccionesEnlace[Enlace - 2] = EDireccion->text();
        FichaPrincipal->LBotones[Enlace - 2]->setText(ETexto->text());
        FichaPrincipal->LBotones[Enlace - 2]->setToolTip(EDescripcion->text());
    }
}

// ---- dataset list

TFListaDataSets::TFListaDataSets(QWidget* parent) : TMiForm(parent) {
    setObjectName("FListaDataSets");
    Lista = new QListWidget(this);
    Lista->setObjectName("Lista");
    auto* l = new QVBoxLayout(this);
    l->addWidget(Lista);
    resize(360, 420);
    connect(Lista, &QListWidget::itemDoubleClicked, this, [this] {
        const QString dir = FichaModuloDatos ? FichaModuloDatos->CarpetaTemporal : QString();
        const QString f =
            QFileDialog::getSaveFileName(this, QString(), dir + "DataSets.txt", "*.txt");
        if (!f.isEmpty()) Guarda(f);
    });
}

// Made on first use and kept for the life of the program, so the lines survive between showings
// and Actualiza can tell new datasets from known ones.
TFListaDataSets* TFListaDataSets::instancia() {
    static TFListaDataSets* unica = new TFListaDataSets;
    return unica;
}

QStringList TFListaDataSets::Lineas() const {
    QStringList l;
    for (int i = 0; i < Lista->count(); ++i)
        l << Lista->item(i)->text();
    return l;
}

// Updates the old lines instead of rebuilding them. An open dataset that is not listed yet is
// added with a plus mark; if still open at the next update, the mark turns into a blank; once
// found closed, its line goes.
void TFListaDataSets::Actualiza() {
    // Both marks are two characters wide, so mid(2) leaves the bare key whichever mark the line
    // has.
    auto buscaLinea = [this](const QString& clave) -> int {
        for (int i = 0; i < Lista->count(); ++i)
            if (Lista->item(i)->text().mid(2) == clave) return i;
        return -1;
    };
    for (TModuloDatosBase* m : TModuloDatosBase::Modulos()) {
        for (data::ClientDataSet* ds : m->DataSets()) {
            const QString clave = m->objectName() + "." + QString::fromStdString(ds->Name);
            const int i = buscaLinea(clave);
            if (ds->Active()) {
                if (i >= 0)
                    Lista->item(i)->setText("  " + clave);
                else
                    Lista->addItem("+ " + clave);
            } else if (i >= 0) {
                // takeItem hands the item over to the caller, so it has to be deleted here.
                delete Lista->takeItem(i);
            }
        }
    }
    setWindowTitle(QString::number(Lista->count()) + " DataSets abiertos");
}

bool TFListaDataSets::Guarda(const QString& fichero) const {
    QFile f(fichero);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&f);
    for (const QString& s : Lineas())
        out << s << '\n';
    return true;
}

void TFListaDataSets::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    Actualiza();
}

void TFListaDataSets::keyPressEvent(QKeyEvent* e) {
    // The main window's event filter lets F11 through while this list is visible, so the key that
    // opened it also closes it.
    if (e->key() == Qt::Key_F11) {
        reject();
        return;
    }
    TMiForm::keyPressEvent(e);
}

} // namespace valmo
