#pragma once
// The ledger data module: the ledger child of the server through its shared connection,
// the journal entry store (headers, lines, templates, the entry loaded for display) and
// the statements' filter state. Created third at start-up, after the central data module.

#include "client/core/FiltroContable.h"
#include "client/core/ModulosDatos.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "shared/Value.h"
#endif

#include <QStringList>
#include <functional>

class QWidget;

namespace valmo {

class TFichaContabilidadMD : public TModuloDatosModulo, public TEstadoFiltroContable {
    Q_OBJECT
public:
    explicit TFichaContabilidadMD(QObject* parent = nullptr);
    ~TFichaContabilidadMD() override;
    ConexionCompartida* ConexContabilidad;

    // Layouts of the company's statements (details of the company row): the treasury
    // cash flow and the forecast of collections and payments.
    data::ClientDataSet CashFlowCDS{"CashFlowCDS"};
    data::ClientDataSet ConfPrevComercialCDS{"ConfPrevComercialCDS"};

    // ---- the statements' datasets, over the providers their members install statements on
    // (client/ledger/DatosInformes.cpp). Trial balances: per account (BalanceSySCDS, no
    // fields of its own), per centre and account (BalanceSySCCCDS), monthly (both monthly
    // datasets over the same rows: balance-sheet groups and operating groups); the opening
    // balance; the annual accounts' rows (BalancesCDS, no fields of its own); the journal's
    // lines; the forecast of collections and payments; the returns 340 and 190.
    data::ClientDataSet BalanceSySCDS{"BalanceSySCDS"}, BalanceSySCCCDS{"BalanceSySCCCDS"},
        BalanceSySMesAPCDS{"BalanceSySMesAPCDS"}, BalanceSySMesExCDS{"BalanceSySMesExCDS"},
        BalanceInicialCDS{"BalanceInicialCDS"}, BalancesCDS{"BalancesCDS"},
        DiarioCtbleCDS{"DiarioCtbleCDS"}, SIPrevComCDS{"SIPrevComCDS"},
        PrevComercialCDS{"PrevComercialCDS"}, M340CDS{"M340CDS"}, M190CDS{"M190CDS"};

    // ---- the entry store
    data::ClientDataSet AsientoCtbleCDS{"AsientoCtbleCDS"}, ApunteCtbleCDS{"ApunteCtbleCDS"},
        AsientosCDS{"AsientosCDS"}, ApuntesCDS{"ApuntesCDS"}, AsientoPredefCDS{"AsientoPredefCDS"},
        ApuntePredefCDS{"ApuntePredefCDS"}, SaldosCDS{"SaldosCDS"};

    // Channel of new entries and lines; entry whose lines pass the line filter (with the
    // channel) and that new lines receive; template whose lines pass the template filter.
    Value CanalActual;
    Value AsientoActual;
    Value AsientoPredefActual;
    struct Propuesta {
        int Numero = 1;
        Value Documento, Concepto;
        double Debe = 0, Haber = 0;
        int Centro = 0;
    } PropuestaApunte;

    // Recomputes the SALDO of the entry whose lines the line filter shows.
    void RecalculoSaldoAsiento();
    // Appends a header for another module and returns its number; -1 when Canal is null
    // or the header could not be stored. The header is left in edit state.
    int CreaAsiento(const Value& Fecha, const Value& Canal, const Value& Modulo);
    // Appends one line to an entry (not posted). False, after telling the user, when the
    // account, entry, channel or centre is null or both amounts are set; false silently
    // when both are 0.
    bool CreaApunte(const Value& Asiento, const Value& Canal, const Value& Centro,
                    const Value& Cuenta, const Value& Debe, const Value& Haber,
                    const Value& Documento, const Value& Concepto, const Value& Modulo);
    // The balance check of automatic writers: true when the lines of the entry balance;
    // otherwise tells "¡¡Asiento Nº %s con Descuadre!!" and returns false.
    bool AsientoCuadrado(const Value& Canal, const Value& Asiento);

    // Query texts of the working set (also written as Asientos.sql / Apuntes.sql).
    // Installs the working set of one channel (VerAsientos) and opens it.
    void AbreAsientos(int Tipo, const QString& N, int Canal);
    // Fetches one entry into AsientosCDS/ApuntesCDS and shows it when asked; false (after
    // "Asiento Inexistente") when there is none. Both datasets are left closed.
    bool CargaAsiento(int Empresa, int Ejercicio, int Canal, int Valor, bool PorNumero,
                      bool Mostrar);
    // Copies the entry held in AsientosCDS/ApuntesCDS into the header just inserted in
    // Cabecera and new lines of Lineas.
    void DuplicaAsiento(data::ClientDataSet& Cabecera, data::ClientDataSet& Lineas);

    // Entry viewer shown by CargaAsiento (the standard viewer by default).
    std::function<void(data::ClientDataSet& cabecera, data::ClientDataSet& lineas)> MuestraAsiento;
    // The journal window is visible: deleting a line recalculates the entry.
    bool VentanaContableVisible = false;
    // The window the store's messages and saves are centred on.
    QWidget* Ventana = nullptr;

    // Company and year of the session.
    int Empresa() const;
    int Ejercicio() const;

    // ---- the rest of the statements' filter state (the account and level part is
    // TEstadoFiltroContable's)
    DateTime FiltroFechaInicial;
    DateTime FiltroFechaFinal;
    QStringList FiltroCanales;
    QStringList FiltroCentros;
    bool FiltroSaldoCero = false;
    bool DiarioPorCentros = false;

private:
    void defineInformes();
    void defineAsientos();
    void defineApuntes();
    void definePredefinidos();
    void cambioImporte(data::Field& f, const char* otro);
    void cambioAsientoPredef(data::Field& f);
    void compruebaAperturaCierre(int tipo);
    void soltarLineas(const Value& canal, const Value& asiento);
    bool tieneLineas();
    void refiltraApuntes();
    bool recalculando_ = false;
    bool importe_ = false;
    bool duplicando_ = false;
};

extern TFichaContabilidadMD* FichaContabilidadMD;

} // namespace valmo
