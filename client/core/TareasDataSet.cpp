/*
 * Gives windows short helpers over client datasets and tree views. A date request passes through
 * the calendar hook, and an accepted date goes to the field setter, which converts the QVariant to
 * a Value and posts the row. The open helpers report the earlier state so that a caller can
 * restore it. Tool tips are stopped by event filters or by a view subclass.
 */
#include "client/core/TareasDataSet.h"

#include "client/core/FichaPrincipal.h"
#include "client/ui/FichaMensaje.h"

#include <QAbstractItemView>
#include <QDate>
#include <QEvent>

namespace valmo {

namespace {
Value aValor(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return Value();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
        // Short shares the 32-bit case; types not listed, such as QDateTime, fall to the default
        // and are stored as text.
        return Value(std::int32_t(v.toInt()));
    case QMetaType::LongLong:
        return Value(std::int64_t(v.toLongLong()));
    case QMetaType::Double:
        return Value(v.toDouble());
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        DateTime t;
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        return Value(t);
    }
    default:
        return Value(v.toString().toStdString());
    }
}

// Swallows tool-tip events of the viewport it watches.
class SinTooltips : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip; }
};
} // namespace

bool ConfirmaBorrado() {
    return MuestraMensaje(QString::fromUtf8("¿Realmente quiere borrar el Registro?"), "Borrado",
                          IDI_QUESTION) == mrYes;
}

bool AbreSiCerrado(data::ClientDataSet& ds) {
    const bool abierto = ds.Active();
    if (!abierto) ds.Open();
    return abierto;
}

void AbreSiCerrado(bool& abiertoAntes, data::ClientDataSet& ds) {
    abiertoAntes = AbreSiCerrado(ds);
}

void AsignaValorCampo(data::ClientDataSet& ds, const QString& campo, const QVariant& valor) {
    // Edit is called only from browse, so a row being inserted keeps its other values and is
    // posted with them.
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
    ds.FieldByName(campo.toStdString()).SetValue(aValor(valor));
    ds.Post();
}

bool PideFechaCampo(const QString& caption, data::ClientDataSet& ds, const QString& campo) {
    // Without a calendar hook nothing is asked and the field stays as it was.
    if (!PideFechaCalendario) return false;
    data::Field& f = ds.FieldByName(campo.toStdString());
    QDate fecha = QDate::currentDate();
    if (!f.IsNull()) {
        const DateTime d = f.AsDateTime();
        fecha = QDate(d.year, d.month, d.day);
    }
    // The dialog starts on the field's date, or today when null, and hands the choice back in the
    // same variable.
    if (!PideFechaCalendario(nullptr, caption, fecha)) return false;
    AsignaValorCampo(ds, campo, fecha);
    return true;
}

void ArbolSinTooltips(QAbstractItemView* arbol) {
    if (!arbol) return;
    // Each filter is a child of the tree, which deletes it.
    arbol->viewport()->installEventFilter(new SinTooltips(arbol));
    arbol->installEventFilter(new SinTooltips(arbol));
}

TArbolSinTooltips::TArbolSinTooltips(QWidget* parent) : QTreeView(parent) {}

bool TArbolSinTooltips::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) return true;
    return QTreeView::viewportEvent(e);
}

} // namespace valmo
