#pragma once
// The data modules of the other subsystems as the start-up creates them: each points
// its shared connection at the central module's active connection and runs the field
// format pass over its datasets. Their datasets come with their own subsystems; the
// ledger data module is in client/ledger.

#include "client/core/ModuloDatosBase.h"

#ifndef Q_MOC_RUN
#include "client/core/Conexion.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Formatos.h"
#endif

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace valmo {

namespace data {
class DBGrid;
}

// A shared connection: calls and providers of one child module of the server, reached
// through the parent connection.
class ConexionCompartida : public IConexion {
public:
    ConexionCompartida(IConexion* padre, std::string childName);
    ~ConexionCompartida() override;
    std::string ChildName;
    IConexion* ParentConnection;

    bool Connected() const override;
    void SetConnected(bool on) override;
    Value AppServer(const std::string& miembro, const std::vector<Value>& args = {}) override;
    data::IAppServer* Proveedores() override;

    // The child module's handle on the parent connection (0 until first use).
    std::int32_t Instancia() const { return instancia_; }

private:
    std::int32_t instancia();
    class Proveedor;
    std::unique_ptr<Proveedor> proveedor_;
    std::int32_t instancia_ = 0;
};

// Child-module access the parent connection must offer: calls on an instance handle
// and the providers of that instance.
class IConexionHijas {
public:
    virtual ~IConexionHijas() = default;
    virtual Value LlamaInstancia(std::int32_t instancia, const std::string& miembro,
                                 const std::vector<Value>& args) = 0;
    virtual data::IAppServer* ProveedoresDe(std::int32_t instancia) = 0;
};

class TModuloDatosModulo : public TModuloDatosBase {
    Q_OBJECT
public:
    TModuloDatosModulo(const QString& nombre, const std::string& modulo,
                       data::FormatVariant formato, QObject* parent = nullptr);
    ~TModuloDatosModulo() override;
    ConexionCompartida* Conexion() const { return conexion_.get(); }
    // Adds a dataset of the module: on the shared connection, with the format pass.
    void RegistraDataSet(data::ClientDataSet& ds);

private:
    std::unique_ptr<ConexionCompartida> conexion_;
    data::FormatVariant formato_;
};

// The invoice store: the company's invoices of the current year in four kinds, their
// lines, VAT rows, instalments and entries, the development data contract invoicing reads,
// and the reporting datasets (VAT books, model 347, deferred VAT). The creation handler
// and the operations are in client/invoicing (valmo_invoicing).
class TFichaFacturacionMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaFacturacionMD(QObject* parent = nullptr);
    ~TFichaFacturacionMD() override;
    ConexionCompartida* ConexFacturacion;

    // Wires the datasets (providers, fields, rules, filters); run once after creation.
    void FichaFacturacionMDCreate();

    data::ClientDataSet FraCliCDS{"FraCliCDS"}, FraDeudorCDS{"FraDeudorCDS"},
        FraProCDS{"FraProCDS"}, FraAcreCDS{"FraAcreCDS"};
    data::ClientDataSet ConceptoFraCliCDS{"ConceptoFraCliCDS"},
        ConceptoFraDeudorCDS{"ConceptoFraDeudorCDS"}, ConceptoFraProCDS{"ConceptoFraProCDS"},
        ConceptoFraAcreCDS{"ConceptoFraAcreCDS"};
    data::ClientDataSet IVA_FraCliCDS{"IVA_FraCliCDS"}, IVA_FraDeuCDS{"IVA_FraDeuCDS"},
        IVA_FraProCDS{"IVA_FraProCDS"}, IVA_FraAcrCDS{"IVA_FraAcrCDS"};
    data::ClientDataSet FPagoCliCDS{"FPagoCliCDS"}, FPagoDeuCDS{"FPagoDeuCDS"},
        FPagoProCDS{"FPagoProCDS"}, FPagoAcrCDS{"FPagoAcrCDS"};
    data::ClientDataSet AsCtbleFraCDS{"AsCtbleFraCDS"}, ApCtbleFraCDS{"ApCtbleFraCDS"};
    data::ClientDataSet FraPromocionCDS{"FraPromocionCDS"}, FraContratoCDS{"FraContratoCDS"},
        FraFincaCDS{"FraFincaCDS"}, FraPortalCDS{"FraPortalCDS"};
    data::ClientDataSet IVASopCDS{"IVASopCDS"}, IVARepCDS{"IVARepCDS"}, M347CDS{"M347CDS"},
        M347InmueblesCDS{"M347InmueblesCDS"};
    data::ClientDataSet FraCliDiferidoCDS{"FraCliDiferidoCDS"},
        FraProDiferidoCDS{"FraProDiferidoCDS"}, FraRECCCDS{"FraRECCCDS"},
        FPagoDiferidoCDS{"FPagoDiferidoCDS"};

    // ---- state
    int CanalFactura = 0;
    Value FacturaActual, AsientoFactura, ClienteContratos, ContratoFincas;
    Value FormaPagoPropuesta, LineaSiguiente, IVAReservado, IVADiferidoEsperado;
    struct {
        Value APUNTENO, CONCEPTO, CUENTA_CONTABLE, ID_CENTRO;
    } PropuestaLinea;
    int FiltroModo = -1;
    Value FiltroFacturaDesde, FiltroFacturaHasta, FiltroSujetoDesde, FiltroSujetoHasta,
        FiltroFechaDesde, FiltroFechaHasta, FiltroFechaSFraDesde, FiltroFechaSFraHasta,
        FiltroPromocionDesde, FiltroPromocionHasta, FiltroContratoDesde, FiltroContratoHasta,
        FiltroFormaPago, FiltroTotalDesde, FiltroTotalHasta;
    bool FiltroSinFormasPago = false;
    std::vector<std::string> FiltroCanales, FiltroCentros;
    double UmbralMetalico = 0;

    // ---- operations
    // Rebuilds an invoice from its lines (the header dataset stands on it; the detail
    // datasets are filtered to it). Returns false when a rule refused: the invoice's
    // pending changes are as before and the user has been told.
    bool RecalculaFacturaCLIDEU(data::ClientDataSet& cabecera, data::ClientDataSet& lineas,
                                data::ClientDataSet& ivas, data::ClientDataSet& plazos);
    bool RecalculaFacturaACREPRO(data::ClientDataSet& cabecera, data::ClientDataSet& lineas,
                                 data::ClientDataSet& ivas, data::ClientDataSet& plazos);
    // Regenerates the instalments of the invoice on which the header stands from its
    // payment form; false when a rule refused (the instalments are as they were).
    bool EstablecePagos(data::ClientDataSet& cabecera, data::ClientDataSet& plazos);
    // TOTAL_LINEAS from the instalments whose form is listed (the others are deleted).
    void RecalculoFormaPago(data::ClientDataSet& cabecera, data::ClientDataSet& plazos);
    bool BuscaValorFactura(data::ClientDataSet& ds, const std::string& campo, const Value& valor);
    void SiguienteNumeroLinea(data::ClientDataSet& ds, const std::string& campo);
    static std::string FormateaRegistroIVA(long numero);
    // Per-invoice totals of an open VAT book (run after it opens).
    void TotalizaLibroIVA(data::ClientDataSet& libro);
    // Moves the invoice entry's date (the header stays in edit for the save).
    void ActualizaFechaAsiento(const Value& asiento, const Value& canal, const Value& fecha);

    // ---- invoice generation (client/invoicing/GeneraFacturas.cpp)
    // Fills the client invoice FraCliCDS stands on from a sale contract (FraContratoCDS
    // stands on it), spreading `importe` over its units, or, without a contract, from a
    // free amount. False when it refused (the user has been told).
    bool EstablecerDatosContrato(const Value& contrato, const Value& importe);
    // The invoice (one per buyer) of the client bill `efectos` stands on.
    bool GeneraFactura(data::ClientDataSet& efectos, const QString& fecha);
    // The invoice of one creditor (tipo 1), supplier (2) or debtor (3) bill.
    bool GeneraFacturaEfecto(data::ClientDataSet& efectos, data::ClientDataSet& facturas,
                             data::ClientDataSet& lineas, data::ClientDataSet& ivas,
                             data::ClientDataSet& pagos, const QString& fecha, int tipo);
    // The rent invoice of the lease `contrato` stands on; numeroFactura gets its number.
    bool GeneraFacturaMensualidad(data::ClientDataSet& contrato, data::ClientDataSet& conceptos,
                                  const QString& fecha, bool conDiferencia, QString& numeroFactura);
    // A run of generation: the headers its generators insert (saved at once) are noted
    // until the run ends, so that a run that stops or whose save fails takes them back.
    struct FacturaGenerada {
        data::ClientDataSet* cabecera;
        Value ejercicio, canal, factura, asiento;
    };
    std::vector<FacturaGenerada> FacturasGeneradas;
    void ComienzaGeneracion();
    // Saves the run: the invoice datasets it touched (one apply each), then the caller's
    // (bills, leases, units), in one transaction. On failure every pending change of
    // those datasets is dropped and the run's headers are taken back.
    bool GuardaGeneracion(QWidget* ventana, const std::vector<data::ClientDataSet*>& propios);
    // Deletes the run's headers, last first, in one transaction, after dropping what the
    // run left pending in the store. A header that another user's newer invoice follows
    // cannot go (the series keeps no gap): it stays, empty, and is named to the user.
    // Returns the kept ones as "canal/factura".
    std::vector<std::string> DeshaceFacturasGeneradas();
    void TerminaGeneracion();

private:
    // The client of a saved client invoice changed (the rule of its ID_CLIENTE).
    void CambioDeCliente(data::ClientDataSet& cab);
    void PreparaLineas(int clase, data::ClientDataSet& cab, data::ClientDataSet& lin,
                       data::ClientDataSet& sujetos);
    void PreparaPlazos(int clase, data::ClientDataSet& cab, data::ClientDataSet& pla,
                       data::ClientDataSet& sujetos, const char* sujeto);
    bool Recalcula(data::ClientDataSet& cabecera, data::ClientDataSet& lineas,
                   data::ClientDataSet& ivas, data::ClientDataSet& plazos);
    bool creado_ = false;
    bool enGeneracion_ = false;
    double ivaDiferidoEfecto_ = 0; // the deferred VAT of the bill being invoiced
    bool anotaCabecera(data::ClientDataSet& cab);
    void cierraDatosContrato();
    // Within a run: the development whose co-buyers ContratoOtrosCDS holds (null: none),
    // the contract its keyed filter shows, and whether the rental units were left under
    // the lease filter for the next lease.
    Value otrosPromocion_, otrosContrato_;
    bool fincasFiltradas_ = false;
};

// The bill store: the bills of the four party kinds, the portfolio's entries, the bill
// issue, invoice, forecast and deferred-VAT datasets, and the operations every portfolio
// window shares (client/portfolio, valmo_portfolio). An operation's headers, lines, VAT
// rows and invoice totals stay pending until the store's save (GuardaCartera), which
// applies them with the bills in one transaction.
class TFichaCarteraMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaCarteraMD(QObject* parent = nullptr);
    ~TFichaCarteraMD() override;
    ConexionCompartida* ConexCartera;
    // The portfolio's entries; filtered, the headers of the current channel and the
    // lines of the current channel and entry.
    data::ClientDataSet AsCtbleCarCDS{"AsCtbleCarCDS"}, ApCtbleCarCDS{"ApCtbleCarCDS"};
    // One stored entry and its lines (VerAsiento); ApuntesCDS also serves the lines a
    // search composes (ConsultaApunte).
    data::ClientDataSet AsientoCDS{"AsientoCDS"}, ApuntesCDS{"ApuntesCDS"};
    int CanalActualCar = 0;
    int AsientoActualCar = -3;
    Value ApunteSiguiente;
    double TotalSeleccionado = 0;
    Value EjercicioFraRenovado;
    // The channels and cost centres chosen for the treasury forecast.
    std::vector<std::string> ListaCanalesPrevision, ListaCentrosPrevision;

    // The bills of the four party kinds.
    data::ClientDataSet CarteraCliCDS{"CarteraCliCDS"}, CarteraDeuCDS{"CarteraDeuCDS"},
        CarteraProCDS{"CarteraProCDS"}, CarteraAcrCDS{"CarteraAcrCDS"};
    // Deferred-VAT moves of the run (appended, applied by the store's save).
    data::ClientDataSet IVARepDiferidoCDS{"IVARepDiferidoCDS"},
        IVASopDiferidoCDS{"IVASopDiferidoCDS"};
    // TOTAL_LINEAS of the invoices whose bills the run deleted.
    data::ClientDataSet TotalLineasCDS{"TotalLineasCDS"};
    data::ClientDataSet PromocionCDS{"PromocionCDS"}, ContratoCDS{"ContratoCDS"};
    // Bill issue and free issue (their rules come with their windows).
    data::ClientDataSet EmisionLibreCDS{"EmisionLibreCDS"}, EEfectosCliCDS{"EEfectosCliCDS"},
        EEfectosDeuCDS{"EEfectosDeuCDS"}, EEfectosProCDS{"EEfectosProCDS"},
        EEfectosAcrCDS{"EEfectosAcrCDS"};
    data::ClientDataSet FacturaCliCDS{"FacturaCliCDS"}, FacturaDeuCDS{"FacturaDeuCDS"},
        FacturaProCDS{"FacturaProCDS"}, FacturaAcrCDS{"FacturaAcrCDS"};
    data::ClientDataSet PrevisionCobrosCDS{"PrevisionCobrosCDS"},
        PrevisionPagosCDS{"PrevisionPagosCDS"}, PrevisionTotalCDS{"PrevisionTotalCDS"};
    data::ClientDataSet HistoricoFPagoCDS{"HistoricoFPagoCDS"}, ReciboNoCDS{"ReciboNoCDS"},
        ConceptosCliCDS{"ConceptosCliCDS"};

    // Wires the datasets; run once after creation.
    void FichaCarteraMDCreate();
    // The refused-row handler of every dataset of the store.
    data::ReconcileAction ReconcileError(data::ClientDataSet& ds, const data::EReconcileError& e,
                                         proto::UpdateKind kind);

    // ---- entries (client/portfolio/CarteraAsientos.cpp)
    // A new header of the channel dated `fecha`, pending with a provisional number (below
    // -1,000,000) that the store's save replaces; -1 for a null channel.
    int NuevoAsiento(const Value& fecha, const Value& canal);
    // Appends one line to the entry; nothing for debit and credit 0. A null account, entry,
    // channel or centre is told to the user and the operation stops (EAbort), as does an
    // account that is not 10 characters long.
    void NuevoApunte(const Value& asiento, const Value& canal, const Value& centro,
                     const Value& cuenta, double debe, double haber, const Value& documento,
                     const Value& concepto);
    // Loads one entry of the current company into the entry datasets (VerAsiento).
    void SeleccionaAsiento(const Value& asiento, const Value& canal, const Value& ejercicio);
    // Opens ApuntesCDS on the lines of one entry; while it stays open on that entry it
    // serves again without asking the server (the bills of a contract share their issue
    // entry).
    void AbreAsiento(const Value& asiento, const Value& canal, const Value& ejercicio);
    bool BuscaAsiento(const Value& ejercicio, const Value& canal, const Value& asiento);
    void AnulaAsiento(const Value& ejercicio, const Value& canal, const Value& asiento,
                      const Value& fecha);
    void InvierteAsiento(const QString& sujeto, const Value& asiento, const Value& canal);
    // Two-line reversals of one bill; `asiento` gets the new entry.
    void AnulaRemesa(const Value& canal, const Value& centro, double importe,
                     const Value& documento, const Value& ctaRemesa, const Value& ctaBanco,
                     const Value& fecha, const Value& concepto, const QString& ref, Value& asiento);
    void AnulaDevolucion(const Value& canal, const Value& centro, double importe,
                         const Value& documento, const Value& ctaBanco, const Value& ctaRemesa,
                         const Value& fecha, const Value& concepto, const QString& ref,
                         Value& asiento);
    void AnulaCobro(const Value& canal, const Value& centro, double importe, const Value& documento,
                    const Value& cuenta, const Value& ctaBanco, const Value& fecha,
                    const Value& concepto, const QString& ref, Value& asiento);
    void AnulaPago(const Value& canal, const Value& centro, double importe, const Value& documento,
                   const Value& ctaBanco, const Value& cuenta, const Value& fecha,
                   const Value& concepto, const QString& ref, Value& asiento);
    // The reference text of the bill `efectos` stands on ("Recibo Nº ..." or class and
    // number); `numerico`: the receipt number with leading zeros (collections).
    QString RefEfecto(data::ClientDataSet& efectos, bool numerico = false) const;
    // "Fra Nº canal/factura", "Contrato Nº n" or null.
    Value DocEfecto(data::ClientDataSet& efectos) const;

    // ---- operations and the save
    // Runs one operation: on an error (a refused line included) every dataset of the
    // store is as before it, earlier pending edits kept; false then (the user has been
    // told, unless the error was a silent refusal).
    bool Operacion(const std::function<void()>& operacion);
    // The store's save: headers first, their real numbers written into the pending lines
    // and bills, then `efectos` (the caller's bill datasets), lines, VAT rows and invoice
    // totals, in one transaction. On failure everything stays pending.
    bool GuardaCartera(QWidget* ventana, const std::vector<data::ClientDataSet*>& efectos);
    // Drops what the run left pending in the entry, VAT and invoice-total datasets.
    void DeshaceCartera();

    // ---- deferred VAT (client/portfolio/CarteraIVADiferido.cpp)
    double ImporteProporcional(const Value& importe, const Value& total, const Value& cuota) const;
    std::vector<Value> SQLFacturaCliente(const Value& ejercicio, const Value& canal,
                                         const Value& factura) const;
    std::vector<Value> SQLAsientoDiferido(const Value& ejercicio, const Value& canal,
                                          const Value& factura) const;
    std::vector<Value> SQLFacturaProveedor(const Value& ejercicio, const Value& canal,
                                           const Value& factura) const;
    std::vector<Value> SQLFacturaRECC(const Value& ejercicio, const Value& canal,
                                      const Value& factura, const QString& clase) const;
    static bool FacturaYaAjustada(const QStringList& ejercicios, const QStringList& canales,
                                  const QStringList& facturas, const QString& ejercicio,
                                  const QString& canal, const QString& factura);
    // An output move: the VAT row (pending) and its two lines; the amount capped so that
    // stored and pending moves of the invoice do not pass `limite` (when not null).
    void AjusteIVARepercutido(const Value& asiento, const Value& canal, const Value& centro,
                              double importe, const Value& documento, const Value& concepto,
                              const Value& factura, const Value& ejercicioFra, const Value& fecha,
                              const Value& limite);
    // An input move: its two lines and the VAT row (pending); with a quota given in
    // `limite`, capped so that stored and pending moves of the invoice do not pass it.
    void AjusteIVASoportado(const Value& asiento, const Value& canal, const Value& centro,
                            double importe, const Value& documento, const Value& concepto,
                            const Value& factura, const Value& ejercicioFra, const Value& fecha,
                            const Value& origen, const Value& limite = Value());
    // What is left of the quota of a received invoice after the moves stored and pending
    // (the invoice's last bill paid moves it whole).
    double IVASoportadoPendiente(const Value& ejercicioFra, const Value& canal,
                                 const Value& factura, double cuota);
    // Appends one input VAT row for the save, without reading the table.
    void RegistraIVASoportado(const Value& ejercicioFra, const Value& canal, const Value& centro,
                              const Value& factura, const Value& fecha, const Value& concepto,
                              const Value& cuenta, double debe, double haber, const Value& origen);
    // Reads at once the invoice figures, bills and moved VAT of the invoices of the client
    // bills `efectos` shows, so that the rules below ask nothing per bill (a bill of an
    // invoice not read yet reads it, with the others, when its rule runs).
    void PreparaIVADiferido(data::ClientDataSet& efectos);
    // The deferred-VAT rules of the client bill `efectos` stands on: collected from
    // "Emitido" or "Remesado" (after its collection lines in `asientoCobro`), confirmed
    // from "¿Cobrado?", rolled back (to "¿Cobrado?" when `aCobrado`; the collection
    // reversal's entry in `asientoAnulacion`).
    void IVADiferidoCobro(data::ClientDataSet& efectos, const Value& asientoCobro,
                          const Value& fecha);
    void IVADiferidoConfirmacion(data::ClientDataSet& efectos);
    void IVADiferidoRetroceso(data::ClientDataSet& efectos, bool aCobrado,
                              const Value& asientoAnulacion, const Value& fecha);
    // The invoices already adjusted in the current collection (FacturaYaAjustada).
    QStringList EjerciciosAjustados, CanalesAjustados, FacturasAjustadas;

    // ---- collection (client/portfolio/CarteraCobro.cpp)
    // Collects the marked bills of `efectos` (CarteraCliCDS or CarteraDeuCDS), all in
    // `estado`: asks the operation dialog (none for "¿Cobrado?"), books each collection and
    // marks the bills "Cobrado". Nothing is saved; run it inside Operacion.
    void CobroCarteraCliDeu(data::ClientDataSet& efectos, const QString& estado);

    // ---- queries (client/portfolio/CarteraConsultas.cpp)
    std::vector<Value> ConsultaCarteraCli() const;
    std::vector<Value> ConsultaCarteraDeu() const;
    std::vector<Value> ConsultaCarteraPro() const;
    std::vector<Value> ConsultaCarteraAcr() const;
    std::vector<Value> ConsultaEfectosContrato(const Value& cliente, const Value& promocion,
                                               const Value& contrato) const;
    std::vector<Value> ConsultaConceptosFraCli(data::ClientDataSet& efectos) const;
    std::vector<Value> ConsultaReciboNo(const QString& tabla, const Value& canal) const;
    // Installs a portfolio window's default statement and opens its bills.
    void AbreCartera(data::ClientDataSet& efectos);

private:
    bool creado_ = false;
    std::vector<Value> asientoAbierto_; // company, year, channel and entry ApuntesCDS shows
    int provisional_ = -1000000;        // the last provisional entry number given
    // What the store saves, in its order (the bills go after the headers).
    std::vector<data::ClientDataSet*> propios() const;
    void antesDeBorrar(data::ClientDataSet& efectos, const char* tabla);
    void abreAcumulador(data::ClientDataSet& ds);
    // The invoices whose figures, bills and moved VAT the store holds (client invoices).
    struct ClaveFactura {
        std::int32_t ejercicio, canal, factura;
        auto operator<=>(const ClaveFactura&) const = default;
    };
    std::vector<ClaveFactura> facturasLeidas_;
    void cargaFacturas(std::vector<ClaveFactura> claves);
    bool situaFactura(data::ClientDataSet& efectos);
    double ivaMovido(const ClaveFactura& c);
    bool ultimoPendiente(data::ClientDataSet& efectos);
    double cuotaProporcional(data::ClientDataSet& efectos);
    // The invoices whose totals the run lowered: table and key, and the amount.
    struct Rebaja {
        std::string tabla;
        std::int32_t ejercicio, canal, factura;
        double importe;
    };
    std::vector<Rebaja> rebajas_;
    void aplicaRebajas();
    // Stored rows read by PreparaIVADiferido (or for one invoice at a time).
    data::ClientDataSet ivaRepLeido_{"IVARepLeidoCDS"}, efectosFactura_{"EfectosFacturaCDS"},
        ivaSopLeido_{"IVASopLeidoCDS"};
    std::vector<ClaveFactura> facturasSopLeidas_;
    double ivaSoportadoMovido(const ClaveFactura& c);
};

// The development store (client/development): developments, entrances, units and their
// cadastral rows, deeds, contracts and reservations, drawings, loans, studies, reforms,
// demands, the module's entries and the report datasets.
class TFichaPromocionMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaPromocionMD(QObject* parent = nullptr);
    ~TFichaPromocionMD() override;
    ConexionCompartida* ConexPromociones;

    data::ClientDataSet PromocionCDS{"PromocionCDS"}, cPromocionCDS{"cPromocionCDS"},
        PortalCDS{"PortalCDS"}, FincaCDS{"FincaCDS"}, cFincaCDS{"cFincaCDS"},
        CatastroCDS{"CatastroCDS"}, TipoEscrituraCDS{"TipoEscrituraCDS"},
        EscrituraCDS{"EscrituraCDS"}, ContratoCVCDS{"ContratoCVCDS"},
        cContratoCVCDS{"cContratoCVCDS"}, HistoricoContratosCVCDS{"HistoricoContratosCVCDS"},
        ContratoOtrosCDS{"ContratoOtrosCDS"}, PromoPolizaCDS{"PromoPolizaCDS"},
        PromoPrestamoCDS{"PromoPrestamoCDS"}, ViabilidadCDS{"ViabilidadCDS"},
        ReformaCDS{"ReformaCDS"}, FincaReformaCDS{"FincaReformaCDS"},
        FincaDemandaCDS{"FincaDemandaCDS"}, PlanosCDS{"PlanosCDS"},
        AsCtblePromCDS{"AsCtblePromCDS"}, ApCtblePromCDS{"ApCtblePromCDS"},
        ContratosCDS{"ContratosCDS"}, ReservarioCDS{"ReservarioCDS"}, ResumenGCCDS{"ResumenGCCDS"},
        FincaNotariaCDS{"FincaNotariaCDS"}, LiqNotariaCDS{"LiqNotariaCDS"},
        VtasClienteCDS{"VtasClienteCDS"}, EscrituradosCDS{"EscrituradosCDS"};
    void FichaPromocionMDCreate();

    // ---- private state of the module (reset when it is created)
    bool ModoReserva = false; // contract cursors show reservations; a new one is -3
    // The unit filter follows the contract history (on) or ContratoFiltro (off); setting
    // it moves the unit filter's key, so that units are found by index either way.
    struct Interruptor {
        bool valor = false;
        std::function<void(bool)> alCambiar;
        Interruptor& operator=(bool v) {
            valor = v;
            if (alCambiar) alCambiar(v);
            return *this;
        }
        operator bool() const { return valor; }
    } FiltroHistorico;
    Value ContratoFiltro, EscrituraLimite, FincaActual, NumeroLineaSiguiente;
    Value CanalAsientoPromocion, AsientoActualPromocion;
    std::string ListaIdFincas, ListaEntidades, ListaTiposFinca;

    // ---- operations
    // Sorts `ds` by one of its fields after the company and development; the grid form
    // takes the dataset and field of a grid's column (a title click).
    void ColumnaEnOrden(data::ClientDataSet& ds, const std::string& campo);
    void ColumnaEnOrden(data::DBGrid& rejilla, int columna);
    // Built surface of the units as FincaCDS is filtered.
    double TotalMtrsConstruidos();
    // The first ten units as FincaCDS is filtered, into the three lists.
    void ComponeListaElementos();
    // The current unit's CUOTA_REFORMA from its reform lines (posted on `unidades`).
    void CalculaCuotaReforma(data::ClientDataSet& lineas, data::ClientDataSet& unidades);
    // NumeroLineaSiguiente: the last row's `campo` + 1 (1 when empty).
    void CalculaLineaSiguiente(data::ClientDataSet& ds, const std::string& campo);
    // Recomputes the totals of the contract ContratoCVCDS stands on from the units that
    // carry its number and the buyer's current VAT and surcharge flags; the commission
    // is the units' share named by `comision` (COMISION_CONTRATO, or COMISION_RESERVA
    // for reservations). The contract row is left in editing with the new totals.
    void RecalculaTotalesContrato(const char* comision = "COMISION_CONTRATO");
    // The named statement of a contract's co-buyers for VerContratoOtros; both keys must
    // be whole numbers (anything else throws).
    std::vector<Value> ConsultaContratoOtros(const Value& promocion, const Value& contrato) const;
    // The same for every contract of a development (a run of invoices reads them once).
    std::vector<Value> ConsultaContratoOtros(const Value& promocion) const;
    // The named statement of a unit's plans for VerPlanosFinca (the current unit).
    std::vector<Value> ConsultaPlanos() const;

private:
    bool creado_ = false;
    void preparaDesarrollo();
    void preparaFincas();
    void preparaContratos();
    void preparaOtros();
    void preparaInformes();
};

class TFichaInmobiliariaMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaInmobiliariaMD(QObject* parent = nullptr);
    ~TFichaInmobiliariaMD() override;
    ConexionCompartida* ConexInmobiliaria;

    // The company's rentals pseudo-development -1, leases (and a second cursor for the
    // list), rental units (and a narrow second cursor), a lease's charge lines, a unit's
    // cadastral notifications, the owners, the lease history, the units' price-index
    // increases, the price index, and the units' reform lines and enquiries
    // (client/rentals).
    data::ClientDataSet PromocionCDS{"PromocionCDS"}, ContratoCDS{"ContratoCDS"},
        cContratoCDS{"cContratoCDS"}, FincaCDS{"FincaCDS"}, cFincaCDS{"cFincaCDS"},
        ConceptosContratoCDS{"ConceptosContratoCDS"}, CatastroCDS{"CatastroCDS"},
        PropietarioCDS{"PropietarioCDS"}, HistoricoContratosCDS{"HistoricoContratosCDS"},
        HistoricoFincasCDS{"HistoricoFincasCDS"}, IPCCDS{"IPCCDS"},
        FincaReformaCDS{"FincaReformaCDS"}, FincaDemandaCDS{"FincaDemandaCDS"};
    void FichaInmobiliariaMDCreate();
    // Switches of the record filters. Setting the unit switches moves the unit filter's
    // key, so that a lease's units are found by index.
    struct Interruptor {
        bool valor = false;
        std::function<void()> alCambiar;
        Interruptor& operator=(bool v) {
            valor = v;
            if (alCambiar) alCambiar();
            return *this;
        }
        operator bool() const { return valor; }
    };
    Interruptor MostrarTodasFincas, FincasHistoricas;
    bool ContratosARevisar = false;
    Value ContratoActual, FincaActual;
    // Values of the next reform or enquiry line and of the next common-expense line.
    int SiguienteId = 1, SiguienteApunte = 1;
    std::string ConceptoAnterior, CuentaAnterior;
    // The sums of the bases and of the VAT of the current lease's common-expense lines.
    std::pair<double, double> TotalesGastosComunes();
    void CalculaSiguienteId(data::ClientDataSet& ds, const char* campo);
    // The unit filter turned off and on again with the key of the switches.
    void FiltraFincas(bool activo = true);
    // The lease cycle: periods a year, next payment, next review, the review itself.
    static int PeriodosAnuales(const std::string& periodicidad);
    void EstablecerProximoPago(data::ClientDataSet& contrato, const DateTime& fecha);
    static DateTime EstablecerFechaRevisionIPC(const DateTime& fecha);
    void RevisionIPC(data::ClientDataSet& contrato);
    // The cadastral reference of a rental unit's latest notification (empty: none), read
    // once per unit until OlvidaReferenciasCatastrales (the model 347 premises rows).
    std::string ReferenciaCatastral(const Value& finca);
    void OlvidaReferenciasCatastrales() { referencias_.clear(); }

private:
    void preparaArrendamientos();
    bool creado_ = false;
    std::map<std::int64_t, std::string> referencias_;
};

// The budget store: templates with their headings, budgets with their lines, the two
// result sets of the ledger and the state the budget windows pass to each other. The
// creation handler and the rules are in client/budgets (valmo_budgets).
class TFichaPresupuestoMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaPresupuestoMD(QObject* parent = nullptr);
    ConexionCompartida* ConexPresupuestos;
    char GrupoPresupuestos = 'T';
    bool ModoPlantillas = false;
    bool EstructuraExistente = false;
    QString NombreRaiz;
    int NivelMaximo = 0;
    int NivelDesde = 0, NivelHasta = 0;
    // While true, the lines show only the levels NivelDesde to NivelHasta.
    bool FiltroNiveles = false;
    // While false, the lines' calculated fields are not worked out.
    bool CalculaLineas = true;
    // Today for the days late (tests fix it); without it, the system's date.
    std::function<DateTime()> FechaHoy;

    data::ClientDataSet TipoPresupCDS{"TipoPresupCDS"}, TipoEpigrafeCDS{"TipoEpigrafeCDS"},
        PresupuestoCDS{"PresupuestoCDS"}, EpigrafeCDS{"EpigrafeCDS"}, QconsultaCDS{"QconsultaCDS"},
        MovCtaCDS{"MovCtaCDS"}, EpigrafeTempCDS{"EpigrafeTempCDS"};

    // The structure being edited: template or budget header, its rows and their fields.
    struct Estructura {
        data::ClientDataSet* cabecera = nullptr;
        data::ClientDataSet* lineas = nullptr;
        std::string ruta, cuenta, epigrafe;
    } EstructuraActiva;
    void EligeEstructura(bool plantillas);

    // Wires the datasets; run once after creation.
    void FichaPresupuestoMDCreate();
    // A new template or budget header with its defaults, stored at once; the dataset is
    // read again and stands on it. False when it could not be stored (the user was told).
    bool NuevaCabecera(data::ClientDataSet& cabecera);
    // Copies the current budget's lines into EpigrafeTempCDS.
    void CopiaLineas();

private:
    bool creado_ = false;
};

extern TFichaFacturacionMD* FichaFacturacionMD;
extern TFichaCarteraMD* FichaCarteraMD;
extern TFichaPromocionMD* FichaPromocionMD;
extern TFichaInmobiliariaMD* FichaInmobiliariaMD;
extern TFichaPresupuestoMD* FichaPresupuestoMD;

} // namespace valmo
