#include "client/ledger/FichaCobroPago.h"

#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QFrame>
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
    fila->addWidget(new QLabel(QStringLiteral("Fecha Valor:"), this));
    FValorEdit = new QLineEdit(this);
    FValorEdit->setObjectName("FValorEdit");
    FValorEdit->setReadOnly(true);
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
    CtaBancoEdit->setMaxLength(10);
    banco->addWidget(CtaBancoEdit);
    CtaBancoBtn = NuevoBotonRapido(DatosBanco, "CtaBancoBtn", QStringLiteral("Ver P.G.C."), {});
    banco->addWidget(CtaBancoBtn);
    root->addWidget(DatosBanco);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    FrameBtnAceptarCancelar1->BtnAceptar->ModalResult = 0;
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(FrameBtnAceptarCancelar1);
    root->addLayout(lb);
    connect(CalendarioBtn, &QToolButton::clicked, this, &TFichaCobroPago::CalendarioBtnClick);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaCobroPago::OKBtnClick);
}

void TFichaCobroPago::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaCobroPago::FormShow() {
    QDate d = FechaPorDefecto;
    if (!d.isValid()) d = TFichaCalendario::instancia()->FechaSeleccionada();
    FValorEdit->setText(d.isValid() ? d.toString("dd/MM/yyyy") : QString());
    if (DatosBanco->isVisibleTo(this)) CtaBancoEdit->setText(CuentaBancoPorDefecto);
    if (FValorEdit->isEnabled()) FValorEdit->setFocus();
}

bool TFichaCobroPago::eventFilter(QObject* o, QEvent* e) {
    if (o == FValorEdit && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            CalendarioBtnClick();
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
    if (!data::TryStrToDateTime(FValorEdit->text().trimmed().toStdString(), d)) return {};
    return QDate(d.year, d.month, d.day);
}

void TFichaCobroPago::OKBtnClick() {
    if (!Fecha().isValid()) {
        MuestraMensaje(QStringLiteral("El campo Fecha NO puede estar vacío."), windowTitle(),
                       IDI_WARNING);
        FValorEdit->setFocus();
        return;
    }
    // The date must lie in the current fiscal year (the check tells the user).
    data::ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
    if (ej.Active() && !ej.IsEmpty()) {
        util::Ejercicio e;
        e.idEjercicio = ej["ID_EJERCICIO"].AsInteger();
        if (!ej["FECHA_APERTURA"].IsNull()) e.apertura = ej["FECHA_APERTURA"].AsDateTime();
        if (!ej["FECHA_CIERRE"].IsNull()) e.cierre = ej["FECHA_CIERRE"].AsDateTime();
        if (!util::FechaEnEjercicio(FValorEdit->text().trimmed().toStdString(), e)) {
            FValorEdit->setFocus();
            return;
        }
    }
    done(1);
}

} // namespace valmo
