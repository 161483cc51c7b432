/*
 * Asks for the data needed to collect or pay bills: a value date, a bank account and, in optional
 * panels, the remittance or confirming settings. The code that opens it chooses which optional
 * controls to show and sets the default date and account, then calls Muestra; showing the window
 * runs FormShow, which fills the fields from those defaults. Dates are kept as text in read-only
 * edits and changed through the calendar, by button or with Enter. OKBtnClick checks the date and
 * closes with 1, after which the answers are read from the controls.
 */
#include "client/ledger/FichaCobroPago.h"

#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include "client/ledger/FichaPGC.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

TFichaCobroPago::TFichaCobroPago(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaCobroPago");
    setWindowTitle(QStringLiteral(" Gestión Cobro/Pago de Efectos"));
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel(QStringLiteral("GESTIÓN COBRO DE EFECTOS"), this);
    Titulo->setAlignment(Qt::AlignCenter);
    QFont f = Titulo->font();
    f.setBold(true);
    Titulo->setFont(f);
    root->addWidget(Titulo);
    auto* fila = new QHBoxLayout;
    LFecha = new QLabel(QStringLiteral("Fecha Valor:"), this);
    fila->addWidget(LFecha);
    FValorEdit = new QLineEdit(this);
    FValorEdit->setObjectName("FValorEdit");
    FValorEdit->setReadOnly(true);
    // The edit is read-only, so the filter is what lets the keyboard change it: Enter opens the
    // calendar. The other date edits and the bank account are hooked in the same way.
    FValorEdit->installEventFilter(this);
    fila->addWidget(FValorEdit);
    CalendarioBtn = NuevoBotonRapido(this, "CalendarioBtn", QStringLiteral("Calendario"),
                                     QIcon::fromTheme("x-office-calendar"));
    fila->addWidget(CalendarioBtn);
    root->addLayout(fila);
    DatosBanco = new QFrame(this);
    auto* banco = new QHBoxLayout(DatosBanco);
    banco->addWidget(new QLabel(QStringLiteral("Cta. de Banco:"), DatosBanco));
    CtaBancoEdit = new QLineEdit(DatosBanco);
    // Qt cuts longer text to this length even when it is set from code, so a default or picked
    // account of more than ten characters would lose its end.
    CtaBancoEdit->setMaxLength(10);
    banco->addWidget(CtaBancoEdit);
    CtaBancoBtn = NuevoBotonRapido(DatosBanco, "CtaBancoBtn", QStringLiteral("Ver P.G.C."), {});
    banco->addWidget(CtaBancoBtn);
    root->addWidget(DatosBanco);

    CBFechaAuto =
        new QCheckBox(QStringLiteral("Utilizar la Fecha de Vencimiento de cada Efecto"), this);
    CBGastoBancario = new QCheckBox(QStringLiteral("Contabilizar Gasto Bancario"), this);
    CBCuentaAuto =
        new QCheckBox(QStringLiteral("Conservar la Cuenta Prevista de cada Efecto"), this);
    CBCuentaAuto->setToolTip(
        QStringLiteral("Se utiliza la fecha de vencimiento para los asientos"));
    // The options start hidden, as do the two panels below. Whoever opens the window must show the
    // ones it needs before Muestra, because FormShow looks at the panels' visibility to decide
    // what to fill.
    for (QCheckBox* c : {CBFechaAuto, CBGastoBancario, CBCuentaAuto}) {
        root->addWidget(c);
        c->hide();
    }

    PModeloRemesa = new QFrame(this);
    auto* remesa = new QHBoxLayout(PModeloRemesa);
    remesa->addWidget(new QLabel(QStringLiteral("Soporte Magnético:"), PModeloRemesa));
    CBModelos = new QComboBox(PModeloRemesa);
    CBModelos->addItems({QStringLiteral("<Sin Soporte>"), QStringLiteral("Norma 19"),
                         QStringLiteral("Norma 58"), QStringLiteral("Formato SEPA"),
                         QStringLiteral("Formato SEPA - XML -")});
    remesa->addWidget(CBModelos);
    remesa->addWidget(new QLabel(QStringLiteral("Fecha Vencimiento:"), PModeloRemesa));
    FVencimientoEdit = new QLineEdit(PModeloRemesa);
    FVencimientoEdit->setReadOnly(true);
    FVencimientoEdit->installEventFilter(this);
    remesa->addWidget(FVencimientoEdit);
    SpeedButton2 = NuevoBotonRapido(PModeloRemesa, "SpeedButton2", QStringLiteral("Calendario"),
                                    QIcon::fromTheme("x-office-calendar"));
    remesa->addWidget(SpeedButton2);
    root->addWidget(PModeloRemesa);
    PModeloRemesa->hide();

    PConfirming = new QGroupBox(QStringLiteral(" Confirming / Pagos Domiciliados "), this);
    auto* conf = new QVBoxLayout(PConfirming);
    auto* conf1 = new QHBoxLayout;
    conf1->addWidget(new QLabel(QStringLiteral("Soporte Magnético:"), PConfirming));
    CBConfirming = new QComboBox(PConfirming);
    conf1->addWidget(CBConfirming);
    conf1->addWidget(new QLabel(QStringLiteral("Fecha Remesa:"), PConfirming));
    FRemesaEdit = new QLineEdit(PConfirming);
    FRemesaEdit->setReadOnly(true);
    FRemesaEdit->installEventFilter(this);
    conf1->addWidget(FRemesaEdit);
    SpeedButton1 = NuevoBotonRapido(PConfirming, "SpeedButton1", QStringLiteral("Calendario"),
                                    QIcon::fromTheme("x-office-calendar"));
    conf1->addWidget(SpeedButton1);
    conf->addLayout(conf1);
    CBCopiaDatos = new QCheckBox(QStringLiteral("Cambiar Tipo de Pago establecido, a cada Efecto."),
                                 PConfirming);
    conf->addWidget(CBCopiaDatos);
    root->addWidget(PConfirming);
    PConfirming->hide();

    DialogoSalvar = new QFileDialog(this);
    DialogoSalvar->setAcceptMode(QFileDialog::AcceptSave);
    DialogoSalvar->setOption(QFileDialog::DontUseNativeDialog);

    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    // With a result of 0 the button does not close the window by itself; OKBtnClick closes it once
    // the date has passed its checks.
    FrameBtnAceptarCancelar1->BtnAceptar->ModalResult = 0;
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(FrameBtnAceptarCancelar1);
    root->addLayout(lb);
    connect(CalendarioBtn, &QToolButton::clicked, this, &TFichaCobroPago::CalendarioBtnClick);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaCobroPago::OKBtnClick);
    connect(CtaBancoBtn, &QToolButton::clicked, this, &TFichaCobroPago::CtaBancoBtnClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFichaCobroPago::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFichaCobroPago::SpeedButton2Click);
    connect(CBFechaAuto, &QCheckBox::toggled, this, &TFichaCobroPago::CBFechaAutoClick);
    connect(CBCuentaAuto, &QCheckBox::toggled, this, &TFichaCobroPago::CBCuentaAutoClick);
    connect(CBConfirming, &QComboBox::currentIndexChanged, this,
            &TFichaCobroPago::CBConfirmingChange);
    CtaBancoEdit->installEventFilter(this);
}

int TFichaCobroPago::Muestra() {
    // Ejecuta, when set, takes the place of the modal loop. FormShow then runs just if that
    // function really shows the window.
    return Ejecuta ? Ejecuta(*this) : exec();
}

void TFichaCobroPago::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Runs at each showing, so a reused window starts from the defaults again and not from the
// previous answers.
void TFichaCobroPago::FormShow() {
    CBModelos->setCurrentIndex(0);
    QDate d = FechaPorDefecto;
    // A valid default date also goes into the shared calendar, so it opens there. Without one, the
    // calendar's last selected date is proposed as value date and the due date keeps its text.
    if (d.isValid()) {
        FVencimientoEdit->setText(d.toString("dd/MM/yyyy"));
        TFichaCalendario::instancia()->AsignaFecha(d);
    } else {
        d = TFichaCalendario::instancia()->FechaSeleccionada();
    }
    FValorEdit->setText(d.isValid() ? d.toString("dd/MM/yyyy") : QString());
    // isVisibleTo asks whether the panel would show along with the window, so it gives the right
    // answer even before the window itself counts as visible. With the panel hidden, the account
    // is left as it was.
    if (DatosBanco->isVisibleTo(this)) CtaBancoEdit->setText(CuentaBancoPorDefecto);
    // The date edit is disabled while each bill's own due date is in use, and a disabled edit
    // cannot take the focus.
    if (FValorEdit->isEnabled()) FValorEdit->setFocus();
    if (PConfirming->isVisibleTo(this)) {
        FRemesaEdit->setText(QDate::currentDate().toString("dd/MM/yyyy"));
        // The payment forms that have a confirming layout, in the list's order.
        CBConfirming->clear();
        // These two entries hold positions 0 and 1, and CBConfirmingChange relies on the transfer
        // being at 1. The payment forms follow from position 2.
        CBConfirming->addItems(
            {QStringLiteral("<Sin Soporte>"), QStringLiteral("Transferencia XML")});
        data::ClientDataSet& fp = FichaModuloDatos->FormaPagoCDS;
        int elegido = 0;
        if (fp.Active() && !fp.IsEmpty()) {
            // The current payment form is noted first. The loop then reads the rows by position
            // without moving the cursor, so the dataset, which is shared, stays on the same row.
            const Value actual = fp["ID_TIPOPAGO"].AsValue();
            const data::Field& id = fp["ID_TIPOPAGO"];
            const data::Field& conf = fp["ID_CONFIRMING"];
            const data::Field& desc = fp["DESCRIPCION"];
            for (int p = 0; p < int(fp.VisibleRows().size()); ++p) {
                const Value c = fp.ValueAt(p, conf);
                // Payment forms with a null or zero ID_CONFIRMING are left out. If the current one
                // is among them, elegido stays 0 and no file is proposed.
                if (c.isNull() || c.asInt() == 0) continue;
                const Value i = fp.ValueAt(p, id);
                // count() is read before the item is added, so it is the position the item will
                // take. If the current form is the second one listed, the combo already holds the
                // two fixed entries and one form, count() gives 3, and 3 is its index.
                if (i == actual) elegido = CBConfirming->count();
                // The text begins with the payment form's id, for example "7.- " and the
                // description. The id is stored nowhere else in the item, so a change of format
                // affects anyone who reads it back.
                CBConfirming->addItem(QString::number(i.asInt()) + ".- " +
                                      QString::fromStdString(fp.ValueAt(p, desc).asString()));
            }
        }
        CBConfirming->setCurrentIndex(elegido);
    }
}

void TFichaCobroPago::CtaBancoBtnClick() {
    // This is also reached from eventFilter and not just from the button, so the disabled state
    // has to be tested here.
    if (!CtaBancoBtn->isEnabled()) return;
    TFichaPGC::Crea();
    TFichaPGC* p = TFichaPGC::instancia();
    // The account is replaced just when the chart was accepted with a selection; otherwise the
    // text stays.
    if (p->exec() != QDialog::Accepted || p->CuentaSeleccionada.isEmpty()) return;
    CtaBancoEdit->setText(p->CuentaSeleccionada);
}

void TFichaCobroPago::SpeedButton1Click() {
    // The calendar is opened without a starting date, unlike the value date, which passes its
    // present content. An invalid result means nothing was chosen and leaves the text alone. The
    // due date below works the same way.
    const QDate d = EligeFecha(QStringLiteral("Fecha Remesa."), QDate());
    if (d.isValid()) FRemesaEdit->setText(d.toString("dd/MM/yyyy"));
}

void TFichaCobroPago::SpeedButton2Click() {
    const QDate d = EligeFecha(QStringLiteral("Fecha Vencimiento."), QDate());
    if (d.isValid()) FVencimientoEdit->setText(d.toString("dd/MM/yyyy"));
}

void TFichaCobroPago::CBFechaAutoClick() {
    const bool autom = CBFechaAuto->isChecked();
    // The date is disabled but its text is kept, so clearing the box brings back the earlier
    // value. The empty style sheet restores the normal look.
    FValorEdit->setEnabled(!autom);
    CalendarioBtn->setEnabled(!autom);
    FValorEdit->setStyleSheet(autom ? QStringLiteral("background-color: #c6e2ff;") : QString());
}

void TFichaCobroPago::CBCuentaAutoClick() {
    const bool autom = CBCuentaAuto->isChecked();
    // Same scheme for the account: the edit and its button are locked together and the text
    // survives.
    CtaBancoEdit->setEnabled(!autom);
    CtaBancoBtn->setEnabled(!autom);
    CtaBancoEdit->setStyleSheet(autom ? QStringLiteral("background-color: #c6e2ff;") : QString());
}

void TFichaCobroPago::CBConfirmingChange() {
    // One check box serves two meanings depending on the position in the combo, so its state must
    // be read together with the current index. Changing the selection changes the label but does
    // not clear the tick.
    CBCopiaDatos->setText(CBConfirming->currentIndex() == 1
                              ? QStringLiteral("Tratar Transferencias como Nóminas")
                              : QStringLiteral("Cambiar Tipo de Pago establecido, a cada Efecto."));
}

bool TFichaCobroPago::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad; both count.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == FValorEdit)
                CalendarioBtnClick();
            else if (o == FVencimientoEdit)
                SpeedButton2Click();
            else if (o == FRemesaEdit)
                SpeedButton1Click();
            else if (o == CtaBancoEdit)
                CtaBancoBtnClick();
            else
                return TMiForm::eventFilter(o, e);
            // The key is swallowed here. If it went on to the dialog, Enter could also press the
            // default button.
            return true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

void TFichaCobroPago::CalendarioBtnClick() {
    const QDate d = EligeFecha(QStringLiteral("Fecha Valor."), Fecha());
    if (d.isValid()) FValorEdit->setText(d.toString("dd/MM/yyyy"));
}

QDate TFichaCobroPago::Fecha() const {
    DateTime d;
    // Text that cannot be parsed, including an empty edit, gives an invalid date, which callers
    // test with isValid. Any time of day is dropped.
    if (!data::TryStrToDateTime(FValorEdit->text().trimmed().toStdString(), d)) return {};
    return QDate(d.year, d.month, d.day);
}

void TFichaCobroPago::OKBtnClick() {
    // The bills' own due dates stand in for the date.
    if (CBFechaAuto->isChecked()) {
        // In this mode the text of the date edit is not looked at, so neither the empty check nor
        // the fiscal year check applies.
        done(1);
        return;
    }
    if (!Fecha().isValid()) {
        MuestraMensaje(QStringLiteral("El campo Fecha NO puede estar vacío."), windowTitle(),
                       IDI_WARNING);
        FValorEdit->setFocus();
        return;
    }
    // The date must lie in the current fiscal year (the check tells the user).
    data::ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
    // With no fiscal year loaded the range check is skipped and any valid date is accepted.
    if (ej.Active() && !ej.IsEmpty()) {
        util::Ejercicio e;
        e.idEjercicio = ej["ID_EJERCICIO"].AsInteger();
        // A null opening or closing date is not copied, so that bound keeps the default value of
        // the Ejercicio structure.
        if (!ej["FECHA_APERTURA"].IsNull()) e.apertura = ej["FECHA_APERTURA"].AsDateTime();
        if (!ej["FECHA_CIERRE"].IsNull()) e.cierre = ej["FECHA_CIERRE"].AsDateTime();
        // The text is passed trimmed, as in Fecha, so both read the same date. On failure the
        // window stays open with the focus on the date.
        if (!util::FechaEnEjercicio(FValorEdit->text().trimmed().toStdString(), e)) {
            FValorEdit->setFocus();
            return;
        }
    }
    done(1);
}

} // namespace valmo
