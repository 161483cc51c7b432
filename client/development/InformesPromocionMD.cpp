// The development store's report datasets: their providers (whose statements the report
// windows install), lookups and calculated fields.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/development/CalculoPromocion.h"
#include "client/development/PromocionMDComun.h"

namespace valmo {

using data::ClientDataSet;
using data::FieldKind;
using data::FieldType;
using namespace promocion_md;

namespace {

// Registers several calculated fields of one type and width. The defaults suit amounts, so text
// fields need a call for each width. A name has to be registered here before the dataset's
// OnCalcFields can write it.
void Calculados(ClientDataSet& d, std::initializer_list<const char*> campos,
                FieldType tipo = FieldType::Float, int ancho = 0) {
    for (const char* c : campos)
        d.AddField(c, tipo, ancho, FieldKind::Calculated);
}

// The free units' rows of the stored procedures are named "zzz".
std::string SinZzz(const std::string& texto, const char* libres) {
    // Only the exact text "zzz" is replaced by the caller's wording. Any other name, even an empty
    // one, passes through unchanged.
    return texto == "zzz" ? std::string(libres) : texto;
}

} // namespace

// Prepares the report datasets before they are opened. Their rows are completed from the shared
// tables, such as clients, VAT types, developments and entrances, so a lookup column has something
// to show only while its table holds the matching row.
void TFichaPromocionMD::preparaInformes() {
    auto& md = *FichaModuloDatos;
    ContratosCDS.ProviderName = "prContratos";
    ReservarioCDS.ProviderName = "prReservario";
    ResumenGCCDS.ProviderName = "prResumenGesCom";
    FincaNotariaCDS.ProviderName = "prFincaNotaria";
    LiqNotariaCDS.ProviderName = "prLiquidacion";
    VtasClienteCDS.ProviderName = "prVtasCliente";
    EscrituradosCDS.ProviderName = "prEscriturados";
    // The reports only read. Calculated fields are still written from OnCalcFields, as they are
    // not part of the stored row.
    for (ClientDataSet* d : {&ContratosCDS, &ReservarioCDS, &ResumenGCCDS, &FincaNotariaCDS,
                             &LiqNotariaCDS, &VtasClienteCDS, &EscrituradosCDS})
        d->ReadOnly = true;

    // Contracts by development.
    OrdenAlAbrir(ContratosCDS, "ID_PROMOCION;CONTRATO_CVNO");
    ContratosCDS.AddLookupField("Cliente", FieldType::String, 40, "ID_CLIENTE", md.ClienteCDS,
                                "ID_CLIENTE", "NOMBRE");
    // The report may list several developments, so the name is searched by ID_PROMOCION for each
    // row and does not depend on which development is current.
    ContratosCDS.AddLookupField("LuPromocion", FieldType::String, 80, "ID_PROMOCION", PromocionCDS,
                                "ID_PROMOCION", "NOMBRE");
    Calculados(ContratosCDS, {"TotalFactura", "Total_Pendiente", "Diferencia"});
    ContratosCDS.OnCalcFields = [](ClientDataSet& d) {
        // A total of 108000 with 20000 delivered leaves 88000 pending, and an IMPORTE_SUBROGADO of
        // 60000 leaves a Diferencia of 28000. The first two follow the same sums as the contract
        // datasets in preparaContratos, so a change there belongs here as well.
        const double total = d["TOTAL_BASE_IMPONIBLE"].AsFloat() + d["TOTAL_IVA"].AsFloat() +
                             d["R_EQUIVALENCIA"].AsFloat();
        const double pendiente = total - d["TOTAL_ENTREGADO"].AsFloat();
        d["TotalFactura"].SetAsFloat(total);
        d["Total_Pendiente"].SetAsFloat(pendiente);
        d["Diferencia"].SetAsFloat(pendiente - d["IMPORTE_SUBROGADO"].AsFloat());
    };

    // Reservations and sales list.
    ReservarioCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80, "ID_TIPOCONSTRUCCION",
                                 md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    ReservarioCDS.AddLookupField("LuIVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA",
                                 "IVA");
    ReservarioCDS.AddLookupField("LuR_Equivalencia", FieldType::Float, 0, "ID_IVA", md.IVACDS,
                                 "ID_IVA", "REQ");
    ReservarioCDS.AddLookupField("LuPromocion", FieldType::String, 80, "ID_PROMOCION", PromocionCDS,
                                 "ID_PROMOCION", "NOMBRE");
    // These five groups differ only in type and width. The text fields are calculated and not
    // lookups because their values are searched by development and unit or entrance together.
    Calculados(ReservarioCDS, {"CaCuotaREQ", "CaCuotaIVA", "CaPrecioVenta"});
    Calculados(ReservarioCDS, {"CaNombre"}, FieldType::String, 40);
    Calculados(ReservarioCDS, {"CaTipoFinca"}, FieldType::String, 30);
    Calculados(ReservarioCDS, {"CaPortal"}, FieldType::String, 10);
    Calculados(ReservarioCDS, {"CaViviendaNo"}, FieldType::String, 5);
    Calculados(ReservarioCDS, {"CaPlanta"}, FieldType::String, 10);
    ReservarioCDS.OnCalcFields = [this](ClientDataSet& d) {
        // Base and rates are optional. A base of 100000 with a VAT rate of 8 and a surcharge rate
        // of 1 gives quotas of 8000 and 1000, and CaPrecioVenta is 108000, the base plus VAT.
        // Without a base no quota is worked out, and without a VAT rate there is no price.
        const auto base = Num(d, "BASE_IMPONIBLE");
        promocion::Num req, iva;
        if (base && Num(d, "LuR_Equivalencia"))
            req = Redondea(*base * *Num(d, "LuR_Equivalencia") / 100);
        if (base && Num(d, "LuIVA")) iva = Redondea(*base * *Num(d, "LuIVA") / 100);
        Pon(d, "CaCuotaREQ", req);
        Pon(d, "CaCuotaIVA", iva);
        if (iva && base) Pon(d, "CaPrecioVenta", *iva + *base);
        // Written before the early returns below, so the name appears even in rows whose
        // development cannot be found.
        d["CaNombre"].SetAsString(SinZzz(d["NOMBRE"].AsString(), "ELEMENTOS LIBRES"));
        // The unit and entrance of the row, in its development.
        const promocion::Num promocion = Num(d, "ID_PROMOCION");
        if (!promocion || !PromocionCDS.Active()) return;
        // Units are a detail of PromocionCDS, so it has to stand on the row's development before
        // FincaCDS can hold the unit sought. This moves the shared cursor and leaves it there:
        // whatever reads PromocionCDS while this report is being calculated sees the development
        // of the last row handled.
        if (!PromocionCDS.Locate("ID_PROMOCION", Value(int(*promocion)))) return;
        if (FincaCDS.Active()) {
            // The development goes in the key along with the unit, so a unit of the same number
            // elsewhere cannot match.
            const std::vector<Value> clave{d["ID_PROMOCION"].AsValue(), d["ID_FINCA"].AsValue()};
            for (auto [desde, hacia] :
                 {std::pair{"TIPO_FINCA", "CaTipoFinca"}, std::pair{"VIVIENDANO", "CaViviendaNo"},
                  std::pair{"PLANTA", "CaPlanta"}}) {
                // One search for each of the three fields. A unit not found, or a null value in
                // it, leaves that column blank.
                const Value v = FincaCDS.Lookup("ID_PROMOCION;ID_FINCA", clave, desde);
                if (!v.isNull()) d[hacia].SetAsString(v.asString());
            }
        }
        // Independent of the units: the entrance is still shown when FincaCDS is closed.
        if (PortalCDS.Active()) {
            const Value v = PortalCDS.Lookup(
                "ID_PROMOCION;ID_PORTAL", {d["ID_PROMOCION"].AsValue(), d["ID_PORTAL"].AsValue()},
                "DESCRIPCION");
            if (!v.isNull()) d["CaPortal"].SetAsString(v.asString());
        }
    };

    // Commercial summary.
    ResumenGCCDS.AddLookupField("LuPromocion", FieldType::String, 80, "ID_PROMOCION", PromocionCDS,
                                "ID_PROMOCION", "NOMBRE");
    Calculados(ResumenGCCDS, {"CaTitulo"}, FieldType::String, 40);
    ResumenGCCDS.OnCalcFields = [](ClientDataSet& d) {
        // Same replacement as in the reservations list, with this report's own wording.
        d["CaTitulo"].SetAsString(SinZzz(d["TITULO"].AsString(), "Elementos libres"));
    };

    // Notary desk units.
    FincaNotariaCDS.AddLookupField("LuRegistro", FieldType::String, 40, "ID_REGISTRO",
                                   md.RegistroCDS, "ID_REGISTRO", "DESCRIPCION");
    FincaNotariaCDS.AddLookupField("LuDireccion", FieldType::String, 50, "ID_PORTAL", PortalCDS,
                                   "ID_PORTAL", "DIRECCION");
    // Named plain IVA, without the Lu prefix, because the calculation below reads the rate under
    // that name.
    FincaNotariaCDS.AddLookupField("IVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA",
                                   "IVA");
    FincaNotariaCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80,
                                   "ID_TIPOCONSTRUCCION", md.TipoConstruccionCDS,
                                   "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    FincaNotariaCDS.AddLookupField("LuPortal", FieldType::String, 10, "ID_PORTAL", PortalCDS,
                                   "ID_PORTAL", "DESCRIPCION");
    Calculados(FincaNotariaCDS, {"TotalResponsabilidad", "Cuota", "CreditoDispuesto",
                                 "CreditoDisponible", "LiquidacionC", "ImporteELlavesParcial"});
    FincaNotariaCDS.OnCalcFields = [this](ClientDataSet& d) {
        // Only the inputs this report needs are filled. The areas, commissions and surcharge rate
        // stay empty, so just the results written below may be taken from the calculation. A new
        // column may need its input added here first.
        promocion::DatosFinca f;
        f.base = Num(d, "BASE_IMPONIBLE");
        f.iva = Num(d, "IVA");
        f.capital = Num(d, "CAPITAL_FORMALIZADO");
        f.costas = Num(d, "COSTAS_GASTOS");
        f.interesesRemun = Num(d, "INTERESES_REMUN");
        f.interesesDemora = Num(d, "INTERESES_DEMORA");
        f.prestAccesorias = Num(d, "PREST_ACCESORIAS");
        f.importeSubrogado = Num(d, "IMPORTE_SUBROGADO");
        f.aHipotecar = Num(d, "A_HIPOTECAR");
        // Taken from the current row of PromocionCDS and not searched by the row's own key, so the
        // development on which the notary desk works must be the current one.
        const promocion::DatosPromocion p = DatosDePromocion(PromocionCDS);
        // The drawn credit is not rounded here.
        const auto c = promocion::CalculaFinca(f, p, [](double v) { return v; });
        // The same data calculated a second time with rounding, used only for
        // ImporteELlavesParcial. The other results come from the unrounded pass.
        const auto cr = promocion::CalculaFinca(f, p, Redondea);
        Pon(d, "TotalResponsabilidad", c.TotalResponsabilidad);
        Pon(d, "Cuota", c.Cuota);
        Pon(d, "CreditoDispuesto", c.CreditoDispuesto);
        // What remains of the formalised capital: 120000 with 45000 drawn leaves 75000. If either
        // is missing the column stays blank, so an unknown figure does not pass for 0.
        if (f.capital && c.CreditoDispuesto)
            Pon(d, "CreditoDisponible", *f.capital - *c.CreditoDispuesto);
        Pon(d, "LiquidacionC", c.LiquidacionC);
        Pon(d, "ImporteELlavesParcial", cr.ImporteELlavesParcial);
    };

    // Sales by client.
    for (auto [campo, origen, ancho] :
         {std::tuple{"LuNombreCliente", "NOMBRE", 40}, std::tuple{"LuTelefono", "TELEFONO", 15},
          std::tuple{"LuCIF", "CIF_NIF", 15}, std::tuple{"LuDireccionCliente", "DIRECCION", 60},
          std::tuple{"LuCodPostal", "COD_POSTAL", 5}, std::tuple{"LuLocalidad", "LOCALIDAD", 40},
          std::tuple{"LuProvincia", "PROVINCIA", 40}, std::tuple{"LuEMail", "E_MAIL", 100}})
        VtasClienteCDS.AddLookupField(campo, FieldType::String, ancho, "ID_CLIENTE", md.ClienteCDS,
                                      "ID_CLIENTE", origen);
    // This report has lookups only, with no calculated fields and so no OnCalcFields.
    VtasClienteCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80,
                                  "ID_TIPOCONSTRUCCION", md.TipoConstruccionCDS,
                                  "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    VtasClienteCDS.AddLookupField("LuPromocion", FieldType::String, 80, "ID_PROMOCION",
                                  PromocionCDS, "ID_PROMOCION", "NOMBRE");

    // Units with deeds.
    EscrituradosCDS.AddLookupField("IVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA",
                                   "IVA");
    EscrituradosCDS.AddLookupField("LuPromocion", FieldType::String, 80, "ID_PROMOCION",
                                   PromocionCDS, "ID_PROMOCION", "NOMBRE");
    EscrituradosCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80,
                                   "ID_TIPOCONSTRUCCION", md.TipoConstruccionCDS,
                                   "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    EscrituradosCDS.AddLookupField("LuNombreCliente", FieldType::String, 40, "ID_CLIENTE",
                                   md.ClienteCDS, "ID_CLIENTE", "NOMBRE");
    Calculados(EscrituradosCDS, {"CuotaIVA", "PrecioVenta"});
    EscrituradosCDS.OnCalcFields = [](ClientDataSet& d) {
        // Unlike the reservations list, a row lacking either the base or the rate gets neither
        // amount. A base of 50000 at a rate of 8 gives a CuotaIVA of 4000 and a PrecioVenta of
        // 54000.
        const auto base = Num(d, "BASE_IMPONIBLE");
        const auto tipo = Num(d, "IVA");
        if (!base || !tipo) return;
        const double cuota = Redondea(*base * *tipo / 100);
        d["CuotaIVA"].SetAsFloat(cuota);
        // The price is built from the quota already rounded, so the printed columns add up.
        // Rounding the sum again removes the residue that adding two doubles can leave.
        d["PrecioVenta"].SetAsFloat(Redondea(cuota + *base));
    };
}

} // namespace valmo
