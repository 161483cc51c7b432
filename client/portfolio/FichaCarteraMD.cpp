// The bill store (TFichaCarteraMD): its datasets with their lookups, the rules every
// window's change of a bill goes through (due-date order, account checks, the invoice
// total kept when a bill of a portfolio-issued invoice goes) and the portfolio queries.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/Fechas.h"

#include <algorithm>

namespace valmo {

using data::ClientDataSet;
using data::FieldKind;
using data::FieldType;

namespace {

// Gives a null value when the main module is absent or its company dataset is closed or empty. The
// BeforeOpen handlers that call it then leave the ID_EMPRESA parameter untouched.
Value EmpresaActual() {
    if (!FichaModuloDatos) return {};
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    if (!e.Active() || e.IsEmpty()) return {};
    return e["ID_EMPRESA"].AsValue();
}

// An account is ten characters; anything else is refused without a word.
void CuentaDiezCaracteres(data::Field& f) {
    // Null passes, so this check does not stop an account from being cleared. Only the length is
    // tested, not whether the account exists in the chart.
    if (f.IsNull()) return;
    if (f.AsString().size() != 10) data::Abort();
}

} // namespace

// Sets everything up once; a second run would add the lookup fields again and chain the AfterClose
// handler onto itself. FichaModuloDatos must exist by now. The invoicing module may be missing,
// but then the lookups that depend on it are not added by a later call either, because creado_ is
// already set.
void TFichaCarteraMD::FichaCarteraMDCreate() {
    if (creado_) return;
    creado_ = true;
    auto& md = *FichaModuloDatos;
    // One row per kind of bill, so that the loop below gives the four datasets the same rules and
    // only their names, subject dataset and invoice table differ.
    struct Efectos {
        ClientDataSet* ds;
        const char* proveedor;
        const char* sujeto;
        const char* nombre;
        ClientDataSet* sujetos;
        const char* tabla;
    };
    const Efectos efectos[] = {
        {&CarteraCliCDS, "prCarteraCliente", "ID_CLIENTE", "NombreCli", &md.ClienteCDS,
         "FACTURA_CLIENTE"},
        {&CarteraDeuCDS, "prCarteraDeu", "ID_DEUDOR", "NombreDeu", &md.DeudorCDS, "FACTURA_DEUDOR"},
        {&CarteraProCDS, "prCarteraPro", "ID_PROVEEDOR", "NombrePro", &md.ProveedorCDS,
         "FACTURA_PROVEEDOR"},
        {&CarteraAcrCDS, "prCarteraAcre", "ID_ACREEDOR", "NombreAcr", &md.AcreedorCDS,
         "FACTURA_ACREEDOR"},
    };
    PromocionCDS.ProviderName = "prFraPromocion";
    ContratoCDS.ProviderName = "prFraContratos";
    // Contracts follow the current promotion: the company and promotion of its row select the
    // contracts shown.
    ContratoCDS.SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION",
                                "ID_EMPRESA;ID_PROMOCION");
    for (const Efectos& e : efectos) {
        ClientDataSet& ds = *e.ds;
        ds.ProviderName = e.proveedor;
        // True for supplier and creditor bills, the ones to be paid. They get the invoice and
        // address lookups, while the other two kinds get the promotion name.
        const bool pagar = &ds == &CarteraProCDS || &ds == &CarteraAcrCDS;
        // The subject column is the key on both sides: a client bill finds the ClienteCDS row with
        // its ID_CLIENTE and shows that row's NOMBRE as NombreCli.
        ds.AddLookupField(e.nombre, FieldType::String, 40, e.sujeto, *e.sujetos, e.sujeto,
                          "NOMBRE");
        ds.AddLookupField("TipoPago", FieldType::String, 60, "ID_TIPOPAGO", md.FormaPagoCDS,
                          "ID_TIPOPAGO", "DESCRIPCION");
        ds.AddLookupField("CtaSujeto", FieldType::String, 10, e.sujeto, *e.sujetos, e.sujeto,
                          "CUENTA_CONTABLE");
        ds.AddLookupField("NombreCentro", FieldType::String, 40, "ID_CENTRO", md.CentroCDS,
                          "ID_CENTRO", "TITULO");
        ds.AddLookupField("LuDescripcionCta", FieldType::String, 100, "CTA_BANCO", md.PGCCDS,
                          "CUENTA_CONTABLE", "DESCRIPCION");
        if (!pagar)
            ds.AddLookupField("NombrePromocion", FieldType::String, 80, "ID_PROMOCION",
                              PromocionCDS, "ID_PROMOCION", "NOMBRE");
        if (&ds == &CarteraCliCDS) {
            ds.AddLookupField("CtaSujetoAnticipo", FieldType::String, 10, "ID_CLIENTE",
                              md.ClienteCDS, "ID_CLIENTE", "CTA_ANTICIPO");
            ds.AddLookupField("CtaSujetoAnticipoZ", FieldType::String, 10, "ID_CLIENTE",
                              md.ClienteCDS, "ID_CLIENTE", "CTA_ANTICIPOZ");
        }
        if (pagar && FichaFacturacionMD) {
            ClientDataSet& facturas = &ds == &CarteraProCDS ? FichaFacturacionMD->FraProCDS
                                                            : FichaFacturacionMD->FraAcreCDS;
            // The two key lists pair up by position, so the bill's ID_EJERCICIO_FRA is matched
            // with the invoice's ID_EJERCICIO. Changing the order in one list means changing it in
            // the other.
            const char* clave = "ID_EMPRESA;ID_EJERCICIO_FRA;ID_CANAL;ID_FACTURA";
            const char* suya = "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA";
            ds.AddLookupField("LuNumSFra", FieldType::String, 40, clave, facturas, suya,
                              "NUM_SFRA");
            if (&ds == &CarteraProCDS)
                ds.AddLookupField("LuFechaSFra", FieldType::DateTime, 0, clave, facturas, suya,
                                  "FECHA_SFRA");
        }
        // The subject's postal address comes along with every bill to be paid; its bank account,
        // in four parts, only with supplier bills.
        if (pagar) {
            for (auto [campo, columna, n] : {std::tuple{"LuDireccion", "DIRECCION", 50},
                                             {"LuCP", "COD_POSTAL", 5},
                                             {"LuLocalidad", "LOCALIDAD", 40},
                                             {"LuProvincia", "PROVINCIA", 40}})
                ds.AddLookupField(campo, FieldType::String, n, e.sujeto, *e.sujetos, e.sujeto,
                                  columna);
            if (&ds == &CarteraProCDS)
                for (auto [campo, columna, n] : {std::tuple{"LuCC_Entidad", "CC_ENTIDAD", 4},
                                                 {"LuCC_Oficina", "CC_OFICINA", 4},
                                                 {"LuCC_DC", "CC_DC", 2},
                                                 {"LuCC_NumCta", "CC_NUMCTA", 10}})
                    ds.AddLookupField(campo, FieldType::String, n, e.sujeto, *e.sujetos, e.sujeto,
                                      columna);
        }
        // Bills are shown and walked by due date, whatever order a window set before.
        ds.BeforeOpen = [](ClientDataSet& d) {
            d.SetIndexFieldNames("FECHA_VENCIMIENTO");
            // The company is read at each opening and not when the store is created, so a change
            // of company takes effect the next time the bills are opened.
            const Value empresa = EmpresaActual();
            if (!empresa.isNull()) d.ParamByName("ID_EMPRESA") = empresa;
        };
        // Copied out of the loop entry because the handler outlives the local array; the literal
        // it points to lasts as long as the program.
        const char* tabla = e.tabla;
        ds.BeforeDelete = [this, tabla](ClientDataSet& d) { antesDeBorrar(d, tabla); };
        PreparaCampoAlAbrir(ds, "CUENTA_CONTABLE",
                            [](data::Field& f) { f.OnValidate = CuentaDiezCaracteres; });
        // The dataset is captured by reference to read ESTADO from the bill being edited. It is a
        // member of the store, so the reference stays good after the loop ends.
        PreparaCampoAlAbrir(ds, "CTA_BANCO", [&ds](data::Field& f) {
            f.OnValidate = [&ds](data::Field& c) {
                CuentaDiezCaracteres(c);
                // Comes after the length check, so an account of the wrong length is refused
                // before any message about the state. A null account passes the length check but
                // not this one: clearing the bank account also needs the bill to be in state
                // "Emitido".
                if (ds["ESTADO"].AsString() != "Emitido") {
                    MuestraMensaje("No puede cambiar la cuenta a efectos que no estén en estado "
                                   "\"Emitido\"",
                                   "Cartera de Efectos", IDI_INFORMATION);
                    data::Abort();
                }
            };
        });
        RegistraDataSet(ds);
    }
    CarteraCliCDS.OnNewRecord = [](ClientDataSet& d) {
        d["REEMITIDO"] = Value("N");
        d["ANTICIPADO"] = Value("N");
    };

    // The portfolio's new headers and lines.
    AsCtbleCarCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_CANAL"] = Value(CanalActualCar);
        // The calendar date is used when a calendar hook is set, and today's date otherwise.
        d["FECHA"] = FechaCalendario
                         ? Value(DateTime{FechaCalendario().year(), FechaCalendario().month(),
                                          FechaCalendario().day()})
                         : Value(util::Hoy());
        d["SALDO"] = Value(0.0);
        d["ACTIVO"] = Value("N");
        d["ASIENTONO"] = Value(-3);
        d["MODULO"] = Value("C");
    };
    PreparaCampoAlAbrir(AsCtbleCarCDS, "FECHA", [](data::Field& f) {
        f.OnChange = [](data::Field& c) {
            // The typed date is replaced only when the correction returns one. The current year is
            // asked for at each change, so the handler follows a change of year.
            if (auto x =
                    util::CorrigeFechaEjercicio(c.AsValue(), FichaModuloDatos->EjercicioActual()))
                c.SetAsDateTime(*x);
        };
    });
    ApCtbleCarCDS.BeforeInsert = [this](ClientDataSet& d) {
        std::int64_t ultimo = 0;
        const data::Field& n = d["APUNTENO"];
        for (int p = 0; p < int(d.VisibleRows().size()); ++p) {
            const Value v = d.ValueAt(p, n);
            if (!v.isNull()) ultimo = std::max(ultimo, v.asInt());
        }
        ApunteSiguiente = Value(std::int32_t(ultimo + 1));
    };
    ApCtbleCarCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_CANAL"] = Value(CanalActualCar);
        d["PUNTEADO"] = Value("N");
        // A line takes the number of the open header, so under a header just created it gets the
        // same -3 and the two stay linked. With no header open it falls back on AsientoActualCar.
        d["ASIENTONO"] = AsCtbleCarCDS.Active() && !AsCtbleCarCDS.IsEmpty()
                             ? AsCtbleCarCDS["ASIENTONO"].AsValue()
                             : Value(AsientoActualCar);
        // Relies on BeforeInsert having run just before for this same row.
        d["APUNTENO"] = ApunteSiguiente;
        d["MODULO"] = Value("C");
    };

    // One stored entry: its lines by channel and number.
    AsientoCDS.ProviderName = "prAsiento";
    ApuntesCDS.BeforeOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("ID_CANAL;ASIENTONO"); };
    // Closed, it may be opened next on another statement.
    ApuntesCDS.AfterClose = [this, antes = ApuntesCDS.AfterClose](ClientDataSet& d) {
        // Forgets which entry was loaded, since the closed dataset no longer holds its lines.
        asientoAbierto_.clear();
        // The handler that was already there is captured before being replaced, so it still runs.
        if (antes) antes(d);
    };

    // The moves of the run and the lowered totals: rows collected for the save.
    IVARepDiferidoCDS.ProviderName = "prIVARepercutidoDiferido";
    IVASopDiferidoCDS.ProviderName = "prIVASoportadoDiferido";
    // Second datasets on the same two providers, kept apart from the ones above so that rows read
    // do not mix with the rows gathered for the save.
    ivaRepLeido_.ProviderName = "prIVARepercutidoDiferido";
    ivaSopLeido_.ProviderName = "prIVASoportadoDiferido";
    // The bills of the invoices a run touches, read through the invoicing module.
    efectosFactura_.ProviderName = "prFPagoDiferido";
    // This dataset takes its connection from the invoicing module; when that module is absent, no
    // server is assigned here.
    if (FichaFacturacionMD)
        efectosFactura_.RemoteServer = FichaFacturacionMD->ConexFacturacion->Proveedores();
    TotalLineasCDS.ProviderName = "prTotalLineas";
    EmisionLibreCDS.ProviderName = "prEmisionLibre";
    EEfectosCliCDS.ProviderName = "prEEfectosCli";
    EEfectosDeuCDS.ProviderName = "prEEfectosDeu";
    EEfectosProCDS.ProviderName = "prEEfectosPro";
    EEfectosAcrCDS.ProviderName = "prEEfectosAcr";
    FacturaCliCDS.ProviderName = "prFacturaCli";
    FacturaDeuCDS.ProviderName = "prFacturaDeu";
    FacturaProCDS.ProviderName = "prFacturaPro";
    FacturaAcrCDS.ProviderName = "prFacturaAcr";
    PrevisionCobrosCDS.ProviderName = "prPrevisionCobros";
    PrevisionPagosCDS.ProviderName = "prPrevisionPagos";
    PrevisionTotalCDS.ProviderName = "prPrevisionTotal";
    HistoricoFPagoCDS.ProviderName = "prHistoricoFPago";
    ReciboNoCDS.ProviderName = "prReciboNo";
    ConceptosCliCDS.ProviderName = "prConceptosCli";

    HistoricoFPagoCDS.AddLookupField("TipoPago", FieldType::String, 60, "ID_TIPOPAGO",
                                     md.FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    HistoricoFPagoCDS.AddField("Clase_Numero_Efecto", FieldType::String, 19, FieldKind::Calculated);
    // Joins both texts with nothing between them: class "A" and number "12" show as "A12". Being
    // calculated, the field is worked out on the client and is not a column of the provider.
    HistoricoFPagoCDS.OnCalcFields = [](ClientDataSet& d) {
        d["Clase_Numero_Efecto"] =
            Value(d["CLASE_EFECTO"].AsString() + d["NUMERO_EFECTO"].AsString());
    };
    HistoricoFPagoCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("FECHA_VENCIMIENTO");
    };
    // Forecast rows get the ten-character rule alone; the "Emitido" condition applies only to the
    // bills themselves.
    for (ClientDataSet* d : {&PrevisionCobrosCDS, &PrevisionPagosCDS, &PrevisionTotalCDS})
        PreparaCampoAlAbrir(*d, "CTA_BANCO",
                            [](data::Field& f) { f.OnValidate = CuentaDiezCaracteres; });
    for (ClientDataSet* d :
         {&ApCtbleCarCDS, &IVARepDiferidoCDS, &IVASopDiferidoCDS, &EmisionLibreCDS, &EEfectosCliCDS,
          &EEfectosDeuCDS, &EEfectosProCDS, &EEfectosAcrCDS})
        PreparaCampoAlAbrir(*d, "CUENTA_CONTABLE",
                            [](data::Field& f) { f.OnValidate = CuentaDiezCaracteres; });
    // ContratoCDS needs no handler like this one, because its company comes through the master
    // link set above.
    PromocionCDS.BeforeOpen = [](ClientDataSet& d) {
        const Value empresa = EmpresaActual();
        if (!empresa.isNull()) d.ParamByName("ID_EMPRESA") = empresa;
    };

    // The bill datasets are not in this list because the loop above has already registered them.
    for (ClientDataSet* d :
         {&AsientoCDS,        &IVARepDiferidoCDS, &IVASopDiferidoCDS, &TotalLineasCDS,
          &PromocionCDS,      &ContratoCDS,       &EmisionLibreCDS,   &EEfectosCliCDS,
          &EEfectosDeuCDS,    &EEfectosProCDS,    &EEfectosAcrCDS,    &FacturaCliCDS,
          &FacturaDeuCDS,     &FacturaProCDS,     &FacturaAcrCDS,     &PrevisionCobrosCDS,
          &PrevisionPagosCDS, &PrevisionTotalCDS, &HistoricoFPagoCDS, &ReciboNoCDS,
          &ConceptosCliCDS,   &ivaRepLeido_,      &ivaSopLeido_})
        RegistraDataSet(*d);
    // The list is kept by hand: a dataset added to the store reports its save errors through this
    // handler only if it is added here as well.
    for (ClientDataSet* d :
         {&AsientoCDS, &IVARepDiferidoCDS, &IVASopDiferidoCDS, &TotalLineasCDS, &PromocionCDS,
          &ContratoCDS, &ApuntesCDS, &AsCtbleCarCDS, &ApCtbleCarCDS, &CarteraCliCDS, &CarteraDeuCDS,
          &CarteraProCDS, &CarteraAcrCDS})
        d->OnReconcileError = [this](ClientDataSet& x, const data::EReconcileError& e,
                                     proto::UpdateKind k) { return ReconcileError(x, e, k); };
}

// The main module does the reporting, and the answer is Abort whatever the error, so a rejected
// change is never retried or merged from here. Without the main module the save is still aborted,
// but nothing is reported.
data::ReconcileAction TFichaCarteraMD::ReconcileError(ClientDataSet& ds,
                                                      const data::EReconcileError& e,
                                                      proto::UpdateKind kind) {
    if (!FichaModuloDatos) return data::ReconcileAction::Abort;
    FichaModuloDatos->ReconcileError(ds, e, kind);
    return data::ReconcileAction::Abort;
}

// A portfolio-issued bill of an invoice takes its amount off the invoice's TOTAL_LINEAS;
// the lowered total is saved with the deletion, in the store's save.
void TFichaCarteraMD::antesDeBorrar(ClientDataSet& efectos, const char* tabla) {
    // A bill with no invoice, or whose ACTIVO is not "S", is deleted without touching any total.
    if (efectos["ID_FACTURA"].IsNull() || efectos["ACTIVO"].AsString() != "S") return;
    // The key and the amount are copied now because the row will be gone after the deletion. The
    // lowerings pile up over the run, and the totals are worked out from the whole list each time.
    rebajas_.push_back({tabla, efectos["ID_EJERCICIO_FRA"].AsInteger(),
                        efectos["ID_CANAL"].AsInteger(), efectos["ID_FACTURA"].AsInteger(),
                        efectos["IMPORTE"].AsFloat()});
    aplicaRebajas();
}

// TotalLineasCDS reads again every invoice the run lowered and takes every lowering off
// its stored total, so that no earlier lowering is lost when another invoice comes in.
void TFichaCarteraMD::aplicaRebajas() {
    // Closing drops the totals already lowered, so each pass starts from the stored ones and
    // nothing is taken off twice. With a stored total of 1000 and bills of 100 and 50 on one
    // invoice, the first deletion leaves 900; the second reads 1000 again, takes off both and
    // leaves 850.
    TotalLineasCDS.Close();
    // With nothing to lower the dataset stays closed; front() below also needs at least one
    // element.
    if (rebajas_.empty()) return;
    const std::string tabla = rebajas_.front().tabla;
    QStringList anos, canales, facturas;
    for (const Rebaja& r : rebajas_) {
        // The query reads a single table, named by the first lowering, so the kinds of bill cannot
        // be mixed. As this runs inside BeforeDelete, the exception stops the deletion that
        // brought in the second kind.
        if (r.tabla != tabla)
            throw data::EDatabaseError("Una operación no puede borrar efectos de varias clases");
        anos << QString::number(r.ejercicio);
        canales << QString::number(r.canal);
        facturas << QString::number(r.factura);
    }
    // Several bills of one invoice repeat its year, channel and number. The three lists go out
    // separately and lose their pairing, so the query may bring invoices that no lowering names;
    // they are left alone, since the Locate below matches all three values together.
    anos.removeDuplicates();
    canales.removeDuplicates();
    facturas.removeDuplicates();
    // Must come before Open, which then reads the invoices this call asked for.
    ConexCartera->AppServer(
        "VerTotalLineas",
        ArgumentosConsulta("TotalLineas", {{"TABLA", Value(tabla)},
                                           {"EJERCICIOS", ListaConsulta(anos)},
                                           {"CANALES", ListaConsulta(canales)},
                                           {"FACTURAS", ListaConsulta(facturas)}}));
    TotalLineasCDS.Open();
    for (const Rebaja& r : rebajas_) {
        // When the invoice is not found the deletion goes on and no total changes.
        if (!TotalLineasCDS.Locate("ID_EJERCICIO;ID_CANAL;ID_FACTURA",
                                   {Value(r.ejercicio), Value(r.canal), Value(r.factura)}))
            continue;
        // Each lowering is posted before the next one is looked up, so two bills of the same
        // invoice add up: the second subtracts from the figure the first one left. Post keeps the
        // change in the client dataset only.
        TotalLineasCDS.Edit();
        TotalLineasCDS["TOTAL_LINEAS"] =
            Value(TotalLineasCDS["TOTAL_LINEAS"].AsFloat() - r.importe);
        TotalLineasCDS.Post();
    }
}

} // namespace valmo
