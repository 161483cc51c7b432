/*
 * Builds the small notice that stands on screen during a save and the dialog that explains a
 * refused row. TrataError turns the update kind and the error into texts, puts them into a fresh
 * dialog and either hands it to the observer or runs it. The answer is Abort in both cases, so the
 * user is informed but has no choice to make. The observer lives in one static that TrataError and
 * its setter share.
 */
#include "client/core/FichaTransmitiendo.h"

#include "client/ui/Frames.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace valmo {

namespace {
// Returned by reference so that the setter replaces the very object TrataError tests; while it is
// empty the real dialog is shown.
std::function<void(TFichaTrataError&)>& observador() {
    static std::function<void(TFichaTrataError&)> f;
    return f;
}
} // namespace

TFichaTransmitiendo::TFichaTransmitiendo(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaTransmitiendo");
    setWindowTitle(QString::fromUtf8("VALMO®"));
    // Without a frame there is no title bar to close the notice by; the code that shows it has to
    // hide it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(260, 110);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(ColorVentanaR, ColorVentanaG, ColorVentanaB));
    setPalette(p);
    auto* l = new QVBoxLayout(this);
    for (const char* t : {"Transmitiendo Datos", "...", "Por favor, espere"}) {
        auto* e = new QLabel(t, this);
        e->setAlignment(Qt::AlignCenter);
        QFont f = e->font();
        f.setBold(true);
        e->setFont(f);
        l->addWidget(e);
    }
}

TFichaTrataError::TFichaTrataError(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaTrataError");
    setWindowTitle(QString::fromUtf8("VALMO® (Módulo Tratamiento Errores de Usuario)"));
    auto* l = new QVBoxLayout(this);
    auto* f1 = new QHBoxLayout;
    f1->addWidget(new QLabel(QString::fromUtf8("Tipo Modificación:"), this));
    TipoModificacion = new QLabel(this);
    f1->addWidget(TipoModificacion, 1);
    l->addLayout(f1);
    auto* f2 = new QHBoxLayout;
    f2->addWidget(new QLabel("Origen:", this));
    Origen = new QLabel(this);
    f2->addWidget(Origen, 1);
    l->addLayout(f2);
    auto* g = new QGroupBox(" Mensaje de Error ", this);
    auto* gl = new QVBoxLayout(g);
    MensajeError = new QPlainTextEdit(g);
    MensajeError->setObjectName("MensajeError");
    MensajeError->setReadOnly(true);
    gl->addWidget(MensajeError);
    l->addWidget(g, 1);
    auto* ok = new TFrameBtnAceptar(this);
    l->addWidget(ok, 0, Qt::AlignHCenter);
    resize(420, 260);
}

QString TextoTipoModificacion(proto::UpdateKind kind) {
    switch (kind) {
    case proto::UpdateKind::Modify:
        return "Modificado";
    case proto::UpdateKind::Insert:
        return "Insertado";
    case proto::UpdateKind::Delete:
        return "Borrado";
    }
    // Reached only by a value outside the three enumerators; the label then stays empty.
    return {};
}

QString TextoErrorReconciliacion(const data::EReconcileError& e) {
    if (e.ErrorCode() == proto::kRecordChangedCode)
        return QString::fromUtf8(
            "La versión del registro cambió desde la última vez que actualizó. Por favor, "
            "deshaga los cambios realizados y vuelva a actualizar. Si persiste el error salga "
            "de la pantalla y vuelva a entrar");
    // Context "CLIENTE" and message "duplicado" give "CLIENTE  duplicado"; an empty context leaves
    // the two leading spaces.
    return QString::fromStdString(e.Context()) + "  " + QString::fromStdString(e.what());
}

data::ReconcileAction TrataError(data::ClientDataSet& ds, proto::UpdateKind kind,
                                 const data::EReconcileError& e) {
    // Destroyed on return, so an observer must not keep the reference it is given.
    TFichaTrataError f;
    f.TipoModificacion->setText(TextoTipoModificacion(kind));
    f.Origen->setText(QString::fromStdString(ds.Name));
    f.MensajeError->setPlainText(TextoErrorReconciliacion(e));
    if (observador())
        observador()(f);
    else
        f.exec();
    return data::ReconcileAction::Abort;
}

void setObservadorTrataError(std::function<void(TFichaTrataError&)> f) {
    observador() = std::move(f);
}

} // namespace valmo
