/*
 * Connects the journal window's hooks to the commands that carry them out. InstalaGanchosDiario
 * fills the shared Ganchos object, and the year-end hooks build a fresh DiarioFinEjercicio from
 * the window at each call.
 */
#include "client/ledger/GanchosDiario.h"

#include "client/ledger/BuscaApunte.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaExtractoCuenta.h"
#include "client/ledger/FinEjercicio.h"

namespace valmo {

namespace {

DiarioFinEjercicio diario(QWidget* w) {
    DiarioFinEjercicio d;
    d.Ventana = w;
    // For any other widget, or null, the callbacks stay empty, so the commands run without saving
    // or re-reading. The lambdas hold a bare pointer to the window and must not outlive it.
    if (auto* f = qobject_cast<TFichaContabilidad*>(w)) {
        d.Guardar = [f] { return f->AplicarCambiosBtnClick(); };
        d.Releer = [] {
            // After a save nothing is pending, so the rows can be read again.
            for (data::ClientDataSet* ds :
                 {&FichaContabilidadMD->AsientoCtbleCDS, &FichaContabilidadMD->ApunteCtbleCDS})
                if (ds->Active() && ds->ChangeCount() == 0) ds->Refresh();
        };
        d.IrAlUltimo = [f] { f->UltimoClick(); };
    }
    return d;
}

} // namespace

void InstalaGanchosDiario() {
    TFichaContabilidad::Ganchos& g = TFichaContabilidad::ganchos();
    g.RealizarCierre = [](QWidget* w) { CerrarEjercicio1Click(diario(w)); };
    g.InvertirCierre = [](QWidget* w) { RetrocederCierre1Click(diario(w)); };
    // The bool result is dropped here; ejecutaAnual has already reported its own failure.
    g.RenumerarAsientos = [](QWidget* w) { RenumerarAsientos1Click(diario(w)); };
    g.ExtractoCuenta = [](QWidget* w) { ExtractoCuentaBtnClick(w, false); };
    g.SaldosMensuales = [](QWidget* w) { SaldosMensualesBtnClick(w); };
    g.BuscarPorImporte = [](QWidget* w) { BuscarApunteImporte(w); };
}

} // namespace valmo
