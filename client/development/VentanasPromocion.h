#pragma once
// What the development windows share: opening the windows they reach, the file, text,
// date and client dialogs (replaceable in headless runs), the "Ir A" number and the
// opening of a stored document.

#include "client/data/ClientDataSet.h"

#include <QAction>
#include <QDate>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace valmo::promocion_ui {

// Opens another module window modally by class name; false when none is registered.
extern std::function<bool(const QString& clase, QWidget* owner)> AbreVentana;
// A file dialog: caption, starting folder, filter ("Desc (*.x)" lines), preset name; the
// chosen path, empty when cancelled.
extern std::function<QString(QWidget* owner, const QString& carpeta, const QString& filtro,
                             const QString& preset)>
    PideArchivo;
// Opens an existing regular file in the desktop's default application (never a shell).
extern std::function<void(const QString& ruta)> AbreConAplicacion;
// The rich-text editor on a memo field, shown modally.
extern std::function<void(QWidget* owner, data::Field& campo, const QString& caption)> EditaTexto;
// The shared calendar: true and the date when accepted.
extern std::function<bool(QWidget* owner, const QString& caption, QDate& fecha)> PideFecha;
// The client list; the chosen ID_CLIENTE, or empty when none. `canal` -1: every client.
extern std::function<Value(QWidget* owner, int canal)> EligeCliente;
// The date dialog of a cancellation: caption, frame text, label, notice; true on OK.
extern std::function<bool(QWidget* owner, const QString& caption, const QString& marco,
                          const QString& etiqueta, const QString& aviso, QDate& fecha)>
    PideFechaDialogo;

// "Ir A": a whole number typed, or nullopt; `texto` is what came back.
std::optional<int> Entero(const QString& texto);
// The message of a text that is not a number: `inicio` + "\"texto\"".
QString NoEsNumero(const QString& inicio, const QString& texto);
// The cards' "Ir A": asks for a number and moves `ds` to the row whose `campo` holds it,
// after posting an edit; a text that is no number or an unknown number is told with the
// window's caption.
void IrA(QWidget* ventana, data::ClientDataSet& ds, const char* campo, const QString& modulo,
         const QString& pregunta, const QString& noNumero, const QString& noExiste);

// Opens a stored document path when it names an existing regular file; true when opened.
bool AbreDocumento(const QString& ruta);
// The name a template is stored under: the file name without its folder.
QString NombrePlantilla(const QString& ruta);
// The filter of the template dialogs: the word processor's .dot names and the .docx the
// documents layer finds for them.
QString FiltroPlantillas();
QString FiltroDocumentos();

// A menu item of a card, its shortcut when given, running `fn` on the card.
template <class Ventana, class F>
QAction* AccionMenu(Ventana* ventana, QMenu* menu, const QString& texto, F fn,
                    const QKeySequence& atajo = {}) {
    QAction* a = menu->addAction(texto);
    if (!atajo.isEmpty()) a->setShortcut(atajo);
    QObject::connect(a, &QAction::triggered, ventana, fn);
    return a;
}

// Puts the current row in editing when it is browsing.
void Edita(data::ClientDataSet& ds);
// Posts a row being edited; false when the post was refused.
bool PostSiEdita(data::ClientDataSet& ds);
// A date value of a field, as a QDate (invalid when empty).
QDate FechaDe(const data::Field& f);
Value ValorFecha(const QDate& d);

} // namespace valmo::promocion_ui

namespace valmo::promocion_ui {
// The card's save of `dataSets` in one transaction; a row the database refuses is told
// with the window's caption and the database's own text. True when saved.
bool GuardaEnVentana(QWidget* ventana, const std::vector<data::ClientDataSet*>& dataSets);
} // namespace valmo::promocion_ui

namespace valmo::promocion_ui {
// The one-line input box of "Ir A" (PideDato).
extern std::function<bool(const QString& caption, const QString& mensaje, QString& texto)>
    PideTexto;
} // namespace valmo::promocion_ui
