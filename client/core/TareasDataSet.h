#pragma once
// Everyday chores of windows over client datasets: confirming a delete, opening a
// dataset only when closed, setting one field and posting, asking a date for a field,
// and tree views without tool tips.

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

#include <QString>
#include <QTreeView>
#include <QVariant>

class QAbstractItemView;

namespace valmo {

// "¿Realmente quiere borrar el Registro?"; true on Si.
bool ConfirmaBorrado();

// Opens the dataset when closed; returns whether it was open before.
bool AbreSiCerrado(data::ClientDataSet& ds);
// The same, with the earlier state in `abiertoAntes` (callers close it again only
// when it was closed before).
void AbreSiCerrado(bool& abiertoAntes, data::ClientDataSet& ds);

// Puts the dataset in edit (from browse only: a row being edited or inserted stays
// so), sets the field and posts.
void AsignaValorCampo(data::ClientDataSet& ds, const QString& campo, const QVariant& valor);

// Asks a date with the calendar; on OK stores it in the field (edit, set, post);
// on cancel nothing changes. Returns whether a date was stored.
bool PideFechaCampo(const QString& caption, data::ClientDataSet& ds, const QString& campo);

// Switches the tool tips of a tree (or any item view) off for good.
void ArbolSinTooltips(QAbstractItemView* arbol);

// A tree view that never shows tool tips.
class TArbolSinTooltips : public QTreeView {
public:
    explicit TArbolSinTooltips(QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* e) override;
};

} // namespace valmo
