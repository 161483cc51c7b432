// The annual accounts' preparation: the balances of the layout's account lines, added into
// every heading above them, and the headings' formulas.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/statements/FiltroEstados.h"
#include "client/statements/Preparaciones.h"
#include "client/ui/FichaMensaje.h"

#include <map>
#include <vector>

namespace valmo {

namespace {

using data::ClientDataSet;
using data::Field;

QString u(const char* s) {
    return QString::fromUtf8(s);
}
// A Null amount counts as 0, so sums and comparisons below need no Null test of their own.
double valor(const Field& f) {
    return f.IsNull() ? 0.0 : f.AsFloat();
}
std::string texto(const Field& f) {
    return f.IsNull() ? std::string() : f.AsString();
}
int ejercicio() {
    return FichaContabilidadMD->Ejercicio();
}

// The index that CalculaFormulas puts back when it ends, after walking the layout by ORDEN.
const char* const kOrdenLayout = "ID_EMPRESA;NATURALEZA;EPIGRAFE;DESCRIPCION";

} // namespace

// Walks back from the end to the second point and keeps the text up to it. "A.I.2." gives "A.I.",
// that gives "A.", and "A." has a single point, so the result is empty and ends the climb. A code
// is expected to end in a point: "A.1" gives an empty text.
QString EpigrafePadre(const QString& codigo) {
    int puntos = 0;
    for (int i = int(codigo.size()) - 1; i >= 0; --i)
        if (codigo[i] == '.' && ++puntos == 2) return codigo.left(i + 1);
    return {};
}

// Fills the leaf rows (those with a HOJA) from the balances, then lets AcumulaEpigrafes and
// CalculaFormulas complete the rest. False means that a message was shown and the figures are not
// complete; database errors leave as exceptions.
bool PreparaCuentasAnuales(int tipo, const QString& titulo, QWidget* propietario) {
    if (!PideFiltroEstado(propietario, FiltroEstado::CuentasAnuales, titulo)) data::Abort();
    TFichaContabilidadMD& c = *FichaContabilidadMD;
    ClientDataSet& layout = FichaModuloDatos->CtasAnualesCDS;
    ClientDataSet& balances = c.BalancesCDS;
    ParametrosConsulta p{{"EJERCICIO", Value(c.Ejercicio())},
                         {"TIPO", Value(tipo)},
                         {"FECHA_INICIAL", Value(c.FiltroFechaInicial)},
                         {"FECHA_FINAL", Value(c.FiltroFechaFinal)},
                         {"CANALES", ListaConsulta(c.FiltroCanales)},
                         {"CENTROS", ListaConsulta(c.FiltroCentros)}};
    // Closed before the server call, so that the Open below reads rows for the dates, channels and
    // centres just chosen.
    balances.Close();
    GrabaTrazasConsulta(
        FichaModuloDatos->CarpetaTemporal,
        c.ConexContabilidad->AppServer("VerCtasAnuales", ArgumentosConsulta("CuentasAnuales", p)),
        {"CuentasAnuales.sql"});

    layout.DisableControls();
    TFichaModuloDatos::CursorEspera();
    bool resultado = true;
    // Runs on the normal way out and before an exception is passed on; without it the grid would
    // stay frozen and the wait cursor on.
    auto fin = [&] {
        layout.EnableControls();
        balances.Close();
        TFichaModuloDatos::CursorNormal();
    };
    try {
        balances.Open();
        // Each (nature, account) once, as the statement groups them.
        std::map<std::pair<std::string, std::string>, std::pair<double, double>> importes;
        // The four fields are looked up once, before the loop; they give the values of whatever
        // row the cursor is on.
        Field& nat = balances.FieldByName("NAT");
        Field& cta = balances.FieldByName("CUENTA_CONTABLE");
        Field& s0 = balances.FieldByName("SALDO");
        Field& s1 = balances.FieldByName("SALDON_1");
        for (balances.First(); !balances.Eof(); balances.Next())
            importes[{texto(nat), texto(cta)}] = {valor(s0), valor(s1)};

        const bool antes2008 = ejercicio() <= 2007;
        for (layout.First(); !layout.Eof(); layout.Next()) {
            // Rows start again from zero, headings too: AcumulaEpigrafes adds to what a heading
            // already holds, so totals of an earlier run would be counted twice.
            layout.Edit();
            layout["SALDO"].SetAsFloat(0);
            layout["SALDON_1"].SetAsFloat(0);
            layout.Post();
            const std::string n = texto(layout["NATURALEZA"]);
            const std::string hoja = texto(layout["HOJA"]);
            if (n.empty() || n == "0") {
                MuestraMensaje(u("La cuenta ") + QString::fromStdString(hoja) +
                                   u(" no tiene definida una Naturaleza. El Proceso no") +
                                   u("puede seguir...!!"),
                               u("VALMO"), IDI_ERROR);
                resultado = false;
                break;
            }
            // A row without HOJA is a heading or a formula; it stays at zero here and gets its
            // amount in the later steps.
            if (layout["HOJA"].IsNull()) continue;
            // Nature and account must both match. An account without a balance keeps the zero just
            // written.
            auto it = importes.find({n, hoja});
            if (it == importes.end()) continue;
            double saldo = it->second.first, saldoN1 = it->second.second;
            const char k = n[0];
            if (k == '1' || k == '2' || k == '5' || k == '6') {
                // For accounts 551 to 554 a negative balance counts as zero, each year on its own:
                // -200 and 50 become 0 and 50.
                const std::string g = hoja.substr(0, 3);
                if (g == "551" || g == "552" || g == "553" || g == "554") {
                    if (saldo < 0) saldo = 0;
                    if (saldoN1 < 0) saldoN1 = 0;
                }
            } else if (k == '3' || k == '4' || k == '7' || k == '8') {
                // The whole HOJA must be "71", not merely begin with it, and natures 7 and 8 are
                // left out, as are years from 2008.
                if (antes2008 && (k == '3' || k == '4') && hoja == "71") {
                    if (saldo < 0) saldo = 0;
                    if (saldoN1 < 0) saldoN1 = 0;
                }
            } else {
                // Reached just for a row that has a balance, since rows without one have already
                // been passed over.
                MuestraMensaje(u("Error. Naturaleza Indeterminada.!!"), u("VALMO"), IDI_ERROR);
                resultado = false;
                break;
            }
            layout.Edit();
            layout["SALDO"].SetAsFloat(saldo);
            layout["SALDON_1"].SetAsFloat(saldoN1);
            layout.Post();
        }
        // Headings come before formulas, because a formula may name a heading and reads its total
        // from the row.
        AcumulaEpigrafes(tipo);
        // A malformed formula stops the statement: its totals would be wrong.
        if (!CalculaFormulas(tipo)) resultado = false;
    } catch (...) {
        fin();
        throw;
    }
    fin();
    return resultado;
}

// Reads the layout whole, sums in memory and writes at the end, so the cursor is not moved by
// writing while the rows are being read. The headings must be at zero beforehand, as
// PreparaCuentasAnuales leaves them.
void AcumulaEpigrafes(int /*tipo*/) {
    ClientDataSet& layout = FichaModuloDatos->CtasAnualesCDS;
    // Rows by nature and code, found once.
    std::map<std::pair<std::string, std::string>, data::Bookmark> filas;
    struct Linea {
        std::string nat, epigrafe;
        double saldo, saldoN1;
    };
    std::vector<Linea> lineas;
    for (layout.First(); !layout.Eof(); layout.Next()) {
        const std::string n = texto(layout["NATURALEZA"]), e = texto(layout["EPIGRAFE"]);
        // With a repeated nature and code, emplace keeps the first row, and that one gets the sum.
        filas.emplace(std::pair{n, e}, layout.GetBookmark());
        if (!layout["HOJA"].IsNull())
            lineas.push_back({n, e, valor(layout["SALDO"]), valor(layout["SALDON_1"])});
    }
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> sumas;
    // A leaf "A.I.2." of 100 adds 100 to "A.I." and to "A.", but not to itself.
    for (const Linea& l : lineas)
        for (QString c = EpigrafePadre(QString::fromStdString(l.epigrafe)); !c.isEmpty();
             c = EpigrafePadre(c)) {
            auto& s = sumas[{l.nat, c.toStdString()}];
            s.first += l.saldo;
            s.second += l.saldoN1;
        }
    for (const auto& [clave, s] : sumas) {
        auto it = filas.find(clave);
        if (it == filas.end()) continue; // a missing heading: the ones above still get it
        layout.GotoBookmark(it->second);
        layout.Edit();
        // Added, not replaced: a heading that has a HOJA keeps its own balance besides that of the
        // lines below it.
        layout["SALDO"].SetAsFloat(valor(layout["SALDO"]) + s.first);
        layout["SALDON_1"].SetAsFloat(valor(layout["SALDON_1"]) + s.second);
        layout.Post();
    }
}

// Sums terms of the form nature#code joined by + or -. "1#A.+1#B.-2#C." with rows of 100, 40 and
// 30 gives 110. A code can't hold either sign, as that would split it.
ResultadoFormula EvaluaFormula(ClientDataSet& layout) {
    ResultadoFormula r;
    const QString formula = QString::fromStdString(texto(layout["FORMULA"])).trimmed();
    const QString descripcion = QString::fromStdString(texto(layout["DESCRIPCION"]));
    const data::Bookmark fila = layout.GetBookmark();
    QChar signo = '+';
    int inicio = 0;
    // Goes one step past the last character, so that the end of the text closes the last term as a
    // sign closes the others.
    for (int i = 0; i <= int(formula.size()); ++i) {
        const bool final = i == int(formula.size());
        if (!final && formula[i] != '+' && formula[i] != '-') continue;
        const QString termino = formula.mid(inicio, i - inicio);
        const int almohadilla = int(termino.indexOf('#'));
        bool numero = false;
        // Without a "#", or with nothing before it, numero stays false and the term is refused
        // below.
        const int nat = almohadilla > 0 ? termino.left(almohadilla).toInt(&numero) : 0;
        if (!numero || almohadilla + 1 >= int(termino.size())) {
            // A sign first, a term without a nature or a code: nothing is summed of it.
            layout.GotoBookmark(fila);
            MuestraMensaje(u("Fórmula incorrecta en \"") + descripcion + u("\": ") + formula,
                           u("Intérprete de Fórmulas"), IDI_ERROR);
            r.correcta = false;
            return r;
        }
        const QString epigrafe = termino.mid(almohadilla + 1);
        // The nature is looked up as the number read, so "01#A." finds nature "1". Locate moves
        // the cursor, hence the returns to fila.
        if (!layout.Locate("NATURALEZA;EPIGRAFE",
                           {Value(std::to_string(nat)), Value(epigrafe.toStdString())})) {
            layout.GotoBookmark(fila);
            MuestraMensaje(u("Error en Cálculo de Fórmula: ") + descripcion + u("\nElemento = ") +
                               QString::number(nat) + u(".- \"") + epigrafe + u("\""),
                           final ? u("Intérprete de Fórmulas") : QString(), IDI_ERROR);
            // A missing row ends the sum here but leaves correcta as it was: the caller writes
            // what was added so far and goes on.
            return r;
        }
        const double s0 = valor(layout["SALDO"]), s1 = valor(layout["SALDON_1"]);
        // signo is the sign that stood before this term; the one just found is kept for the next.
        r.saldo += signo == '+' ? s0 : -s0;
        r.saldoN1 += signo == '+' ? s1 : -s1;
        if (!final) signo = formula[i];
        inicio = i + 1;
    }
    // The caller edits the current row, so the cursor must be back on the formula's own row.
    layout.GotoBookmark(fila);
    return r;
}

// Writes the formula rows in ORDEN, so a formula can use the result of an earlier one. The first
// malformed formula stops the rest; rows already written keep their results.
bool CalculaFormulas(int tipo) {
    ClientDataSet& layout = FichaModuloDatos->CtasAnualesCDS;
    // With these types from 2008 on a negative result is kept; otherwise it is written as zero.
    const bool conSigno =
        ejercicio() > 2007 && (tipo == 21 || tipo == 22 || tipo == 31 || tipo == 32);
    // -1 stands for "not calculated": it fails the "greater than zero" tests below, so nothing is
    // cleared.
    double v9[2] = {-1, -1}, v10[2] = {-1, -1};
    bool ok = true;
    layout.SetIndexFieldNames("ID_EMPRESA;ORDEN");
    try {
        // The rows are taken in order first: writing one may move rows of the same ORDEN
        // past the cursor.
        std::vector<data::Bookmark> conFormula;
        for (layout.First(); !layout.Eof(); layout.Next())
            if (!texto(layout["FORMULA"]).empty()) conFormula.push_back(layout.GetBookmark());
        for (const data::Bookmark& fila : conFormula) {
            layout.GotoBookmark(fila);
            const ResultadoFormula r = EvaluaFormula(layout);
            if (!r.correcta) {
                ok = false;
                break;
            }
            layout.Edit();
            layout["SALDO"].SetAsFloat(conSigno || r.saldo >= 0 ? r.saldo : 0);
            layout["SALDON_1"].SetAsFloat(conSigno || r.saldoN1 >= 0 ? r.saldoN1 : 0);
            const int orden = layout["ORDEN"].IsNull() ? 0 : layout["ORDEN"].AsInteger();
            if (orden == 9 || orden == 10) {
                double* v = orden == 9 ? v9 : v10;
                // Takes the value as written, after negatives may have been made zero.
                v[0] = valor(layout["SALDO"]);
                v[1] = valor(layout["SALDON_1"]);
            } else if (orden == 11 || orden == 12) {
                // Row 11 is cleared by a positive row 10 and row 12 by a positive row 9, year by
                // year. If row 9 holds 500 and 0, row 12 loses SALDO and keeps SALDON_1. Rows 9
                // and 10 must therefore come first in ORDEN.
                const double* v = orden == 11 ? v10 : v9;
                if (v[0] > 0) layout["SALDO"].SetAsFloat(0);
                if (v[1] > 0) layout["SALDON_1"].SetAsFloat(0);
            }
            layout.Post();
        }
    } catch (...) {
        // The index is put back on failure too, as the layout is shared with other code.
        layout.SetIndexFieldNames(kOrdenLayout);
        throw;
    }
    layout.SetIndexFieldNames(kOrdenLayout);
    return ok;
}

} // namespace valmo
