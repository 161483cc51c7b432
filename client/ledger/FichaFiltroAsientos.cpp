/*
 * Lets the user choose which journal entries to see: the last N, the manual ones or all. The
 * constructor builds the radio group with ids 0 to 2, and Criterio() hands the checked id to
 * whoever reads the choice. Clicking a radio button goes through rgCriteriosClick(), which shows
 * the slowness warning for the full list alone. The event filter watches the count field, and
 * ENumAsientosExit() brings the focus back when its text is not a number.
 */
#include "client/ledger/FichaFiltroAsientos.h"

#include "client/ui/Frames.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace valmo {

TFichaFiltroAsientos::TFichaFiltroAsientos(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroAsientos");
    setWindowTitle(QString::fromUtf8("VALMO® ") + QStringLiteral("Filtrado de Asientos."));
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel(QStringLiteral("CRITERIOS PARA FILTRAR ASIENTOS"), this);
    QFont f = Titulo->font();
    f.setBold(true);
    Titulo->setFont(f);
    Titulo->setAlignment(Qt::AlignCenter);
    root->addWidget(Titulo);

    auto* caja = new QGroupBox(this);
    auto* g = new QGridLayout(caja);
    rgCriterios = new QButtonGroup(this);
    rbUltimos = new QRadioButton(QString::fromUtf8("Ver los últimos"), caja);
    ENumAsientos = new QLineEdit(QStringLiteral("100"), caja);
    ENumAsientos->setObjectName("ENumAsientos");
    ENumAsientos->setMaximumWidth(60);
    ENumAsientos->installEventFilter(this);
    rbManuales = new QRadioButton(QStringLiteral("Asientos Manuales"), caja);
    rbTodos = new QRadioButton(QStringLiteral("Ver todos los Asientos"), caja);
    // These ids are what Criterio() returns, and rgCriteriosClick() tests for 2, so renumbering
    // them means changing both.
    rgCriterios->addButton(rbUltimos, 0);
    rgCriterios->addButton(rbManuales, 1);
    rgCriterios->addButton(rbTodos, 2);
    rbUltimos->setChecked(true);
    g->addWidget(rbUltimos, 0, 0);
    g->addWidget(ENumAsientos, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("asientos"), caja), 0, 2);
    g->addWidget(rbManuales, 1, 0, 1, 3);
    g->addWidget(rbTodos, 2, 0, 1, 3);
    root->addWidget(caja);

    PanelAdvertencia = new QFrame(this);
    PanelAdvertencia->setObjectName("PanelAdvertencia");
    auto* pa = new QHBoxLayout(PanelAdvertencia);
    auto* imagen = new QLabel(PanelAdvertencia);
    imagen->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    imagen->setToolTip(
        QString::fromUtf8("Según el volumen de información, puede tardar algunos segundos."));
    pa->addWidget(imagen);
    pa->addWidget(new QLabel(QString::fromUtf8("Según el volumen de asientos, \n") +
                                 QStringLiteral("puede tardar varios segundos"),
                             PanelAdvertencia));
    // Hidden to match the initial choice, id 0; a hidden widget takes no room in the layout.
    PanelAdvertencia->hide();
    root->addWidget(PanelAdvertencia);

    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    // idClicked fires for user clicks and not for setChecked(), so code that changes the choice
    // must call rgCriteriosClick() itself to keep the warning in step.
    connect(rgCriterios, &QButtonGroup::idClicked, this, [this](int) { rgCriteriosClick(); });
}

int TFichaFiltroAsientos::Criterio() const {
    return rgCriterios->checkedId();
}

void TFichaFiltroAsientos::rgCriteriosClick() {
    PanelAdvertencia->setVisible(Criterio() == 2);
}

// Accepts whatever toInt() can read after trimming: " 50 " passes, while an empty text, "12a" or a
// number too large for int sends the focus back.
void TFichaFiltroAsientos::ENumAsientosExit() {
    bool ok = false;
    ENumAsientos->text().trimmed().toInt(&ok);
    // Deferred to the next turn of the event loop because the focus is still moving while FocusOut
    // is handled. The field is also the timer's context object, so the call is dropped if the
    // field is destroyed first.
    if (!ok) QTimer::singleShot(0, ENumAsientos, [e = ENumAsientos] { e->setFocus(); });
}

// The event is passed on after the check, so the line edit still does its own focus-out work.
bool TFichaFiltroAsientos::eventFilter(QObject* o, QEvent* e) {
    if (o == ENumAsientos && e->type() == QEvent::FocusOut) ENumAsientosExit();
    return TMiForm::eventFilter(o, e);
}

} // namespace valmo
