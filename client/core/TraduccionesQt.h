#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus) in Spanish, from the
// translations Debian ships with Qt (qt6-translations-l10n).

namespace valmo {

// Loads Qt's Spanish catalogues into the application; false when they are not installed
// (the texts then stay in English). Installing twice does nothing more.
bool InstalaTraduccionesQt();

} // namespace valmo
