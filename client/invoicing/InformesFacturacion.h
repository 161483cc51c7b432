#pragma once
// The invoice reports: for each party kind a full report (identification and totals bands
// per invoice, grouped by series) and a compact one (one line per invoice with column
// totals), both ending with the page of the parameters used. They print the rows of the
// kind's invoice dataset that pass the store's filter.

#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace valmo::data {
class ClientDataSet;
}

namespace valmo {

// 0 creditor, 1 supplier, 2 client, 3 debtor (as the filter dialog numbers them).
enum TipoSujetoFactura { sfAcreedor = 0, sfProveedor = 1, sfCliente = 2, sfDeudor = 3 };

// What the reports print besides the invoices.
struct ParametrosInformeFacturas {
    QString Empresa; // the company's NOMBRE
    Value Ejercicio; // ID_EJERCICIO
    QString Usuario; // NombreUsuario
    Value FacturaDesde, FacturaHasta, FechaDesde, FechaHasta, SujetoDesde, SujetoHasta;
    QStringList Canales;
    bool SaltoPagina = false;
    int PrimeraPagina = 1;
    // Supplier and creditor full reports: the kind's lines, unfiltered, for the account
    // of each invoice's first line.
    data::ClientDataSet* Lineas = nullptr;
};

// The channel list of the parameter page on its five lines.
QStringList LineasCanales(const QStringList& canales);

class TFichaInformeFacturas : public QObject {
public:
    TFichaInformeFacturas(int tipo, bool compacto, data::ClientDataSet& facturas,
                          const ParametrosInformeFacturas& p, QObject* parent = nullptr);
    ~TFichaInformeFacturas() override;
    report::Report Informe;
    const int Tipo;
    const bool Compacto;
    int ContadorFilas = 0;
    // The colour lines are printed on now (compact report).
    QColor ColorActual = Qt::white;

private:
    void Completo();
    void Lista();
    void Parametros();
    QString Titulo() const;
    QString Palabra() const; // "Cliente", "Deudor", ...
    bool Emitida() const { return Tipo >= sfCliente; }
    report::ClientDataSetSource fuente_;
    data::ClientDataSet& ds_;
    ParametrosInformeFacturas p_;
    report::Band* resumen_ = nullptr;
};

#define VALMO_INFORME_FACTURAS(Clase, tipo, compacto)                                              \
    class Clase : public TFichaInformeFacturas {                                                   \
    public:                                                                                        \
        Clase(data::ClientDataSet& f, const ParametrosInformeFacturas& p, QObject* o = nullptr)    \
            : TFichaInformeFacturas(tipo, compacto, f, p, o) {}                                    \
    };
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionCli, sfCliente, false)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionCliList, sfCliente, true)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionDeu, sfDeudor, false)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionDeuList, sfDeudor, true)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionPro, sfProveedor, false)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionProList, sfProveedor, true)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionAcr, sfAcreedor, false)
VALMO_INFORME_FACTURAS(TFichaInformeFacturacionAcrList, sfAcreedor, true)
#undef VALMO_INFORME_FACTURAS

// The form of the kind: the compact one when asked.
std::unique_ptr<TFichaInformeFacturas> CreaInformeFacturas(int tipo, bool compacto,
                                                           data::ClientDataSet& facturas,
                                                           const ParametrosInformeFacturas& p);

} // namespace valmo
