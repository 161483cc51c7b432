// The bill store's bill datasets (TFichaCarteraMD): the bills of the four party kinds with
// their party and payment-form names, always walked in due-date order, and the entry
// loader the invoice generation reads a bill's issue entry through.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"

namespace valmo {

using data::ClientDataSet;
using data::FieldType;

void TFichaCarteraMD::FichaCarteraMDCreate() {
    if (creado_) return;
    creado_ = true;
    auto& md = *FichaModuloDatos;
    struct Efectos {
        ClientDataSet* ds;
        const char* proveedor;
        const char* sujeto;
        const char* nombre;
        ClientDataSet* sujetos;
    };
    const Efectos efectos[] = {
        {&CarteraCliCDS, "prCarteraCliente", "ID_CLIENTE", "NombreCli", &md.ClienteCDS},
        {&CarteraDeuCDS, "prCarteraDeu", "ID_DEUDOR", "NombreDeu", &md.DeudorCDS},
        {&CarteraProCDS, "prCarteraPro", "ID_PROVEEDOR", "NombrePro", &md.ProveedorCDS},
        {&CarteraAcrCDS, "prCarteraAcre", "ID_ACREEDOR", "NombreAcr", &md.AcreedorCDS},
    };
    for (const Efectos& e : efectos) {
        ClientDataSet& ds = *e.ds;
        ds.ProviderName = e.proveedor;
        ds.AddLookupField(e.nombre, FieldType::String, 40, e.sujeto, *e.sujetos, e.sujeto,
                          "NOMBRE");
        ds.AddLookupField("TipoPago", FieldType::String, 60, "ID_TIPOPAGO", md.FormaPagoCDS,
                          "ID_TIPOPAGO", "DESCRIPCION");
        // Bills are shown and walked by due date, whatever order a window set before.
        ds.BeforeOpen = [](ClientDataSet& d) {
            d.SetIndexFieldNames("FECHA_VENCIMIENTO");
            if (!FichaModuloDatos) return;
            ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
            if (emp.Active() && !emp.IsEmpty())
                d.ParamByName("ID_EMPRESA") = emp["ID_EMPRESA"].AsValue();
        };
        RegistraDataSet(ds);
    }
    // Closed, it may be opened next on another statement.
    ApuntesCDS.AfterClose = [this, antes = ApuntesCDS.AfterClose](ClientDataSet& d) {
        asientoAbierto_.clear();
        if (antes) antes(d);
    };
    CarteraCliCDS.OnNewRecord = [](ClientDataSet& d) {
        d["REEMITIDO"] = Value("N");
        d["ANTICIPADO"] = Value("N");
    };
}

void TFichaCarteraMD::SeleccionaAsiento(const Value& asiento, const Value& canal,
                                        const Value& ejercicio) {
    Value empresa;
    if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
        !FichaModuloDatos->EmpresaCDS.IsEmpty())
        empresa = FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue();
    asientoAbierto_.clear(); // the server's statement changes under the dataset
    ConexCartera->AppServer("VerAsiento", {empresa, ejercicio, canal, asiento});
}

void TFichaCarteraMD::AbreAsiento(const Value& asiento, const Value& canal,
                                  const Value& ejercicio) {
    Value empresa;
    if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
        !FichaModuloDatos->EmpresaCDS.IsEmpty())
        empresa = FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue();
    std::vector<Value> clave{empresa, ejercicio, canal, asiento};
    if (ApuntesCDS.Active() && !asientoAbierto_.empty() && asientoAbierto_ == clave) return;
    if (ApuntesCDS.Active()) ApuntesCDS.Close();
    SeleccionaAsiento(asiento, canal, ejercicio);
    ApuntesCDS.Open();
    asientoAbierto_ = std::move(clave);
}

} // namespace valmo
