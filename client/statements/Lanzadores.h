#pragma once
// The report launchers of the journal window's "&Informes" menu: each chains the report
// filter, a preparation, the report form (client/statements/FormasInforme.h) and the
// clean-up that drops every computed value, on every path.

#include <functional>

class QMenu;
class QWidget;

namespace valmo {

class TFichaContabilidad;

// Fills the journal's hooks: the "&Informes" menu and the two forms of the statement of
// recognised income and expense.
void InstalaInformesContabilidad();
// Builds the menu's items into `informes` (after the window's "Extractos...").
void LlenaMenuInformes(QMenu* informes, TFichaContabilidad* ventana);

// Family A: trial balances, opening balance, operating account.
void BalanceInicial1Click(QWidget* v);
void AcumuladosporEjercicio1Click(QWidget* v);
void AcumuladosporPeriodos1Click(QWidget* v);
void DePunteo1Click(QWidget* v);
void a1Click(QWidget* v);
void Resumida1Click(QWidget* v);
void Detallada1Click(QWidget* v);
// Family B: annual accounts.
void Normal2Click(QWidget* v);
void Abreviado2Click(QWidget* v);
void Normal1Click(QWidget* v);
void Abreviado1Click(QWidget* v);
void Normal4Click(QWidget* v);
void Abreviado3Click(QWidget* v);
// Family C: journals (`tag` 1: the official consecutive journal).
void LibrodeDiarioOficial1Click(QWidget* v, int tag);
void Resumido1Click(QWidget* v);
void Normal3Click(QWidget* v);
void PorCentros1Click(QWidget* v);
// Family D.
void SySDivisionCCClick(QWidget* v);
void DetalladoporMes1Click(QWidget* v);
// Family E.
void CashFlow1Click(QWidget* v);
// Family G: the ledger book, after numbering an open year.
void LibroMayordeCuentas1Click(QWidget* v);
// The ledger book itself (the extract of every account); a seam for headless runs.
extern std::function<void(QWidget*)> ImprimeLibroMayor;

} // namespace valmo
