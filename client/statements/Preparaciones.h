#pragma once
// The statements' preparations in the ledger data module's datasets: trial balances
// written into the chart and rolled up through its groups, the annual accounts' layout
// filled and its formulas evaluated, the operating account, the cash flow and the opening
// balance, and the journal's statement. Each statement is the server's named statement,
// asked with the filter state's values; its text is kept as the trace of its name in the
// private temporary folder. Computed values are unsaved changes the launcher cancels.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <string>

class QWidget;

namespace valmo {

namespace data {
class ClientDataSet;
}

// The report totals, 1 opening debit, 2 opening credit, 3 partial debit, 4 partial credit,
// 5 period debit, 6 period credit, 7 accumulated debit, 8 accumulated credit (index 0
// unused).
extern std::array<long double, 9> TotalesBalance;

// ---- trial balances
// Types 1 to 3 into the chart, 4 by centre (BalanceSySCCCDS), 5 monthly; the mode "0" or
// "4". Aborts silently when the filter is cancelled.
void PreparaSumasYSaldos(int tipo, const QString& modo, QWidget* propietario = nullptr);
void InicializaSaldosPGC();
// Adds the result's sums into the chart rows of the same code; both sides in code order.
// Codes the chart lacks are named in one warning, since the totals will not add up.
void IncorporaSaldosPGC(data::ClientDataSet& resultado, bool conPeriodos);
void AcumulaNivelesPGC();
void CalculaTotalesBalance();

// ---- annual accounts (type codes 11, 12, 21, 22, 31, 32)
bool PreparaCuentasAnuales(int tipo, const QString& titulo, QWidget* propietario = nullptr);
void AcumulaEpigrafes(int tipo);
// False when a formula is malformed (the message names its row).
bool CalculaFormulas(int tipo);
struct ResultadoFormula {
    double saldo = 0, saldoN1 = 0;
    bool correcta = true; // false: malformed, the message was shown
};
// The formula of the layout's current row over the headings of the layout.
ResultadoFormula EvaluaFormula(data::ClientDataSet& layout);
QString EpigrafePadre(const QString& codigo);

// ---- operating account, cash flow, opening balance
void PreparaCuentaExplotacion(int tipo, QWidget* propietario = nullptr);
void PreparaBalanceInicial(QWidget* propietario = nullptr);
void PreparaSaldosCashFlow(QWidget* propietario = nullptr);
bool PreparaCashFlow();
void AcumulaEpigrafesCashFlow();

// ---- journal: installs the journal's statement (DiarioCtbleCDS) from the filter state.
void SQLDiario();

} // namespace valmo
