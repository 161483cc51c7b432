// The development store's datasets that other modules read (TFichaPromocionMD): the
// company's developments and the co-buyers of one sale contract, whose statement the
// store composes from two whole numbers.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"

#include <cmath>
#include <cstdlib>

namespace valmo {

using data::ClientDataSet;

namespace {

// A key written into a statement: a whole number, or a refusal.
std::string Entero(const Value& v, const char* que) {
    if (!v.isNull()) {
        const ValueType t = v.type();
        if (t == ValueType::Int16 || t == ValueType::Int32 ||
            (t == ValueType::Int64 && v.asInt() >= -2147483648LL && v.asInt() <= 2147483647LL))
            return std::to_string(v.asInt());
        if (t == ValueType::Double) {
            const double d = v.asDouble();
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 2147483648.0)
                return std::to_string(static_cast<long long>(d));
        }
        if (t == ValueType::Text) {
            const std::string t = v.asString();
            char* fin = nullptr;
            const long long n = t.empty() ? 0 : std::strtoll(t.c_str(), &fin, 10);
            if (!t.empty() && fin && *fin == '\0' && n >= -2147483648LL && n <= 2147483647LL)
                return std::to_string(n);
        }
    }
    throw data::EDatabaseError(std::string("Valor no válido para ") + que);
}

} // namespace

void TFichaPromocionMD::FichaPromocionMDCreate() {
    if (creado_) return;
    creado_ = true;
    PromocionCDS.ProviderName = "prPromocion";
    ContratoOtrosCDS.ProviderName = "prContratoOtros";
    PromocionCDS.BeforeOpen = [](ClientDataSet& d) {
        if (!FichaModuloDatos) return;
        ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
        if (emp.Active() && !emp.IsEmpty())
            d.ParamByName("ID_EMPRESA") = emp["ID_EMPRESA"].AsValue();
    };
    // The rentals pseudo-development is not a development.
    PromocionCDS.OnFilterRecord = [](ClientDataSet& d, bool& acepta) {
        acepta = !d["ID_PROMOCION"].IsNull() && d["ID_PROMOCION"].AsInteger() > 0;
    };
    PromocionCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION");
        d.SetFiltered(true);
    };
    for (ClientDataSet* d : {&PromocionCDS, &ContratoOtrosCDS})
        RegistraDataSet(*d);
}

std::vector<Value> TFichaPromocionMD::ConsultaContratoOtros(const Value& promocion,
                                                            const Value& contrato) const {
    std::vector<Value> a = ConsultaContratoOtros(promocion);
    a.push_back(Value("CONTRATO"));
    a.push_back(Value(std::stoi(Entero(contrato, "CONTRATO_CVNO"))));
    return a;
}

std::vector<Value> TFichaPromocionMD::ConsultaContratoOtros(const Value& promocion) const {
    // The server binds the session's company.
    return {Value("ContratoOtros"), Value("PROMOCION"),
            Value(std::stoi(Entero(promocion, "ID_PROMOCION")))};
}

} // namespace valmo
