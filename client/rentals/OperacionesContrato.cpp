/*
 * Each change to a lease is made in the open datasets first and reaches the database only through
 * GuardaContrato. AnadeFincas and QuitaFincas find their units through ConMarcas, which swaps the
 * unit filter for the marks, and keep the lease's sums in step through Suma. They and
 * CancelaContrato collect the unit numbers first and then Locate each one, so the edits cannot
 * disturb the walk. CancelaContrato runs the same save and, when it does not succeed, drops the
 * pending changes through DeshaceContrato. The functions work on the lease under the ContratoCDS
 * cursor, so it must stand on the right row beforehand.
 */
#include "client/rentals/OperacionesContrato.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ui/FichaMensaje.h"

#include <QString>
#include <QStringList>
#include <algorithm>

namespace valmo::alquiler {

using data::ClientDataSet;

namespace {

// Null and the empty text both mean that a unit has no lease.
bool Vacio(const Value& v) {
    return v.isNull() || v.asString().empty();
}

// Null equals nothing, not even another null, so a unit without a lease never passes for one of
// the lease being edited.
bool Igual(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

double Redondea(double v) {
    return data::TrataMonedaTres(v, data::DecimalesMoneda());
}

// The lease's running sums, as a unit adds to them (signo 1) or takes off (-1). VAT and
// surcharge follow the tenant's flags as the invoice does: only 'S' counts.
void Suma(ClientDataSet& c, ClientDataSet& f, int signo) {
    // The caller must have put the lease in edit state and posts it afterwards. Adding and taking
    // off cancel out as long as the unit's amounts and these two flags are the same both times.
    const bool iva = c["IVAS_N"].AsString() == "S";
    const bool req = c["REQCliente"].AsString() == "S";
    auto mueve = [&](const char* campo, double cantidad) {
        double v = Redondea(c[campo].AsFloat() + signo * cantidad);
        // The subrogated amount stops at zero when units come off: 100 stored less 120 gives 0,
        // not -20. The other sums keep their sign.
        if (signo < 0 && v < 0 && std::string(campo) == "IMPORTE_SUBROGADO") v = 0;
        c[campo].SetAsFloat(v);
    };
    mueve("TOTAL_BASE_IMPONIBLE", f["BASE_IMPONIBLE"].AsFloat());
    mueve("IMPORTE_SUBROGADO", f["IMPORTE_SUBROGADO"].AsFloat());
    if (iva) mueve("TOTAL_IVA", f["CuotaIVA"].AsFloat());
    if (req) mueve("R_EQUIVALENCIA", f["CuotaREQ"].AsFloat());
}

// The unit filter with the marks in place of the record filter while `cuerpo` runs.
template <class F> void ConMarcas(TFichaInmobiliariaMD& s, F cuerpo) {
    ClientDataSet& f = s.FincaCDS;
    auto manejador = f.OnFilterRecord;
    const std::string clave = f.FilterKeyFields();
    f.SetFiltered(false);
    // The record handler and the key filter come off as well, as either could hide a marked unit.
    f.OnFilterRecord = nullptr;
    f.SetFilterKey({}, {});
    f.SetFilter("SELECCIONADO = 'S'");
    f.SetFiltered(true);
    // The handler goes back before FiltraFincas runs, so that the usual unit filter is set up
    // again with it in place.
    auto restaura = [&] {
        f.SetFiltered(false);
        f.SetFilter("");
        f.OnFilterRecord = manejador;
        s.FiltraFincas();
    };
    try {
        cuerpo(f);
    } catch (...) {
        // The filter is put back on failure too, and the exception still reaches the caller.
        restaura();
        throw;
    }
    restaura();
}

} // namespace

std::vector<Value> FincasMarcadas(TFichaInmobiliariaMD& s) {
    std::vector<Value> ids;
    ConMarcas(s, [&](ClientDataSet& f) {
        for (f.First(); !f.Eof(); f.Next())
            ids.push_back(f["ID_FINCA"].AsValue());
    });
    return ids;
}

std::vector<Value> AnadeFincas(TFichaInmobiliariaMD& s, QWidget* ventana) {
    ClientDataSet& c = s.ContratoCDS;
    std::vector<Value> hechas;
    // Read once, before any posting, so that each unit gets the same lease number.
    const Value contrato = c["CONTRATO_CVNO"].AsValue();
    QStringList retenidas;
    bool alguna = false;
    ConMarcas(s, [&](ClientDataSet& f) {
        // Numbers first, edits later: Locate and Post move the cursor the walk relies on.
        std::vector<Value> ids;
        for (f.First(); !f.Eof(); f.Next())
            ids.push_back(f["ID_FINCA"].AsValue());
        alguna = !ids.empty();
        for (const Value& id : ids) {
            if (!f.Locate("ID_FINCA", id)) continue;
            // A unit that already has a lease, even this one, is skipped and named in the message
            // at the end, so its amounts are not added twice.
            if (!Vacio(f["CONTRATO_CVNO"].AsValue())) {
                retenidas << QString::fromStdString(id.asString());
                continue;
            }
            f.Edit();
            f["CONTRATO_CVNO"].SetValue(contrato);
            f["ESTADO_FINCA"].SetValue(Value("Alquilado"));
            f.Post();
            c.Edit();
            Suma(c, f, 1);
            // A lease whose ID_CENTRO reads 0 takes the unit's. Once a unit has given it a value
            // other than 0, later units leave it alone.
            if (c["ID_CENTRO"].AsInteger() == 0) c["ID_CENTRO"].SetValue(f["ID_CENTRO"].AsValue());
            c.Post();
            hechas.push_back(id);
        }
    });
    if (!alguna) {
        MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UN INMUEBLE"), QString(),
                       IDI_WARNING);
        return hechas;
    }
    if (!retenidas.isEmpty())
        MuestraMensaje(QString::fromUtf8("Imposible añadir este inmueble por tener un contrato "
                                         "asociado: ") +
                           retenidas.join(", "),
                       QString(), IDI_INFORMATION);
    // The save also runs when each marked unit was refused. The returned list names the units
    // changed here, whatever the save answers.
    GuardaContrato(s, ventana);
    return hechas;
}

std::vector<Value> QuitaFincas(TFichaInmobiliariaMD& s, QWidget* ventana) {
    ClientDataSet& c = s.ContratoCDS;
    std::vector<Value> hechas;
    const Value contrato = c["CONTRATO_CVNO"].AsValue();
    bool alguna = false;
    ConMarcas(s, [&](ClientDataSet& f) {
        std::vector<Value> ids;
        for (f.First(); !f.Eof(); f.Next())
            ids.push_back(f["ID_FINCA"].AsValue());
        alguna = !ids.empty();
        for (const Value& id : ids) {
            if (!f.Locate("ID_FINCA", id)) continue;
            // Igual also refuses units without a lease, so sums come off only for units this lease
            // holds.
            if (!Igual(f["CONTRATO_CVNO"].AsValue(), contrato)) {
                MuestraMensaje(QString::fromUtf8("No se puede quitar este Elemento"), QString(),
                               IDI_INFORMATION);
                continue;
            }
            c.Edit();
            Suma(c, f, -1);
            c.Post();
            f.Edit();
            f["CONTRATO_CVNO"].Clear();
            f["ESTADO_FINCA"].SetValue(Value("En Alquiler"));
            f.Post();
            hechas.push_back(id);
        }
    });
    if (!alguna) {
        MuestraMensaje(QString::fromUtf8("Deberá Marcar, al menos, UNA FINCA"), QString(),
                       IDI_WARNING);
        return hechas;
    }
    GuardaContrato(s, ventana);
    return hechas;
}

void ActualizaTotalesGastos(TFichaInmobiliariaMD& s) {
    ClientDataSet& c = s.ContratoCDS;
    // Needs an open lease dataset standing on a row; GuardaContrato checks this before calling.
    const auto [bases, iva] = s.TotalesGastosComunes();
    c.Edit();
    c["GASTOS_COMUNES"].SetAsFloat(Redondea(bases));
    c.Post();
    c.Edit();
    c["IVA_GASTOS"].SetAsFloat(Redondea(iva));
    c.Post();
}

bool GuardaContrato(TFichaInmobiliariaMD& s, QWidget* ventana) {
    ClientDataSet& c = s.ContratoCDS;
    ClientDataSet& g = s.ConceptosContratoCDS;
    // Settles a line still being edited, so that ChangeCount below takes it into account.
    if (g.Active()) g.CheckBrowseMode();
    // Billing reads the sums, not the lines: changed lines bring their sums along.
    if (g.Active() && g.ChangeCount() > 0 && c.Active() && !c.IsEmpty() &&
        c["ACTIVO"].AsString() == "S")
        ActualizaTotalesGastos(s);
    // Kept because saving and refreshing can move the cursor; null when there is no lease to
    // return to.
    const Value numero = c.Active() && !c.IsEmpty() ? c["CONTRATO_CVNO"].AsValue() : Value();
    std::vector<ClientDataSet*> orden;
    // The history takes part only when it is open, which CancelaContrato sees to before it adds
    // rows.
    if (s.HistoricoContratosCDS.Active()) orden.push_back(&s.HistoricoContratosCDS);
    orden.push_back(&c);
    orden.push_back(&g);
    orden.push_back(&s.FincaCDS);
    const bool ok = FichaModuloDatos->GuardaCambios(ventana, orden);
    if (!numero.isNull() && c.Active()) c.Locate("CONTRATO_CVNO", numero);
    // The second lease dataset is read again and set on the same lease, whether or not the save
    // succeeded.
    if (s.cContratoCDS.Active()) {
        s.cContratoCDS.Refresh();
        if (!numero.isNull()) s.cContratoCDS.Locate("CONTRATO_CVNO", numero);
    }
    return ok;
}

void DeshaceContrato(TFichaInmobiliariaMD& s) {
    for (ClientDataSet* d :
         {&s.ConceptosContratoCDS, &s.ContratoCDS, &s.FincaCDS, &s.HistoricoContratosCDS}) {
        if (!d->Active()) continue;
        // A row in edit or insert state is abandoned first; CancelUpdates then drops the changes
        // already posted.
        if (d->State() != data::DataSetState::Browse) d->Cancel();
        d->CancelUpdates();
    }
}

bool CancelaContrato(TFichaInmobiliariaMD& s, QWidget* ventana, const DateTime& fecha,
                     const std::function<void()>& rescision) {
    ClientDataSet& c = s.ContratoCDS;
    ClientDataSet& f = s.FincaCDS;
    ClientDataSet& h = s.HistoricoContratosCDS;
    const Value numero = c["CONTRATO_CVNO"].AsValue();
    c.Edit();
    c["FECHA_CANCELACION"].SetAsDateTime(fecha);
    // With ACTIVO at "N", the GuardaContrato call below skips recalculating the expense sums,
    // which it does for active leases only.
    c["ACTIVO"].SetValue(Value("N"));
    c.Post();
    bool ok = false;
    bool avisa = true;
    try {
        if (rescision) {
            // While the callback runs, avisa is false, so its exception is shown with its own text
            // instead of the general transfer warning.
            avisa = false;
            rescision();
            avisa = true;
        }
        if (!h.Active()) h.Open();
        // Points the unit filter at this lease's current units; the list is complete before the
        // first unit is freed.
        s.ContratoActual = numero;
        s.FincasHistoricas = false;
        s.FiltraFincas();
        std::vector<Value> ids;
        for (f.First(); !f.Eof(); f.Next())
            ids.push_back(f["ID_FINCA"].AsValue());
        s.FiltraFincas(false);
        for (const Value& id : ids) {
            // The history row is written before the unit is looked up, so it exists even if Locate
            // fails. Unlike QuitaFincas, the lease's sums stay as they are.
            h.Append();
            h["ID_EMPRESA"].SetValue(c["ID_EMPRESA"].AsValue());
            h["ID_PROMOCION"].SetValue(Value(-1));
            h["ID_FINCA"].SetValue(id);
            h["CONTRATO_CVNO"].SetValue(numero);
            h.Post();
            if (!f.Locate("ID_FINCA", id)) continue;
            f.Edit();
            f["CONTRATO_CVNO"].Clear();
            f["ESTADO_FINCA"].SetValue(Value("En Alquiler"));
            f.Post();
        }
        ok = GuardaContrato(s, ventana);
    } catch (const std::exception& e) {
        if (avisa)
            MuestraMensaje(QString::fromUtf8("Se ha producido un problema durante la "
                                             "transferencia de datos. Inténtelo de nuevo."),
                           QString(), IDI_WARNING);
        else
            MuestraMensaje(QString::fromUtf8(e.what()), QString(), IDI_ERROR);
    }
    // Reached with ok false both after an exception and after a save that returned false, so both
    // undo the cancellation date, the history rows and the freed units.
    if (!ok) {
        f.SetFiltered(false);
        DeshaceContrato(s);
        if (c.Active()) c.Locate("CONTRATO_CVNO", numero);
    }
    return ok;
}

} // namespace valmo::alquiler
