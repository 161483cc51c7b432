/*
 * Connects the client's modules to the main window and to each other. It registers windows under a
 * class name, each with a function that opens it, and fills the hooks through which one module
 * asks another for a date, a client, a printout or a ledger tool. Most forms are built on the
 * stack when asked for and run modally, so they last only until they are closed; a few go through
 * a shared instance. The registration has to run before a window is opened by name or a hook is
 * called.
 */
#include "client/VentanasModulos.h"

#include "client/budgets/FichasListasPresupuestos.h"
#include "client/core/FichaClave.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/core/ReglasTerceros.h"
#include "client/development/FichaContratoCV.h"
#include "client/development/FichaFincaPromotora.h"
#include "client/development/FichaListaFincaProm.h"
#include "client/development/FichaPromocion.h"
#include "client/development/VentanasPromocion.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichaFiltrosFacturacion.h"
#include "client/invoicing/FichaImprimirF.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/ledger/FichaConciliacion.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaImportar.h"
#include "client/ledger/FichaInventario.h"
#include "client/ledger/FichaListaCanal.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/GanchosDiario.h"
#include "client/maestros/FichaEmpresa.h"
#include "client/maestros/FichaPais.h"
#include "client/portfolio/FichaCarteraCliente.h"
#include "client/portfolio/FichaFormasPago.h"
#include "client/rentals/FichaContratoArrendamiento.h"
#include "client/rentals/FichaFincaInmobiliaria.h"
#include "client/statements/Lanzadores.h"
#ifdef VALMO_IMPUESTOS
#include "client/statements/VentanasImpuestos.h"
#endif

namespace valmo {

void RegistraVentanasModulos() {
#ifdef VALMO_IMPUESTOS
    // Built only when VALMO_IMPUESTOS is defined. The same macro guards the include above, so the
    // two conditions must stay alike.
    RegistraVentanasImpuestos();
#endif
    // Shared dialogs.
    RegistraVentanaModulo("TFichaAcercaDe", [](QWidget*) { TFichaAcercaDe::instancia()->exec(); });
    PideFechaCalendario = [](QWidget*, const QString& caption, QDate& fecha) {
        // An invalid date means nothing was chosen: the hook returns false and leaves the caller's
        // date as it was. Only a valid choice overwrites it.
        const QDate d = EligeFecha(caption, fecha);
        if (!d.isValid()) return false;
        fecha = d;
        return true;
    };
    TFichaPrincipal::FijaAnioCalendario = [](int anio) {
        TFichaCalendario* c = TFichaCalendario::instancia();
        // With no valid date selected in the calendar, today supplies the month and day.
        const QDate hoy =
            c->FechaSeleccionada().isValid() ? c->FechaSeleccionada() : QDate::currentDate();
        // Changes the year and keeps the month and day, with the day limited to the length of that
        // month in the new year. From 29 February 2024 to 2025 it gives 28 February, where the
        // plain combination would be an invalid date.
        c->AsignaFecha(QDate(anio, hoy.month(),
                             std::min(hoy.day(), QDate(anio, hoy.month(), 1).daysInMonth())));
    };

    FechaCalendario = [] { return TFichaCalendario::instancia()->FechaSeleccionada(); };

    // Company master and countries.
    RegistraVentanaModulo("TFichaEmpresa", [](QWidget* principal) {
        // FormShow is called by hand for this form, the countries, the portfolio and the payment
        // methods. It has to come before exec, which doesn't return until the window is closed.
        TFichaEmpresa f(principal);
        f.FormShow();
        f.exec();
    });
    RegistraVentanaModulo("TFichaPais", [](QWidget* principal) {
        TFichaPais f(principal);
        f.FormShow();
        f.exec();
    });
    // The client portfolio.
    RegistraVentanaModulo("TFichaCarteraCliente", [](QWidget* principal) {
        TFichaCarteraCliente f(principal);
        f.FormShow();
        f.exec();
    });
    RegistraVentanaModulo("TFichaFormasPago", [](QWidget* principal) {
        TFichaFormasPago f(principal);
        f.FormShow();
        f.exec();
    });

    // Parties: the lists the main window's maintenance buttons open.
    RegistraVentanaModulo("TFichaListaCliente", [](QWidget*) {
        // The four party lists ignore the widget they are handed and are built without an owner,
        // unlike the invoice windows below.
        TFichaListaCliente f;
        f.exec();
    });
    RegistraVentanaModulo("TFichaListaDeudor", [](QWidget*) {
        TFichaListaDeudor f;
        f.exec();
    });
    RegistraVentanaModulo("TFichaListaProveedor", [](QWidget*) {
        TFichaListaProveedor f;
        f.exec();
    });
    RegistraVentanaModulo("TFichaListaAcreedor", [](QWidget*) {
        TFichaListaAcreedor f;
        f.exec();
    });
    // Invoices.
    RegistraVentanaModulo("TFichaFacturacionCliente", [](QWidget* principal) {
        // The form is a local variable, so its state is gone when exec returns and the next
        // opening starts from a new one.
        TFichaFacturacionCliente f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaFacturacionDeudor", [](QWidget* principal) {
        TFichaFacturacionDeudor f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaFacturacionProveedor", [](QWidget* principal) {
        TFichaFacturacionProveedor f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaFacturacionAcreedor", [](QWidget* principal) {
        TFichaFacturacionAcreedor f(principal);
        f.exec();
    });
    // A party's new name rebuilds the picker's tree the next time it shows.
    MarcaRecargarArbol = [] {
        // The chart window is made at login, so the instance can still be null here. In that case
        // there is no tree to mark. Otherwise only the flag is set, and no rebuilding is done at
        // this point.
        if (TFichaPGC* p = TFichaPGC::instancia()) p->RecargarArbol = true;
    };
    // The ledger: the journal window, the chart window made at login, the channel list.
    RegistraVentanaModulo("TFichaContabilidad",
                          [](QWidget*) { TFichaContabilidad::instancia()->exec(); });
    // Stores a function instead of creating the window now: the login form calls it when the time
    // comes, without having to know the chart window itself.
    TFichaClave::CreaFichaPGC = [] { TFichaPGC::Crea(); };
    TFichaListaCanal::instancia();
    // The journal window reaches bank reconciliation and, just below, the asset inventory through
    // these hooks, so the functions must be assigned before a user picks either option.
    TFichaContabilidad::ganchos().ConciliacionBancaria = AbreConciliacionBancaria;
    // The journal's "Amortizaciones...": the fixed-asset inventory with its datasets.
    TFichaContabilidad::ganchos().Amortizaciones = AbreInventarioAmortizaciones;
    InstalaGanchosDiario();
    // The statements' "&Informes" menu; their forms register in client/statements'
    // FormasInforme as each report form is built.
    InstalaInformesContabilidad();
    RegistraVentanaModulo("TFichaImportar", [](QWidget* p) { AbreImportar(p); });
    // The invoice windows' print and report buttons.
    ImprimeFacturas = [](QWidget* owner, const QString& fecha, const QString& factura, int tipo) {
        bool ok = false;
        // An invoice number is passed on only if the whole trimmed text is an integer: " 125 "
        // gives 125, while a blank or "12a" clears ok and an empty Value is sent in its place.
        const int numero = factura.trimmed().toInt(&ok);
        AbreImpresionFacturas(owner, tipo, ok ? Value(numero) : Value(),
                              QDate::fromString(fecha.trimmed(), QStringLiteral("dd/MM/yyyy")));
    };
    InformeFacturas = [](QWidget* owner, const QString& sujeto, data::ClientDataSet& cabecera) {
        // No exec here: the filter form is made for this one report, and its own method takes over
        // from there with the invoice dataset passed by reference.
        TFichaFiltrosFacturacion f(owner);
        f.ImprimirInformeFacturas(sujeto, cabecera);
    };

    // Budgets: the template list ("ESTRUCTURAS") and the budget list ("PRESUPUESTOS").
    RegistraVentanaModulo("TFichaListaPresupuestos", [](QWidget* principal) {
        // The string registered must match the name the window is asked for by, letter for letter;
        // the compiler can't check it against the form's class.
        TFichaListaPresupuestos f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaPresupuestos", [](QWidget* principal) {
        TFichaPresupuestos f(principal);
        f.exec();
    });
    // Property development: the development card and the windows it opens.
    RegistraVentanaModulo("TFichaPromocion", [](QWidget* principal) {
        TFichaPromocion f(principal);
        f.exec();
    });
    // One form serves two names. The plain name opens it with SegundaMano false and the one ending
    // in ":2" with true.
    for (const char* clase : {"TFichaFincaPromotora", "TFichaFincaPromotora:2"}) {
        const bool segundaMano = QString(clase).endsWith(":2");
        // The flag is copied into the lambda, since the variable it comes from ends with this turn
        // of the loop, long before the window is opened.
        RegistraVentanaModulo(clase, [segundaMano](QWidget* owner) {
            TFichaFincaPromotora f(owner);
            // Set before exec so that the form has its mode by the time it is shown.
            f.SegundaMano = segundaMano;
            f.exec();
        });
    }
    RegistraVentanaModulo("TFichaContratoCV", [](QWidget* owner) {
        TFichaContratoCV f(owner);
        f.exec();
    });
    RegistraVentanaModulo("TFichaListaFincaProm", [](QWidget* owner) {
        TFichaListaFincaProm f(owner);
        f.exec();
    });
    // A contract's buyer: the client list, restricted to a cooperative's channel.
    promocion_ui::EligeCliente = [](QWidget* owner, int canal) -> Value {
        TFichaListaCliente f(owner);
        // The restriction must be in place before the list opens. A list opened from the main
        // window's registration leaves CanalFiltro at its default.
        f.CanalFiltro = canal;
        f.exec();
        // The list returns nothing itself: the choice is the row where the shared client dataset
        // stands after the window closes. If that dataset is closed or has no rows, the caller
        // gets an empty Value and must allow for it.
        data::ClientDataSet& c = FichaModuloDatos->ClienteCDS;
        if (!c.Active() || c.IsEmpty()) return Value();
        return c["ID_CLIENTE"].AsValue();
    };

    // Each subsystem adds its windows here, by the class name the main window opens.
    RegistraVentanaModulo("TFichaContratoArrendamiento", [](QWidget* principal) {
        TFichaContratoArrendamiento f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaFincaInmobiliaria", [](QWidget* principal) {
        TFichaFincaInmobiliaria f(principal);
        f.exec();
    });
}

} // namespace valmo
