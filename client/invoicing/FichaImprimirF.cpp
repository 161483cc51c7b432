/*
 * Lets the user pick a range of issued invoices, by number or by date, and hands them to
 * TImpresionFacturas for printing or e-mailing. AbreImpresionFacturas fills the boxes and runs the
 * window; accepting goes through AplicarBtnClick to Imprime, which works on the client or the
 * debtor datasets according to TipoImpresion. Imprime narrows the shared FichaFacturacionMD
 * datasets, gives the printing object its data and callbacks, and puts selection, order and
 * controls back at the end, also when the run throws. The choice between number and date follows
 * the box whose text changed last.
 */
#include "client/invoicing/FichaImprimirF.h"

#include "client/core/CorreoEmpresa.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/invoicing/FichaAvisoFactura.h"
#include "client/invoicing/ImprimeFactura.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {

QToolButton* Flecha(Qt::ArrowType a, QWidget* p) {
    auto* b = new QToolButton(p);
    b->setArrowType(a);
    // A held arrow keeps emitting clicked, so the number goes on stepping.
    b->setAutoRepeat(true);
    b->setFixedSize(18, 12);
    return b;
}

// Takes only a real date with two-digit day and month: 05/03/2024 passes, while 31/02/2024 or an
// empty text throws. Imprime converts both boxes before it touches a dataset, so that exception
// leaves nothing to restore.
Value FechaDe(const QString& texto) {
    const QDate d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        throw std::runtime_error(("'" + texto + "' no es una fecha válida").toStdString());
    DateTime f;
    f.year = d.year(), f.month = d.month(), f.day = d.day();
    return Value(f);
}

} // namespace

TFichaImprimirF::TFichaImprimirF(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaImprimirF"));
    setWindowTitle(QStringLiteral("VALMO® Impresión de Facturas y/o Envío por Email"));
    auto* root = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("IMPRIMIR FACTURAS Y/O ENVIAR POR EMAIL"), this);
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    root->addWidget(titulo, 0, Qt::AlignHCenter);
    auto* grupo = new QGroupBox(QStringLiteral(" Opciones "), this);
    auto* g = new QGridLayout(grupo);
    RBFactura = new QRadioButton(grupo);
    RBFactura->setChecked(true);
    FraNoIEdit = new QLineEdit(grupo);
    FraNoFEdit = new QLineEdit(grupo);
    FraISiguienteBtn = Flecha(Qt::UpArrow, grupo);
    FraIAnteriorBtn = Flecha(Qt::DownArrow, grupo);
    FraFSiguienteBtn = Flecha(Qt::UpArrow, grupo);
    FraFAnteriorBtn = Flecha(Qt::DownArrow, grupo);
    // These layouts start without a parent; addLayout hands them to the grid, which then owns
    // them.
    auto pasos = [&](QToolButton* arriba, QToolButton* abajo) {
        auto* v = new QVBoxLayout;
        v->setSpacing(0);
        v->addWidget(arriba);
        v->addWidget(abajo);
        return v;
    };
    g->addWidget(RBFactura, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Entre Factura Nº:"), grupo), 0, 1);
    g->addWidget(FraNoIEdit, 0, 2);
    g->addLayout(pasos(FraISiguienteBtn, FraIAnteriorBtn), 0, 3);
    g->addWidget(new QLabel(QStringLiteral("y Factura Nº:"), grupo), 0, 4);
    g->addWidget(FraNoFEdit, 0, 5);
    g->addLayout(pasos(FraFSiguienteBtn, FraFAnteriorBtn), 0, 6);
    RBFecha = new QRadioButton(grupo);
    FechaIEdit = new QLineEdit(grupo);
    FechaFEdit = new QLineEdit(grupo);
    CalendarioIBtn = new QPushButton(QStringLiteral("Calendario"), grupo);
    CalendarioFBtn = new QPushButton(QStringLiteral("Calendario"), grupo);
    g->addWidget(RBFecha, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Entre Fecha:"), grupo), 1, 1);
    g->addWidget(FechaIEdit, 1, 2);
    g->addWidget(CalendarioIBtn, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("y Fecha:"), grupo), 1, 4);
    g->addWidget(FechaFEdit, 1, 5);
    g->addWidget(CalendarioFBtn, 1, 6);
    CBOrdenEnvio =
        new QCheckBox(QStringLiteral("Orden por tipo de envío (Correo y En mano)"), grupo);
    CBOrdenEnvio->setChecked(true);
    CBSoloImpresion = new QCheckBox(QStringLiteral("Sólo Impresión"), grupo);
    CBSoloImpresion->setChecked(true);
    CBSoloImpresion->setToolTip(QStringLiteral(
        "Envía todas las facturas a impresión y no envía ningun correo electrónico"));
    g->addWidget(CBOrdenEnvio, 2, 0, 1, 7);
    g->addWidget(CBSoloImpresion, 3, 0, 1, 7);
    root->addWidget(grupo);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);

    connect(FraISiguienteBtn, &QToolButton::clicked, this, [this] { Paso(FraNoIEdit, 1); });
    connect(FraIAnteriorBtn, &QToolButton::clicked, this, [this] { Paso(FraNoIEdit, -1); });
    connect(FraFSiguienteBtn, &QToolButton::clicked, this, [this] { Paso(FraNoFEdit, 1); });
    connect(FraFAnteriorBtn, &QToolButton::clicked, this, [this] { Paso(FraNoFEdit, -1); });
    // textChanged fires for setText as well as for typing, so the arrows, the calendar and
    // AbreImpresionFacturas also switch the radio button, here and in the date loop below.
    for (QLineEdit* e : {FraNoIEdit, FraNoFEdit}) {
        connect(e, &QLineEdit::textChanged, this, [this] { RBFactura->setChecked(true); });
        e->installEventFilter(this);
    }
    for (QLineEdit* e : {FechaIEdit, FechaFEdit}) {
        connect(e, &QLineEdit::textChanged, this, [this] { RBFecha->setChecked(true); });
        e->installEventFilter(this);
    }
    connect(CalendarioIBtn, &QPushButton::clicked, this, [this] {
        CalendarioClick(FechaIEdit, QStringLiteral("VALMO -- Fecha de Factura Inicial."));
    });
    connect(CalendarioFBtn, &QPushButton::clicked, this, [this] {
        CalendarioClick(FechaFEdit, QStringLiteral("VALMO -- Fecha de Factura Final."));
    });
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            [this] { AplicarBtnClick(); });
}

TFichaImprimirF::~TFichaImprimirF() = default;

QString TFichaImprimirF::UsuarioTrazaImpresion() {
    const QString clave = QStringLiteral("UsuarioTrazaImpresion");
    if (!Registro().ExisteRegistro(clave)) return QStringLiteral("TRAZOVOLCANDOS");
    return Registro().LeeRegistro(clave).toString();
}

// An empty box fails too, since toInt needs a whole number. Only the single box is judged here;
// the order of the two limits is checked in Imprime.
bool TFichaImprimirF::FraNoEditExit(QLineEdit* box) {
    bool ok = false;
    box->text().trimmed().toInt(&ok);
    if (ok) return true;
    MuestraMensaje(QStringLiteral("Identificador No Válido"), windowTitle(), IDI_ERROR);
    box->setFocus();
    return false;
}

// A step down is refused at 1. Text that is not a number counts as 0, so one step up from an empty
// box gives 1.
void TFichaImprimirF::Paso(QLineEdit* box, int delta) {
    if (delta < 0 && box->text().trimmed() == QLatin1String("1")) return;
    box->setText(QString::number(box->text().trimmed().toInt() + delta));
}

void TFichaImprimirF::CalendarioClick(QLineEdit* box, const QString& caption) {
    TFichaCalendario c(this);
    c.setWindowTitle(caption);
    const QDate actual = QDate::fromString(box->text(), QStringLiteral("dd/MM/yyyy"));
    // A box without a complete date opens the calendar on today; cancelling the calendar leaves
    // the box as it was.
    c.AsignaFecha(actual.isValid() ? actual : QDate::currentDate());
    if (c.exec() != mrOk) return;
    box->setText(c.FechaSeleccionada().toString(QStringLiteral("dd/MM/yyyy")));
    box->selectAll();
}

bool TFichaImprimirF::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (o == FraNoIEdit || o == FraNoFEdit) {
            auto* box = static_cast<QLineEdit*>(o);
            // The comma expression runs Paso and then returns true, which keeps the key from the
            // line edit.
            if (k == Qt::Key_Up) return Paso(box, 1), true;
            if (k == Qt::Key_Down) return Paso(box, -1), true;
        } else if ((o == FechaIEdit || o == FechaFEdit) &&
                   (k == Qt::Key_Return || k == Qt::Key_Enter)) {
            if (o == FechaIEdit)
                CalendarioIBtn->click();
            else
                CalendarioFBtn->click();
            // Enter is consumed here, so it does not go on to the dialog and press a default
            // button.
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && (o == FraNoIEdit || o == FraNoFEdit)) {
        // The result is not needed, as FraNoEditExit itself warns and takes the focus back. The
        // event still goes on to the base class, so the box can finish its own handling of the
        // lost focus.
        FraNoEditExit(static_cast<QLineEdit*>(o));
    }
    return TMiForm::eventFilter(o, e);
}

// Qt stacks override cursors, so the one set here must be taken off on the normal and on the
// failing path alike. The exception is passed on after that.
void TFichaImprimirF::AplicarBtnClick() {
    TieneTablaDatos = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (TipoImpresion == 0)
            ImprimeFacturasCliente();
        else
            ImprimeFacturasDeudor();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TFichaImprimirF::ImprimeFacturasCliente() {
    Imprime(false);
}

void TFichaImprimirF::ImprimeFacturasDeudor() {
    Imprime(true);
}

void TFichaImprimirF::Imprime(bool deudor) {
    TFichaFacturacionMD& md = *FichaFacturacionMD;
    TFichaModuloDatos& dm = *FichaModuloDatos;
    data::ClientDataSet& cab = deudor ? md.FraDeudorCDS : md.FraCliCDS;
    data::ClientDataSet& lin = deudor ? md.ConceptoFraDeudorCDS : md.ConceptoFraCliCDS;
    data::ClientDataSet& iva = deudor ? md.IVA_FraDeuCDS : md.IVA_FraCliCDS;
    // DisableControls and termina both walk this list, so each disable is matched by one enable.
    // The payment dataset takes part for clients only.
    std::vector<data::ClientDataSet*> todos{&cab, &lin, &iva};
    if (!deudor) todos.push_back(&md.FPagoCliCDS);
    // Text that is not a number reads as 0, so two empty boxes give the range 0 to 0 and pass the
    // check below, which leaves a selection by date possible without numbers.
    const int primera = FraNoIEdit->text().trimmed().toInt();
    const int ultima = FraNoFEdit->text().trimmed().toInt();
    if (ultima < primera) {
        AnulaCierre(FrameBtnAceptarCancelar1->BtnAceptar); // the window stays open
        return;
    }
    // Both date boxes must hold dates, also when selecting by number.
    const Value desde = FechaDe(FechaIEdit->text()), hasta = FechaDe(FechaFEdit->text());
    const char* orden = "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA";

    invoicing::TImpresionFacturas imp;
    // Cooperative developments print on their own template: the developments are open
    // for the run only.
    data::ClientDataSet* promociones =
        !deudor && FichaPromocionMD ? &FichaPromocionMD->PromocionCDS : nullptr;
    // Remembered so that termina closes the developments only when this run opened them.
    const bool abrePromociones = promociones && !promociones->Active();
    // Ends the run on both the normal and the failing path. FiltroModo returns to -1 before the
    // filters are switched off and on, so that the rows are selected again without this run's
    // range. The list of sent invoices comes last, when the controls work again; it appears for
    // clients only, and also after a run that stopped half way with some results.
    auto termina = [&] {
        if (abrePromociones) promociones->Close();
        md.FiltroModo = -1;
        cab.SetIndexFieldNames(orden);
        for (data::ClientDataSet* d : todos) {
            d->SetFiltered(false);
            d->SetFiltered(true);
            d->EnableControls();
        }
        if (!deudor && !imp.Resultados.isEmpty()) {
            TFichaAvisoFacturas aviso(this);
            aviso.FechaAviso->setText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
            aviso.Label4->setText(imp.Resultados.size() == 1
                                      ? QStringLiteral("se han enviado la siguiente factura:")
                                      : QStringLiteral("se han enviado las siguientes facturas:"));
            aviso.setWindowTitle(QStringLiteral("VALMO® Envío por Email"));
            aviso.ListaLineas = &imp.Resultados;
            aviso.exec();
        }
    };
    for (data::ClientDataSet* d : todos)
        d->DisableControls();
    try {
        // Limits and mode are set before the filter is toggled, so that the new selection takes
        // them in. Mode 4 goes with the number option and 5 with the date option; both pairs of
        // limits are filled in either case.
        md.FiltroFacturaDesde = Value(primera);
        md.FiltroFacturaHasta = Value(ultima);
        md.FiltroFechaDesde = desde;
        md.FiltroFechaHasta = hasta;
        md.FiltroModo = RBFactura->isChecked() ? 4 : 5;
        cab.SetFiltered(false);
        cab.SetFiltered(true);
        // With ENVIO_CORREO ahead of ID_FACTURA, client invoices are grouped by that field and
        // ordered by number inside each group. For debtors the index is left as it stands until
        // termina sets it.
        if (!deudor)
            cab.SetIndexFieldNames(CBOrdenEnvio->isChecked()
                                       ? "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ENVIO_CORREO;ID_FACTURA"
                                       : orden);
        setResult(mrOk);

        imp.FraCDS = &cab;
        imp.ConceptoCDS = &lin;
        imp.IVACDS = &iva;
        imp.FPagoCDS = deudor ? nullptr : &md.FPagoCliCDS;
        imp.FraPromocionCDS = &md.FraPromocionCDS;
        imp.FraContratoCDS = &md.FraContratoCDS;
        if (abrePromociones) promociones->Open();
        imp.PromocionCDS = promociones;
        imp.SujetoCDS = deudor ? &dm.DeudorCDS : &dm.ClienteCDS;
        imp.EmpresaCDS = &dm.EmpresaCDS;
        imp.Deudor = deudor;
        imp.EjercicioEnEuros = dm.EjercicioEnEuros;
        imp.SoloImpresion = CBSoloImpresion->isChecked();
        imp.CarpetaDocumentos = dm.CarpetaDocumentos;
        imp.CarpetaTemporal = dm.CarpetaTemporal;
        imp.CarpetaFacturasEnviadas = dm.CarpetaFacturasEnviadas;
        imp.Caption = windowTitle();
        imp.Empresa = EmpresaSMTPDe(dm.EmpresaCDS);
        // FicheroCA is applied after the company's settings, so a file set there wins over theirs.
        imp.ConfiguraSMTP = [](mail::ConfiguracionSMTP& s) {
            ConfiguraSMTPEmpresa(s);
            if (!FicheroCA.empty()) s.ficheroCA = FicheroCA;
        };
        imp.Mensaje = [](const QString& t, const QString& c, int i) {
            return MuestraMensaje(t, c, i);
        };
        // Moves the detail datasets to one invoice. FacturaActual has to change first, because the
        // toggles are what make the filters run again with it.
        imp.SeleccionaFactura = [&](const Value& id) {
            md.FacturaActual = id;
            for (data::ClientDataSet* d : {&lin, &iva})
                d->SetFiltered(false), d->SetFiltered(true);
            if (!deudor) md.FPagoCliCDS.SetFiltered(false), md.FPagoCliCDS.SetFiltered(true);
        };
        if (!deudor) {
            // The mark goes with the invoice window's save (and its undo) when anything
            // else is pending there; otherwise a save of its own carries the mark alone.
            imp.MarcaImpresa = [&] {
                // Worked out before the mark is written, because writing it changes cab and would
                // itself count as pending. An open dataset counts when it has logged changes or is
                // not in Browse state, so a line still being typed is enough to leave the saving
                // to the invoice window.
                bool pendiente = false;
                for (data::ClientDataSet* d :
                     {&cab, &lin, &iva, &md.FPagoCliCDS, &md.AsCtbleFraCDS, &md.ApCtbleFraCDS})
                    pendiente =
                        pendiente || (d->Active() && (d->ChangeCount() > 0 ||
                                                      d->State() != data::DataSetState::Browse));
                AsignaValorCampo(cab, QStringLiteral("IMPRIMIDA"), QStringLiteral("S"));
                if (!pendiente) dm.GrabaCambios(cab);
            };
            const QString traza = UsuarioTrazaImpresion();
            // The empty setting is tested first, otherwise a session without a user name would
            // match it and show the trace.
            if (!traza.isEmpty() && dm.NombreUsuario.toString() == traza)
                imp.Traza = [this](const QString& t) {
                    MuestraMensaje(t, windowTitle(), IDI_INFORMATION);
                };
        }
        imp.Imprime();
        // Not reached when the run throws, so the field then keeps the 0 set by AplicarBtnClick.
        TieneTablaDatos = imp.TieneTablaDatos;
    } catch (...) {
        termina();
        throw;
    }
    termina();
}

void AbreImpresionFacturas(QWidget* owner, int tipo, const Value& idFactura, const QDate& fecha) {
    TFichaImprimirF f(owner);
    const QString id = idFactura.isNull() ? QString() : QString::number(idFactura.asInt());
    const QString d = fecha.toString(QStringLiteral("dd/MM/yyyy"));
    // Dates go in before numbers on purpose of the radio buttons: each change of text selects its
    // own option, so the number option ends up checked. With a null identifier the number boxes
    // stay empty, no change is signalled for them, and the date option remains selected.
    f.FechaIEdit->setText(d);
    f.FechaFEdit->setText(d);
    f.FraNoIEdit->setText(id);
    f.FraNoFEdit->setText(id);
    f.TipoImpresion = tipo;
    f.exec();
    data::ClientDataSet& cab =
        tipo == 0 ? FichaFacturacionMD->FraCliCDS : FichaFacturacionMD->FraDeudorCDS;
    // Filtering and reordering can move the cursor of the shared header dataset, so it is brought
    // back to the caller's invoice.
    cab.Locate("ID_FACTURA", idFactura);
}

} // namespace valmo
