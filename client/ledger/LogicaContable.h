#pragma once
// Ledger rules that need no window and no server: the query texts of the journal's
// working set, of one entry and of an account's balance; the expansion of short account
// codes; the balance of an entry and the proposal for its next line; the shape of the
// chart tree.

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace valmo {

// A number typed by the user that is not a whole number >= 0 (it would change the text
// of a composed query).
class ENumeroNoValido : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The count of the journal's last-N working set as typed: a whole number >= 0
// (ENumeroNoValido otherwise).
int NumeroAsientos(const QString& n);

// Writes the text as <carpeta><nombre> (the private temporary folder); errors are ignored,
// the trace is only for reading.
void GrabaTraza(const QString& carpeta, const QString& nombre, const QStringList& lineas);

// The journal grid's expansion of a code shorter than 10 characters: a decimal separator
// is removed and zeros fill its place (a full stop counts as one); otherwise zeros go after the
// third character (at the end for shorter codes). Longer codes are returned unchanged.
QString ExpandeCuenta(const QString& codigo, QChar separador);
// The template grid's padding: zeros after the third character (at the end when shorter),
// whatever the characters are.
QString RellenaCuentaPredef(const QString& codigo);

// 'D', 'H' or ' ' for a balance.
QChar TipoSaldo(double saldo);

// Values proposed for a new line of an entry.
struct PropuestaApunte {
    int numero = 1;
    QString documento; // null when the entry has no line
    QString concepto;
    bool hayUltimo = false;
    double debe = 0;
    double haber = 0;
    int centro = 0;
};

// The side and amount that balance an entry whose balance is `saldo`.
void ProponeImportes(double saldo, PropuestaApunte& p);

// The chart tree: for each code (in chart order), the index of its parent among the
// codes (-1 for a root). A code hangs from its nearest ancestor present (the longest
// earlier code that is its prefix and shorter); one with none becomes a root.
std::vector<int> PadresArbolPGC(const QStringList& codigos);
// Level of a chart code: its length, 10 counted as 5.
int NivelCuenta(const QString& codigo);

// The levels of the listing and report filters: 1, 2, 3, 4, 10.
int NivelSiguiente(int nivel);
int NivelAnterior(int nivel);

// The code of a tree node's text: the text before the first "."; the account of the
// picker: the first 10 characters when they hold no ".".
QString CodigoDeNodo(const QString& texto);
QString CuentaDeNodo(const QString& texto);

} // namespace valmo
