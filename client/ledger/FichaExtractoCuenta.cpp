/*
 * Shows account extracts, the ledger and monthly balances in two dialogs, each started by a
 * launcher at the end. A launcher asks for accounts, dates, channels and centres in the filter
 * dialog, installs the query, opens a header and a line dataset, runs the window and closes both
 * again. The datasets belong to the shared ExtractosMD module, so windows and reports work on the
 * same cursor, filter and index. Moving to another account goes through CambioCuenta, which
 * refills the header boxes and filters the lines to that account. Reports change that shared
 * state, so CambioCuenta runs again after them.
 */
#include "client/ledger/FichaExtractoCuenta.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"
#include "client/ledger/ExtractosCuenta.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {

// EjecutaVentanaExtracto, when set, replaces the modal loop and supplies the result, which the
// launchers compare with 1.
int ejecuta(QDialog& d) {
    return EjecutaVentanaExtracto ? EjecutaVentanaExtracto(d) : d.exec();
}

// A width of 0 leaves the size to the layout; the parent widget owns the box.
QLineEdit* soloLectura(QWidget* padre, int ancho = 0) {
    auto* e = new QLineEdit(padre);
    e->setReadOnly(true);
    if (ancho) e->setFixedWidth(ancho);
    return e;
}

// A null amount gives an empty text, while a stored zero is still written with its two decimals.
QString importe(const data::Field& f) {
    return f.IsNull() ? QString()
                      : QString::fromStdString(data::FormatFloat("#,##0.00", f.AsFloat()));
}

QString texto(const data::Field& f) {
    return QString::fromStdString(f.AsString());
}

// Day first and zero padded: 5 March 2024 gives 05/03/2024.
QString fechaTexto(const DateTime& d) {
    return QString::asprintf("%02d/%02d/%04d", d.day, d.month, d.year);
}

// The account the launchers start from: the journal's current line, else 6000000000.
QString cuentaActual() {
    // The module, an open dataset, a current row and a non-null account are checked in that order,
    // each test making the next one possible; failing one of them leads to the fallback account.
    if (FichaContabilidadMD) {
        ClientDataSet& l = FichaContabilidadMD->ApunteCtbleCDS;
        if (l.Active() && !l.IsEmpty() && !l["CUENTA_CONTABLE"].IsNull())
            return texto(l["CUENTA_CONTABLE"]);
    }
    return QStringLiteral("6000000000");
}

// The statements' filter as both launchers prepare it.
void preparaFiltro(TFichaFiltroContabilidad& f, const QString& titulo, const QString& cuentaI,
                   const QString& cuentaF, bool fechasFijas) {
    // Only the account panel stays in use: the level panel and the two check boxes are hidden
    // because these statements take nothing from them.
    f.Titulo->setText(titulo);
    f.PanelCuenta->show();
    f.PanelNivel->hide();
    f.MovimientosCheck->hide();
    f.Saldo0Check->hide();
    const QString sep = QStringLiteral("/");
    // The proposed range is the whole current year: for 2023, 01/01/2023 to 31/12/2023.
    const QString ano = QString::number(FichaModuloDatos->EjercicioCDS["ID_EJERCICIO"].AsInteger());
    f.FIEdit->setText("01" + sep + "01" + sep + ano);
    f.FFEdit->setText("31" + sep + "12" + sep + ano);
    for (QLineEdit* e : {f.FIEdit, f.FFEdit}) {
        // Monthly balances fix the dates so that the table covers complete months; the tint marks
        // the boxes as not editable. The extract and the ledger leave them open.
        e->setReadOnly(fechasFijas);
        if (fechasFijas) e->setStyleSheet("background-color: #f0f0c0");
    }
    f.CtaIEdit->setText(cuentaI);
    f.CtaFEdit->setText(cuentaF);
    // The chart of accounts is placed on the journal's account even when the proposed range is
    // wider, as with the ledger's "0" to "9".
    FichaModuloDatos->PGCCDS.Locate("CUENTA_CONTABLE", Value(cuentaActual().toStdString()));
}

// Keeps the order of the list; with nothing checked the result is empty.
QStringList marcados(const QListWidget& l) {
    QStringList r;
    for (int i = 0; i < l.count(); ++i)
        if (l.item(i)->checkState() == Qt::Checked) r << l.item(i)->text();
    return r;
}

// Typed dates are used only once they are valid dates.
ParametrosExtracto parametros(const TFichaFiltroContabilidad& f) {
    // Company and year come from the session and not from the dialog, so FichaContabilidadMD must
    // exist before a launcher gets here.
    ParametrosExtracto p;
    p.Empresa = FichaContabilidadMD->Empresa();
    p.Ejercicio = FichaContabilidadMD->Ejercicio();
    p.CuentaInicial = f.CtaIEdit->text();
    p.CuentaFinal = f.CtaFEdit->text();
    p.FechaInicial = util::TextoAFecha(f.FIEdit->text().toStdString());
    p.FechaFinal = util::TextoAFecha(f.FFEdit->text().toStdString());
    p.Canales = marcados(*f.CanalesCheck);
    p.Centros = marcados(*f.CentrosCheck);
    return p;
}

// The two boxes are handed back through the pointer references, which lets both windows fill their
// own members from one layout.
void cabeceraCuenta(QWidget* w, QBoxLayout* root, QLineEdit*& cuenta, QLineEdit*& desc) {
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("SubCuenta:"), w));
    cuenta = soloLectura(w, 100);
    cuenta->setObjectName("CuentaEdit");
    desc = soloLectura(w);
    desc->setObjectName("DescripcionEdit");
    fila->addWidget(cuenta);
    fila->addWidget(desc, 1);
    root->addLayout(fila);
}

// The extract and monthly-balance windows show the range they were asked for.
template <class Ventana> void ponRango(Ventana& f, const ParametrosExtracto& p) {
    // Works on a window type that has these six members. Call it before running the window,
    // because the report button reads them to describe the range.
    f.Canales = p.Canales;
    f.Centros = p.Centros;
    f.FechaInicial = p.FechaInicial;
    f.FechaFinal = p.FechaFinal;
    f.CuentaInicial = p.CuentaInicial;
    f.CuentaFinal = p.CuentaFinal;
}

} // namespace

// ---------------------------------------------------------------- extract window

TFichaExtractoCuenta::TFichaExtractoCuenta(QWidget* parent) : TMiForm(parent) {
    // Builds the controls and binds them to the shared datasets. Whatever depends on Mayor waits
    // for FormShow, since the launcher sets that flag after construction.
    setObjectName("FichaExtractoCuenta");
    auto* root = new QVBoxLayout(this);
    cabeceraCuenta(this, root, CuentaEdit, DescripcionEdit);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Title clicks go to GridTituloClick instead, because a new order also needs the running
    // balance worked out again.
    Grid->model()->sortByTitle = false;
    root->addWidget(Grid, 1);

    auto* totales = new QGridLayout;
    // Adds one row of totals and stores its debit, credit, balance and balance-type boxes in the
    // members passed by reference.
    auto fila = [&](int r, const QString& titulo, QLineEdit*& d, QLineEdit*& h, QLineEdit*& s,
                    QLineEdit*& t) {
        totales->addWidget(new QLabel(titulo, this), r, 0);
        d = soloLectura(this, 110);
        h = soloLectura(this, 110);
        s = soloLectura(this, 110);
        t = soloLectura(this, 24);
        for (QLineEdit* e : {d, h, s})
            e->setAlignment(Qt::AlignRight);
        totales->addWidget(d, r, 1);
        totales->addWidget(h, r, 2);
        totales->addWidget(s, r, 3);
        totales->addWidget(t, r, 4);
    };
    fila(0, QString::fromUtf8("Total Período:"), PeriodoDEdit, PeriodoHEdit, PeriodoSEdit,
         PeriodoTEdit);
    fila(1, QStringLiteral("Total General:"), GeneralDEdit, GeneralHEdit, GeneralSEdit,
         GeneralTEdit);
    // The empty sixth column takes the spare width and keeps the boxes together on the left.
    totales->setColumnStretch(5, 1);
    root->addLayout(totales);

    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameCursores1->PrimerBtn->setToolTip(QStringLiteral("Ir a la Primera Cuenta"));
    FrameCursores1->AnteriorBtn->setToolTip(QStringLiteral("Ir a la Cuenta Anterior"));
    FrameCursores1->SiguienteBtn->setToolTip(QStringLiteral("Ir a la Cuenta Siguiente"));
    FrameCursores1->UltimoBtn->setToolTip(QString::fromUtf8("Ir a la Última Cuenta"));
    barra->addWidget(FrameCursores1);
    AgrupadoCentrosCheck = new QCheckBox(QStringLiteral("Agrupado por Centros"), this);
    NuevaPaginaCheck = new QCheckBox(QString::fromUtf8("Nueva página por Cuenta"), this);
    VerticalCheck = new QCheckBox(QString::fromUtf8("Orientación Vertical"), this);
    for (QCheckBox* c : {AgrupadoCentrosCheck, NuevaPaginaCheck, VerticalCheck})
        barra->addWidget(c);
    barra->addStretch();
    InformeBtn = new QPushButton(QStringLiteral("Informe"), this);
    barra->addWidget(InformeBtn);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    resize(900, 560);

    TExtractosMD& x = ExtractosMD();
    Grid->setDataSet(&x.ExtractoCtaLCDS);
    // The cursor buttons move the header dataset; the callback then brings boxes and lines to the
    // new account.
    FrameCursores1->Enlaza(x.ExtractoCtaCCDS, [this] { CambioCuenta(); });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFichaExtractoCuenta::GridTituloClick);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });
    connect(InformeBtn, &QPushButton::clicked, this, &TFichaExtractoCuenta::InformeBtnClick);
    // Accepting ends in done(), as closing the dialog by other means does, so FormClose runs on
    // each way out.
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::accept);
}

TFichaExtractoCuenta::~TFichaExtractoCuenta() = default;

// Mayor has to be set before the window is shown, as FormShow takes the title, columns and order
// from it.
void TFichaExtractoCuenta::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Pending changes are dropped first, while the datasets are still open; the launcher closes them
// once the dialog has returned.
void TFichaExtractoCuenta::done(int r) {
    FormClose();
    TMiForm::done(r);
}

// Both orders go by account, date and channel. The ledger then uses ID_ASIENTO and the extract
// ASIENTONO, in step with the entry column that FormShow picks for each.
QString TFichaExtractoCuenta::orden() const {
    return Mayor ? QStringLiteral("CUENTA_CONTABLE;FECHA;ID_CANAL;ID_ASIENTO;APUNTENO")
                 : QStringLiteral("CUENTA_CONTABLE;FECHA;ID_CANAL;ASIENTONO;APUNTENO");
}

void TFichaExtractoCuenta::FormShow() {
    setWindowTitle(QString::fromUtf8("VALMO® ") + (Mayor
                                                       ? QStringLiteral("(MAYOR DE CUENTAS)")
                                                       : QStringLiteral("(EXTRACTO DE CUENTAS)")));
    TExtractosMD& x = ExtractosMD();
    Grid->model()->setColumns({{Mayor ? "IdAsientoCanal" : "AsientoCanal", "Asiento", true},
                               {"ID_CENTRO", "CC", true},
                               {"FECHA", "Fecha", true},
                               {"DOCUMENTO", "Documento", true},
                               {"CONCEPTO", "Concepto", true},
                               {"SALDOD", "Debe", true},
                               {"SALDOH", "Haber", true},
                               {"SaldoPositivo", "Saldo", true},
                               {"TipoSaldo", " ", true}});
    // The order is set before CambioCuenta, which accumulates the balance over the lines as they
    // are then sorted.
    x.ExtractoCtaLCDS.SetIndexFieldNames(orden().toStdString());
    x.ExtractoCtaCCDS.SetIndexFieldNames("CUENTA_CONTABLE");
    x.ExtractoCtaCCDS.First();
    CambioCuenta();
}

// Called on showing, on each cursor move and after a report. Without an open header dataset or
// with no accounts, the boxes are emptied instead of keeping the previous account's figures.
void TFichaExtractoCuenta::CambioCuenta() {
    TExtractosMD& x = ExtractosMD();
    ClientDataSet& c = x.ExtractoCtaCCDS;
    ClientDataSet& l = x.ExtractoCtaLCDS;
    const bool hay = c.Active() && !c.IsEmpty();
    const std::string cuenta = hay ? c["CUENTA_CONTABLE"].AsString() : std::string();
    CuentaEdit->setText(QString::fromStdString(cuenta));
    DescripcionEdit->setText(hay ? texto(c["DescripcionCta"]) : QString());
    PeriodoDEdit->setText(hay ? importe(c["TOTAL_PERIODOD"]) : QString());
    PeriodoHEdit->setText(hay ? importe(c["TOTAL_PERIODOH"]) : QString());
    PeriodoSEdit->setText(hay ? importe(c["SaldoPeriodoPositivo"]) : QString());
    PeriodoTEdit->setText(hay ? texto(c["TipoSaldoPeriodo"]) : QString());
    GeneralDEdit->setText(hay ? importe(c["TOTAL_GENERALD"]) : QString());
    GeneralHEdit->setText(hay ? importe(c["TOTAL_GENERALH"]) : QString());
    GeneralSEdit->setText(hay ? importe(c["SaldoGeneralPositivo"]) : QString());
    GeneralTEdit->setText(hay ? texto(c["TipoSaldoGeneral"]) : QString());
    // The boxes above can be filled without the lines, but filtering and accumulating need them
    // open.
    if (!l.Active()) return;
    // The account comes from the server's rows: digits only.
    l.SetFilter("CUENTA_CONTABLE = '" + cuenta + "' AND ID_CANAL <> -1");
    // Lines of channel -1 stay out of the grid; the report grouped by centres does let them in.
    l.SetFiltered(true);
    // Comes after the filter so that the balance starts and ends within the account on display.
    AcumulaSaldoExtracto(l);
}

void TFichaExtractoCuenta::GridTituloClick(int columna) {
    ClientDataSet& l = ExtractosMD().ExtractoCtaLCDS;
    data::Field* f = Grid->model()->fieldAt(columna);
    // An index needs a stored field, so clicks on columns of another kind are ignored.
    if (!f || !l.Active() || f->Kind() != data::FieldKind::Data) return;
    l.SetIndexFieldNames(f->FieldName());
    // A running balance depends on the order: +100 then -40 reads 100, 60, while the reverse reads
    // -40, 60. The final figure agrees but the rows do not.
    AcumulaSaldoExtracto(l);
}

void TFichaExtractoCuenta::GridDblClick() {
    ClientDataSet& l = ExtractosMD().ExtractoCtaLCDS;
    // Rows without an entry number, or with a negative channel, have no journal entry to open.
    if (!l.Active() || l.IsEmpty() || l["ASIENTONO"].IsNull() || l["ID_CANAL"].AsInteger() < 0)
        return;
    // The first true says that the value is an entry number and not an identifier, which holds for
    // the ledger too although it sorts by ID_ASIENTO. The second asks for the viewer.
    FichaContabilidadMD->CargaAsiento(FichaContabilidadMD->Empresa(),
                                      FichaContabilidadMD->Ejercicio(), l["ID_CANAL"].AsInteger(),
                                      l["ASIENTONO"].AsInteger(), true, true);
}

// Copies the range and the layout options into one value. The grouping check box is not among
// them, because it decides which report is called.
DatosInformeExtracto TFichaExtractoCuenta::datosInforme() const {
    DatosInformeExtracto d;
    d.Mayor = Mayor;
    d.NuevaPagina = NuevaPaginaCheck->isChecked();
    d.Vertical = VerticalCheck->isChecked();
    d.FechaInicial = fechaTexto(FechaInicial);
    d.FechaFinal = fechaTexto(FechaFinal);
    d.CuentaInicial = CuentaInicial;
    d.CuentaFinal = CuentaFinal;
    d.Canales = Canales;
    d.Centros = Centros;
    return d;
}

// The report runs over the same lines as the grid, for all the accounts loaded. Account and index
// are therefore noted first and put back afterwards, whether it ends normally or by an exception.
void TFichaExtractoCuenta::InformeBtnClick() {
    TExtractosMD& x = ExtractosMD();
    ClientDataSet& l = x.ExtractoCtaLCDS;
    // Stays null when there are no accounts, and the return to the account is then skipped.
    const Value cuenta =
        x.ExtractoCtaCCDS.IsEmpty() ? Value() : x.ExtractoCtaCCDS["CUENTA_CONTABLE"].AsValue();
    const std::string indice = l.IndexFieldNames();
    const DatosInformeExtracto d = datosInforme();
    // The index and the account come back before CambioCuenta, which filters by the current
    // account and accumulates in the current order.
    auto vuelve = [&] {
        l.SetIndexFieldNames(indice);
        if (!cuenta.isNull()) x.ExtractoCtaCCDS.Locate("CUENTA_CONTABLE", cuenta);
        CambioCuenta();
        setEnabled(true);
    };
    // Keeps the user from moving the cursor or sorting while the report is reading the datasets.
    setEnabled(false);
    try {
        if (AgrupadoCentrosCheck->isChecked()) {
            l.SetIndexFieldNames("CUENTA_CONTABLE;ID_CENTRO;FECHA;ID_CANAL;ASIENTONO;APUNTENO");
            // Replaces the single-account filter: channel -1 passes here, while -2 and below do
            // not.
            l.SetFilter("(ID_CANAL > -2)");
            l.SetFiltered(true);
            if (InformeExtractoCtaCC) InformeExtractoCtaCC(this, d);
        } else {
            // Goes back to the standard order, since a title click may have left the lines sorted
            // by another column.
            l.SetIndexFieldNames(orden().toStdString());
            l.SetFilter("ID_CANAL <> -1");
            l.SetFiltered(true);
            // A standard exception from this report ends as a message and the window carries on.
            // Those from the grouped report go to the outer handler, which restores the window and
            // throws them again.
            try {
                if (InformeExtractoCuenta) InformeExtractoCuenta(this, d);
            } catch (const std::exception& e) {
                // The preview's own text, not an empty box.
                MuestraMensaje(QString::fromUtf8(e.what()), windowTitle(), IDI_ERROR);
            }
        }
    } catch (...) {
        vuelve();
        throw;
    }
    vuelve();
}

// Discards pending changes without applying them; a dataset that is not open is skipped.
void TFichaExtractoCuenta::FormClose() {
    TExtractosMD& x = ExtractosMD();
    for (ClientDataSet* ds : {&x.ExtractoCtaLCDS, &x.ExtractoCtaCCDS})
        if (ds->Active()) ds->CancelUpdates();
}

// ---------------------------------------------------------------- monthly window

TFichaSaldosMensuales::TFichaSaldosMensuales(QWidget* parent) : TMiForm(parent) {
    // Builds a table of 14 rows by 3 amounts whose labels carry their own address, month in the
    // name and column in the Tag, so that MuestraSaldosMes can fill them in one loop.
    setObjectName("FichaSaldosMensuales");
    setWindowTitle(QString::fromUtf8("VALMO® ") + QStringLiteral("(ACUMULADO SALDOS MENSUALES)"));
    auto* root = new QVBoxLayout(this);
    cabeceraCuenta(this, root, CuentaEdit, DescripcionEdit);
    auto* rejilla = new QGridLayout;
    const char* columnas[] = {"DEBE:", "HABER:", "SALDO:"};
    // Runs parallel to the column titles: the same index gives the title, the letter in the
    // label's name and the Tag.
    const char letras[] = {'D', 'H', 'S'};
    for (int c = 0; c < 3; ++c) {
        auto* t = new QLabel(QString::fromLatin1(columnas[c]), this);
        t->setAlignment(Qt::AlignCenter);
        rejilla->addWidget(t, 0, c + 1);
    }
    const QStringList filas = {
        "A. APERTURA:", "Enero:",     "Febrero:",   "Marzo:",          "Abril:",
        "Mayo:",        "Junio:",     "Julio:",     "Agosto:",         "Septiembre:",
        "Octubre:",     "Noviembre:", "Diciembre:", "TOTAL EJERCICIO:"};
    // The row number is also the MES value looked up later: 1 is the opening, 2 January, 13
    // December and 14 the year's total.
    for (int m = 1; m <= 14; ++m) {
        rejilla->addWidget(new QLabel(filas[m - 1], this), m, 0);
        for (int c = 0; c < 3; ++c) {
            auto* p = new QLabel(this);
            // The month takes two digits, as in PanelD03, because it is read back from a fixed
            // position in the name. Changing this pattern means changing MuestraSaldosMes.
            p->setObjectName(QStringLiteral("Panel%1%2").arg(letras[c]).arg(m, 2, 10, QChar('0')));
            p->setProperty("Tag", -(c + 1));
            p->setFrameShape(QFrame::Panel);
            p->setFrameShadow(QFrame::Sunken);
            p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            p->setMinimumWidth(130);
            rejilla->addWidget(p, m, c + 1);
            Paneles << p;
        }
    }
    root->addLayout(rejilla);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    InformeBtn = new QPushButton(QStringLiteral("Informe"), this);
    barra->addWidget(InformeBtn);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    FrameCursores1->Enlaza(ExtractosMD().SaldosMensualesCCDS, [this] { CambioCuenta(); });
    connect(InformeBtn, &QPushButton::clicked, this, &TFichaSaldosMensuales::InformeBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::accept);
}

void TFichaSaldosMensuales::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Starts at the first account; the launcher has already completed and accumulated the months.
void TFichaSaldosMensuales::FormShow() {
    ExtractosMD().SaldosMensualesCCDS.First();
    CambioCuenta();
}

// Fills the account boxes, then narrows the months to that account before the table is read. With
// no accounts the boxes are left empty.
void TFichaSaldosMensuales::CambioCuenta() {
    TExtractosMD& x = ExtractosMD();
    ClientDataSet& c = x.SaldosMensualesCCDS;
    const bool hay = c.Active() && !c.IsEmpty();
    const std::string cuenta = hay ? c["CUENTA_CONTABLE"].AsString() : std::string();
    CuentaEdit->setText(QString::fromStdString(cuenta));
    DescripcionEdit->setText(hay ? texto(c["DescripcionCta"]) : QString());
    ClientDataSet& l = x.SaldosMensualesLCDS;
    if (!l.Active()) return;
    l.SetFilter("CUENTA_CONTABLE = '" + cuenta + "'");
    l.SetFiltered(true);
    MuestraSaldosMes();
}

// PanelH03 has Tag -2 and month 3, so it shows SALDOH of MES 3, in the row labelled "Febrero:".
void TFichaSaldosMensuales::MuestraSaldosMes() {
    ClientDataSet& l = ExtractosMD().SaldosMensualesLCDS;
    for (QLabel* p : Paneles) {
        const int tag = p->property("Tag").toInt();
        if (tag > -1 || tag < -3) continue;
        const int mes = p->objectName().mid(6, 2).toInt();
        const char* campo = tag == -1 ? "SALDOD" : tag == -2 ? "SALDOH" : "SALDO";
        // Searches by month alone, so it relies on the account filter set in CambioCuenta; without
        // it, a month of another account could be found.
        const Value v = l.Lookup("MES", Value(mes), campo);
        p->setText(v.isNull()
                       ? QString()
                       : QString::fromStdString(data::FormatFloat("#,##0.00", v.asDouble())));
    }
}

// Only the range is filled in; the ledger, new page and orientation options keep their defaults,
// as this window has no controls for them.
void TFichaSaldosMensuales::InformeBtnClick() {
    DatosInformeExtracto d;
    d.FechaInicial = fechaTexto(FechaInicial);
    d.FechaFinal = fechaTexto(FechaFinal);
    d.CuentaInicial = CuentaInicial;
    d.CuentaFinal = CuentaFinal;
    d.Canales = Canales;
    d.Centros = Centros;
    if (InformeSaldosMensuales) InformeSaldosMensuales(this, d);
    // Filters the lines to the current account again and redraws the table, in case the report
    // changed the filter.
    CambioCuenta();
}

// ---------------------------------------------------------------- launchers

void ExtractoCuentaBtnClick(QWidget* diario, bool mayor) {
    // Ledger and extract share the query and the window. They differ in the title, the accounts
    // proposed and the Mayor flag.
    TExtractosMD& x = ExtractosMD();
    ClientDataSet& cab = x.ExtractoCtaCCDS;
    ClientDataSet& lin = x.ExtractoCtaLCDS;
    TFichaFiltroContabilidad filtro(diario);
    const QString cuenta = cuentaActual();
    if (mayor)
        preparaFiltro(filtro, QStringLiteral("MAYOR DE CUENTAS"), "0", "9", false);
    else
        preparaFiltro(filtro, QStringLiteral("EXTRACTO DE CUENTAS"), cuenta, cuenta, false);
    // Runs on every way out, including a cancelled filter, so the shared datasets are not left
    // open for the next launch.
    auto cierra = [&] {
        lin.Close();
        cab.Close();
    };
    try {
        if (ejecuta(filtro) == 1) {
            const ParametrosExtracto p = parametros(filtro);
            // The wait cursor covers the query only and is put back before the window opens; the
            // handler below restores it if opening fails.
            TFichaModuloDatos::CursorEspera();
            // The statement must be installed before the datasets are opened. False selects the
            // extract and true the monthly balances.
            InstalaExtracto(p, false);
            // Clears a header filter that might remain from earlier use and hide accounts of the
            // new range.
            cab.SetFilter("");
            cab.Open();
            lin.Open();
            TFichaModuloDatos::CursorNormal();
            // Local to this block, so the window is destroyed before its datasets are closed, also
            // when an exception passes.
            TFichaExtractoCuenta f(diario);
            f.Mayor = mayor;
            ponRango(f, p);
            ejecuta(f);
        }
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        cierra();
        throw;
    }
    cierra();
}

// Same course as the extract launcher, with the dates fixed to the year and a step that prepares
// the months before the window appears.
void SaldosMensualesBtnClick(QWidget* diario) {
    TExtractosMD& x = ExtractosMD();
    ClientDataSet& cab = x.SaldosMensualesCCDS;
    ClientDataSet& lin = x.SaldosMensualesLCDS;
    TFichaFiltroContabilidad filtro(diario);
    const QString cuenta = cuentaActual();
    preparaFiltro(filtro, QStringLiteral("ACUMULADO DE SALDOS MENSUALES"), cuenta, cuenta, true);
    auto cierra = [&] {
        // Removes the single-account filter that CambioCuenta left on the shared lines.
        lin.SetFiltered(false);
        lin.Close();
        cab.Close();
    };
    try {
        if (ejecuta(filtro) == 1) {
            const ParametrosExtracto p = parametros(filtro);
            TFichaModuloDatos::CursorEspera();
            InstalaExtracto(p, true);
            cab.Open();
            lin.Open();
            // Both datasets are put in account order, the lines also by month, before the two
            // steps that go through them together.
            lin.SetIndexFieldNames("CUENTA_CONTABLE;MES");
            cab.SetIndexFieldNames("CUENTA_CONTABLE");
            // The months are completed before they are accumulated, so that the accumulation also
            // takes in the rows this step provides.
            CompletaMeses(cab, lin);
            AcumulaSaldosMes(cab, lin);
            TFichaModuloDatos::CursorNormal();
            TFichaSaldosMensuales f(diario);
            ponRango(f, p);
            ejecuta(f);
        }
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        cierra();
        throw;
    }
    cierra();
}

} // namespace valmo
