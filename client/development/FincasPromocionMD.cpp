// The development store's units, cadastral rows, contracts and reservations with their
// history and co-buyers, reform lines, demands and plans, and the operations over them.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/development/CalculoPromocion.h"
#include "client/development/PromocionMDComun.h"
#include "client/ui/FichaMensaje.h"

namespace valmo {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;
using namespace promocion_md;

namespace {

// What a unit's amounts read of its own row.
promocion::DatosFinca DatosDeFinca(const ClientDataSet& d) {
    // IVA and R_Equivalencia are lookup fields that preparaFincas adds, reached through ID_IVA, so
    // the dataset passed here must have them and the VAT table must be open for the rates to
    // arrive. The other names are read from the row itself. Num gives an optional number, so an
    // amount that is missing stays apart from one that is 0.
    promocion::DatosFinca f;
    f.base = Num(d, "BASE_IMPONIBLE");
    f.iva = Num(d, "IVA");
    f.req = Num(d, "R_Equivalencia");
    f.comisionTotal = Num(d, "COMISION_TOTAL");
    f.comisionReserva = Num(d, "COMISION_RESERVA");
    f.comisionContrato = Num(d, "COMISION_CONTRATO");
    f.comisionHipoteca = Num(d, "COMISION_HIPOTECA");
    f.capital = Num(d, "CAPITAL_FORMALIZADO");
    f.costas = Num(d, "COSTAS_GASTOS");
    f.interesesRemun = Num(d, "INTERESES_REMUN");
    f.interesesDemora = Num(d, "INTERESES_DEMORA");
    f.prestAccesorias = Num(d, "PREST_ACCESORIAS");
    f.supParticipacion = Num(d, "SUP_PARTICIPACION_COM");
    f.supConstruida = Num(d, "SUP_CONSTRUIDA");
    f.supTotal = Num(d, "SUP_TOTAL");
    f.importeSubrogado = Num(d, "IMPORTE_SUBROGADO");
    f.aHipotecar = Num(d, "A_HIPOTECAR");
    return f;
}

// The names preparaFincas registers as calculated Float fields of FincaCDS. Its OnCalcFields
// writes the same sixteen by name, so a name added, removed or renamed here needs the matching Pon
// call there.
const char* const kCalculadosFinca[] = {"CuotaREQ",
                                        "CuotaIVA",
                                        "PrecioVenta",
                                        "CaCuotaComisionT",
                                        "CaCuotaComisionR",
                                        "CaCuotaComisionC",
                                        "CaCuotaComisionH",
                                        "TotalResponsabilidad",
                                        "Cuota",
                                        "TotalSuperficie",
                                        "CreditoDispuesto",
                                        "LiquidacionC",
                                        "ImporteELlavesParcial",
                                        "PrecioCoste",
                                        "PrecioCostem2",
                                        "PrecioVentam2"};

} // namespace

// Sets up the unit datasets and those that hang from a unit: link, order, lookups, defaults and
// event handlers. The handlers capture this and read members such as ContratoFiltro,
// FiltroHistorico and FincaActual when they run, not when they are installed, so changing a member
// changes what the next evaluation gives.
void TFichaPromocionMD::preparaFincas() {
    auto& md = *FichaModuloDatos;
    // Both datasets read the same provider and follow the current development, but only FincaCDS
    // gets the lookups, calculated fields, filter and defaults set below. Code working on
    // cFincaCDS cannot ask for those field names.
    for (ClientDataSet* d : {&FincaCDS, &cFincaCDS}) {
        d->ProviderName = "prFinca_Promotora";
        d->SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
        OrdenAlAbrir(*d, "ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    }
    ClientDataSet& f = FincaCDS;
    f.AddLookupField("TIPO_CONSTRUCCION", FieldType::String, 80, "ID_TIPOCONSTRUCCION",
                     md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    f.AddLookupField("LuDireccion", FieldType::String, 40, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "DIRECCION");
    f.AddLookupField("LuLocalidad", FieldType::String, 40, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "LOCALIDAD");
    f.AddLookupField("Provincia", FieldType::String, 40, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "PROVINCIA");
    f.AddLookupField("CodPostal", FieldType::String, 5, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "COD_POSTAL");
    f.AddLookupField("DescripicionPortal", FieldType::String, 10, "ID_PORTAL", PortalCDS,
                     "ID_PORTAL", "DESCRIPCION");
    f.AddLookupField("Edificio", FieldType::String, 40, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "EDIFICIO");
    f.AddLookupField("PrecioReferencia", FieldType::Float, 0, "ID_PORTAL", PortalCDS, "ID_PORTAL",
                     "PRECIO_M2");
    f.AddLookupField("DescripcionRegistro", FieldType::String, 50, "ID_REGISTRO", md.RegistroCDS,
                     "ID_REGISTRO", "DESCRIPCION");
    // The two rates come from the same VAT row, and DatosDeFinca reads them under these exact
    // names. A unit whose ID_IVA finds no row has no rates for its amounts.
    f.AddLookupField("IVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA", "IVA");
    f.AddLookupField("R_Equivalencia", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA", "REQ");
    f.AddLookupField("LuNombreUsuario", FieldType::String, 40, "ID_USUARIO", md.UsuarioCDS,
                     "ID_USUARIO", "NOMBRE");
    f.AddLookupField("Lu_FechaReserva", FieldType::DateTime, 0, "CONTRATO_CVNO", ContratoCVCDS,
                     "CONTRATO_CVNO", "FECHA");
    f.AddLookupField("Lu_FechaFirma", FieldType::DateTime, 0, "CONTRATO_CVNO", ContratoCVCDS,
                     "CONTRATO_CVNO", "FECHA_FIRMA");
    // First half of a two-step search: the unit's contract number gives the client's number here,
    // and OnCalcFields then turns that into Lu_Cliente. A unit without a contract ends with both
    // blank.
    f.AddLookupField("Lu_IdCliente", FieldType::Integer, 0, "CONTRATO_CVNO", ContratoCVCDS,
                     "CONTRATO_CVNO", "ID_CLIENTE");
    // Calculated and not a lookup, because its key is itself the result of another lookup.
    f.AddField("Lu_Cliente", FieldType::String, 40, FieldKind::Calculated);
    for (const char* c : kCalculadosFinca)
        f.AddField(c, FieldType::Float, 0, FieldKind::Calculated);
    // A row not yet stored shows no amounts.
    f.OnCalcFields = [this](ClientDataSet& d) {
        // -3 is the provisional number OnNewRecord gives a unit. Leaving here also skips the
        // client's name, so such a row shows no calculated field at all.
        const Value id = d["ID_FINCA"].AsValue();
        if (id.isNull() || id.asInt() == -3) return;
        // The name is filled only while the client table is open. When it is closed or the client
        // is not found, Lu_Cliente stays blank and the amounts below are still worked out.
        const Value cliente = d["Lu_IdCliente"].AsValue();
        if (!cliente.isNull() && FichaModuloDatos->ClienteCDS.Active()) {
            const Value n = FichaModuloDatos->ClienteCDS.Lookup("ID_CLIENTE", cliente, "NOMBRE");
            if (!n.isNull()) d["Lu_Cliente"].SetAsString(n.asString());
        }
        // All the amounts come from one call, fed with the unit's row and the current row of
        // PromocionCDS, with Redondea handed in as the rounding rule. RecalculaTotalesContrato
        // makes the same call, so a contract's totals and the amounts shown for its units follow
        // one calculation.
        const promocion::CalculoFinca c =
            promocion::CalculaFinca(DatosDeFinca(d), DatosDePromocion(PromocionCDS), Redondea);
        Pon(d, "CuotaREQ", c.CuotaREQ);
        Pon(d, "CuotaIVA", c.CuotaIVA);
        Pon(d, "PrecioVenta", c.PrecioVenta);
        Pon(d, "CaCuotaComisionT", c.CaCuotaComisionT);
        Pon(d, "CaCuotaComisionR", c.CaCuotaComisionR);
        Pon(d, "CaCuotaComisionC", c.CaCuotaComisionC);
        Pon(d, "CaCuotaComisionH", c.CaCuotaComisionH);
        Pon(d, "TotalResponsabilidad", c.TotalResponsabilidad);
        Pon(d, "Cuota", c.Cuota);
        Pon(d, "TotalSuperficie", c.TotalSuperficie);
        Pon(d, "CreditoDispuesto", c.CreditoDispuesto);
        Pon(d, "LiquidacionC", c.LiquidacionC);
        Pon(d, "ImporteELlavesParcial", c.ImporteELlavesParcial);
        Pon(d, "PrecioCoste", c.PrecioCoste);
        Pon(d, "PrecioCostem2", c.PrecioCostem2);
        Pon(d, "PrecioVentam2", c.PrecioVentam2);
    };
    // The masters the amounts read are there before the units.
    f.BeforeOpen = [this](ClientDataSet&) {
        // The VAT table supplies the rates behind the IVA and R_Equivalencia lookups. PromocionCDS
        // is both the master of the link and an input of CalculaFinca.
        AbreSiCerrado(FichaModuloDatos->IVACDS);
        AbreSiCerrado(PromocionCDS);
    };
    // Defaults of a new unit. They must leave the row fit to be stored as it stands, because
    // AfterInsert sends it straight away, before the user has typed anything.
    f.OnNewRecord = [this](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        Fija(d, "SELECCIONADO", Value("N"));
        Fija(d, "ENTIDAD", Value());
        Fija(d, "ID_TIPOCONSTRUCCION", Value(1));
        Fija(d, "ESTADO_FINCA", Value("En Venta"));
        // These amounts and areas start at 0 and not null, so sums and calculations over a fresh
        // unit find a number in each of them.
        for (const char* c : {"BASE_IMPONIBLE",
                              "REFERENCIA",
                              "BASEIMPONIBLE_VENTA",
                              "SUP_CONSTRUIDA",
                              "SUP_PARTICIPACION_COM",
                              "SUP_TOTAL",
                              "SUP_UTIL",
                              "SUP_TRASTERO",
                              "SUP_COCHERA",
                              "SUP_JARDIN",
                              "SUP_PATIO",
                              "SUP_SOTANO",
                              "SUP_TERRAZA",
                              "CAPITAL_FORMALIZADO",
                              "INTERESES_DEMORA",
                              "INTERESES_REMUN",
                              "COSTAS_GASTOS",
                              "VALOR_TASACION",
                              "IMPORTE_SUBROGADO",
                              "A_HIPOTECAR",
                              "CUOTA_REFORMA"})
            Fija(d, c, Value(0.0));
        Fija(d, "TRASPASADA", Value("N"));
        // The unit takes the centre of its development, or 0 when no development is at hand.
        Fija(d, "ID_CENTRO",
             PromocionCDS.Active() && !PromocionCDS.IsEmpty() ? PromocionCDS["ID_CENTRO"].AsValue()
                                                              : Value(0));
        Fija(d, "FECHA_ALTA", Value());
        Fija(d, "ID_USUARIO",
             FichaModuloDatos->IdUsuario.isNull() ? Value()
                                                  : Value(FichaModuloDatos->IdUsuario.toInt()));
        // The same -3 that OnCalcFields tests for. Changing it in one place only would make
        // provisional rows show amounts.
        Fija(d, "ID_FINCA", Value(-3));
        // The company's sale VAT type, or the one of rate 8 when it has none.
        Value iva = m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty()
                        ? m.EmpresaCDS["ID_IVA_VENTA"].AsValue()
                        : Value();
        // An empty text counts as no type, just like null. The VAT table is opened first because
        // the search by rate needs its rows.
        if (iva.isNull() || iva.asString().empty()) {
            AbreSiCerrado(m.IVACDS);
            iva = m.IVACDS.Lookup("IVA", Value(8.0), "ID_IVA");
        }
        // Both the unit's current type and its sale type start from the same value, whichever way
        // it was found.
        Fija(d, "ID_IVA", iva);
        Fija(d, "ID_IVA_VENTA", iva);
    };
    {
        // The new row is saved as soon as it is inserted. When GrabaCambios reports failure,
        // EAbort is thrown so that the code that asked for the insert does not carry on as if the
        // unit were stored.
        auto graba = [](ClientDataSet& d) {
            if (!FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
        };
        f.AfterInsert = graba;
    }
    // Units of one contract (by index on its number), or of its history.
    f.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // In history mode a unit is accepted when the history holds a row pairing it with
        // ContratoFiltro, whatever contract the unit carries now. With ContratoFiltro 12, unit 5
        // passes only if the pair 12 and 5 is there. A null ContratoFiltro or a closed history
        // accepts no unit.
        if (FiltroHistorico) {
            acepta = !ContratoFiltro.isNull() && HistoricoContratosCVCDS.Active() &&
                     !HistoricoContratosCVCDS
                          .Lookup("CONTRATO_CVNO;ID_FINCA",
                                  {ContratoFiltro, d["ID_FINCA"].AsValue()}, "ID_FINCA")
                          .isNull();
            return;
        }
        // Outside history mode the unit's own contract number decides.
        acepta = Igual(d["CONTRATO_CVNO"].AsValue(), ContratoFiltro);
    };
    // Keeps the filter's index key in step with its mode. By contract, the key narrows the rows to
    // the same number OnFilterRecord compares. In history mode it must be cleared: a unit may
    // since have moved to another contract, and a key on CONTRATO_CVNO would drop it before
    // OnFilterRecord could accept it. The key is given as a function, so it reads ContratoFiltro
    // at the time of use.
    auto claveFiltro = [this](bool historico) {
        if (historico)
            FincaCDS.SetFilterKey({}, {});
        else
            FincaCDS.SetFilterKey("CONTRATO_CVNO",
                                  [this] { return std::vector<Value>{ContratoFiltro}; });
    };
    // Installs the contract key at once. After that the same function hangs on FiltroHistorico, so
    // code that changes the mode by assigning that member does not have to touch the key.
    claveFiltro(false);
    FiltroHistorico.alCambiar = claveFiltro;
    // CatastroCDS is a detail of this dataset, so it is closed before its master goes.
    f.BeforeClose = [this](ClientDataSet&) {
        if (CatastroCDS.Active()) CatastroCDS.Close();
    };
    // A reference price may be taken off the unit's base.
    PreparaCampoAlAbrir(f, "REFERENCIA", [](Field& campo) {
        // With a base of 100000 and a reference of 5000, answering yes leaves the base at 95000,
        // and any other answer leaves it alone. A base of 0 returns without asking, which also
        // covers a new unit, whose defaults set REFERENCIA while the base is 0.
        campo.OnChange = [](Field& r) {
            ClientDataSet& d = r.DataSet();
            const double base = d["BASE_IMPONIBLE"].AsFloat();
            if (base == 0) return;
            if (MuestraMensaje(
                    QString::fromUtf8(
                        "¿Desea restar esta cantidad de la Base Imponible del Elemento?"),
                    "VALMO. Pregunta.", IDI_QUESTION) == mrYes)
                d["BASE_IMPONIBLE"].SetAsFloat(base - r.AsFloat());
        };
    });

    // Cadastral notifications of the current unit.
    CatastroCDS.ProviderName = "prCatastro";
    // Linked to the unit and not to the development, so the rows change each time FincaCDS moves
    // to another unit.
    CatastroCDS.SetMasterSource(&FincaCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA",
                                "ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    for (const char* c : {"ValorCatastral", "BaseLiquidable", "Cuota"})
        CatastroCDS.AddField(c, FieldType::Float, 0, FieldKind::Calculated);
    CatastroCDS.OnCalcFields = [](ClientDataSet& d) {
        // The Cuota written here belongs to the cadastral row and has nothing to do with the
        // unit's calculated field of the same name. All the inputs come from the row being
        // calculated.
        const auto c = promocion::CalculaCatastro(Num(d, "VALOR_SUELO"),
                                                  Num(d, "VALOR_CONSTRUCCION"), Num(d, "REDUCCION"),
                                                  Num(d, "TIPO"), Num(d, "BONIFICACION"), Redondea);
        Pon(d, "ValorCatastral", c.ValorCatastral);
        Pon(d, "BaseLiquidable", c.BaseLiquidable);
        Pon(d, "Cuota", c.Cuota);
    };
    CatastroCDS.OnNewRecord = [](ClientDataSet& d) { Fija(d, "FECHA", FechaDelCalendario()); };

    // Reform lines and demands of one unit, numbered within it.
    auto deFinca = [this](ClientDataSet& d, const char* proveedor, const char* orden,
                          const char* linea) {
        // Common setup for FincaReformaCDS and FincaDemandaCDS. The link is to the development, so
        // the dataset receives the lines of all its units, and the filter on FincaActual leaves
        // those of one. FincaActual is separate from the cursor of FincaCDS, yet new lines take
        // their unit from that cursor: both must point to the same unit, or a line just added
        // falls outside the filter.
        d.ProviderName = proveedor;
        d.SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
        OrdenAlAbrir(d, orden);
        d.OnFilterRecord = [this](ClientDataSet& x, bool& acepta) {
            acepta = Igual(x["ID_FINCA"].AsValue(), FincaActual);
        };
        // States the same condition as OnFilterRecord in a form an index can serve. If one
        // changes, the other must follow.
        d.SetFilterKey("ID_FINCA", [this] { return std::vector<Value>{FincaActual}; });
        // BeforeInsert runs ahead of OnNewRecord, so the number is worked out over the existing
        // lines and is ready in NumeroLineaSiguiente when the defaults of the new row read it.
        d.BeforeInsert = [this, linea](ClientDataSet& x) { CalculaLineaSiguiente(x, linea); };
    };
    deFinca(FincaReformaCDS, "prFinca_Reforma", "ID_EMPRESA;ID_PROMOCION;ID_FINCA;ID_REFORMA",
            "ID_REFORMA");
    deFinca(FincaDemandaCDS, "prFincaDemanda", "ID_EMPRESA;ID_PROMOCION;ID_FINCA;ID_DEMANDA",
            "ID_DEMANDA");
    // APUNTENO is what points to the catalogue in ReformaCDS. The line's own ID_REFORMA is only
    // its number within the unit, although the catalogue's key has the same name.
    FincaReformaCDS.AddLookupField("LuDescripcion", FieldType::String, 40, "APUNTENO", ReformaCDS,
                                   "ID_REFORMA", "DESCRIPCION");
    FincaReformaCDS.OnNewRecord = [this](ClientDataSet& d) {
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            Fija(d, "ID_FINCA", FincaCDS["ID_FINCA"].AsValue());
        Fija(d, "FECHA", FechaDelCalendario());
        Fija(d, "ID_REFORMA", NumeroLineaSiguiente);
    };
    // Each stored line brings the unit's CUOTA_REFORMA up to date by adding up the visible lines
    // again. The total lands on the current row of FincaCDS, one more reason for it to agree with
    // FincaActual.
    FincaReformaCDS.AfterPost = [this](ClientDataSet& d) {
        if (FincaCDS.Active() && !FincaCDS.IsEmpty()) CalculaCuotaReforma(d, FincaCDS);
    };
    FincaDemandaCDS.OnNewRecord = [this](ClientDataSet& d) {
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            Fija(d, "ID_FINCA", FincaCDS["ID_FINCA"].AsValue());
        Fija(d, "ID_DEMANDA", NumeroLineaSiguiente);
    };

    // The catalogue of reforms has no master link, so it is the same for every development.
    ReformaCDS.ProviderName = "prReforma";
    OrdenAlAbrir(ReformaCDS, "ID_REFORMA");
    ReformaCDS.OnNewRecord = [](ClientDataSet& d) {
        Fija(d, "ID_REFORMA", Value(-3));
        Fija(d, "IMPORTE", Value(0.0));
    };
    // As with the units, a new entry with its provisional -3 is saved at once, and a failed save
    // throws EAbort.
    ReformaCDS.AfterInsert = [](ClientDataSet& d) {
        if (!FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
    };

    PlanosCDS.ProviderName = "prPlanosFinca";
    OrdenAlAbrir(PlanosCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    PlanosCDS.OnNewRecord = [this](ClientDataSet& d) {
        // The plans have no master link to supply their keys, so the three are copied from the
        // current unit. With no unit the row starts without them.
        if (!FincaCDS.Active() || FincaCDS.IsEmpty()) return;
        for (const char* c : {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA"})
            Fija(d, c, FincaCDS[c].AsValue());
    };
}

// Sets up the contracts, which share one provider with the reservations and are told apart by the
// sign of CONTRATO_CVNO, and then the history of contracts. ModoReserva chooses the side that is
// visible and also the number a new row starts with.
void TFichaPromocionMD::preparaContratos() {
    auto& md = *FichaModuloDatos;
    for (ClientDataSet* d : {&ContratoCVCDS, &cContratoCVCDS}) {
        d->ProviderName = "prContrato_CV";
        d->SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
        OrdenAlAbrir(*d, "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
        d->AddLookupField("Cliente", FieldType::String, 40, "ID_CLIENTE", md.ClienteCDS,
                          "ID_CLIENTE", "NOMBRE");
        for (const char* c : {"IdReserva"})
            d->AddField(c, FieldType::Integer, 0, FieldKind::Calculated);
        for (const char* c : {"TotalFactura", "Total_Pendiente"})
            d->AddField(c, FieldType::Float, 0, FieldKind::Calculated);
        // Reservations (below 0) or sale contracts (above 0).
        d->OnFilterRecord = [this](ClientDataSet& x, bool& acepta) {
            // Number -15 is seen only in reservation mode and 15 only in contract mode. Null and 0
            // are rejected in both.
            const Value n = x["CONTRATO_CVNO"].AsValue();
            acepta = !n.isNull() && (ModoReserva ? n.asInt() < 0 : n.asInt() > 0);
        };
    }
    ContratoCVCDS.AddLookupField("IVAS_N", FieldType::String, 1, "ID_CLIENTE", md.ClienteCDS,
                                 "ID_CLIENTE", "IVA");
    ContratoCVCDS.AddLookupField("REQCliente", FieldType::String, 1, "ID_CLIENTE", md.ClienteCDS,
                                 "ID_CLIENTE", "REG_EQUIVALENCIA");
    for (const char* c : {"ImporteELlaves", "CaResto"})
        ContratoCVCDS.AddField(c, FieldType::Float, 0, FieldKind::Calculated);
    auto calcula = [](ClientDataSet& d, bool todo) {
        const Value n = d["CONTRATO_CVNO"].AsValue();
        if (n.isNull()) return;
        // Shows the number without its sign, so reservation -15 reads as 15.
        d["IdReserva"].SetValue(Value(int(n.asInt() > 0 ? n.asInt() : -n.asInt())));
        // For instance, a base of 100000 with VAT of 8000 and no surcharge gives a TotalFactura of
        // 108000. With 20000 delivered, Total_Pendiente is 88000. With an IMPORTERESIDUAL of
        // 60000, ImporteELlaves is 48000 and CaResto is 28000: the first leaves out what has been
        // delivered and the second counts it.
        const double total = d["TOTAL_BASE_IMPONIBLE"].AsFloat() + d["TOTAL_IVA"].AsFloat() +
                             d["R_EQUIVALENCIA"].AsFloat();
        const double pendiente = total - d["TOTAL_ENTREGADO"].AsFloat();
        d["TotalFactura"].SetAsFloat(total);
        d["Total_Pendiente"].SetAsFloat(pendiente);
        if (!todo) return;
        d["ImporteELlaves"].SetAsFloat(total - d["IMPORTERESIDUAL"].AsFloat());
        d["CaResto"].SetAsFloat(pendiente - d["IMPORTERESIDUAL"].AsFloat());
    };
    ContratoCVCDS.OnCalcFields = [calcula](ClientDataSet& d) { calcula(d, true); };
    cContratoCVCDS.OnCalcFields = [calcula](ClientDataSet& d) { calcula(d, false); };
    // Defaults of a new contract or reservation. As AfterInsert stores the row immediately, they
    // have to be complete enough for that first save.
    ContratoCVCDS.OnNewRecord = [this](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        Fija(d, "ID_CLIENTE", Value(1));
        Fija(d, "ACTIVO", Value("S"));
        Fija(d, "SELECCIONADO", Value("N"));
        for (const char* c :
             {"TOTAL_BASE_IMPONIBLE", "TOTAL_IVA", "R_EQUIVALENCIA", "FIANZA", "IMPORTE_SUBROGADO",
              "IMPORTE_LIQUIDACION", "IMPORTERESIDUAL", "COMISION"})
            Fija(d, c, Value(0.0));
        Fija(d, "IVA_ITP", Value("V"));
        Fija(d, "ID_IRPF", Value(1));
        Fija(d, "PERIODICIDAD", Value("Mensual"));
        Fija(d, "A_REVISION", Value("N"));
        // The signed-on user becomes the contract's ID_COMERCIAL, or null when there is none.
        Fija(d, "ID_COMERCIAL", m.IdUsuario.isNull() ? Value() : Value(m.IdUsuario.toInt()));
        Fija(d, "FECHA", FechaDelCalendario());
        for (const char* c : {"FECHA_IPC", "FECHA_ULTIMAREVISION", "FECHA_CANCELACION", "FECHA_FIN",
                              "FECHA_FIRMA", "FECHA_PROX_PAGO"})
            Fija(d, c, Value());
        Fija(d, "ID_CANAL", m.CanalDesde.isNull() ? Value() : Value(m.CanalDesde.toInt()));
        Fija(d, "ID_CENTRO",
             PromocionCDS.Active() && !PromocionCDS.IsEmpty() ? PromocionCDS["ID_CENTRO"].AsValue()
                                                              : Value(0));
        Fija(d, "ESCRITURADO", Value("N"));
        Fija(d, "ID_TIPOPAGO", Value(2));
        Fija(d, "CUOTA", Value(1.0));
        // The provisional number carries the sign of the current mode. A -3 in contract mode, or a
        // 3 in reservation mode, would be rejected by OnFilterRecord and the new row would vanish
        // from view.
        Fija(d, "CONTRATO_CVNO", Value(ModoReserva ? -3 : 3));
    };
    ContratoCVCDS.AfterInsert = [](ClientDataSet& d) {
        if (!FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
    };

    HistoricoContratosCVCDS.ProviderName = "prHistorico_Contratos";
    HistoricoContratosCVCDS.SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION",
                                            "ID_EMPRESA;ID_PROMOCION");
    HistoricoContratosCVCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // Shares ContratoFiltro with the filter of FincaCDS, which searches this dataset in
        // history mode, so one number drives both. Rows whose ID_PROMOCION is -1 are left out even
        // when the contract matches.
        acepta = Igual(d["CONTRATO_CVNO"].AsValue(), ContratoFiltro) &&
                 d["ID_PROMOCION"].AsInteger() != -1;
    };
    HistoricoContratosCVCDS.SetFilterKey("CONTRATO_CVNO",
                                         [this] { return std::vector<Value>{ContratoFiltro}; });
}

// The three parts of the key are taken from three different datasets, each on its own. One that is
// closed or empty leaves just its part unset, so company, development and contract should all be
// on the wanted row before inserting.
void TFichaPromocionMD::preparaOtros() {
    ContratoOtrosCDS.ProviderName = "prContratoOtros";
    ContratoOtrosCDS.OnNewRecord = [this](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        if (m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty())
            Fija(d, "ID_EMPRESA", m.EmpresaCDS["ID_EMPRESA"].AsValue());
        if (PromocionCDS.Active() && !PromocionCDS.IsEmpty())
            Fija(d, "ID_PROMOCION", PromocionCDS["ID_PROMOCION"].AsValue());
        if (ContratoCVCDS.Active() && !ContratoCVCDS.IsEmpty())
            Fija(d, "CONTRATO_CVNO", ContratoCVCDS["CONTRATO_CVNO"].AsValue());
        Fija(d, "CUOTA", Value(0.0));
    };
}

// Adds the built area of the visible rows by position, without moving the cursor. The sum follows
// the filter in force: under a contract it covers that contract's units. Null areas are skipped,
// and a closed dataset gives 0.
double TFichaPromocionMD::TotalMtrsConstruidos() {
    double total = 0;
    if (!FincaCDS.Active()) return total;
    const int n = int(FincaCDS.VisibleRows().size());
    Field& sup = FincaCDS["SUP_CONSTRUIDA"];
    for (int i = 0; i < n; ++i) {
        const Value v = FincaCDS.ValueAt(i, sup);
        if (!v.isNull()) total += v.asDouble();
    }
    return total;
}

// Builds three parallel texts from the visible units, with at most ten entries each. It walks the
// real cursor, so controls are disabled meanwhile and the position is restored at the end. Units 4
// and 5 give " 4, 5".
void TFichaPromocionMD::ComponeListaElementos() {
    ListaIdFincas.clear();
    ListaEntidades.clear();
    ListaTiposFinca.clear();
    if (!FincaCDS.Active()) return;
    FincaCDS.DisableControls();
    const data::Bookmark donde = FincaCDS.GetBookmark();
    // An empty value still adds its space and comma, so the nth entry of each list speaks of the
    // same unit.
    auto anade = [](std::string& lista, const Field& f) {
        lista += f.IsNull() || f.AsString().empty() ? " ," : " " + f.AsString() + ",";
    };
    try {
        FincaCDS.First();
        while (!FincaCDS.Eof()) {
            anade(ListaIdFincas, FincaCDS["ID_FINCA"]);
            anade(ListaEntidades, FincaCDS["ENTIDAD"]);
            anade(ListaTiposFinca, FincaCDS["TIPO_FINCA"]);
            FincaCDS.Next();
            // Checked after Next, with RecNo counting from 1: a tenth unit followed by another
            // puts RecNo at 11 and ends the walk. With exactly ten units Eof is reached and no
            // dots are added.
            if (!FincaCDS.Eof() && FincaCDS.RecNo() > 10) {
                for (std::string* l : {&ListaIdFincas, &ListaEntidades, &ListaTiposFinca})
                    *l += "....";
                break;
            }
        }
    } catch (...) {
        FincaCDS.EnableControls();
        throw;
    }
    // Removes the last comma, or the last of the four dots, which is why four are added to show
    // three. Empty lists are skipped because pop_back on an empty string is undefined.
    for (std::string* l : {&ListaIdFincas, &ListaEntidades, &ListaTiposFinca})
        if (!l->empty()) l->pop_back();
    if (FincaCDS.BookmarkValid(donde)) FincaCDS.GotoBookmark(donde);
    FincaCDS.EnableControls();
}

// Sums IMPORTE over the visible lines and stores it in the current row of unidades. Lines of 1200
// and 300 give 1500, and no lines give 0. The lines must already be filtered to that unit, and
// unidades must be open with a row.
void TFichaPromocionMD::CalculaCuotaReforma(ClientDataSet& lineas, ClientDataSet& unidades) {
    double suma = 0;
    const int n = int(lineas.VisibleRows().size());
    Field& importe = lineas["IMPORTE"];
    for (int i = 0; i < n; ++i) {
        const Value v = lineas.ValueAt(i, importe);
        if (!v.isNull()) suma += v.asDouble();
    }
    // An edit already under way is reused and not restarted. The Post below then also stores
    // whatever else was pending on that unit.
    if (unidades.State() != data::DataSetState::Edit &&
        unidades.State() != data::DataSetState::Insert)
        unidades.Edit();
    unidades["CUOTA_REFORMA"].SetAsFloat(suma);
    unidades.Post();
}

// Recomputes the contract's base, VAT, surcharge and commission from its units. The argument names
// the unit field holding the commission percentage to apply, and null means COMISION_CONTRATO. The
// filter of FincaCDS is borrowed for this and put back before the contract is written.
void TFichaPromocionMD::RecalculaTotalesContrato(const char* comision) {
    if (!ContratoCVCDS.Active() || ContratoCVCDS.IsEmpty() || !FincaCDS.Active()) return;
    const Value numero = ContratoCVCDS["CONTRATO_CVNO"].AsValue();
    if (numero.isNull()) return;
    // The units that carry the contract's number, read by position without moving the
    // unit cursor or its filter.
    std::vector<promocion::UnidadContrato> unidades;
    const bool filtrado = FincaCDS.Filtered();
    const Value antes = ContratoFiltro;
    const bool historico = FiltroHistorico;
    FincaCDS.DisableControls();
    const data::Bookmark donde = FincaCDS.GetBookmark();
    try {
        // Assigning FiltroHistorico first brings back the contract key through alCambiar.
        // Switching the filter off and on afterwards makes the rows be chosen again for the new
        // number.
        FiltroHistorico = false;
        ContratoFiltro = numero;
        FincaCDS.SetFiltered(false);
        FincaCDS.SetFiltered(true);
        const std::string comisionParte = comision ? comision : "COMISION_CONTRATO";
        for (int i = 0, n = int(FincaCDS.VisibleRows().size()); i < n; ++i)
            FincaCDS.WithRecordAt(i, [&] {
                // DatosDeFinca reads fields by name, so WithRecordAt has to make the row current
                // for the length of the call.
                const auto c = promocion::CalculaFinca(DatosDeFinca(FincaCDS),
                                                       DatosDePromocion(PromocionCDS), Redondea);
                promocion::UnidadContrato u;
                u.base = FincaCDS["BASE_IMPONIBLE"].AsFloat();
                u.cuotaIva = c.CuotaIVA.value_or(0);
                u.cuotaReq = c.CuotaREQ.value_or(0);
                // The commission is a share of the unit's total commission: a total of 3000 with a
                // part of 40 gives 1200. If either is missing the unit adds 0.
                const promocion::Num parte = Num(FincaCDS, comisionParte.c_str());
                u.comision = c.CaCuotaComisionT && parte
                                 ? Redondea(*c.CaCuotaComisionT * *parte / 100)
                                 : 0.0;
                unidades.push_back(u);
            });
    } catch (...) {
        // The same restoration as on the normal path. Without it an error would leave the screens
        // filtered by this contract and their controls disabled.
        ContratoFiltro = antes;
        FiltroHistorico = historico;
        FincaCDS.SetFiltered(false);
        FincaCDS.SetFiltered(filtrado);
        FincaCDS.EnableControls();
        throw;
    }
    ContratoFiltro = antes;
    FiltroHistorico = historico;
    FincaCDS.SetFiltered(false);
    FincaCDS.SetFiltered(filtrado);
    // Only once the earlier filter is back can the bookmarked unit be visible again, so the
    // position is restored last, before the controls wake up.
    if (FincaCDS.BookmarkValid(donde)) FincaCDS.GotoBookmark(donde);
    FincaCDS.EnableControls();

    // The client decides, through two lookups on ID_CLIENTE, whether VAT and surcharge apply.
    // Anything other than "S", including a client not found, counts as no.
    const bool iva = ContratoCVCDS["IVAS_N"].AsString() == "S";
    const bool recargo = ContratoCVCDS["REQCliente"].AsString() == "S";
    const promocion::TotalesContrato t = promocion::SumaContrato(unidades, iva, recargo, Redondea);
    // The contract is left in edit with its new totals. Posting is up to the caller, who can still
    // change or cancel them.
    if (ContratoCVCDS.State() != data::DataSetState::Edit &&
        ContratoCVCDS.State() != data::DataSetState::Insert)
        ContratoCVCDS.Edit();
    ContratoCVCDS["TOTAL_BASE_IMPONIBLE"].SetAsFloat(t.base);
    ContratoCVCDS["TOTAL_IVA"].SetAsFloat(t.iva);
    ContratoCVCDS["R_EQUIVALENCIA"].SetAsFloat(t.recargo);
    ContratoCVCDS["COMISION"].SetAsFloat(t.comision);
}

} // namespace valmo
