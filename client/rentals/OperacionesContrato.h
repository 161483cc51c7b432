#pragma once
// What the lease window does to the rental store, testable without the window: letting
// the marked units to the current lease and taking them back, saving the lease in one
// transaction, cancelling it.

#include "shared/Value.h"

#include <functional>
#include <vector>

class QWidget;

namespace valmo {

class TFichaInmobiliariaMD;

namespace alquiler {

// The marked units' numbers, read with the unit filter replaced by the marks; the filter
// is restored afterwards.
std::vector<Value> FincasMarcadas(TFichaInmobiliariaMD& s);

// Lets every free marked unit to the current lease and names the held ones in one
// message; returns the units let. Saves afterwards (also when some were refused).
std::vector<Value> AnadeFincas(TFichaInmobiliariaMD& s, QWidget* ventana);
// Frees the marked units the lease holds, taking off what adding them put on; refuses
// the others one by one. Saves afterwards.
std::vector<Value> QuitaFincas(TFichaInmobiliariaMD& s, QWidget* ventana);

// The lease's save: history, lease, expense lines, units in one transaction. Expense
// lines that changed store their sums in the lease first. Returns whether it saved.
bool GuardaContrato(TFichaInmobiliariaMD& s, QWidget* ventana);
// Drops every pending change of the lease window's datasets.
void DeshaceContrato(TFichaInmobiliariaMD& s);
// Stores the sums of the expense lines in GASTOS_COMUNES and IVA_GASTOS.
void ActualizaTotalesGastos(TFichaInmobiliariaMD& s);

// Cancels the current lease on `fecha`: history rows for its units, units freed, saved.
// `rescision` (may be empty) produces the rescission document and may throw: then, as
// on any failure, every pending change is undone and the lease stays active. `avisa`
// tells whether a failure shows the transfer warning.
bool CancelaContrato(TFichaInmobiliariaMD& s, QWidget* ventana, const DateTime& fecha,
                     const std::function<void()>& rescision);

} // namespace alquiler
} // namespace valmo
