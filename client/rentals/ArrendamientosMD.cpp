// The rental store's leases and units beyond the landed core: the second cursors, the
// lease history, the units' increases, the price index, reform lines and enquiries;
// the new-row defaults of leases and lines, the lookups and calculated fields of leases
// and units, and the lease cycle (periods, next payment, review).

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/data/Formatos.h"
#include "client/rentals/PeriodosArrendamiento.h"
#include "client/ui/FichaMensaje.h"

#include <QString>

namespace valmo {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

namespace {

// A column the dataset lacks is skipped without an error, so a misspelt name in the default lists
// below goes unnoticed and its default is simply not set.
void Fija(ClientDataSet& d, const char* campo, const Value& v) {
    if (Field* f = d.FindField(campo)) f->SetValue(v);
}

// Null equals nothing, not even another null: the filters built on this accept no row while their
// lease or unit is unset. The comparison is between integers, so it does not suit text keys.
bool Igual(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

Value FechaDelCalendario() {
    const QDate q = FechaSeleccionadaCalendario();
    DateTime t;
    t.year = q.year();
    t.month = q.month();
    t.day = q.day();
    return Value(t);
}

// The amounts worked out from a percentage in this module all round here, with the currency's
// decimals read at each call.
double Redondea(double v) {
    return data::TrataMonedaTres(v, data::DecimalesMoneda());
}

void AbreSiCerrado(ClientDataSet& d) {
    if (!d.Active()) d.Open();
}

// Sets a calculated amount, or leaves it empty when an operand is.
void Pon(ClientDataSet& d, const char* campo, std::optional<double> v) {
    if (v) d[campo].SetAsFloat(*v);
}

// A missing field and a null one both give no value, which lets the calculations tell "no figure"
// from a real 0.
std::optional<double> Num(ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    if (!f || f->IsNull()) return {};
    return f->AsFloat();
}

// Makes d a detail of promocion: its rows follow the current company and promotion of that
// dataset, matched on the same two columns on both sides.
void DelPseudoPromocion(ClientDataSet& d, ClientDataSet& promocion) {
    d.SetMasterSource(&promocion, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
}

// Takes over the dataset's AfterOpen: assigning another handler later drops the order. The text is
// copied into the handler, so it does not depend on the caller's pointer.
void OrdenAlAbrir(ClientDataSet& d, const char* orden) {
    d.AfterOpen = [o = std::string(orden)](ClientDataSet& x) { x.SetIndexFieldNames(o); };
}

} // namespace

// Only wires the datasets; the handlers run later, as rows are opened, inserted or calculated.
// FichaModuloDatos must exist before the call, because its datasets are bound here as lookup
// sources, and the handlers reach it again through the global pointer.
void TFichaInmobiliariaMD::preparaArrendamientos() {
    auto& md = *FichaModuloDatos;

    // ---- leases
    ContratoCDS.AddLookupField("IVAS_N", FieldType::String, 1, "ID_CLIENTE", md.ClienteCDS,
                               "ID_CLIENTE", "IVA");
    ContratoCDS.AddLookupField("REQCliente", FieldType::String, 1, "ID_CLIENTE", md.ClienteCDS,
                               "ID_CLIENTE", "REG_EQUIVALENCIA");
    ContratoCDS.AddLookupField("NombreCentro", FieldType::String, 40, "ID_CENTRO", md.CentroCDS,
                               "ID_CENTRO", "TITULO");
    ContratoCDS.AddLookupField("Canales", FieldType::String, 40, "ID_CANAL", md.CanalCDS,
                               "ID_CANAL", "DESCRIPCION");
    ContratoCDS.AddLookupField("NombreComercial", FieldType::String, 100, "ID_COMERCIAL",
                               md.UsuarioCDS, "ID_USUARIO", "NOMBRE");
    ContratoCDS.AddLookupField("FormaPago", FieldType::String, 40, "ID_TIPOPAGO", md.FormaPagoCDS,
                               "ID_TIPOPAGO", "DESCRIPCION");
    // A new lease, stored at once: the database gives its number.
    ContratoCDS.OnNewRecord = [](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        // Without an open company the key is left unset rather than the insert refused here.
        if (m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty())
            Fija(d, "ID_EMPRESA", m.EmpresaCDS["ID_EMPRESA"].AsValue());
        // Leases are kept under promotion -1. The history filter below tests for the same number,
        // so the two must change together.
        Fija(d, "ID_PROMOCION", Value(-1));
        Fija(d, "ID_CLIENTE", Value(1));
        Fija(d, "ACTIVO", Value("S"));
        Fija(d, "SELECCIONADO", Value("N"));
        for (const char* c : {"TOTAL_BASE_IMPONIBLE", "TOTAL_IVA", "IVA_GASTOS", "GASTOS_COMUNES",
                              "R_EQUIVALENCIA", "FIANZA", "IMPORTE_SUBROGADO", "INCREMENTO_IPC"})
            Fija(d, c, Value(0.0));
        Fija(d, "IVA_ITP", Value("V"));
        Fija(d, "A_REVISION", Value("N"));
        Fija(d, "ID_IRPF", Value(1));
        Fija(d, "PERIODICIDAD", Value("Mensual"));
        for (const char* c : {"SEGURO", "ARBITRAJE", "AVAL", "ESCRITURADO"})
            Fija(d, c, Value("N"));
        Fija(d, "FECHA_IPC", Value());
        Fija(d, "FECHA_ULTIMAREVISION", Value());
        // Must come after the two clears above: changing FECHA runs its OnChange handler, which
        // fills FECHA_IPC and FECHA_ULTIMAREVISION from the start date. Clearing them afterwards
        // would leave the new lease without review dates.
        Fija(d, "FECHA", FechaDelCalendario());
        for (const char* c : {"FECHA_CANCELACION", "FECHA_FIN", "FECHA_FIRMA", "FECHA_PROX_PAGO",
                              "FECHA_CAD_AVAL", "FECHA_SEGURO"})
            Fija(d, c, Value());
        Fija(d, "ID_CANAL", m.CanalDesde.isNull() ? Value() : Value(m.CanalDesde.toInt()));
        Fija(d, "ID_CENTRO", Value(0));
        Fija(d, "ID_TIPOPAGO", Value(16));
        Fija(d, "CONTRATO_CVNO", Value(3));
    };
    // When the save fails the exception ends the insert, so the caller does not carry on with a
    // lease that was never stored.
    ContratoCDS.AfterInsert = [](ClientDataSet& x) {
        if (!FichaModuloDatos->GrabaCambios(x)) throw data::EAbort();
    };
    // The start date sets the first review date and the last review; cleared, no review.
    PreparaCampoAlAbrir(ContratoCDS, "FECHA", [](Field& f) {
        f.OnChange = [](Field& fecha) {
            ClientDataSet& d = fecha.DataSet();
            // Only the review date is cleared; FECHA_ULTIMAREVISION keeps its value. One null date
            // is enough for RevisionIPC to turn the lease away.
            if (fecha.IsNull()) {
                d["FECHA_IPC"].Clear();
                return;
            }
            d["FECHA_IPC"].SetAsDateTime(
                TFichaInmobiliariaMD::EstablecerFechaRevisionIPC(fecha.AsDateTime()));
            // The start date itself counts as the last review, so a lease never reviewed still has
            // both dates RevisionIPC asks for.
            d["FECHA_ULTIMAREVISION"].SetValue(fecha.AsValue());
        };
    });

    // The lease list.
    cContratoCDS.ProviderName = "prContratoArrendamiento";
    DelPseudoPromocion(cContratoCDS, PromocionCDS);
    OrdenAlAbrir(cContratoCDS, "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
    cContratoCDS.AddLookupField("Cliente", FieldType::String, 40, "ID_CLIENTE", md.ClienteCDS,
                                "ID_CLIENTE", "NOMBRE");
    cContratoCDS.AddField("TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
    // Adds the tax amounts as stored, without applying any rate: 1000 + 210 + 52 gives 1262. The
    // equivalence surcharge is included here, unlike in the units' field of the same name.
    cContratoCDS.OnCalcFields = [](ClientDataSet& d) {
        d["TotalFactura"].SetAsFloat(d["TOTAL_BASE_IMPONIBLE"].AsFloat() +
                                     d["TOTAL_IVA"].AsFloat() + d["R_EQUIVALENCIA"].AsFloat());
    };

    // ---- units: VAT lookups and amounts
    FincaCDS.AddLookupField("IVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA", "IVA");
    FincaCDS.AddLookupField("R_Equivalencia", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA",
                            "REQ");
    // Rent and sale each have their own rate key into the same VAT table, so a unit can carry
    // different rates for the two.
    FincaCDS.AddLookupField("IVA_Venta", FieldType::Float, 0, "ID_IVA_VENTA", md.IVACDS, "ID_IVA",
                            "IVA");
    FincaCDS.AddLookupField("DescripcionRegistro", FieldType::String, 50, "ID_REGISTRO",
                            md.RegistroCDS, "ID_REGISTRO", "DESCRIPCION");
    for (const char* c : {"CuotaIVA", "CuotaREQ", "TotalFactura", "CuotaIVA_Venta", "PrecioVenta",
                          "CaTotalSupNave", "CaTotalSup", "CaRentam2Nave", "CaRentam2"})
        FincaCDS.AddField(c, FieldType::Float, 0, FieldKind::Calculated);
    // An empty operand empties each result that depends on it instead of counting as 0. Example:
    // base 500 at 21 % gives VAT 105 and total 605; with areas of 50 and 60 the sum is 110 and
    // CaRentam2 is 605 / 110 = 5.5.
    FincaCDS.OnCalcFields = [](ClientDataSet& d) {
        using O = std::optional<double>;
        // The rate is a percentage, and the quota is rounded before it enters a total, so the
        // totals add up from the quotas shown.
        auto por = [](O a, O b) -> O {
            if (!a || !b) return {};
            return Redondea(*a * *b / 100);
        };
        auto mas = [](O a, O b) -> O {
            if (!a || !b) return {};
            return *a + *b;
        };
        // A zero area gives no value, which avoids the division by zero. The quotient is not
        // rounded.
        auto entre = [](O a, O b) -> O {
            if (!a || !b || *b == 0) return {};
            return *a / *b;
        };
        const O base = Num(d, "BASE_IMPONIBLE"), venta = Num(d, "BASEIMPONIBLE_VENTA");
        const O iva = por(base, Num(d, "IVA")), ivaVenta = por(venta, Num(d, "IVA_Venta"));
        // Base plus VAT only: the surcharge has its own field, CuotaREQ, and does not enter this
        // total or the rent per area taken from it.
        const O total = mas(base, iva);
        // Both areas must be filled in: with only one of them there is no sum, and so no figure
        // per area either.
        const O nave = mas(Num(d, "SUP_TRASTERO"), Num(d, "SUP_TERRAZA"));
        const O sup = mas(Num(d, "SUP_UTIL"), Num(d, "SUP_CONSTRUIDA"));
        Pon(d, "CuotaIVA", iva);
        Pon(d, "CuotaREQ", por(base, Num(d, "R_Equivalencia")));
        Pon(d, "TotalFactura", total);
        Pon(d, "CuotaIVA_Venta", ivaVenta);
        Pon(d, "PrecioVenta", mas(venta, ivaVenta));
        Pon(d, "CaTotalSupNave", nave);
        Pon(d, "CaTotalSup", sup);
        Pon(d, "CaRentam2Nave", entre(total, nave));
        Pon(d, "CaRentam2", entre(total, sup));
    };

    // A narrow second cursor on the units for the summary grid.
    cFincaCDS.ProviderName = "prFincaInmobiliaria";
    DelPseudoPromocion(cFincaCDS, PromocionCDS);
    OrdenAlAbrir(cFincaCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA");

    // ---- a lease's common-expense lines
    ConceptosContratoCDS.AddLookupField("TipoIVA", FieldType::Float, 0, "ID_IVA", md.IVACDS,
                                        "ID_IVA", "IVA");
    ConceptosContratoCDS.AddLookupField("Lu_DescripcionCta", FieldType::String, 100,
                                        "CUENTA_CONTABLE", md.PGCCDS, "CUENTA_CONTABLE",
                                        "DESCRIPCION");
    ConceptosContratoCDS.AddField("CuotaIVA", FieldType::Float, 0, FieldKind::Calculated);
    ConceptosContratoCDS.OnCalcFields = [this](ClientDataSet& d) {
        // IVAS_N is the client's VAT flag, looked up through the lease. It is read from the
        // current row of ContratoCDS, not by the line's own CONTRATO_CVNO, so the lines calculated
        // must belong to that lease. With no lease, or a flag other than "S", the quota is 0.
        const bool paga = ContratoCDS.Active() && !ContratoCDS.IsEmpty() &&
                          ContratoCDS["IVAS_N"].AsString() == "S";
        const auto base = Num(d, "BASE_IMPONIBLE"), tipo = Num(d, "TipoIVA");
        if (!paga) {
            d["CuotaIVA"].SetAsFloat(0);
            return;
        }
        // For a client who pays VAT, a missing base or rate leaves the quota empty, not 0. A base
        // of 200 at 21 % gives 42.
        if (base && tipo) d["CuotaIVA"].SetAsFloat(Redondea(*base * *tipo / 100));
    };
    // APUNTENO has to close this order: BeforeInsert takes the last row as the lease's highest
    // line number, and another order could repeat numbers.
    ConceptosContratoCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO;APUNTENO");
    };
    ConceptosContratoCDS.BeforeInsert = [this](ClientDataSet& d) {
        d.Last();
        if (d.IsEmpty()) {
            ConceptoAnterior.clear();
            SiguienteApunte = 1;
            CuentaAnterior = "6295000000";
        } else {
            ConceptoAnterior = d["CONCEPTO"].AsString();
            SiguienteApunte = d["APUNTENO"].AsInteger() + 1;
            CuentaAnterior = d["CUENTA_CONTABLE"].AsString();
        }
    };
    ConceptosContratoCDS.OnNewRecord = [this](ClientDataSet& d) {
        Fija(d, "APUNTENO", Value(SiguienteApunte));
        Fija(d, "CONCEPTO", ConceptoAnterior.empty() ? Value() : Value(ConceptoAnterior));
        Fija(d, "CUENTA_CONTABLE", Value(CuentaAnterior));
        Fija(d, "BASE_IMPONIBLE", Value(0.0));
        // The line starts with the VAT rate of the unit that is current at that moment; with no
        // unit the rate stays unset.
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            Fija(d, "ID_IVA", FincaCDS["ID_IVA"].AsValue());
    };

    // ---- the lease history (units a cancelled lease held), by lease
    HistoricoContratosCDS.ProviderName = "prHistorico_Contratos";
    DelPseudoPromocion(HistoricoContratosCDS, PromocionCDS);
    // Shows the rows of ContratoActual alone; while that is null the history is empty.
    HistoricoContratosCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = Igual(d["CONTRATO_CVNO"].AsValue(), ContratoActual) &&
                 d["ID_PROMOCION"].AsInteger() == -1;
    };
    // Repeats the lease condition of the filter as a key. Column and member must stay the same in
    // both. The value is fetched by a function, so a later change of ContratoActual is seen when
    // the filter is evaluated again.
    HistoricoContratosCDS.SetFilterKey("CONTRATO_CVNO",
                                       [this] { return std::vector<Value>{ContratoActual}; });

    // ---- a unit's increases, reform lines and enquiries, by unit
    HistoricoFincasCDS.ProviderName = "prHistorico_Fincas";
    FincaReformaCDS.ProviderName = "prFinca_Reforma";
    FincaDemandaCDS.ProviderName = "prFincaDemanda";
    // The three datasets show the rows of FincaActual, and none while it is null.
    for (ClientDataSet* d : {&HistoricoFincasCDS, &FincaReformaCDS, &FincaDemandaCDS}) {
        DelPseudoPromocion(*d, PromocionCDS);
        d->OnFilterRecord = [this](ClientDataSet& x, bool& acepta) {
            acepta = Igual(x["ID_FINCA"].AsValue(), FincaActual);
        };
        d->SetFilterKey("ID_FINCA", [this] { return std::vector<Value>{FincaActual}; });
    }
    // The line number closes the order of reforms and enquiries because CalculaSiguienteId takes
    // the last row as the highest number.
    OrdenAlAbrir(FincaReformaCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA;ID_REFORMA");
    OrdenAlAbrir(FincaDemandaCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA;ID_DEMANDA");
    OrdenAlAbrir(HistoricoFincasCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA;FECHA");
    HistoricoFincasCDS.AddField("NuevaBaseImponible", FieldType::Float, 0, FieldKind::Calculated);
    // SUBIDAIPC is a percentage: an old base of 600 with 2.5 gives 600 * 1.025 = 615. If either
    // figure is missing the new base stays empty.
    HistoricoFincasCDS.OnCalcFields = [](ClientDataSet& d) {
        const auto base = Num(d, "BASE_IMPONIBLEOLD"), subida = Num(d, "SUBIDAIPC");
        if (base && subida)
            d["NuevaBaseImponible"].SetAsFloat(Redondea(*base * (1 + *subida / 100)));
    };
    // SiguienteId is shared by reforms and enquiries, so it holds good only from this event to the
    // OnNewRecord of the same insert.
    FincaReformaCDS.BeforeInsert = [this](ClientDataSet& d) {
        CalculaSiguienteId(d, "ID_REFORMA");
    };
    FincaReformaCDS.OnNewRecord = [this](ClientDataSet& d) {
        // The line takes its unit from the current row of FincaCDS, while the filter compares with
        // FincaActual: both must point to the same unit for the new line to be shown.
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            Fija(d, "ID_FINCA", FincaCDS["ID_FINCA"].AsValue());
        Fija(d, "FECHA", FechaDelCalendario());
        Fija(d, "ID_REFORMA", Value(SiguienteId));
    };
    // The unit's reform total follows its lines.
    FincaReformaCDS.AfterPost = [this](ClientDataSet& d) {
        // With no unit open, or without the promotion module, the line is still posted and the
        // total is not recalculated.
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            if (FichaPromocionMD) FichaPromocionMD->CalculaCuotaReforma(d, FincaCDS);
    };
    FincaDemandaCDS.BeforeInsert = [this](ClientDataSet& d) {
        CalculaSiguienteId(d, "ID_DEMANDA");
    };
    FincaDemandaCDS.OnNewRecord = [this](ClientDataSet& d) {
        if (FincaCDS.Active() && !FincaCDS.IsEmpty())
            Fija(d, "ID_FINCA", FincaCDS["ID_FINCA"].AsValue());
        Fija(d, "ID_DEMANDA", Value(SiguienteId));
    };

    // ---- the price index of the current fiscal year
    IPCCDS.ProviderName = "prIPC";
    OrdenAlAbrir(IPCCDS, "EJERCICIO;TIPO");
    // The fiscal year is opened on demand, since the filter may run before anything else needs it.
    // With no year there is nothing to compare and no index is accepted.
    IPCCDS.OnFilterRecord = [](ClientDataSet& d, bool& acepta) {
        ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
        AbreSiCerrado(ej);
        acepta = !ej.IsEmpty() && Igual(d["EJERCICIO"].AsValue(), ej["ID_EJERCICIO"].AsValue());
    };
    IPCCDS.OnNewRecord = [](ClientDataSet& d) {
        ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
        if (ej.Active() && !ej.IsEmpty()) Fija(d, "EJERCICIO", ej["ID_EJERCICIO"].AsValue());
        Fija(d, "IPC_GENERAL", Value(0.0));
        Fija(d, "IPC_VIVIENDA", Value(0.0));
    };
}

// Sums the lines the dataset currently shows and leaves its cursor at the end, so a caller that
// needs its row must restore it. The VAT adds up quotas already rounded line by line: bases of 100
// and 50 at 21 % return 150 and 21 + 10.5 = 31.5. Without lines both are 0.
std::pair<double, double> TFichaInmobiliariaMD::TotalesGastosComunes() {
    AbreSiCerrado(ConceptosContratoCDS);
    double bases = 0, iva = 0;
    for (ConceptosContratoCDS.First(); !ConceptosContratoCDS.Eof(); ConceptosContratoCDS.Next()) {
        bases += ConceptosContratoCDS["BASE_IMPONIBLE"].AsFloat();
        iva += ConceptosContratoCDS["CuotaIVA"].AsFloat();
    }
    return {bases, iva};
}

// Leaves the result in SiguienteId and the cursor on the last row. It does not search for the
// maximum, so the dataset must be sorted with campo last: a final 7 gives 8, and no rows or a null
// number gives 1.
void TFichaInmobiliariaMD::CalculaSiguienteId(ClientDataSet& ds, const char* campo) {
    ds.Last();
    const Value v = ds.IsEmpty() ? Value() : ds[campo].AsValue();
    SiguienteId = v.isNull() ? 1 : int(v.asInt()) + 1;
}

void TFichaInmobiliariaMD::FiltraFincas(bool activo) {
    MostrarTodasFincas = bool(MostrarTodasFincas); // the key of the switches
    // Setting it on again re-evaluates it through the key, without a pass over every unit.
    FincaCDS.SetFiltered(activo);
}

int TFichaInmobiliariaMD::PeriodosAnuales(const std::string& p) {
    return alquiler::PeriodosAnuales(p);
}

// Turns the lease's periodicity into payments per year and lets alquiler::ProximoPago work out the
// date from fecha. It posts the row itself, so edits already pending on c are stored with it.
void TFichaInmobiliariaMD::EstablecerProximoPago(ClientDataSet& c, const DateTime& fecha) {
    c.Edit();
    c["FECHA_PROX_PAGO"].SetAsDateTime(
        alquiler::ProximoPago(PeriodosAnuales(c["PERIODICIDAD"].AsString()), fecha));
    // The notice flag goes back to "N" in the same post as the date, so it refers to the new
    // payment and not to the previous one.
    c["AVISADO"].SetValue(Value("N"));
    c.Post();
}

DateTime TFichaInmobiliariaMD::EstablecerFechaRevisionIPC(const DateTime& fecha) {
    return alquiler::FechaRevisionIPC(fecha);
}

// Marks the lease for review and copies both indexes into it; the rent is not recalculated here.
// If either date is missing it warns and returns before touching the row.
void TFichaInmobiliariaMD::RevisionIPC(ClientDataSet& c) {
    if (c["FECHA_ULTIMAREVISION"].IsNull() || c["FECHA_IPC"].IsNull()) {
        MuestraMensaje(
            QString::fromUtf8("IPC sin Revisar. Algunas de las fechas están sin determinar"),
            QString(), IDI_ERROR);
        return;
    }
    const alquiler::MesIPC mes = alquiler::MesDeRevision(c["FECHA_IPC"].AsDateTime());
    // From here the row stays in edit mode on both ways out, index found or not, and nothing is
    // posted: the caller has to post or cancel.
    c.Edit();
    AbreSiCerrado(IPCCDS);
    IPCCDS.First();
    // Type and year must both match; the cursor then stands on the row whose two indexes are
    // copied. While IPCCDS is filtered, only the current fiscal year's rows can be found.
    if (IPCCDS.Locate("TIPO;EJERCICIO", {Value(mes.tipo), Value(mes.ejercicio)})) {
        c["A_REVISION"].SetValue(Value("S"));
        c["IPCVIVIENDA"].SetValue(IPCCDS["IPC_VIVIENDA"].AsValue());
        c["IPCGENERAL"].SetValue(IPCCDS["IPC_GENERAL"].AsValue());
        return;
    }
    MuestraMensaje(QString::fromUtf8("No se encuentra el tipo \"%1\" del año \"%2\" en la tabla "
                                     "de IPC´s")
                       .arg(QString::fromStdString(mes.tipo))
                       .arg(mes.ejercicio),
                   QString(), IDI_ERROR);
}

} // namespace valmo
