/*
 * Builds the dialog that collects the invoicing data for a loose bill, and copies that bill's
 * details into it. The constructor creates the whole widget tree. After that, EnlazaEfecto fills
 * the read-only upper box from a dataset's current record and CargaIVA fills the rate list, and
 * neither depends on the other. The entered values stay in the widgets as text; PorcentajeIVA
 * turns the rate into a number on each call. Nothing here writes back to a dataset.
 */
#include "client/invoicing/FichaFacturacionConcepto.h"

#include "client/data/ClientDataSet.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

// Each widget gets a Qt parent, so the raw pointers kept as members are freed with the window and
// must not be deleted by hand.
TFichaFacturacionConcepto::TFichaFacturacionConcepto(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaFacturacionConcepto"));
    // The account picker is a replaceable function, so a caller can substitute its own after
    // construction; SpeedButton3Click uses whichever is set at the time of the click.
    EligeCuenta = [] { return EligeCuentaPGC(false); };
    setWindowTitle(QStringLiteral("VALMO® Facturación de Efectos Libres"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel(QStringLiteral("FACTURACIÓN DE EFECTOS LIBRES"), this);
    QFont f = Titulo->font();
    f.setBold(true);
    Titulo->setFont(f);
    root->addWidget(Titulo, 0, Qt::AlignHCenter);

    auto* g1 = new QGroupBox(QStringLiteral("  Datos Efecto  "), this);
    auto* l1 = new QGridLayout(g1);
    auto soloLectura = [g1] {
        auto* e = new QLineEdit(g1);
        e->setReadOnly(true);
        return e;
    };
    ESujeto = soloLectura();
    EFVto = soloLectura();
    EFEmision = soloLectura();
    ETipo = soloLectura();
    l1->addWidget(new QLabel(QStringLiteral("Sujeto:"), g1), 0, 0);
    l1->addWidget(ESujeto, 0, 1, 1, 3);
    l1->addWidget(new QLabel(QStringLiteral("F. Vto:"), g1), 1, 0);
    l1->addWidget(EFVto, 1, 1);
    l1->addWidget(new QLabel(QStringLiteral("F. Emisión"), g1), 1, 2);
    l1->addWidget(EFEmision, 1, 3);
    l1->addWidget(new QLabel(QStringLiteral("Tipo:"), g1), 2, 0);
    l1->addWidget(ETipo, 2, 1);
    root->addWidget(g1);

    // The concept box sits in a frame of its own, and the number and date frame PNumFactura is
    // nested inside it. Hiding this outer frame therefore hides both, while PNumFactura can be
    // hidden alone.
    PFacturaLibre = new QFrame(this);
    auto* lp = new QVBoxLayout(PFacturaLibre);
    lp->setContentsMargins(0, 0, 0, 0);
    auto* g2 = new QGroupBox(QStringLiteral("  Concepto Facturación  "), PFacturaLibre);
    auto* l2 = new QGridLayout(g2);
    EConcepto = new QLineEdit(QStringLiteral("Escriba aquí el concepto..."), g2);
    EConcepto->setMaxLength(100);
    l2->addWidget(new QLabel(QStringLiteral("Concepto:"), g2), 0, 0);
    l2->addWidget(EConcepto, 0, 1, 1, 4);
    LIVA = new QComboBox(g2);
    // Editable, so a rate outside the loaded list can be typed. The text uses a decimal comma, the
    // form PorcentajeIVA expects.
    LIVA->setEditable(true);
    LIVA->setEditText(QStringLiteral("0,00"));
    LIVA->lineEdit()->setAlignment(Qt::AlignRight);
    l2->addWidget(new QLabel(QStringLiteral("IVA:"), g2), 1, 0);
    l2->addWidget(LIVA, 1, 1);
    l2->addWidget(new QLabel(QStringLiteral("%"), g2), 1, 2);
    ECtaConcepto = new QLineEdit(g2);
    ECtaConcepto->setMaxLength(10);
    // Typing is limited to digits, ten at most; an empty account also satisfies the pattern.
    ECtaConcepto->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,10}")), ECtaConcepto));
    auto* pgc = new QToolButton(g2);
    pgc->setText(QStringLiteral("..."));
    pgc->setAutoRaise(true);
    pgc->setToolTip(QStringLiteral("Ver P.G.C."));
    connect(pgc, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    l2->addWidget(new QLabel(QStringLiteral("Cta. Contable:"), g2), 2, 0);
    l2->addWidget(ECtaConcepto, 2, 1);
    l2->addWidget(pgc, 2, 2);
    LTotal = new QLabel(g2);
    LTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l2->addWidget(new QLabel(QStringLiteral("Importe Total:"), g2), 3, 0);
    l2->addWidget(LTotal, 3, 1);
    l2->addWidget(new QLabel(QStringLiteral("€"), g2), 3, 2);
    PNumFactura = new QFrame(g2);
    auto* ln = new QGridLayout(PNumFactura);
    ln->setContentsMargins(0, 0, 0, 0);
    ENumeroSF = new QLineEdit(PNumFactura);
    ENumeroSF->setMaxLength(100);
    EFechaSF = new QLineEdit(PNumFactura);
    // With a mask set, text() on a blank field still returns the two slashes, so isEmpty() does
    // not tell whether a date was entered.
    EFechaSF->setInputMask(QStringLiteral("99/99/0000;_"));
    FrameBtnCalendario2 = new TFrameBtnCalendario(PNumFactura);
    connect(FrameBtnCalendario2->FFraCalendarioBtn, &QToolButton::clicked, this,
            [this] { FrameBtnCalendario2FFraCalendarioBtnClick(); });
    ln->addWidget(new QLabel(QStringLiteral("Nº s/Fra.:"), PNumFactura), 0, 0);
    ln->addWidget(ENumeroSF, 0, 1);
    ln->addWidget(new QLabel(QStringLiteral("Fecha s/Fra:"), PNumFactura), 1, 0);
    ln->addWidget(EFechaSF, 1, 1);
    ln->addWidget(FrameBtnCalendario2, 1, 2);
    l2->addWidget(PNumFactura, 4, 0, 1, 5);
    lp->addWidget(g2);
    root->addWidget(PFacturaLibre);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    root->addWidget(FrameBtnAceptar1, 0, Qt::AlignHCenter);
}

// Copies the display texts once, with no live binding: call it again after the dataset moves to
// another record. campoSujeto names the column holding the party, as that varies by caller.
void TFichaFacturacionConcepto::EnlazaEfecto(data::ClientDataSet* efectos,
                                             const QString& campoSujeto) {
    const std::pair<QLineEdit*, QString> enlaces[] = {{ESujeto, campoSujeto},
                                                      {EFVto, "FECHA_VENCIMIENTO"},
                                                      {EFEmision, "FECHA"},
                                                      {ETipo, "TipoPago"}};
    for (const auto& [e, campo] : enlaces) {
        // The tests run left to right, so a null or closed dataset is never asked for a field. No
        // dataset, no records, an unknown column or a null value all end in a blank box, which
        // also clears the previous bill's text.
        const data::Field* f = efectos && efectos->Active() && !efectos->IsEmpty()
                                   ? efectos->FindField(campo.toStdString())
                                   : nullptr;
        e->setText(f && !f->IsNull() ? QString::fromStdString(f->DisplayText()) : QString());
    }
}

// Reloads the rates as two-decimal texts with a comma, so 21 becomes "21,00". A null or closed
// dataset leaves the list empty. The loop moves the dataset's own cursor and leaves it at the end.
void TFichaFacturacionConcepto::CargaIVA(data::ClientDataSet* iva) {
    // Saved before clear(), which also wipes the edit text; adding the first item would then
    // select it. Restoring the text at the end keeps the user's rate across a reload.
    const QString texto = LIVA->currentText();
    LIVA->clear();
    if (iva && iva->Active())
        for (iva->First(); !iva->Eof(); iva->Next())
            LIVA->addItem(
                QString::number(iva->FieldByName("IVA").AsFloat(), 'f', 2).replace('.', ','));
    LIVA->setEditText(texto);
}

// Dots are dropped as thousands separators before the comma becomes the decimal point: "1.234,50"
// turns into "1234.50" and gives 1234.5. The order matters, since swapping the steps would remove
// the decimal point too. Empty or non-numeric text gives 0.
double TFichaFacturacionConcepto::PorcentajeIVA() const {
    return QString(LIVA->currentText().trimmed())
        .replace('.', QString())
        .replace(',', '.')
        .toDouble();
}

// Whatever the picker returns replaces the current account; with no picker set, the button does
// nothing.
void TFichaFacturacionConcepto::SpeedButton3Click() {
    if (EligeCuenta) ECtaConcepto->setText(EligeCuenta());
}

void TFichaFacturacionConcepto::FrameBtnCalendario2FFraCalendarioBtnClick() {
    TFichaCalendario c(this);
    c.setWindowTitle(QStringLiteral("VALMO -- Fecha Emisión de Factura."));
    // Leaving the calendar without accepting keeps the date already in the field.
    if (c.exec() != mrOk) return;
    // Two-digit day and month and a four-digit year fill the mask exactly: 5 March 2024 becomes
    // "05/03/2024".
    EFechaSF->setText(c.FechaSeleccionada().toString(QStringLiteral("dd/MM/yyyy")));
    EFechaSF->selectAll();
}

} // namespace valmo
