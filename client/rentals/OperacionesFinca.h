#pragma once
// What the rental unit window does to the rental store, testable without the window.

#include <QString>
#include <vector>

class QWidget;

namespace valmo {

class TFichaInmobiliariaMD;

namespace alquiler {

// The unit with its enquiries and reform lines in one transaction; the cursor stays on
// the unit. Returns whether it saved.
bool GuardaFinca(TFichaInmobiliariaMD& s, QWidget* ventana);
// Appends a line per marked reform of the catalogue (ReformaCDS of the development
// store) to the current unit, unmarks them and saves. None marked: warns and still
// saves. A failure half way drops the lines added and saves nothing. Returns the lines
// added.
int AnadeReformas(TFichaInmobiliariaMD& s, QWidget* ventana, const QString& caption);
// "REFORMAS PARA EFECTUAR" with a line per reform line of the current unit and the total.
QString TextoReformas(TFichaInmobiliariaMD& s);

} // namespace alquiler
} // namespace valmo
