/*
 * Collects the bounds of an invoice report in a modal dialog, copies them to the shared invoice
 * store and previews the report of the rows that pass. ImprimirInformeFacturas drives the whole
 * path: it fixes the kind of party, runs the dialog, sets the filter mode, builds the report and
 * puts the filters back. Showing the dialog runs FormShow, which refills the ranges according to
 * the kind, so the kind must be set first. ActualizarBtnClick writes the typed bounds to the store
 * on acceptance, while the development bounds are written there as soon as they are picked.
 */
#include "client/invoicing/FichaFiltrosFacturacion.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/development/FichaListaPromocion.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/invoicing/InformesFacturacion.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

// Shared by all instances, so a replacement stays in force until it is set again. The report is
// only lent: it must be finished with when the call returns, because the caller then lets it go
// and changes the filters under its data.
std::function<void(report::Report&)> TFichaFiltrosFacturacion::Previsualiza =
    [](report::Report& r) { PrevisualizaInforme(r); };

namespace {

// Shows the party list modally and, however it closed, gives its current party. The
// dataset is opened first, so the list leaves it open on that row.
template <class Lista>
Value EligeDeLista(QWidget* owner, data::ClientDataSet& ds, const char* clave) {
    if (!ds.Active()) ds.Open();
    {
        // The inner block destroys the list before the key is read, so the result comes from the
        // dataset's current row and not from the dialog.
        Lista l(owner);
        EjecutaVentanaFactura ? EjecutaVentanaFactura(l) : l.exec();
    }
    // An empty dataset gives a null Value, which SujetosClick takes as nothing picked.
    return ds.IsEmpty() ? Value() : ds[clave].AsValue();
}

// A null date becomes an empty text, which FechaDe rejects. The pattern must stay the same here,
// in FechaDe and in the calendar branch of eventFilter, since each reads text that another has
// written.
QString TextoFecha(const Value& v) {
    if (v.isNull()) return {};
    const DateTime d = v.asDateTime();
    return QDate(d.year, d.month, d.day).toString(QStringLiteral("dd/MM/yyyy"));
}

// Accepts only a real day in this pattern: 31/12/2024 fills v and returns true, 31/02/2024 returns
// false. On failure v keeps its old value.
bool FechaDe(const QString& t, Value& v) {
    const QDate d = QDate::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) return false;
    DateTime f;
    f.year = d.year(), f.month = d.month(), f.day = d.day();
    v = Value(f);
    return true;
}

// Left-to-right flow with wrapping sets the short codes in rows of equal cells; with 18-pixel rows
// in a 60-pixel box about three rows show at once.
QListWidget* ListaMarcas(QWidget* p) {
    auto* l = new QListWidget(p);
    l->setFlow(QListView::LeftToRight);
    l->setWrapping(true);
    l->setGridSize(QSize(44, 18));
    l->setFixedHeight(60);
    return l;
}

// Rebuilds the list from the dataset, one checkable item per row, so earlier ticks are lost. It
// walks the dataset with its own cursor and leaves it at the end. Without a dataset the list just
// stays empty.
void Llena(QListWidget* l, data::ClientDataSet* ds, const char* campo, bool soloPrimero) {
    l->clear();
    if (!ds) return;
    if (!ds->Active()) ds->Open();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        auto* it =
            new QListWidgetItem(QString::fromStdString(ds->FieldByName(campo).AsString()), l);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // The item was added to the list by its constructor, so count() is already 1 for the first
        // row. With soloPrimero only that row starts checked; without it all do.
        it->setCheckState(!soloPrimero || l->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

// Returns the item texts, which are the key values Llena read, so the labels cannot be made
// friendlier without keeping the key elsewhere. With nothing checked the vector is empty.
std::vector<std::string> Marcados(QListWidget* l) {
    std::vector<std::string> r;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked) r.push_back(l->item(i)->text().toStdString());
    return r;
}

void Marca(QListWidget* l, bool si) {
    for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// The order matters: IndiceFormaPago is a 1-based position in this list, and position 1, "Todas",
// is stored as a null payment form. The others reach the filter as text, and "Reposición" is also
// compared literally in FPagoEditChange, so its spelling must change in both places.
const QStringList& TFichaFiltrosFacturacion::FormasPago() {
    static const QStringList l{"Todas", "Reposición", "Contado", "Transferencia",
                               "Letra", "Pagaré",     "Recibo",  "Cheque"};
    return l;
}

// The store and the datasets are taken from the globals once, here. Without FichaModuloDatos the
// party picker and the datasets stay unset; SujetosClick then does nothing and the series and
// centre lists come up empty unless the caller assigns them before showing.
TFichaFiltrosFacturacion::TFichaFiltrosFacturacion(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaFiltrosFacturacion"));
    setWindowTitle(QStringLiteral("VALMO® Filtrado de Facturas."));
    MD = FichaFacturacionMD;
    if (FichaModuloDatos) {
        // The cases follow the numbering of TipoSujeto, and each pairs a list dialog with the
        // dataset and key it moves over. A value other than 0, 1 or 2 falls to the debtors.
        ListaSujetos = [this](int tipo) {
            TFichaModuloDatos& d = *FichaModuloDatos;
            switch (tipo) {
            case 0:
                return EligeDeLista<TFichaListaAcreedor>(this, d.AcreedorCDS, "ID_ACREEDOR");
            case 1:
                return EligeDeLista<TFichaListaProveedor>(this, d.ProveedorCDS, "ID_PROVEEDOR");
            case 2:
                return EligeDeLista<TFichaListaCliente>(this, d.ClienteCDS, "ID_CLIENTE");
            default:
                return EligeDeLista<TFichaListaDeudor>(this, d.DeudorCDS, "ID_DEUDOR");
            }
        };
        CanalCDS = &FichaModuloDatos->CanalCDS;
        CentroCDS = &FichaModuloDatos->CentroCDS;
        EjercicioCDS = &FichaModuloDatos->EjercicioCDS;
    }
    auto* root = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    root->addLayout(g);
    // Every edit built here sends its events to eventFilter, which tells them apart by pointer.
    // One created without this helper would lose the arrow keys, the calendar and the checks on
    // leaving.
    auto edit = [this] {
        auto* e = new QLineEdit(this);
        e->setMinimumWidth(110);
        e->installEventFilter(this);
        return e;
    };
    // Builds one "from / to" row and hands the two edits back through the reference parameters.
    // The edits start as children of the dialog, but the layout moves them to the widget it is
    // installed on, so hiding PPromocion or PanelFechaSF hides its edits too.
    auto par = [&](int fila, const QString& a, QLineEdit*& ea, const QString& b, QLineEdit*& eb,
                   QGridLayout* lay, QWidget* padre) {
        lay->addWidget(new QLabel(a, padre), fila, 0);
        ea = edit();
        lay->addWidget(ea, fila, 1);
        lay->addWidget(new QLabel(b, padre), fila, 2);
        eb = edit();
        lay->addWidget(eb, fila, 3);
    };
    par(0, "Entre Factura Nº:", FraNoIEdit, "y Factura Nº:", FraNoFEdit, g, this);
    par(1, "Entre  Sujeto  Nº:", SujetoNoIEdit, "y Sujeto  Nº:", SujetoNoFEdit, g, this);
    SujetosI = new QToolButton(this);
    SujetosF = new QToolButton(this);
    for (QToolButton* b : {SujetosI, SujetosF}) {
        b->setText(QStringLiteral("..."));
        b->setToolTip(QStringLiteral("Lista de Sujetos"));
    }
    g->addWidget(SujetosI, 1, 4);
    g->addWidget(SujetosF, 1, 5);
    connect(SujetosI, &QToolButton::clicked, this, [this] { SujetosClick(SujetoNoIEdit); });
    connect(SujetosF, &QToolButton::clicked, this, [this] { SujetosClick(SujetoNoFEdit); });
    // Any change of the lower party number, typed, stepped or picked, is copied to the upper one,
    // so choosing a single party takes one action. For a real range the upper number has to be
    // entered last.
    connect(SujetoNoIEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { SujetoNoFEdit->setText(t); });
    g->addWidget(new QLabel(QStringLiteral("Canales:"), this), 2, 0);
    ListaCanalCheck = ListaMarcas(this);
    g->addWidget(ListaCanalCheck, 2, 1, 1, 3);
    auto* mc = new QPushButton(QStringLiteral("Marcar todos los Canales"), this);
    auto* dc = new QPushButton(QStringLiteral("Desmarcar todos los Canales"), this);
    g->addWidget(mc, 2, 4);
    g->addWidget(dc, 2, 5);
    connect(mc, &QPushButton::clicked, this, [this] { Marca(ListaCanalCheck, true); });
    connect(dc, &QPushButton::clicked, this, [this] { Marca(ListaCanalCheck, false); });
    par(3, "Entre Fecha:", FechaIEdit, "y Fecha:", FechaFEdit, g, this);
    g->addWidget(new QLabel(QStringLiteral("Centros:"), this), 4, 0);
    ListaCentrosCheck = ListaMarcas(this);
    g->addWidget(ListaCentrosCheck, 4, 1, 1, 3);
    auto* mce = new QPushButton(QStringLiteral("Marcar todos los Centros"), this);
    auto* dce = new QPushButton(QStringLiteral("Desmarcar todos los Centros"), this);
    g->addWidget(mce, 4, 4);
    g->addWidget(dce, 4, 5);
    connect(mce, &QPushButton::clicked, this, [this] { Marca(ListaCentrosCheck, true); });
    connect(dce, &QPushButton::clicked, this, [this] { Marca(ListaCentrosCheck, false); });

    PPromocion = new QFrame(this);
    auto* gp = new QGridLayout(PPromocion);
    par(0, "Entre Promoción:", PromocionIEdit, "y Promoción:", PromocionFEdit, gp, PPromocion);
    // Read-only because these edits show a development's name, while the filter works with its
    // number; typed text would change the name and not the bound.
    PromocionIEdit->setReadOnly(true);
    PromocionFEdit->setReadOnly(true);
    PromocionIBtn = new QToolButton(PPromocion);
    PromocionFBtn = new QToolButton(PPromocion);
    for (QToolButton* b : {PromocionIBtn, PromocionFBtn})
        b->setText(QStringLiteral("..."));
    gp->addWidget(PromocionIBtn, 0, 4);
    gp->addWidget(PromocionFBtn, 0, 5);
    connect(PromocionIBtn, &QToolButton::clicked, this,
            &TFichaFiltrosFacturacion::PromocionIBtnClick);
    connect(PromocionFBtn, &QToolButton::clicked, this,
            &TFichaFiltrosFacturacion::PromocionFBtnClick);
    par(1, "Entre Contrato Nº:", ContratoIEdit, "y Contrato Nº:", ContratoFEdit, gp, PPromocion);
    root->addWidget(PPromocion);
    PanelFechaSF = new QFrame(this);
    auto* gs = new QGridLayout(PanelFechaSF);
    par(0, "Entre Fecha S/Fra:", FSFraIEdit, "y Fecha S/Fra:", FSFraFEdit, gs, PanelFechaSF);
    root->addWidget(PanelFechaSF);

    auto* g2 = new QGridLayout;
    root->addLayout(g2);
    g2->addWidget(new QLabel(QStringLiteral("y con Forma Pago:"), this), 0, 0);
    FPagoEdit = edit();
    FPagoEdit->setReadOnly(true);
    g2->addWidget(FPagoEdit, 0, 1);
    auto* sig = new QToolButton(this);
    sig->setArrowType(Qt::UpArrow);
    auto* ant = new QToolButton(this);
    ant->setArrowType(Qt::DownArrow);
    g2->addWidget(sig, 0, 2);
    g2->addWidget(ant, 0, 3);
    connect(sig, &QToolButton::clicked, this, [this] { PasoFormaPago(1); });
    connect(ant, &QToolButton::clicked, this, [this] { PasoFormaPago(-1); });
    connect(FPagoEdit, &QLineEdit::textChanged, this, [this] { FPagoEditChange(); });
    par(1, "Entre Total Factura:", TotalFacIEdit, "y Total Factura:", TotalFacFEdit, g2, this);
    CheckTodos = new QCheckBox(QStringLiteral("Ver todas las Facturas"), this);
    CBSaltoPagina = new QCheckBox(QStringLiteral("Salto de Página entre Facturas"), this);
    PPagada = new QFrame(this);
    auto* lp = new QVBoxLayout(PPagada);
    lp->setContentsMargins(0, 0, 0, 0);
    CBFPago = new QCheckBox(QStringLiteral("Sin Formas de Pago"), PPagada);
    CBFPago->setToolTip(QStringLiteral("Imprime las que NO tienen formas de pago establecidas"));
    lp->addWidget(CBFPago);
    CBCompacto = new QCheckBox(QStringLiteral("Formato Compacto (Listado)"), this);
    CBCompacto->setToolTip(QStringLiteral("Una línea por factura."));
    g2->addWidget(CheckTodos, 2, 0);
    g2->addWidget(CBSaltoPagina, 2, 1);
    g2->addWidget(PPagada, 3, 0);
    g2->addWidget(CBCompacto, 3, 1);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    // When the dates do not convert, ActualizarBtnClick returns false and the close tied to the
    // button is called off, so the user can correct them in place.
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this, [this] {
        if (!ActualizarBtnClick()) AnulaCierre(FrameBtnAceptarCancelar1->BtnAceptar);
    });
}

// The fields are reset on showing, before the base class handles the event, so values assigned to
// the edits before exec() are overwritten.
void TFichaFiltrosFacturacion::showEvent(QShowEvent* e) {
    FormShow();
    TMiForm::showEvent(e);
}

void TFichaFiltrosFacturacion::FormShow() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only the first series starts ticked, but all the centres do.
    Llena(ListaCanalCheck, CanalCDS, "ID_CANAL", true);
    Llena(ListaCentrosCheck, CentroCDS, "ID_CENTRO", false);
    // Kinds 2 and 3 (client, debtor) have developments and contracts; 0 and 1 (creditor, supplier)
    // have the party's own invoice date instead. The two panels are never shown together, and
    // ActualizarBtnClick repeats this same test.
    const bool emitidas = TipoSujeto == 2 || TipoSujeto == 3;
    PPromocion->setVisible(emitidas);
    PanelFechaSF->setVisible(!emitidas);
    IndiceFormaPago = 1;
    FPagoEdit->setText(FormasPago()[0]);
    // Called by hand because setText emits textChanged only when the text differs: on a second
    // showing that already reads "Todas" the connected slot would not run.
    FPagoEditChange();
    FraNoIEdit->setText("1");
    FraNoFEdit->setText("99999999");
    // The lower number must be set before the upper one. In the reverse order the textChanged link
    // could copy "1" over 99999999 and leave the range at one party.
    SujetoNoIEdit->setText("1");
    SujetoNoFEdit->setText("99999999");
    Value apertura, cierre;
    // The fiscal year is read only if its dataset is already open. Otherwise both dates stay null,
    // the edits come up blank, and the dialog cannot be accepted until dates are typed.
    if (EjercicioCDS && EjercicioCDS->Active() && !EjercicioCDS->IsEmpty()) {
        apertura = EjercicioCDS->FieldByName("FECHA_APERTURA").AsValue();
        cierre = EjercicioCDS->FieldByName("FECHA_CIERRE").AsValue();
    }
    FechaIEdit->setText(TextoFecha(apertura));
    FechaFEdit->setText(TextoFecha(cierre));
    TotalFacIEdit->setText("-999999999");
    TotalFacFEdit->setText("999999999");
    if (emitidas) {
        setFixedHeight(518);
        PromocionIEdit->setText("<Ninguna>");
        PromocionFEdit->setText("<Ultima>");
        // These bounds go straight to the store, because the edits hold only captions and
        // ActualizarBtnClick does not read them. Resetting them here also drops a development
        // picked in an earlier showing, even one that was cancelled.
        if (MD) {
            MD->FiltroPromocionDesde = Value(-2);
            MD->FiltroPromocionHasta = Value(99999999);
        }
        ContratoIEdit->setText("0");
        ContratoFEdit->setText("99999999");
    } else {
        setFixedHeight(446);
        FSFraIEdit->setText(TextoFecha(apertura));
        FSFraFEdit->setText(TextoFecha(cierre));
    }
    // The page break, compact and no-payment-form boxes are not reset, so they keep their state if
    // the same dialog is shown again.
    CheckTodos->setChecked(false);
    QApplication::restoreOverrideCursor();
}

// Gives 3 for all invoices, 2 for kinds with developments and 1 for the rest. It is called after
// the dialog has closed, when isVisible() would be false for every child; isVisibleTo(this) asks
// whether the panel would show if the dialog did.
int TFichaFiltrosFacturacion::CalculaModoFiltro() const {
    if (CheckTodos->isChecked()) return 3;
    return PPromocion->isVisibleTo(this) ? 2 : 1;
}

// Text that is not a number counts as 0, so a step up from it gives 1. The lower stop compares the
// text itself with the minimum.
void TFichaFiltrosFacturacion::Paso(QLineEdit* e, int delta, int minimo) {
    const int n = e->text().trimmed().toInt();
    if (delta < 0 && e->text().trimmed() == QString::number(minimo)) return;
    e->setText(QString::number(n + delta));
}

// The clamp stops at both ends instead of wrapping: from 8 ("Cheque") a step up stays at 8, and
// from 1 a step down stays at 1. The minus one turns the position into a list index.
void TFichaFiltrosFacturacion::PasoFormaPago(int delta) {
    IndiceFormaPago = std::clamp(IndiceFormaPago + delta, 1, int(FormasPago().size()));
    FPagoEdit->setText(FormasPago()[IndiceFormaPago - 1]);
}

void TFichaFiltrosFacturacion::FPagoEditChange() {
    PPagada->setVisible(FPagoEdit->text() == QStringLiteral("Reposición"));
}

// A null answer leaves the edit as it was.
void TFichaFiltrosFacturacion::SujetosClick(QLineEdit* e) {
    if (!ListaSujetos) return;
    const Value v = ListaSujetos(TipoSujeto);
    if (!v.isNull()) e->setText(QString::number(v.asInt()));
}

void TFichaFiltrosFacturacion::PromocionIBtnClick() {
    EligePromocion(PromocionIEdit, MD ? &MD->FiltroPromocionDesde : nullptr);
}

void TFichaFiltrosFacturacion::PromocionFBtnClick() {
    EligePromocion(PromocionFEdit, MD ? &MD->FiltroPromocionHasta : nullptr);
}

// However the list closed, its current development is the bound.
void TFichaFiltrosFacturacion::EligePromocion(QLineEdit* e, Value* limite) {
    // The callers pass a null limit only when MD is null, so this return also protects the write
    // through limite at the end.
    if (!MD) return;
    TFichaListaPromocion l(this);
    EjecutaVentanaFactura ? EjecutaVentanaFactura(l) : l.exec();
    data::ClientDataSet& ds = MD->FraPromocionCDS;
    if (!ds.Active() || ds.IsEmpty()) return;
    // The name goes to the edit and the number to the store at once, without waiting for the
    // dialog to be accepted.
    e->setText(QString::fromStdString(ds["NOMBRE"].AsString()));
    *limite = ds["ID_PROMOCION"].AsValue();
}

// Reports text that is not an integer and pulls the focus back. An empty edit fails too.
bool TFichaFiltrosFacturacion::IdentificadorEditExit(QLineEdit* e) {
    bool ok = false;
    e->text().trimmed().toInt(&ok);
    if (ok) return true;
    MuestraMensaje(QStringLiteral("Identificador No Válido"), windowTitle(), IDI_ERROR);
    e->setFocus();
    return false;
}

// The comma is turned into a point before converting, as ActualizarBtnClick does: "12,50" is read
// as 12.5. The edit keeps the text as typed.
bool TFichaFiltrosFacturacion::TotalFacEditExit(QLineEdit* e) {
    bool ok = false;
    QString(e->text().trimmed()).replace(',', '.').toDouble(&ok);
    if (ok) return true;
    MuestraMensaje(QStringLiteral("Importe No Válido"), windowTitle(), IDI_ERROR);
    e->setFocus();
    return false;
}

bool TFichaFiltrosFacturacion::eventFilter(QObject* o, QEvent* e) {
    auto* ed = qobject_cast<QLineEdit*>(o);
    if (!ed) return TMiForm::eventFilter(o, e);
    const bool numero = ed == FraNoIEdit || ed == FraNoFEdit || ed == SujetoNoIEdit ||
                        ed == SujetoNoFEdit || ed == ContratoIEdit || ed == ContratoFEdit;
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Party numbers start at 1; invoice and contract numbers may go down to 0.
        const int minimo = ed == SujetoNoIEdit || ed == SujetoNoFEdit ? 1 : 0;
        if (numero && (k == Qt::Key_Up || k == Qt::Key_Down)) {
            Paso(ed, k == Qt::Key_Up ? 1 : -1, minimo);
            // Returning true consumes the key, so the line edit does not act on it as well.
            return true;
        }
        if (ed == FPagoEdit && (k == Qt::Key_Up || k == Qt::Key_Down)) {
            PasoFormaPago(k == Qt::Key_Up ? 1 : -1);
            return true;
        }
        const bool fecha =
            ed == FechaIEdit || ed == FechaFEdit || ed == FSFraIEdit || ed == FSFraFEdit;
        // Enter in a date edit opens the calendar. The key is consumed even when the calendar is
        // cancelled, because otherwise it could reach the dialog and press its default button.
        if (fecha && (k == Qt::Key_Return || k == Qt::Key_Enter)) {
            const QString caption =
                ed == FechaIEdit   ? QStringLiteral("VALMO -- Fecha de Factura Inicial.")
                : ed == FechaFEdit ? QStringLiteral("VALMO -- Fecha de Factura Final.")
                : ed == FSFraIEdit ? QStringLiteral("VALMO -- Fecha de Su Factura Inicial.")
                                   : QStringLiteral("VALMO -- Fecha de Su Factura Final.");
            TFichaCalendario c(this);
            c.setWindowTitle(caption);
            const QDate d = QDate::fromString(ed->text(), QStringLiteral("dd/MM/yyyy"));
            // The calendar opens on the date typed, or on today when the text is not a valid date.
            c.AsignaFecha(d.isValid() ? d : QDate::currentDate());
            if (c.exec() == mrOk) {
                ed->setText(c.FechaSeleccionada().toString(QStringLiteral("dd/MM/yyyy")));
                ed->selectAll();
            }
            return true;
        }
    } else if (e->type() == QEvent::FocusOut) {
        // The results are not used: the user is told and the focus asked back, but the event still
        // goes on to the base class.
        if (numero) IdentificadorEditExit(ed);
        if (ed == TotalFacIEdit || ed == TotalFacFEdit) TotalFacEditExit(ed);
    }
    return TMiForm::eventFilter(o, e);
}

bool TFichaFiltrosFacturacion::ActualizarBtnClick() {
    Value fi, ff, si, sf;
    const bool emitidas = TipoSujeto == 2 || TipoSujeto == 3;
    // The dates are all converted before anything is stored, so a bad one leaves the store's
    // filter untouched. The supplier-invoice dates are tested only for the kinds that show them,
    // as the hidden edits may be blank.
    if (!FechaDe(FechaIEdit->text(), fi) || !FechaDe(FechaFEdit->text(), ff) ||
        (!emitidas && (!FechaDe(FSFraIEdit->text(), si) || !FechaDe(FSFraFEdit->text(), sf)))) {
        MuestraMensaje(QStringLiteral("La fecha no es válida"), windowTitle(), IDI_ERROR);
        return false;
    }
    if (!MD) return false;
    TFichaFacturacionMD& m = *MD;
    m.FiltroCanales = Marcados(ListaCanalCheck);
    m.FiltroCentros = Marcados(ListaCentrosCheck);
    m.FiltroFacturaDesde = Value(FraNoIEdit->text().trimmed().toInt());
    m.FiltroFacturaHasta = Value(FraNoFEdit->text().trimmed().toInt());
    m.FiltroSujetoDesde = Value(SujetoNoIEdit->text().trimmed().toInt());
    m.FiltroSujetoHasta = Value(SujetoNoFEdit->text().trimmed().toInt());
    m.FiltroFechaDesde = fi;
    m.FiltroFechaHasta = ff;
    m.FiltroFormaPago = IndiceFormaPago == 1 ? Value() : Value(FPagoEdit->text().toStdString());
    m.FiltroSinFormasPago = CBFPago->isChecked();
    m.FiltroTotalDesde = Value(TotalFacIEdit->text().trimmed().replace(',', '.').toDouble());
    m.FiltroTotalHasta = Value(TotalFacFEdit->text().trimmed().replace(',', '.').toDouble());
    if (emitidas) {
        const int ci = ContratoIEdit->text().trimmed().toInt();
        const int cf = ContratoFEdit->text().trimmed().toInt();
        // A contract number of 0 is stored as null, not as a number. The default range 0 to
        // 99999999 therefore gives a null lower bound and 99999999 as the upper one.
        m.FiltroContratoDesde = ci == 0 ? Value() : Value(ci);
        m.FiltroContratoHasta = cf == 0 ? Value() : Value(cf);
    } else {
        m.FiltroFechaSFraDesde = si;
        m.FiltroFechaSFraHasta = sf;
    }
    setResult(mrOk);
    accept();
    return true;
}

void TFichaFiltrosFacturacion::ImprimirInformeFacturas(const QString& sujeto,
                                                       data::ClientDataSet& facturas) {
    // Set before exec(), since FormShow and ActualizarBtnClick choose panels and bounds by it.
    // "Proveedor" has no test of its own: it is the fallback for any other text.
    TipoSujeto = sujeto == "Acreedor" ? 0 : sujeto == "Cliente" ? 2 : sujeto == "Deudor" ? 3 : 1;
    if (exec() != mrOk || !MD) return;
    TFichaFacturacionMD& m = *MD;
    // The filter is off while the mode changes and then comes back on, so that the rows are tested
    // against the new mode and the bounds just stored.
    facturas.SetFiltered(false);
    m.FiltroModo = CalculaModoFiltro();
    facturas.SetFiltered(true);
    ParametrosInformeFacturas p;
    if (FichaModuloDatos) {
        TFichaModuloDatos& dm = *FichaModuloDatos;
        if (dm.EmpresaCDS.Active() && !dm.EmpresaCDS.IsEmpty())
            p.Empresa = QString::fromStdString(dm.EmpresaCDS["NOMBRE"].AsString());
        if (dm.EjercicioCDS.Active() && !dm.EjercicioCDS.IsEmpty())
            p.Ejercicio = dm.EjercicioCDS["ID_EJERCICIO"].AsValue();
        p.Usuario = dm.NombreUsuario.toString();
        p.PrimeraPagina = dm.PrimeraPagina;
    }
    p.FacturaDesde = m.FiltroFacturaDesde;
    p.FacturaHasta = m.FiltroFacturaHasta;
    p.FechaDesde = m.FiltroFechaDesde;
    p.FechaHasta = m.FiltroFechaHasta;
    p.SujetoDesde = m.FiltroSujetoDesde;
    p.SujetoHasta = m.FiltroSujetoHasta;
    for (const auto& c : m.FiltroCanales)
        p.Canales << QString::fromStdString(c);
    p.SaltoPagina = CBSaltoPagina->isChecked();
    data::ClientDataSet* lineas = nullptr;
    const bool compacto = CBCompacto->isChecked();
    // Only the full report for creditors and suppliers takes its lines from these datasets. Their
    // own filter is lifted meanwhile, so the report can reach lines beyond those the filter lets
    // through.
    if (!compacto && TipoSujeto <= 1) {
        lineas = TipoSujeto == 0 ? &m.ConceptoFraAcreCDS : &m.ConceptoFraProCDS;
        lineas->SetFiltered(false);
        p.Lineas = lineas;
    }
    try {
        auto informe = CreaInformeFacturas(TipoSujeto, compacto, facturas, p);
        Previsualiza(informe->Informe);
    } catch (...) {
        // The same restoration as on the normal path, done before rethrowing: without it a failed
        // report would leave the shared datasets in report mode for the rest of the session.
        if (lineas) lineas->SetFiltered(true);
        facturas.SetFiltered(false);
        m.FiltroModo = -1;
        facturas.SetFiltered(true);
        throw;
    }
    if (lineas) lineas->SetFiltered(true);
    facturas.SetFiltered(false);
    // -1 is none of the modes CalculaModoFiltro returns, so the report's bounds stop being
    // selected once the preview is over. The bounds themselves stay in the store.
    m.FiltroModo = -1;
    facturas.SetFiltered(true);
}

} // namespace valmo
