#pragma once
// Rules of the statements' datasets of the ledger data module that need no dataset.

#include <QString>

namespace valmo {

// The operation key of a model 340 row: "D" for a rectifying invoice, then "I" for
// reverse charge (so a reverse-charge rectifying invoice ends with "I").
QString ClaveOperacion340(const QString& operacion, int rectificativa, const QString& isp);

// The side of a trial balance's accumulated balance: "D" above 0, "H" below, else " ".
QString LadoSaldo(double saldo);

// First digit of an account code: the monthly balance's balance-sheet groups (1 to 5) and
// operating groups (6 and 7); codes of groups 0, 8 and 9 are in neither.
bool GrupoDeBalance(const QString& cuenta);
bool GrupoDeExplotacion(const QString& cuenta);

} // namespace valmo
