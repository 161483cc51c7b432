// The development store (TFichaPromocionMD): its datasets with their providers, links,
// orders, lookups, calculated fields, filters, new-row values and change rules, and the
// operations several development windows share. The arithmetic is in
// CalculoPromocion.cpp; the report datasets are in InformesPromocionMD.cpp.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"
#include "client/development/CalculoPromocion.h"
#include "client/development/PromocionMDComun.h"
#include "client/ui/FichaMensaje.h"

#include <cmath>
#include <cstdlib>

namespace valmo {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;
using namespace promocion_md;

namespace {

// A key written into a statement: a whole number, or a refusal.
std::string Entero(const Value& v, const char* que) {
    // Null skips all the branches and reaches the throw at the end, so a missing key is refused
    // instead of being written as 0 or as empty text.
    if (!v.isNull()) {
        const ValueType t = v.type();
        // The accepted range is that of a 32-bit integer. The callers below pass the returned text
        // to std::stoi, which therefore gets digits that fit an int.
        if (t == ValueType::Int16 || t == ValueType::Int32 ||
            (t == ValueType::Int64 && v.asInt() >= -2147483648LL && v.asInt() <= 2147483647LL))
            return std::to_string(v.asInt());
        if (t == ValueType::Double) {
            const double d = v.asDouble();
            // Only whole, finite doubles pass: 7.0 gives "7", while 7.5 and NaN fall through to
            // the refusal. The magnitude check comes before the cast because casting an
            // out-of-range double is undefined.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 2147483648.0)
                return std::to_string(static_cast<long long>(d));
        }
        if (t == ValueType::Text) {
            const std::string t = v.asString();
            char* fin = nullptr;
            // strtoll stops at the first character it can't use, so the test on fin refuses
            // trailing text: "12" gives 12 and "12a" is refused. A number too long for long long
            // comes back as the type's limit, which the range test then rejects.
            const long long n = t.empty() ? 0 : std::strtoll(t.c_str(), &fin, 10);
            if (!t.empty() && fin && *fin == '\0' && n >= -2147483648LL && n <= 2147483647LL)
                return std::to_string(n);
        }
    }
    throw data::EDatabaseError(std::string("Valor no válido para ") + que);
}

// Stored at once: the database gives the key, the user then edits a stored row.
void GrabaAlInsertar(ClientDataSet& ds) {
    // This takes the AfterInsert slot outright, without chaining an earlier handler. EAbort is
    // thrown when GrabaCambios reports failure, so the insertion doesn't carry on as if the row
    // were stored.
    ds.AfterInsert = [](ClientDataSet& d) {
        if (!FichaModuloDatos->GrabaCambios(d)) throw data::EAbort();
    };
}

Value Usuario() {
    const QVariant u = FichaModuloDatos->IdUsuario;
    return u.isNull() ? Value() : Value(u.toInt());
}

Value CanalPorDefecto() {
    const QVariant c = FichaModuloDatos->CanalDesde;
    return c.isNull() ? Value() : Value(c.toInt());
}

} // namespace

namespace promocion_md {

// The number of decimals is asked for on each call and not kept, so the rounding follows whatever
// DecimalesMoneda returns at that moment.
double Redondea(double v) {
    return data::TrataMonedaTres(v, data::DecimalesMoneda());
}

// A field the dataset doesn't have and a field that is null both come back as an empty Num, so
// calculations see "no value" and not zero. Callers can't tell the two cases apart.
promocion::Num Num(const ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    if (!f || f->IsNull()) return {};
    return f->AsFloat();
}

// The counterpart of Num: an empty number is written as null, so an unknown result doesn't turn
// into 0. A field the dataset lacks is skipped without an error.
void Pon(ClientDataSet& d, const char* campo, const promocion::Num& n) {
    Field* f = d.FindField(campo);
    if (!f) return;
    if (n)
        f->SetAsFloat(*n);
    else
        f->SetValue(Value());
}

// The new-row handlers below write through this. A misspelt or absent field name is ignored
// silently, so check the spelling when adding a default.
void Fija(ClientDataSet& d, const char* campo, const Value& v) {
    if (Field* f = d.FindField(campo)) f->SetValue(v);
}

// Only year, month and day are filled in; the rest of the DateTime keeps its initial values.
Value FechaDelCalendario() {
    const QDate q = FechaSeleccionadaCalendario();
    DateTime t;
    t.year = q.year();
    t.month = q.month();
    t.day = q.day();
    return Value(t);
}

// Wraps the AfterOpen handler present at the time of the call: the order is set first, then that
// handler runs. A handler assigned later replaces both unless it chains them, as the deeds do. The
// text pointer is kept and not copied, so pass a literal or something that outlives the dataset.
void OrdenAlAbrir(ClientDataSet& ds, const char* orden) {
    auto antes = ds.AfterOpen;
    ds.AfterOpen = [antes, orden](ClientDataSet& d) {
        d.SetIndexFieldNames(orden);
        if (antes) antes(d);
    };
}

void AbreSiCerrado(ClientDataSet& ds) {
    if (!ds.Active()) ds.Open();
}

// Null equals nothing, not even another null. The entry filters below rely on this: while their
// channel or entry is unset they accept no row.
bool Igual(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

promocion::DatosPromocion DatosDePromocion(const ClientDataSet& p) {
    promocion::DatosPromocion d;
    // With no current development the result is returned as constructed, without touching the
    // fields of a closed or empty dataset.
    if (!p.Active() || p.IsEmpty()) return d;
    d.principal = Num(p, "PRINCIPAL_FORMALIZADO");
    d.creditoDispuesto = Num(p, "CREDITO_DISPUESTO");
    d.costeEdificacion = Num(p, "COSTE_EDIFICACION");
    d.costeSolar = Num(p, "COSTE_SOLAR");
    return d;
}

} // namespace promocion_md

void TFichaPromocionMD::FichaPromocionMDCreate() {
    // The setup runs once per object. A second pass would wrap the AfterOpen handlers again and
    // add the lookup and calculated fields twice.
    if (creado_) return;
    creado_ = true;
    // The filter and numbering state is cleared before the handlers that read it are installed.
    ModoReserva = FiltroHistorico = false;
    ContratoFiltro = EscrituraLimite = FincaActual = NumeroLineaSiguiente = Value();
    CanalAsientoPromocion = AsientoActualPromocion = Value();
    ListaIdFincas.clear();
    ListaEntidades.clear();
    ListaTiposFinca.clear();
    preparaDesarrollo();
    preparaFincas();
    preparaContratos();
    preparaOtros();
    preparaInformes();
    // Registration comes after the preparation steps, when handlers, links and orders are in
    // place. A new dataset of this store has to be added to this list to be registered here.
    for (ClientDataSet* d : {&PromocionCDS,
                             &cPromocionCDS,
                             &PortalCDS,
                             &FincaCDS,
                             &cFincaCDS,
                             &CatastroCDS,
                             &TipoEscrituraCDS,
                             &EscrituraCDS,
                             &ContratoCVCDS,
                             &cContratoCVCDS,
                             &HistoricoContratosCVCDS,
                             &ContratoOtrosCDS,
                             &PromoPolizaCDS,
                             &PromoPrestamoCDS,
                             &ViabilidadCDS,
                             &ReformaCDS,
                             &FincaReformaCDS,
                             &FincaDemandaCDS,
                             &PlanosCDS,
                             &AsCtblePromCDS,
                             &ApCtblePromCDS,
                             &ContratosCDS,
                             &ReservarioCDS,
                             &ResumenGCCDS,
                             &FincaNotariaCDS,
                             &LiqNotariaCDS,
                             &VtasClienteCDS,
                             &EscrituradosCDS})
        RegistraDataSet(*d);
}

// Developments, entrances, deeds, studies, drawings and loans.
void TFichaPromocionMD::preparaDesarrollo() {
    auto& md = *FichaModuloDatos;
    for (ClientDataSet* d : {&PromocionCDS, &cPromocionCDS}) {
        d->ProviderName = "prPromocion";
        d->BeforeOpen = [](ClientDataSet& x) {
            ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
            // The company parameter is refreshed at each opening. With no company open it is left
            // as it was.
            if (emp.Active() && !emp.IsEmpty())
                x.ParamByName("ID_EMPRESA") = emp["ID_EMPRESA"].AsValue();
        };
        // The rentals pseudo-development is not a development.
        d->OnFilterRecord = [](ClientDataSet& x, bool& acepta) {
            acepta = !x["ID_PROMOCION"].IsNull() && x["ID_PROMOCION"].AsInteger() > 0;
        };
        // The pointer d tells the two datasets apart inside a shared handler. Opening
        // cPromocionCDS filters it and PromocionCDS as well; opening PromocionCDS filters only
        // itself.
        d->AfterOpen = [this, d](ClientDataSet& x) {
            x.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION");
            if (d == &cPromocionCDS) x.SetFiltered(true);
            PromocionCDS.SetFiltered(true);
        };
    }
    PromocionCDS.AddLookupField("NombreSolar", FieldType::String, 100, "ID_SOLAR", md.SolarCDS,
                                "ID_SOLAR", "NOMBRE");
    PromocionCDS.AddField("PerioricidadNo", FieldType::Integer, 0, FieldKind::Calculated);
    PromocionCDS.OnCalcFields = [](ClientDataSet& d) {
        Field& p = d["PERIORICIDAD"];
        // A null period is passed on as an empty optional, distinct from an empty text. When
        // PeriodicidadNo finds no number the calculated field is null, not 0.
        const auto n =
            promocion::PeriodicidadNo(p.IsNull() ? std::optional<std::string>() : p.AsString());
        d["PerioricidadNo"].SetValue(n ? Value(*n) : Value());
    };
    PromocionCDS.OnNewRecord = [](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        if (m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty())
            Fija(d, "ID_EMPRESA", m.EmpresaCDS["ID_EMPRESA"].AsValue());
        // A temporary key: the row is saved straight after insertion and the database then gives
        // the real one.
        Fija(d, "ID_PROMOCION", Value(-3));
        Fija(d, "TIPO_PRESTAMO", Value("P"));
        Fija(d, "FECHA_ALTA", FechaDelCalendario());
        for (const char* c :
             {"FECHA_SOLIC_OBRAS", "FECHA_LICENCIA_OBRAS", "FECHA_COMIENZO_OBRAS",
              "FECHA_FIN_OBRAS", "FECHA_VALOR", "FECHA_FIN_DISPOSICIONES", "CUENTA_CONTABLE"})
            Fija(d, c, Value());
        for (const char* c : {"CREDITO_DISPUESTO", "CREDITO_DISPONIBLE", "TASA_INTERES"})
            Fija(d, c, Value(0.0));
        Fija(d, "ASEGURADA", Value("N"));
        // Starting as "L" and not "C" lets the immediate save of a new row pass the channel rule
        // in BeforePost, since no channel has been chosen yet.
        Fija(d, "VPO_VL", Value("L"));
        Fija(d, "NOMBRE", Value("??"));
        Fija(d, "ID_CENTRO", Value(0));
        if (m.EjercicioCDS.Active() && !m.EjercicioCDS.IsEmpty())
            Fija(d, "ID_MONEDA", m.EjercicioCDS["ID_MONEDA"].AsValue());
    };
    // Needs the defaults above, because the row is stored before the user has typed anything.
    GrabaAlInsertar(PromocionCDS);
    // A cooperative names its channel; any other development has none.
    PromocionCDS.BeforePost = [](ClientDataSet& d) {
        const std::string tipo = d["VPO_VL"].AsString();
        const bool sinCanal = d["ID_CANAL"].IsNull();
        // For example, a development changed from "C" to "L" while it still has channel 4 is
        // posted with a null channel.
        if (tipo != "C" && !sinCanal) d["ID_CANAL"].SetValue(Value());
        if (tipo == "C" && sinCanal) {
            MuestraMensaje(QString::fromUtf8(
                               "¡Atención! La Cooperativa debe tener asociado un canal. Establezca "
                               "el canal en la pestaña Cooperativa, o bien cambie la promoción de "
                               "tipo."),
                           "VALMO. Error", IDI_ERROR);
            throw data::EAbort();
        }
    };
    PreparaCampoAlAbrir(PromocionCDS, "CUENTA_CONTABLE", [](Field& f) {
        f.OnValidate = [](Field& x) {
            // An account is either empty or exactly ten characters long: "4300000001" is accepted
            // and "430" aborts the change. Only the length is checked, not that the characters are
            // digits.
            if (!x.IsNull() && !x.AsString().empty() && x.AsString().size() != 10)
                throw data::EAbort();
        };
    });
    // Its units, entrances, deeds, contracts and the registries go before it closes.
    auto cierra = [this](ClientDataSet&) {
        // Closing the deeds also closes their types, through the BeforeClose handler of
        // EscrituraCDS. The same routine serves deletion, so these datasets are closed before the
        // development row goes.
        for (ClientDataSet* d :
             {&FincaCDS, &PortalCDS, &EscrituraCDS, &ContratoCVCDS, &FichaModuloDatos->RegistroCDS})
            if (d->Active()) d->Close();
    };
    PromocionCDS.BeforeClose = cierra;
    PromocionCDS.BeforeDelete = cierra;

    // Ties a dataset to the current development by company and number together. It installs an
    // AfterOpen handler through OrdenAlAbrir, so later code that needs AfterOpen must keep the
    // previous handler.
    auto dePromocion = [this](ClientDataSet& d, const char* proveedor, const char* orden) {
        d.ProviderName = proveedor;
        d.SetMasterSource(&PromocionCDS, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
        if (orden) OrdenAlAbrir(d, orden);
    };
    dePromocion(PortalCDS, "prPortal", "ID_EMPRESA;ID_PROMOCION;ID_PORTAL");
    PortalCDS.OnNewRecord = [](ClientDataSet& d) {
        Fija(d, "ID_PORTAL", Value(-3));
        Fija(d, "FECHA_LICENCIA_1_OKUPA", Value());
    };
    GrabaAlInsertar(PortalCDS);

    // Deed types and deeds.
    TipoEscrituraCDS.ProviderName = "prTipoEscritura";
    OrdenAlAbrir(TipoEscrituraCDS, "ID_TIPOESCRITURA");
    TipoEscrituraCDS.OnNewRecord = [](ClientDataSet& d) {
        Fija(d, "ID_TIPOESCRITURA", Value(-3));
        Fija(d, "NOMBRE", Value("??"));
    };
    GrabaAlInsertar(TipoEscrituraCDS);
    dePromocion(EscrituraCDS, "prEscritura", "ID_EMPRESA;ID_PROMOCION;ID_ESCRITURA");
    EscrituraCDS.AddLookupField("NombreTipoEscritura", FieldType::String, 100, "ID_TIPOESCRITURA",
                                TipoEscrituraCDS, "ID_TIPOESCRITURA", "NOMBRE");
    EscrituraCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        const Value id = d["ID_ESCRITURA"].AsValue();
        // Strictly below the limit: with a limit of 5, deed 4 is shown and deed 5 is not. While
        // the limit is null the filter accepts no deed.
        acepta = !id.isNull() && !EscrituraLimite.isNull() && id.asInt() < EscrituraLimite.asInt();
    };
    EscrituraCDS.OnNewRecord = [](ClientDataSet& d) {
        Fija(d, "ID_ESCRITURA", Value(-3));
        Fija(d, "MODIFICACIONESNO", Value(0));
        // New deeds start with type 1, whose name NombreTipoEscritura looks up in
        // TipoEscrituraCDS.
        Fija(d, "ID_TIPOESCRITURA", Value(1));
        Fija(d, "FECHA", FechaDelCalendario());
        Fija(d, "NOTARIO", Value("??"));
        Fija(d, "PROTOCOLONO", Value(0));
    };
    GrabaAlInsertar(EscrituraCDS);
    // Opening the deeds only reads them: a development without deeds gets none (putting
    // an empty dataset into editing would store a "??" deed each time it is opened).
    {
        // The handler already installed by dePromocion is kept and run first, so the deeds are in
        // order before the current one is put into editing. Assigning AfterOpen directly would
        // lose that order.
        auto antes = EscrituraCDS.AfterOpen;
        EscrituraCDS.AfterOpen = [this, antes](ClientDataSet& d) {
            if (antes) antes(d);
            // The types must be open for the lookup of the deed type's name to find anything.
            AbreSiCerrado(TipoEscrituraCDS);
            if (!d.IsEmpty()) d.Edit();
        };
    }
    EscrituraCDS.BeforeClose = [this](ClientDataSet&) {
        if (TipoEscrituraCDS.Active()) TipoEscrituraCDS.Close();
    };

    // Credit-policy drawings: numbered after the highest line, shown by date.
    dePromocion(PromoPolizaCDS, "prPromocionPoliza", "ID_EMPRESA;ID_PROMOCION;FECHA");
    // Runs before the new row exists, so the last line read is a stored one and not the row being
    // added.
    PromoPolizaCDS.BeforeInsert = [this](ClientDataSet& d) {
        if (d.IsEmpty()) {
            NumeroLineaSiguiente = Value(1);
            return;
        }
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;APUNTENO");
        d.Last();
        NumeroLineaSiguiente = Value(int(d["APUNTENO"].AsInteger() + 1));
        // Goes back to the date order in which the drawings are shown.
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;FECHA");
    };
    PromoPolizaCDS.OnNewRecord = [this](ClientDataSet& d) {
        // Takes the number worked out in BeforeInsert. NumeroLineaSiguiente is shared with
        // CalculaLineaSiguiente, so it holds only the latest result and should be used at once.
        Fija(d, "APUNTENO", NumeroLineaSiguiente);
        Fija(d, "FECHA", FechaDelCalendario());
        Fija(d, "CTA_CONTABLE", Value());
        for (const char* c : {"INTERESES", "DISPOSICION", "TIPO_INTERES"})
            Fija(d, c, Value(0.0));
        Fija(d, "SELECCIONADO", Value("N"));
    };
    dePromocion(PromoPrestamoCDS, "prPromocionPrestamo", "ID_EMPRESA;ID_PROMOCION;CUOTANO");

    dePromocion(ViabilidadCDS, "prViabilidad", "ID_EMPRESA;ID_PROMOCION;ID_VIABILIDAD");
    ViabilidadCDS.OnNewRecord = [](ClientDataSet& d) {
        Fija(d, "ID_VIABILIDAD", Value(-3));
        Fija(d, "FECHA", FechaDelCalendario());
    };
    GrabaAlInsertar(ViabilidadCDS);

    // The development's entries of the current year (their builders are the entries').
    for (ClientDataSet* d : {&AsCtblePromCDS, &ApCtblePromCDS})
        d->SetMasterSource(&md.EjercicioCDS, "ID_EMPRESA;ID_EJERCICIO", "ID_EMPRESA;ID_EJERCICIO");
    // These two hang from the current year and not from the current development; the filters below
    // narrow them by channel.
    AsCtblePromCDS.ProviderName = "prAsCtbleProm";
    ApCtblePromCDS.ProviderName = "prApCtbleProm";
    OrdenAlAbrir(AsCtblePromCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO");
    OrdenAlAbrir(ApCtblePromCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO;APUNTENO");
    AsCtblePromCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = Igual(d["ID_CANAL"].AsValue(), CanalAsientoPromocion);
    };
    ApCtblePromCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // Both must match: entry numbers alone don't suffice, because the channel also decides
        // which rows belong here.
        acepta = Igual(d["ID_CANAL"].AsValue(), CanalAsientoPromocion) &&
                 Igual(d["ASIENTONO"].AsValue(), AsientoActualPromocion);
    };
    // The function reads AsientoActualPromocion when it is called, so it follows changes of the
    // current entry without being set again.
    ApCtblePromCDS.SetFilterKey("ASIENTONO",
                                [this] { return std::vector<Value>{AsientoActualPromocion}; });
}

void TFichaPromocionMD::ColumnaEnOrden(ClientDataSet& ds, const std::string& campo) {
    // The controls are off while the order changes and are turned on again on both paths; without
    // the catch, a field that can't be sorted by would leave the grid frozen.
    ds.DisableControls();
    try {
        // Company and development stay in front because they are the link fields. Choosing NOMBRE
        // gives "ID_EMPRESA;ID_PROMOCION;NOMBRE".
        ds.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;" + campo);
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}

void TFichaPromocionMD::ColumnaEnOrden(data::DBGrid& rejilla, int columna) {
    // A column with no field behind it is ignored. The dataset comes from the field itself, so it
    // must have ID_EMPRESA and ID_PROMOCION.
    if (Field* f = rejilla.model()->fieldAt(columna)) ColumnaEnOrden(f->DataSet(), f->FieldName());
}

// Expects the dataset to be already ordered by campo, since it takes the last row in the current
// order as the highest. It also leaves the cursor on that row. An empty dataset or a null last
// number gives 1; a last line of 8 gives 9.
void TFichaPromocionMD::CalculaLineaSiguiente(ClientDataSet& ds, const std::string& campo) {
    if (ds.IsEmpty()) {
        NumeroLineaSiguiente = Value(1);
        return;
    }
    ds.Last();
    Field& f = ds[campo];
    NumeroLineaSiguiente = f.IsNull() ? Value(1) : Value(int(f.AsInteger() + 1));
}

std::vector<Value> TFichaPromocionMD::ConsultaContratoOtros(const Value& promocion,
                                                            const Value& contrato) const {
    // Extends the development's query with the contract condition: development 12 and contract 7
    // give "ContratoOtros", "PROMOCION", 12, "CONTRATO", 7. Names and values alternate after the
    // first item, so keep their order.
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

std::vector<Value> TFichaPromocionMD::ConsultaPlanos() const {
    // Both keys come from the current unit, so one must be selected; otherwise this throws instead
    // of asking for the drawings of no unit. Unit 5 of development 12 gives "PlanosFinca",
    // "PROMOCION", 12, "FINCA", 5.
    if (!FincaCDS.Active() || FincaCDS.IsEmpty())
        throw data::EDatabaseError("No hay ningún elemento seleccionado");
    return {Value("PlanosFinca"), Value("PROMOCION"),
            Value(std::stoi(Entero(FincaCDS["ID_PROMOCION"].AsValue(), "ID_PROMOCION"))),
            Value("FINCA"), Value(std::stoi(Entero(FincaCDS["ID_FINCA"].AsValue(), "ID_FINCA")))};
}

} // namespace valmo
