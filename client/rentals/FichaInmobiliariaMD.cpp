// The rental store's datasets that rent invoicing reads (TFichaInmobiliariaMD): the
// company's leases with their period total, the rental units with their construction
// type and the unit filter on one lease, and a lease's charge lines.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"

namespace valmo {

using data::ClientDataSet;
using data::FieldKind;
using data::FieldType;

namespace {

bool Igual(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

} // namespace

void TFichaInmobiliariaMD::FichaInmobiliariaMDCreate() {
    if (creado_) return;
    creado_ = true;
    auto& md = *FichaModuloDatos;
    MostrarTodasFincas = FincasHistoricas = ContratosARevisar = false;
    ContratoCDS.ProviderName = "prContratoArrendamiento";
    FincaCDS.ProviderName = "prFincaInmobiliaria";
    ConceptosContratoCDS.ProviderName = "prConceptosContrato";
    CatastroCDS.ProviderName = "prCatastro";
    for (ClientDataSet* d : {&ContratoCDS, &FincaCDS, &CatastroCDS})
        d->BeforeOpen = [](ClientDataSet& x) {
            ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
            if (emp.Active() && !emp.IsEmpty())
                x.ParamByName("ID_EMPRESA") = emp["ID_EMPRESA"].AsValue();
        };
    ContratoCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
    };
    FincaCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    };
    ConceptosContratoCDS.SetMasterSource(&ContratoCDS, "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO",
                                         "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");

    // A lease's total of one period: the units' rent with its VAT and surcharge, less the
    // withholding on the rent, plus the common charges with theirs.
    ContratoCDS.AddLookupField("ValorIRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                               "VALOR_IRPF");
    ContratoCDS.AddLookupField("Cliente", FieldType::String, 40, "ID_CLIENTE", md.ClienteCDS,
                               "ID_CLIENTE", "NOMBRE");
    ContratoCDS.AddField("CantidadIRPF", FieldType::Float, 0, FieldKind::Calculated);
    ContratoCDS.AddField("TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
    ContratoCDS.OnCalcFields = [](ClientDataSet& d) {
        const double irpf = d["TOTAL_BASE_IMPONIBLE"].AsFloat() * d["ValorIRPF"].AsFloat() / 100;
        d["CantidadIRPF"].SetAsFloat(irpf);
        d["TotalFactura"].SetAsFloat(d["TOTAL_BASE_IMPONIBLE"].AsFloat() +
                                     d["TOTAL_IVA"].AsFloat() + d["IVA_GASTOS"].AsFloat() +
                                     d["R_EQUIVALENCIA"].AsFloat() - irpf +
                                     d["GASTOS_COMUNES"].AsFloat());
    };
    ContratoCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = d["ACTIVO"].AsString() == "S" &&
                 (!ContratosARevisar || d["A_REVISION"].AsString() == "S");
    };

    FincaCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80, "ID_TIPOCONSTRUCCION",
                            md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    FincaCDS.AddLookupField("CuentaContable", FieldType::String, 10, "ID_TIPOCONSTRUCCION",
                            md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "CUENTA_CONTABLE");
    // The units of one lease (none for -1 or no lease), or all of them. The lease history
    // comes with the lease window; until then a history filter lets no unit through.
    FincaCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        if (MostrarTodasFincas) {
            acepta = true;
            return;
        }
        if (FincasHistoricas) {
            acepta = false;
            return;
        }
        acepta = !ContratoActual.isNull() && ContratoActual.asInt() != -1 &&
                 Igual(d["CONTRATO_CVNO"].AsValue(), ContratoActual);
    };
    for (ClientDataSet* d : {&ContratoCDS, &FincaCDS, &ConceptosContratoCDS, &CatastroCDS})
        RegistraDataSet(*d);
}

} // namespace valmo
