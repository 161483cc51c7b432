/*
 * Handles the year-end commands of the journal window. The handlers for closing and reversing
 * first look up the year's state and ask for confirmation, while renumbering starts straight away.
 * All three go through ejecutaAnual, which calls a server procedure by name with the current year
 * and company, and afterwards the journal is read again. The window is reached through the
 * callbacks of DiarioFinEjercicio; an empty one is skipped, and an empty Guardar counts as a
 * successful save.
 */
#include "client/ledger/FinEjercicio.h"

#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"

#include <QString>
#include <QWidget>

namespace valmo {

namespace {

QString caption(const DiarioFinEjercicio& d) {
    return d.Ventana ? d.Ventana->windowTitle() : QString();
}

// Runs one year procedure inside its own transaction; false after telling the user.
bool ejecutaAnual(const DiarioFinEjercicio& d, const char* miembro) {
    TFichaModuloDatos& md = *FichaModuloDatos;
    try {
        // Inside the try, so a failure to begin is also shown to the user and returned as false.
        md.ComienzaTransaccion(d.Ventana);
        FichaContabilidadMD->ConexContabilidad->AppServer(
            miembro,
            {Value(FichaContabilidadMD->Ejercicio()), Value(FichaContabilidadMD->Empresa())});
        md.AplicarCambios(d.Ventana);
        return true;
    } catch (const std::exception& e) {
        TFichaModuloDatos::CursorNormal();
        MuestraMensaje(QString::fromUtf8(e.what()), caption(d), IDI_ERROR);
        md.DeshacerCambios(d.Ventana);
        return false;
    }
}

void releeYVaAlFinal(const DiarioFinEjercicio& d) {
    // A save that failed leaves changes pending, which keeps the rows from being re-read.
    const bool guardado = !d.Guardar || d.Guardar();
    if (guardado && d.Releer) d.Releer();
    if (d.IrAlUltimo) d.IrAlUltimo();
}

} // namespace

// Closes and reopens the dataset so that CERRADO is read afresh. A year without a row counts as
// not closed, and the dataset ends up closed on the error path too.
bool EjercicioCerrado() {
    data::ClientDataSet& cerrado = FichaModuloDatos->EjercicioCerradoCDS;
    const Value ejercicio = FichaModuloDatos->EjercicioCDS["ID_EJERCICIO"].AsValue();
    bool resultado = false;
    try {
        cerrado.Close();
        cerrado.Open();
        resultado =
            cerrado.Locate("ID_EJERCICIO", {ejercicio}) && cerrado["CERRADO"].AsString() == "S";
    } catch (...) {
        cerrado.Close();
        throw;
    }
    cerrado.Close();
    return resultado;
}

void CerrarEjercicio1Click(const DiarioFinEjercicio& d) {
    if (EjercicioCerrado()) {
        MuestraMensaje(QString::fromUtf8("El Ejercicio está ya cerrado."), caption(d),
                       IDI_INFORMATION);
        return;
    }
    if (MuestraMensaje(QString::fromUtf8("Se procederá a cerrar el Ejercicio. ¿Desea continuar?"),
                       caption(d), IDI_QUESTION) != mrYes)
        return;
    // Pending entries saved after the close would land in a closed year.
    if (d.Guardar && !d.Guardar()) return;
    // The result is ignored: the journal is re-read and moved to its end even after a failure,
    // which the user has already been told about.
    ejecutaAnual(d, "CierraEjercicio");
    releeYVaAlFinal(d);
}

void RetrocederCierre1Click(const DiarioFinEjercicio& d) {
    if (!EjercicioCerrado()) {
        MuestraMensaje(QString::fromUtf8("El Ejercicio no está cerrado."), caption(d),
                       IDI_INFORMATION);
        return;
    }
    if (MuestraMensaje(QString::fromUtf8("Se procederá a invertir el Cierre. ¿Desea continuar?"),
                       caption(d), IDI_QUESTION) != mrYes)
        return;
    // Nothing is saved beforehand; releeYVaAlFinal saves the pending entries once the procedure
    // has run.
    ejecutaAnual(d, "RetrocedeCierre");
    releeYVaAlFinal(d);
}

bool RenumerarAsientos1Click(const DiarioFinEjercicio& d) {
    // Pending entries are saved first, so that they are numbered with the rest.
    if (d.Guardar && !d.Guardar()) return false;
    if (!ejecutaAnual(d, "RenumeraAsientos")) return false;
    if (d.Releer) d.Releer();
    return true;
}

// Runs outside ejecutaAnual: no transaction, and a server error reaches the caller as an
// exception.
bool NumeracionPendiente() {
    return FichaContabilidadMD->ConexContabilidad
        ->AppServer("NumeracionPendiente", {Value(FichaContabilidadMD->Ejercicio()),
                                            Value(FichaContabilidadMD->Empresa())})
        .asBool();
}

} // namespace valmo
