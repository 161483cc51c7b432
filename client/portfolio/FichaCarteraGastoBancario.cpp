/*
 * Gathers what is needed to book the bank charge of one bill: a concept, an expense account, an
 * amount and a contra account. Amounts typed as Spanish decimals go through one parser into whole
 * cents, and both the check on leaving the field and the final accept rely on it, so they agree on
 * what is valid. Accepting closes the form with result 1 once the amount parses and both accounts
 * are found in the chart of accounts. Nothing is posted here: the values stay in the fields for
 * whoever showed the form.
 */
#include "client/portfolio/FichaCarteraGastoBancario.h"

#include "client/core/ModuloDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

// Works on the text and never through a double, so the cents are exact: "1.234,5" loses its dot,
// splits at the comma into "1234" and "5", and gives 123450.
std::optional<long long> ImporteEnCentimos(const QString& texto) {
    QString t = texto.trimmed();
    // Dots group thousands; the comma marks the decimals.
    static const QRegularExpression forma(
        QStringLiteral("^(\\d{1,3}(\\.\\d{3})+|\\d+)(,\\d{1,2})?$"));
    // The whole text must fit. "1.234" passes and means one thousand two hundred and thirty-four,
    // while "12.34" is refused because a dot needs three digits after it. Empty text is refused
    // too.
    if (!forma.match(t).hasMatch()) return std::nullopt;
    t.remove('.');
    const qsizetype coma = t.indexOf(',');
    QString enteros = coma < 0 ? t : t.left(coma);
    QString decimales = coma < 0 ? QString() : t.mid(coma + 1);
    // Pads on the right, so "5" becomes "50" and missing decimals become "00"; without it "12,5"
    // would come out as 1205 cents instead of 1250.
    decimales = decimales.leftJustified(2, '0');
    // Fifteen digits times 100 still fit in a long long.
    if (enteros.size() > 15) return std::nullopt;
    return enteros.toLongLong() * 100 + decimales.toLongLong();
}

TFichaCarteraGastoBancario::TFichaCarteraGastoBancario(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(QString::fromUtf8("VALMO® ") + "Contabilización del gasto bancario");
    auto* raiz = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("CONTABILIZAR GASTOS BANCARIOS"), this);
    titulo->setAlignment(Qt::AlignCenter);
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    raiz->addWidget(titulo);
    auto soloLectura = [this] {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    auto* efecto = new QGroupBox(QStringLiteral("  Datos Efecto  "), this);
    auto* fe = new QFormLayout(efecto);
    fe->addRow("Sujeto:", ESujeto = soloLectura());
    fe->addRow("F. Vto:", EFVto = soloLectura());
    fe->addRow(QString::fromUtf8("F. Emisión"), EFEmision = soloLectura());
    fe->addRow("Tipo:", ETipo = soloLectura());
    raiz->addWidget(efecto);
    auto* asiento = new QGroupBox(QStringLiteral("  Datos Asiento  "), this);
    auto* fa = new QFormLayout(asiento);
    EConcepto = new QLineEdit(QString::fromUtf8("Escriba aquí el concepto..."), this);
    EConcepto->setMaxLength(100);
    fa->addRow("Concepto:", EConcepto);
    // Fills the two members it gets by reference, so it must run before anything uses them. The
    // mask lets in digits only but a short number can still be left there, hence the length check
    // in OKBtnClick.
    auto cuenta = [this, fa](const char* etiqueta, QLineEdit*& e, QToolButton*& b) {
        e = new QLineEdit(this);
        e->setMaxLength(10);
        e->setInputMask("9999999999;_");
        b = NuevoBotonRapido(this, etiqueta, QStringLiteral("Ver P.G.C."), {});
        auto* h = new QHBoxLayout;
        h->addWidget(e);
        h->addWidget(b);
        fa->addRow(QString::fromUtf8(etiqueta), h);
    };
    cuenta("Cta. Gasto:", ECtaGasto, CtaGastoBtn);
    ECtaGasto->setText("6260000000");
    EGasto = new QLineEdit("0", this);
    EGasto->installEventFilter(this);
    auto* h = new QHBoxLayout;
    h->addWidget(EGasto);
    h->addWidget(new QLabel(QString::fromUtf8("€"), this));
    fa->addRow("Importe Gasto:", h);
    cuenta("Cta. Contrapartida:", ECtaContrapartida, CtaContrapartidaBtn);
    raiz->addWidget(asiento);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    FrameBtnAceptarCancelar1->BtnAceptar->ModalResult = 0;
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(FrameBtnAceptarCancelar1);
    raiz->addLayout(lb);
    // Cancelling the chart window, or accepting it with no account selected, leaves the field as
    // it was.
    auto elige = [this](QLineEdit* e) {
        TFichaPGC::Crea();
        TFichaPGC* p = TFichaPGC::instancia();
        if (p->exec() == QDialog::Accepted && !p->CuentaSeleccionada.isEmpty())
            e->setText(p->CuentaSeleccionada);
    };
    connect(CtaGastoBtn, &QToolButton::clicked, this, [=, this] { elige(ECtaGasto); });
    connect(CtaContrapartidaBtn, &QToolButton::clicked, this,
            [=, this] { elige(ECtaContrapartida); });
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaCarteraGastoBancario::OKBtnClick);
}

// The hook is static, so once set it answers for every instance, and its return value stands for
// the dialog result.
int TFichaCarteraGastoBancario::Muestra() {
    return Ejecuta ? Ejecuta(*this) : exec();
}

// A 0 may be a real zero or an unreadable text; EGastoExit tells them apart.
long long TFichaCarteraGastoBancario::GastoCentimos() const {
    return ImporteEnCentimos(EGasto->text()).value_or(0);
}

bool TFichaCarteraGastoBancario::EGastoExit() {
    if (ImporteEnCentimos(EGasto->text())) return true;
    MuestraMensaje(QStringLiteral("Establezca de nuevo el importe del gasto, por favor."),
                   windowTitle(), IDI_ERROR);
    EGasto->setFocus();
    return false;
}

// The visibility test keeps a hidden form from complaining about its amount. The event is passed
// on in every case, so the field still handles its own loss of focus.
bool TFichaCarteraGastoBancario::eventFilter(QObject* o, QEvent* e) {
    if (o == EGasto && e->type() == QEvent::FocusOut && isVisible()) EGastoExit();
    return TMiForm::eventFilter(o, e);
}

void TFichaCarteraGastoBancario::OKBtnClick() {
    if (!EGastoExit()) return;
    data::ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
    // Locate below needs the chart open.
    AbreSiCerrado(pgc);
    // The length is tested first, so a partial number is never looked up. A successful search also
    // moves the current row of the shared chart dataset.
    auto existe = [&pgc](QLineEdit* e) {
        const QString c = e->text().trimmed();
        return c.size() == 10 && pgc.Locate("CUENTA_CONTABLE", Value(c.toStdString()));
    };
    if (!existe(ECtaGasto) || !existe(ECtaContrapartida)) {
        MuestraMensaje(QStringLiteral("Establezca de nuevo las cuentas contables del asiento, por "
                                      "favor."),
                       windowTitle(), IDI_ERROR);
        ECtaGasto->setFocus();
        return;
    }
    done(1);
}

} // namespace valmo
