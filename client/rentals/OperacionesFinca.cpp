/*
 * Saves a rental unit with its enquiries and reform lines, turns marked catalogue reforms into
 * lines of the unit, and writes those lines out as text. AnadeReformas borrows the catalogue of
 * another store, so it must hand its filter back before it ends through GuardaFinca. All three
 * work on the unit under the FincaCDS cursor.
 */
#include "client/rentals/OperacionesFinca.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ui/FichaMensaje.h"

namespace valmo::alquiler {

using data::ClientDataSet;

bool GuardaFinca(TFichaInmobiliariaMD& s, QWidget* ventana) {
    ClientDataSet& f = s.FincaCDS;
    if (f.Active()) f.CheckBrowseMode();
    // The unit's number is kept to find it again after the save; null when there is no unit.
    const Value id = f.Active() && !f.IsEmpty() ? f["ID_FINCA"].AsValue() : Value();
    const bool ok =
        FichaModuloDatos->GuardaCambios(ventana, {&f, &s.FincaDemandaCDS, &s.FincaReformaCDS});
    if (!id.isNull() && f.Active()) f.Locate("ID_FINCA", id);
    return ok;
}

int AnadeReformas(TFichaInmobiliariaMD& s, QWidget* ventana, const QString& caption) {
    ClientDataSet& catalogo = FichaPromocionMD->ReformaCDS;
    ClientDataSet& lineas = s.FincaReformaCDS;
    if (!catalogo.Active()) catalogo.Open();
    if (!lineas.Active()) lineas.Open();
    std::vector<Value> nuevas;
    // The catalogue is shared with the development store, so its handler and filter state are
    // noted here and put back below.
    const bool filtrada = catalogo.Filtered();
    auto manejador = catalogo.OnFilterRecord;
    catalogo.SetFiltered(false);
    catalogo.OnFilterRecord = nullptr;
    catalogo.SetFilter("SELECCIONADO = 'S'");
    catalogo.SetFiltered(true);
    bool fallo = false;
    try {
        if (catalogo.IsEmpty()) {
            MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UNA Reforma"), caption,
                           IDI_WARNING);
        } else {
            std::vector<Value> ids;
            for (catalogo.First(); !catalogo.Eof(); catalogo.Next())
                ids.push_back(catalogo["ID_REFORMA"].AsValue());
            // The mark filter goes off before the loop: unmarking a row would otherwise drop it
            // from view while it is being worked on.
            catalogo.SetFiltered(false);
            for (const Value& id : ids) {
                if (!catalogo.Locate("ID_REFORMA", id)) continue;
                lineas.Append();
                lineas["ID_FINCA"].SetValue(s.FincaCDS["ID_FINCA"].AsValue());
                // APUNTENO keeps the catalogue's number. The line's own ID_REFORMA is a different
                // value, read after Post and used to delete the line if a later one fails.
                lineas["APUNTENO"].SetValue(id);
                lineas["DESCRIPCION"].SetValue(catalogo["DESCRIPCION"].AsValue());
                lineas["IMPORTE"].SetValue(catalogo["IMPORTE"].AsValue());
                lineas.Post();
                nuevas.push_back(lineas["ID_REFORMA"].AsValue());
                catalogo.Edit();
                catalogo["SELECCIONADO"].SetValue(Value("N"));
                catalogo.Post();
            }
        }
    } catch (const std::exception& e) {
        fallo = true;
        MuestraMensaje(QString::fromUtf8(e.what()), caption, IDI_ERROR);
    }
    // Runs on success and on failure alike, as the catch above does not rethrow.
    catalogo.SetFiltered(false);
    catalogo.SetFilter("");
    catalogo.OnFilterRecord = manejador;
    catalogo.SetFiltered(filtrada);
    if (fallo) {
        // Half an add is no add: the lines it appended go, and nothing is saved.
        if (lineas.State() != data::DataSetState::Browse) lineas.Cancel();
        for (const Value& n : nuevas)
            if (lineas.Locate("ID_REFORMA", n)) lineas.Delete();
        // The unit's reform quota is worked out again without the deleted lines.
        if (FichaPromocionMD) FichaPromocionMD->CalculaCuotaReforma(lineas, s.FincaCDS);
        return 0;
    }
    // With nothing marked this still saves other pending changes of the unit, and the result is 0.
    GuardaFinca(s, ventana);
    return int(nuevas.size());
}

QString TextoReformas(TFichaInmobiliariaMD& s) {
    ClientDataSet& l = s.FincaReformaCDS;
    QString t = QStringLiteral("REFORMAS PARA EFECTUAR\n\n");
    // The walk leaves the line cursor at the end. When the lines are closed, only the heading and
    // the total are written.
    if (l.Active())
        for (l.First(); !l.Eof(); l.Next())
            t += QStringLiteral("- ") + QString::fromStdString(l["DESCRIPCION"].AsString()) + "(" +
                 QString::fromStdString(l["IMPORTE"].AsString()) + QString::fromUtf8(" €)\n");
    // The total is the unit's stored CUOTA_REFORMA, not a sum of the lines printed above.
    t += QStringLiteral("\nSuma total Reformas: ") +
         QString::fromStdString(s.FincaCDS["CUOTA_REFORMA"].AsString()) + QString::fromUtf8(" €\n");
    return t;
}

} // namespace valmo::alquiler
