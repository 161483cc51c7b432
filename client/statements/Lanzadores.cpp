/*
 * Prepares, shows and tidies up after the accounting reports, which all read datasets shared
 * through the FichaModuloDatos and FichaContabilidadMD globals. Launchers of the same shape go
 * through familiaA, familiaB or familiaC and differ in their arguments; the rest spell the
 * sequence out. Where a preparation comes first, data::EAbort from it ends the run quietly. The
 * form is then shown inside siempre, so filters, handlers and computed values are put back even
 * when it throws. LlenaMenuInformes ties the launchers to menu items, and
 * InstalaInformesContabilidad hands that function and two more launchers to the journal window.
 */
#include "client/statements/Lanzadores.h"

#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaExtractoCuenta.h"
#include "client/ledger/FinEjercicio.h"
#include "client/statements/FiltroEstados.h"
#include "client/statements/FormasInforme.h"
#include "client/statements/Preparaciones.h"
#include "client/ui/FichaMensaje.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>
#include <set>

namespace valmo {

// Starts out holding the real extract, so it prints unless something else is assigned.
// LibroMayordeCuentas1Click tests it before the call because calling an empty std::function
// throws.
std::function<void(QWidget*)> ImprimeLibroMayor = [](QWidget* v) {
    ExtractoCuentaBtnClick(v, true);
};

namespace {

using data::ClientDataSet;

QString u(const char* s) {
    return QString::fromUtf8(s);
}
// The global is read at each call, not stored, so the module must exist by the time a launcher
// runs.
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}
TFichaContabilidadMD& cmd() {
    return *FichaContabilidadMD;
}
// A null window gives an empty caption, so messages can still be shown without a parent.
QString caption(QWidget* v) {
    return v ? v->windowTitle() : QString();
}

// Runs `fn`, then `limpia` on every path.
template <class F, class L> void siempre(F&& fn, L&& limpia) {
    // An early return inside `fn` leaves only that lambda, so `limpia` still runs; CashFlow1Click
    // relies on this. If `limpia` throws while an exception is being handled, its own exception
    // replaces the first.
    try {
        fn();
    } catch (...) {
        limpia();
        throw;
    }
    limpia();
}

// ---- family A: the figures are the chart's, cancelled after the preview.
void familiaA(QWidget* v, const std::function<void()>& prepara, int tipoFiltro, const char* forma) {
    ClientDataSet& pgc = md().PGCCDS;
    // The figures exist only as pending changes of the chart, so cancelling them is what removes
    // them. It must wait until the form has finished reading.
    auto limpia = [&pgc] {
        pgc.SetFiltered(false);
        pgc.CancelUpdates();
    };
    try {
        prepara();
    } catch (const data::EAbort&) {
        // This exit skips `limpia`, so it suits an abort raised before any figure is written;
        // other exceptions undo the changes first.
        return;
    } catch (...) {
        // A preparation that failed half way leaves no figure behind either.
        limpia();
        throw;
    }
    siempre(
        [&] {
            // TipoFiltroPGC changes while the filter is off, so switching it on tests the chart
            // against the new type. The totals are calculated after that and before the form
            // opens.
            pgc.SetFiltered(false);
            md().TipoFiltroPGC = tipoFiltro;
            pgc.SetFiltered(true);
            CalculaTotalesBalance();
            MuestraFormaInforme(forma, v);
        },
        limpia);
}

// ---- family B
struct Anual {
    // Goes to PreparaCuentasAnuales. In the launchers the tens digit is the statement and the
    // units are 1 for normal or 2 for abbreviated: 21 and 22 are the two profit and loss accounts.
    int tipo;
    const char* titulo;
    // Rows whose NATURALEZA begins with one of these characters make up the statement.
    std::set<char> naturalezas;
    const char* mensaje;
};

void familiaB(QWidget* v, const Anual& a) {
    ClientDataSet& layout = md().CtasAnualesCDS;
    // A layout opened here stays open afterwards; the clean-up removes only the filter and the
    // pending changes.
    if (!layout.Active()) layout.Open();
    const std::set<char> nat = a.naturalezas;
    // A null or empty nature becomes '\0', which is in none of the launchers' sets, so such a row
    // is left out.
    auto naturaleza = [](ClientDataSet& d) {
        const std::string n = d["NATURALEZA"].IsNull() ? std::string() : d["NATURALEZA"].AsString();
        return n.empty() ? '\0' : n[0];
    };
    // The layout is shared, so the handler it came with is kept here and given back by quitaFiltro
    // on every way out.
    const ClientDataSet::FilterEvent original = layout.OnFilterRecord;
    auto filtra = [&](bool soloEncabezados) {
        layout.SetFiltered(false);
        // The handler outlives this call inside the dataset, so it captures by value; a reference
        // to `soloEncabezados` would dangle as soon as filtra returned.
        layout.OnFilterRecord = [nat, naturaleza, soloEncabezados](ClientDataSet& d, bool& acepta) {
            // With natures 1 and 2, a row of nature 1 that has a HOJA passes filtra(false) but not
            // filtra(true), and a row of nature 3 passes neither.
            acepta = nat.count(naturaleza(d)) && (!soloEncabezados || d["HOJA"].IsNull());
        };
        layout.SetFiltered(true);
    };
    auto quitaFiltro = [&layout, &original] {
        layout.SetFiltered(false);
        layout.OnFilterRecord = original;
    };
    auto limpia = [&] {
        quitaFiltro();
        layout.CancelUpdates();
    };
    // All the rows of the statement stay visible for the emptiness test and the preparation; the
    // narrower filter comes only for printing.
    filtra(false);
    if (layout.IsEmpty()) {
        MuestraMensaje(u(a.mensaje), caption(v), IDI_ERROR);
        // Nothing has been computed yet, so taking the filter off is enough and no changes are
        // cancelled.
        quitaFiltro();
        return;
    }
    // The preparation can decline by returning false as well as by raising EAbort. Both end
    // without a form and without a further message from here.
    bool preparado = false;
    try {
        preparado = PreparaCuentasAnuales(a.tipo, u(a.titulo), v);
    } catch (const data::EAbort&) {
        // Unlike familiaA, an abort needs the clean-up too, because the temporary handler is
        // already installed on the layout.
        limpia();
        return;
    } catch (...) {
        limpia();
        throw;
    }
    if (!preparado) {
        limpia();
        return;
    }
    siempre(
        [&] {
            // Rows with a HOJA drop out only now, once the preparation has worked with them
            // visible.
            filtra(true);
            DatosInforme d;
            d.titulo = u(a.titulo);
            d.naturaleza2008 = cmd().Ejercicio() > 2007;
            MuestraFormaInforme("TFichaInformeCtasAnuales", v, d);
        },
        limpia);
}

// 2007 gives false and 2008 true. The profit and loss launchers use it to choose their natures.
bool pgc2008() {
    return cmd().Ejercicio() > 2007;
}

// ---- family C
void familiaC(QWidget* v, FiltroEstado filtro, const char* titulo, const char* forma,
              const DatosInforme& datos, bool porCentros, bool quitaOrden) {
    // Only a journal window has this grid to leave. For another kind of window, or a null one,
    // qobject_cast gives null and the step is skipped.
    if (auto* f = qobject_cast<TFichaContabilidad*>(v)) f->GridExit();
    // Declining the filter returns before the journal dataset or DiarioPorCentros is touched, so
    // there is nothing to undo.
    if (!PideFiltroEstado(v, filtro, u(titulo))) return;
    TFichaContabilidadMD& c = cmd();
    // Written on every run, true or false, so a journal by centres does not leave the flag set for
    // the next plain one.
    c.DiarioPorCentros = porCentros;
    ClientDataSet& d = c.DiarioCtbleCDS;
    siempre(
        [&] {
            // SQLDiario runs between Close and Open, so the rows fetched follow the filter just
            // accepted and not those of an earlier run.
            d.Close();
            TFichaModuloDatos::CursorEspera();
            // The inner siempre restores the cursor as soon as the query ends, before the form
            // appears, and also when the query fails.
            siempre(
                [&] {
                    SQLDiario();
                    d.Open();
                },
                [] { TFichaModuloDatos::CursorNormal(); });
            // Sorting by date and then centre keeps each centre's lines together within a day;
            // account, channel, entry and line number settle the order inside the centre.
            if (porCentros)
                d.SetIndexFieldNames("FECHA;ID_CENTRO;CUENTA_CONTABLE;ID_CANAL;ASIENTONO;APUNTENO");
            MuestraFormaInforme(forma, v, datos);
        },
        [&] {
            d.Close();
            if (quitaOrden) d.SetIndexFieldNames("");
        });
}

} // namespace

// ---- family A

void BalanceInicial1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaBalanceInicial(v); }, 1, "TFichaInformeBalanceInicial");
}
// The first argument of PreparaSumasYSaldos picks the kind of trial balance: 1 by year, 2 by
// periods, 3 general, 4 divided by CC and 5 by month. It has to match the form named beside it.
void AcumuladosporEjercicio1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaSumasYSaldos(1, "0", v); }, 2, "TFichaInformeSumasySaldos");
}
void AcumuladosporPeriodos1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaSumasYSaldos(2, "0", v); }, 2, "TFichaInformeSSPeriodos");
}
void DePunteo1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaSumasYSaldos(3, "0", v); }, 2, "TFichaInformeSySPunteo");
}
// Shares mode 3, filter type and form with DePunteo1Click; only the second argument differs, "4"
// here against "0" there.
void a1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaSumasYSaldos(3, "4", v); }, 2, "TFichaInformeSySPunteo");
}
// Mode 1 goes with filter type 6 and the summary form, mode 2 with type 7 and the detailed one;
// change them together.
void Resumida1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaCuentaExplotacion(1, v); }, 6, "TFichaInformeCtaExplotRes");
}
void Detallada1Click(QWidget* v) {
    familiaA(
        v, [v] { PreparaCuentaExplotacion(2, v); }, 7, "TFichaInformeCtaExplotDet");
}

// ---- family B

void Normal2Click(QWidget* v) {
    familiaB(v, {11,
                 "BALANCE DE SITUACIÓN",
                 {'1', '2'},
                 "No existen cuentas de naturaleza 1 \"ACTIVO\", ni 2 \"PASIVO\""});
}
void Abreviado2Click(QWidget* v) {
    familiaB(v, {12,
                 "BALANCE DE SITUACIÓN ABREVIADO",
                 {'5', '6'},
                 "No existen cuentas de naturaleza 5 \"ACTIVO (Abreviado)\", ni 6 \"PASIVO "
                 "(Abreviado)\""});
}
void Normal1Click(QWidget* v) {
    // From 2008 nature 4 is the statement of recognised income and expense.
    if (pgc2008())
        familiaB(v, {21,
                     "CUENTA DE PÉRDIDAS Y GANANCIAS",
                     {'3'},
                     "No existen cuentas de naturaleza 3 \"Cuenta de Pérdidas y Ganancias\""});
    else
        familiaB(v, {21,
                     "CUENTA DE PÉRDIDAS Y GANANCIAS",
                     {'3', '4'},
                     "No existen cuentas de naturaleza 3 \"DEBE\", ni 4 \"HABER\""});
}
// The same split by year as Normal1Click on the abbreviated natures: 7 alone from 2008, 7 and 8
// before. Nature 8 is the credit side until 2007 and afterwards belongs to Abreviado3Click.
void Abreviado1Click(QWidget* v) {
    if (pgc2008())
        familiaB(v, {22,
                     "CUENTA DE PÉRDIDAS Y GANANCIAS ABREVIADA",
                     {'7'},
                     "No existen cuentas de naturaleza 7 \"Cuenta de Pérdidas y Ganancias\""});
    else
        familiaB(v, {22,
                     "CUENTA DE PÉRDIDAS Y GANANCIAS ABREVIADA",
                     {'7', '8'},
                     "No existen cuentas de naturaleza 7 \"DEBE (Abreviado)\", ni 8 \"HABER "
                     "(Abreviado)\""});
}
// Reads nature 4, which Normal1Click takes as the credit side for years up to 2007. No year is
// tested here, so the caller must offer it only from 2008.
void Normal4Click(QWidget* v) {
    familiaB(v, {31,
                 "ESTADO DE GASTOS E INGRESOS RECONOCIDOS",
                 {'4'},
                 "No existen cuentas de naturaleza 4 \"NORMAL. ESTADO DE GASTOS E INGRESOS "
                 "RECONOCIDOS\""});
}
void Abreviado3Click(QWidget* v) {
    familiaB(v, {32,
                 "ESTADO DE GASTOS E INGRESOS RECONOCIDOS",
                 {'8'},
                 "No existen cuentas de naturaleza 8 \"ABREVIADO. ESTADO DE GASTOS E INGRESOS "
                 "RECONOCIDOS\""});
}

// ---- family C

void LibrodeDiarioOficial1Click(QWidget* v, int tag) {
    DatosInforme d;
    d.ocultarSumaDia = true;
    // The menu passes 0 for the journal by month and 1 for the consecutive one. Both hide the
    // day's sum, and only 1 hides the month as well.
    d.ocultarMes = tag == 1;
    familiaC(v, FiltroEstado::DiarioOficial, "Parámetros del Diario Oficial",
             "TFichaInformeDiarioOficial", d, false, false);
}
// Default report data hide neither the day's sum nor the month, which makes this the official
// journal by day on the same form.
void Resumido1Click(QWidget* v) {
    familiaC(v, FiltroEstado::DiarioOficial, "Parámetros del Diario Oficial",
             "TFichaInformeDiarioOficial", {}, false, false);
}
void Normal3Click(QWidget* v) {
    familiaC(v, FiltroEstado::Diario, "Parámetros del Diario", "TFichaInformeDiarioCtble", {},
             false, true);
}
void PorCentros1Click(QWidget* v) {
    familiaC(v, FiltroEstado::DiarioCentros, "Parámetros del Diario por Centros",
             "TFichaInformeDiarioCtbleCC", {}, true, false);
}

// ---- family D

void SySDivisionCCClick(QWidget* v) {
    // Only the abort is caught here; another failure goes on to the menu item, which shows its
    // message.
    try {
        PreparaSumasYSaldos(4, "0", v);
    } catch (const data::EAbort&) {
        return;
    }
    ClientDataSet& d = cmd().BalanceSySCCCDS;
    siempre(
        [&] {
            d.SetFiltered(true);
            MuestraFormaInforme("TFichaInformeSySPunteoDivCC", v);
        },
        [&] {
            // This balance is read from a dataset of its own and not from the chart, so closing it
            // is enough to drop the figures.
            d.SetFiltered(false);
            d.Close();
        });
}

void DetalladoporMes1Click(QWidget* v) {
    try {
        PreparaSumasYSaldos(5, "0", v);
    } catch (const data::EAbort&) {
        return;
    }
    TFichaContabilidadMD& c = cmd();
    siempre([&] { MuestraFormaInforme("TFichaBalanceSySMes", v); },
            [&] {
                // Mode 5 serves its form from two datasets, and both are closed so that the next
                // run starts from a new preparation.
                c.BalanceSySMesAPCDS.Close();
                c.BalanceSySMesExCDS.Close();
            });
}

// ---- family E

void CashFlow1Click(QWidget* v) {
    ClientDataSet& pgc = md().PGCCDS;
    try {
        PreparaSaldosCashFlow(v);
    } catch (const data::EAbort&) {
        return;
    } catch (...) {
        // The balances are pending changes of the chart, so a failure half way cancels them before
        // it goes on.
        pgc.CancelUpdates();
        throw;
    }
    ClientDataSet& cf = cmd().CashFlowCDS;
    // Remembered so that the clean-up closes the dataset only if this launcher opened it.
    const bool abierto = cf.Active();
    const ClientDataSet::FilterEvent original = cf.OnFilterRecord;
    siempre(
        [&] {
            if (!cf.Active()) cf.Open();
            // Returning here prints nothing but still passes through the clean-up below, which
            // also cancels the balances left in the chart.
            if (!PreparaCashFlow()) return;
            cf.SetFiltered(false);
            // Only rows without a HOJA are printed, as in familiaB. The filter goes on after
            // PreparaCashFlow has done its work.
            cf.OnFilterRecord = [](ClientDataSet& d, bool& acepta) { acepta = d["HOJA"].IsNull(); };
            cf.SetFiltered(true);
            DatosInforme d;
            d.titulo = u("CASH FLOW DE TESORERÍA");
            MuestraFormaInforme("TFichaInformeCashFlow", v, d);
        },
        [&] {
            cf.SetFiltered(false);
            cf.OnFilterRecord = original;
            // Open may have failed, so the dataset is checked before its changes are cancelled.
            // The chart is cancelled in either case.
            if (cf.Active()) cf.CancelUpdates();
            pgc.CancelUpdates();
            if (!abierto && cf.Active()) cf.Close();
        });
}

// ---- family G

void LibroMayordeCuentas1Click(QWidget* v) {
    ClientDataSet& cerrados = md().EjercicioCerradoCDS;
    siempre(
        [&] {
            if (!cerrados.Active()) cerrados.Open();
            // Locate must come first because it places the cursor on the year's row. A missing row
            // or a null CERRADO counts as open, so that year goes through the numbering check; a
            // closed year goes straight to printing.
            const bool cerrado = cerrados.Locate("ID_EJERCICIO", Value(cmd().Ejercicio())) &&
                                 !cerrados["CERRADO"].IsNull() &&
                                 cerrados["CERRADO"].AsString() == "S";
            if (!cerrado) {
                auto* f = qobject_cast<TFichaContabilidad*>(v);
                // The journal's pending entries are saved before the numbers are checked:
                // they are numbered with the rest, and nothing prints when the save fails.
                if (f && !f->AplicarCambiosBtnClick()) return;
                if (NumeracionPendiente()) {
                    DiarioFinEjercicio d;
                    d.Ventana = v;
                    d.Releer = [] {
                        // A dataset with pending changes is not refreshed, since rereading it
                        // would put those changes at risk; a closed one has nothing to reread.
                        for (ClientDataSet* ds : {&FichaContabilidadMD->AsientoCtbleCDS,
                                                  &FichaContabilidadMD->ApunteCtbleCDS})
                            if (ds->Active() && ds->ChangeCount() == 0) ds->Refresh();
                    };
                    // When the renumbering does not complete, the book is not printed with numbers
                    // still pending.
                    if (!RenumerarAsientos1Click(d)) return;
                }
            }
            if (ImprimeLibroMayor) ImprimeLibroMayor(v);
        },
        [&] {
            if (cerrados.Active()) cerrados.Close();
        });
}

// ---- the menu

void LlenaMenuInformes(QMenu* informes, TFichaContabilidad* ventana) {
    QWidget* v = ventana;
    auto item = [v](QMenu* m, const char* texto, const char* atajo, auto fn) {
        QAction* a = m->addAction(u(texto));
        if (atajo) a->setShortcut(QKeySequence(atajo));
        // With the menu as context object, the connection ends when the menu is destroyed. The
        // window is held as a plain pointer, so it must live as long as the menu's items can be
        // triggered.
        QObject::connect(a, &QAction::triggered, m, [v, fn] {
            // Qt does not support exceptions that escape a slot, so the launchers' errors end
            // here. EAbort is caught first to keep a cancelled run silent.
            try {
                fn(v);
            } catch (const data::EAbort&) {
            } catch (const std::exception& e) {
                MuestraMensaje(QString::fromUtf8(e.what()), caption(v), IDI_ERROR);
            }
        });
        return a;
    };
    // For entries that need no preparation: gives a launcher that just opens the form of that
    // class. It keeps the bare pointer, so pass a string literal.
    auto ventanaH = [](const char* clase) {
        return [clase](QWidget* w) { MuestraFormaInforme(u(clase), w); };
    };
    // "Configuración de ..." goes first, before the window's "Extractos...".
    QMenu* conf = new QMenu(u("Configuración de ..."), informes);
    // insertMenu with a null action appends, which covers a menu that is still empty.
    informes->insertMenu(informes->actions().isEmpty() ? nullptr : informes->actions().first(),
                         conf);
    item(conf, "... &Cuentas Anuales", nullptr, ventanaH("TFichaConfiguracionBalance"));
    item(conf, "... Cash-&Flow de Tesorería", nullptr, ventanaH("TFichaConfiguracionCashF"));
    item(conf, "... &Previsión de Cobros y Pagos", nullptr, ventanaH("TFichaConfiguracionPrevCom"));

    QMenu* balances = informes->addMenu(u("Balances..."));
    item(balances, "... Inicial", nullptr, BalanceInicial1Click);
    QMenu* sys = balances->addMenu(u("... de Sumas y Saldos..."));
    item(sys, "... Acumulados por Ejercicio", nullptr, AcumuladosporEjercicio1Click);
    item(sys, "... Acumulados por Períodos", nullptr, AcumuladosporPeriodos1Click);
    item(sys, "... Acumulado General", "Ctrl+B", DePunteo1Click);
    item(sys, "... Acumulado General Oficial", nullptr, a1Click);
    item(sys, "... Acum. General. División CC", nullptr, SySDivisionCCClick);
    item(sys, "... Detallado por Mes", "Ctrl+M", DetalladoporMes1Click);

    QMenu* anuales = informes->addMenu(u("Cuentas Anuales..."));
    QMenu* situacion = anuales->addMenu(u("Balance de Situación..."));
    item(situacion, "... Normal", nullptr, Normal2Click);
    item(situacion, "... Abreviado", nullptr, Abreviado2Click);
    QMenu* pyg = anuales->addMenu(u("Cuenta de Pérdidas y Ganancias..."));
    item(pyg, "... Normal", nullptr, Normal1Click);
    item(pyg, "... Abreviado", nullptr, Abreviado1Click);
    // The window adds "Estado de Ingresos y Gastos Reconocidos..." here, shown from 2008.

    QMenu* diario = informes->addMenu(u("Diario..."));
    QMenu* trabajo = diario->addMenu(u("... De Trabajo..."));
    item(trabajo, "... Normal", "Ctrl+T", Normal3Click);
    item(trabajo, "... Por Centros", nullptr, PorCentros1Click);
    item(diario, "... Oficial Por Mes", nullptr,
         [](QWidget* w) { LibrodeDiarioOficial1Click(w, 0); });
    item(diario, "... Oficial Por Día", nullptr, Resumido1Click);
    item(diario, "... Oficial Consecutivo", nullptr,
         [](QWidget* w) { LibrodeDiarioOficial1Click(w, 1); });
    item(diario, "... Mayor de Cuentas", nullptr, LibroMayordeCuentas1Click);

    QMenu* explotacion = informes->addMenu(u("Cuenta de Explotación..."));
    item(explotacion, "... &Resumida", nullptr, Resumida1Click);
    item(explotacion, "... &Detallada", nullptr, Detallada1Click);

    QMenu* impuestos = informes->addMenu(u("Impuestos..."));
    item(impuestos, "... Libro de IVA", nullptr, ventanaH("TFichaFiltroIVA"));
    item(impuestos, "... Modelo 340", nullptr, ventanaH("TFichaModelo340"));
    item(impuestos, "... Modelo 347", nullptr, ventanaH("TFichaModelo347"));
    item(impuestos, "... Retenciones a Profesionales", nullptr, ventanaH("TFichaFiltroM190"));

    item(informes, "Cash-Flow de Tesorería", nullptr, CashFlow1Click);
    item(informes, "Previsión de Cobros y Pagos", nullptr,
         ventanaH("TFichaFiltroPrevisionComercial"));
}

void InstalaInformesContabilidad() {
    TFichaContabilidad::Ganchos& g = TFichaContabilidad::ganchos();
    // The window is found from the menu's parent. Without a parent, or under another kind of
    // window, the launchers receive null.
    g.Informes = [](QMenu* m) {
        LlenaMenuInformes(m, qobject_cast<TFichaContabilidad*>(
                                 m->parentWidget() ? m->parentWidget()->window() : nullptr));
    };
    g.EstadoIngresosGastosNormal = Normal4Click;
    g.EstadoIngresosGastosAbreviado = Abreviado3Click;
}

} // namespace valmo
