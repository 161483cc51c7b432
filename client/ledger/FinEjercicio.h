#pragma once
// The year-end commands of the journal window: close, reversal of a close and the
// renumbering of the year's entries, each a procedure of the database run inside one
// server transaction.

#include <functional>

class QWidget;

namespace valmo {

// What the commands need from the journal window.
struct DiarioFinEjercicio {
    QWidget* Ventana = nullptr;
    // The journal's save; it re-reads what it applied. False when it did not save.
    std::function<bool()> Guardar;
    // Reads the journal's working set again: the procedures write rows of their own,
    // which a save with nothing to apply does not bring.
    std::function<void()> Releer;
    // Moves the journal to its last entry.
    std::function<void()> IrAlUltimo;
};

// CERRADO of the current year of the current company is 'S'.
bool EjercicioCerrado();

void CerrarEjercicio1Click(const DiarioFinEjercicio& diario);
void RetrocederCierre1Click(const DiarioFinEjercicio& diario);
// Saves the journal's pending entries, then renumbers; false (after telling the user)
// when either fails.
bool RenumerarAsientos1Click(const DiarioFinEjercicio& diario);
// An official number of the current year differs from the renumbering's order.
bool NumeracionPendiente();

} // namespace valmo
