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

class TFichaCarteraMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaCarteraMD(QObject* parent = nullptr);
    ConexionCompartida* ConexCartera;
    // The portfolio's entries; filtered, the headers of the current channel and the
    // lines of the current channel and entry.
    data::ClientDataSet AsCtbleCarCDS{"AsCtbleCarCDS"}, ApCtbleCarCDS{"ApCtbleCarCDS"};
    // Entry lines found by a query the caller composes (ConsultaApunte).
    data::ClientDataSet ApuntesCDS{"ApuntesCDS"};
    int CanalActualCar = 0;
    int AsientoActualCar = -3;

    // The bills of the four party kinds (client/portfolio).
    data::ClientDataSet CarteraCliCDS{"CarteraCliCDS"}, CarteraDeuCDS{"CarteraDeuCDS"},
        CarteraProCDS{"CarteraProCDS"}, CarteraAcrCDS{"CarteraAcrCDS"};
    // Wires the bill datasets; run once after creation.
    void FichaCarteraMDCreate();
    // Loads one entry of the current company into the entry datasets (VerAsiento).
    void SeleccionaAsiento(const Value& asiento, const Value& canal, const Value& ejercicio);
    // Opens ApuntesCDS on the lines of one entry; while it stays open on that entry it
    // serves again without asking the server (the bills of a contract share their issue
    // entry).
    void AbreAsiento(const Value& asiento, const Value& canal, const Value& ejercicio);

private:
    bool creado_ = false;
    std::vector<Value> asientoAbierto_; // company, year, channel and entry ApuntesCDS shows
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

class TFichaPresupuestoMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaPresupuestoMD(QObject* parent = nullptr);
    ConexionCompartida* ConexPresupuestos;
    char GrupoPresupuestos = 'T';
    bool ModoPlantillas = false;
    bool EstructuraExistente = false;
};

extern TFichaFacturacionMD* FichaFacturacionMD;
extern TFichaCarteraMD* FichaCarteraMD;
extern TFichaPromocionMD* FichaPromocionMD;
extern TFichaInmobiliariaMD* FichaInmobiliariaMD;
extern TFichaPresupuestoMD* FichaPresupuestoMD;

} // namespace valmo
