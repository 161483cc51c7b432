#pragma once
// Account extract and monthly balances without windows: the four query texts, the
// datasets they fill with their calculated fields, and the client-side balances.

#include "client/core/ModulosDatos.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "shared/Value.h"
#endif

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace valmo {

// What the queries are built from. Accounts are the typed texts; channels and centres
// the ticked numbers.
struct ParametrosExtracto {
    int Empresa = 0;
    int Ejercicio = 0;
    QString CuentaInicial, CuentaFinal;
    DateTime FechaInicial, FechaFinal;
    QStringList Canales, Centros;
};

// Installs the extract's statements (the monthly balances' with `meses`) on the ledger's
// connection: the server builds them from these values and answers their texts, kept as
// the trace files.
void InstalaExtracto(const ParametrosExtracto& p, bool meses);

// The side letter of the extract: 'D' above 0.001, 'H' below -0.001, else ' '.
QChar TipoSaldoExtracto(double saldo);

// The datasets of the extract and of the monthly balances on the ledger's connection.
class TExtractosMD {
public:
    explicit TExtractosMD(TModuloDatosModulo& modulo);
    data::ClientDataSet ExtractoCtaCCDS{"ExtractoCtaCCDS"}, ExtractoCtaLCDS{"ExtractoCtaLCDS"},
        SaldosMensualesCCDS{"SaldosMensualesCCDS"}, SaldosMensualesLCDS{"SaldosMensualesLCDS"};
};
// The module's instance (made on first use over the ledger data module).
TExtractosMD& ExtractosMD();

// SALDO of the visible lines from the first: running total + SALDOD - SALDOH.
void AcumulaSaldoExtracto(data::ClientDataSet& lineas);
// Inserts a zero row for every header account and MES 1..14 the lines lack.
void CompletaMeses(data::ClientDataSet& cabecera, data::ClientDataSet& lineas);
// MES 1..13 cumulative from the opening; MES 14 the sums of MES 2..13 (the year without
// the opening) and as balance the opening plus them.
void AcumulaSaldosMes(data::ClientDataSet& cabecera, data::ClientDataSet& lineas);

} // namespace valmo
