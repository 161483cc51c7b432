// The rental store's datasets (TFichaInmobiliariaMD): the company's rentals
// pseudo-development, its leases with their period total, the rental units with their
// construction type and the unit filter on one lease, a lease's charge lines, a unit's
// cadastral notifications and the owners.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/data/Formatos.h"
#include "client/development/CalculoPromocion.h"
#include "client/rentals/PeriodosArrendamiento.h"
#include "client/ui/FichaMensaje.h"

#include <QString>

namespace valmo {

using data::ClientDataSet;
using data::FieldKind;
using data::FieldType;

namespace {

// Null equals nothing, not even another null, so a unit without a lease can't match a missing
// lease.
bool Igual(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

// Skips a field that the dataset lacks, so the default lists below don't fail when a provider
// leaves out a column.
void Fija(ClientDataSet& d, const char* campo, const Value& v) {
    if (data::Field* f = d.FindField(campo)) f->SetValue(v);
}

// The date comes from the application's calendar selection rather than from the system clock, and
// only year, month and day are filled.
Value FechaDelCalendario() {
    const QDate q = FechaSeleccionadaCalendario();
    DateTime t;
    t.year = q.year();
    t.month = q.month();
    t.day = q.day();
    return Value(t);
}

// A missing or null field gives a default-constructed Num instead of a number read from the null.
promocion::Num Num(const ClientDataSet& d, const char* campo) {
    data::Field* f = d.FindField(campo);
    if (!f || f->IsNull()) return {};
    return f->AsFloat();
}

// Asks for the currency's decimals at each call. CalculaCatastro receives this function as its
// rounding step.
double Redondea(double v) {
    return data::TrataMonedaTres(v, data::DecimalesMoneda());
}

// Sets the parameter at each opening, so a dataset that is already open has to be reopened to
// follow a change of company. With no company open the parameter is left as it was.
void DeLaEmpresa(ClientDataSet& d) {
    d.BeforeOpen = [](ClientDataSet& x) {
        ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
        if (emp.Active() && !emp.IsEmpty())
            x.ParamByName("ID_EMPRESA") = emp["ID_EMPRESA"].AsValue();
    };
}

// Rows without a master take the session's company themselves.
void DeLaEmpresaActual(ClientDataSet& d) {
    ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    if (emp.Active() && !emp.IsEmpty()) Fija(d, "ID_EMPRESA", emp["ID_EMPRESA"].AsValue());
}

// Saves the row right after the insert, so the OnNewRecord defaults must already make it
// acceptable to the database. When the save is refused, EAbort stops the code that asked for the
// insert.
void GrabaAlInsertar(ClientDataSet& d) {
    d.AfterInsert = [](ClientDataSet& x) {
        if (!FichaModuloDatos->GrabaCambios(x)) throw data::EAbort();
    };
}

} // namespace

void TFichaInmobiliariaMD::FichaInmobiliariaMDCreate() {
    // A second run would add the lookup and calculated fields again. FichaModuloDatos must exist
    // before the first one, as it is dereferenced just below.
    if (creado_) return;
    creado_ = true;
    auto& md = *FichaModuloDatos;
    // Writes the two unit flags through valor, before their alCambiar hooks are set further down;
    // claveFincas is called by hand there for this starting state.
    MostrarTodasFincas.valor = FincasHistoricas.valor = ContratosARevisar = false;
    PromocionCDS.ProviderName = "prPromocion";
    ContratoCDS.ProviderName = "prContratoArrendamiento";
    FincaCDS.ProviderName = "prFincaInmobiliaria";
    ConceptosContratoCDS.ProviderName = "prConceptosContrato";
    CatastroCDS.ProviderName = "prCatastro";
    PropietarioCDS.ProviderName = "prPropietario";
    for (ClientDataSet* d : {&PromocionCDS, &ContratoCDS, &FincaCDS, &PropietarioCDS})
        DeLaEmpresa(*d);

    // Only the rentals pseudo-development, as soon as the list opens.
    PromocionCDS.OnFilterRecord = [](ClientDataSet& d, bool& acepta) {
        // The null test comes first so that a row without a development is refused without reading
        // its number.
        acepta = !d["ID_PROMOCION"].IsNull() && d["ID_PROMOCION"].AsInteger() == -1;
    };
    PromocionCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA");
        d.SetFiltered(true);
    };
    // The fixed key -1 is the one the filter above accepts, so the new row stays visible. Both
    // dates are set to null.
    PromocionCDS.OnNewRecord = [](ClientDataSet& d) {
        DeLaEmpresaActual(d);
        Fija(d, "ID_PROMOCION", Value(-1));
        Fija(d, "VPO_VL", Value("L"));
        Fija(d, "FECHA_ALTA", Value());
        Fija(d, "FECHA_VALOR", Value());
    };
    GrabaAlInsertar(PromocionCDS);

    ContratoCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
    };
    FincaCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    };
    // Ties the charge lines to the current lease by its full three-part key, since a lease number
    // alone doesn't name the development.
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
    // With a base of 1000, VAT 210, a withholding rate of 15, common charges of 50 and 10.50 of
    // VAT on them, the withholding is 150 and the total is 1000 + 210 + 10.50 - 150 + 50 =
    // 1120.50. Nothing is rounded here.
    ContratoCDS.OnCalcFields = [](ClientDataSet& d) {
        const double irpf = d["TOTAL_BASE_IMPONIBLE"].AsFloat() * d["ValorIRPF"].AsFloat() / 100;
        d["CantidadIRPF"].SetAsFloat(irpf);
        d["TotalFactura"].SetAsFloat(d["TOTAL_BASE_IMPONIBLE"].AsFloat() +
                                     d["TOTAL_IVA"].AsFloat() + d["IVA_GASTOS"].AsFloat() +
                                     d["R_EQUIVALENCIA"].AsFloat() - irpf +
                                     d["GASTOS_COMUNES"].AsFloat());
    };
    // Inactive leases are refused in both modes; ContratosARevisar only narrows the active ones
    // further.
    ContratoCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = d["ACTIVO"].AsString() == "S" &&
                 (!ContratosARevisar || d["A_REVISION"].AsString() == "S");
    };

    FincaCDS.AddLookupField("LuTipoConstruccion", FieldType::String, 80, "ID_TIPOCONSTRUCCION",
                            md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "DESCRIPCION");
    FincaCDS.AddLookupField("CuentaContable", FieldType::String, 10, "ID_TIPOCONSTRUCCION",
                            md.TipoConstruccionCDS, "ID_TIPOCONSTRUCCION", "CUENTA_CONTABLE");
    // The three owner lookups read PropietarioCDS, so changing ID_PROPIETARIO on a unit changes
    // all of them together.
    FincaCDS.AddLookupField("NombrePropietario", FieldType::String, 100, "ID_PROPIETARIO",
                            PropietarioCDS, "ID_PROPIETARIO", "NOMBRE");
    FincaCDS.AddLookupField("LuDireccionPropietario", FieldType::String, 200, "ID_PROPIETARIO",
                            PropietarioCDS, "ID_PROPIETARIO", "DIRECCION");
    FincaCDS.AddLookupField("LuTelefonoPropietario", FieldType::String, 50, "ID_PROPIETARIO",
                            PropietarioCDS, "ID_PROPIETARIO", "TELEFONO");
    // The units of one lease (none for -1 or no lease, found by index on the lease), the
    // units of its lease history, or all of them.
    FincaCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // Tested first, so showing all units wins when both flags are set.
        if (MostrarTodasFincas) {
            acepta = true;
            return;
        }
        if (FincasHistoricas) {
            // Looks for the pair of lease and unit in the history; a null answer means that the
            // lease never held this unit. With the history closed no unit is accepted.
            acepta = !ContratoActual.isNull() && HistoricoContratosCDS.Active() &&
                     !HistoricoContratosCDS
                          .Lookup("CONTRATO_CVNO;ID_FINCA",
                                  {ContratoActual, d["ID_FINCA"].AsValue()}, "ID_FINCA")
                          .isNull();
            return;
        }
        acepta = !ContratoActual.isNull() && ContratoActual.asInt() != -1 &&
                 Igual(d["CONTRATO_CVNO"].AsValue(), ContratoActual);
    };
    // Keeps the index key in step with the filter above. A key on the lease would hide rows that
    // the all-units and history modes accept, so both clear it. In the normal mode the inner
    // function reads ContratoActual when it is called, so the key follows the lease without being
    // set again.
    auto claveFincas = [this] {
        if (MostrarTodasFincas || FincasHistoricas)
            FincaCDS.SetFilterKey({}, {});
        else
            FincaCDS.SetFilterKey("CONTRATO_CVNO",
                                  [this] { return std::vector<Value>{ContratoActual}; });
    };
    // Changing either flag through its hook rebuilds the key; a write to valor alone would leave
    // the old key in place.
    MostrarTodasFincas.alCambiar = claveFincas;
    FincasHistoricas.alCambiar = claveFincas;
    claveFincas();
    // A new rental unit, stored at once.
    FincaCDS.OnNewRecord = [](ClientDataSet& d) {
        auto& m = *FichaModuloDatos;
        DeLaEmpresaActual(d);
        Fija(d, "ID_PROMOCION", Value(-1));
        Fija(d, "SELECCIONADO", Value("N"));
        Fija(d, "ID_TIPOCONSTRUCCION", Value(1));
        Fija(d, "ESTADO_FINCA", Value("En Alquiler"));
        Fija(d, "BASE_IMPONIBLE", Value(0.0));
        // The company's rental VAT type, or the one of rate 8 when it has none.
        Value iva = m.EmpresaCDS.Active() && !m.EmpresaCDS.IsEmpty()
                        ? m.EmpresaCDS["ID_IVA_ALQUILER"].AsValue()
                        : Value();
        // An empty text counts as no type, just like null. The VAT table is opened first if
        // needed, because the lookup by rate searches its rows.
        if (iva.isNull() || iva.asString().empty()) {
            if (!m.IVACDS.Active()) m.IVACDS.Open();
            iva = m.IVACDS.Lookup("IVA", Value(8.0), "ID_IVA");
        }
        // Rent and sale start with the same VAT type, whichever way it was found.
        Fija(d, "ID_IVA", iva);
        Fija(d, "ID_IVA_VENTA", iva);
        Fija(d, "FECHA_ALTA", FechaDelCalendario());
        Fija(d, "TRASPASADA", Value("N"));
        Fija(d, "ID_CENTRO", Value(0));
        for (const char* c :
             {"IMPORTE_SUBROGADO", "REFERENCIA", "CUOTA_REFORMA", "FACTURACION_HISTORICA"})
            Fija(d, c, Value(0.0));
        Fija(d, "LOCAL_NEGOCIO", Value("N"));
        // A provisional key, the same one new owners take; GrabaAlInsertar then sends the row to
        // be saved at once.
        Fija(d, "ID_FINCA", Value(-3));
    };
    GrabaAlInsertar(FincaCDS);
    // The notifications depend on the current unit, so they are closed before their master goes.
    FincaCDS.BeforeClose = [this](ClientDataSet&) {
        if (CatastroCDS.Active()) CatastroCDS.Close();
    };

    // The cadastral notifications of the current rental unit.
    CatastroCDS.SetMasterSource(&FincaCDS, "ID_EMPRESA;ID_PROMOCION;ID_FINCA",
                                "ID_EMPRESA;ID_PROMOCION;ID_FINCA");
    // These names must match the ones written in OnCalcFields below, where the fields are found by
    // name.
    for (const char* c : {"ValorCatastral", "BaseLiquidable", "Cuota"})
        CatastroCDS.AddField(c, FieldType::Float, 0, FieldKind::Calculated);
    CatastroCDS.OnCalcFields = [](ClientDataSet& d) {
        const auto c = promocion::CalculaCatastro(Num(d, "VALOR_SUELO"),
                                                  Num(d, "VALOR_CONSTRUCCION"), Num(d, "REDUCCION"),
                                                  Num(d, "TIPO"), Num(d, "BONIFICACION"), Redondea);
        // A result without a value leaves its field unwritten, so it isn't turned into a zero
        // amount.
        for (auto [campo, v] :
             {std::pair{"ValorCatastral", c.ValorCatastral},
              std::pair{"BaseLiquidable", c.BaseLiquidable}, std::pair{"Cuota", c.Cuota}})
            if (v) d[campo].SetAsFloat(*v);
    };
    CatastroCDS.OnNewRecord = [](ClientDataSet& d) { Fija(d, "FECHA", FechaDelCalendario()); };

    // Owners: a new one is stored at once with the database's key.
    PropietarioCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_PROPIETARIO");
    };
    PropietarioCDS.OnNewRecord = [](ClientDataSet& d) {
        DeLaEmpresaActual(d);
        Fija(d, "ID_PROPIETARIO", Value(-3));
    };
    GrabaAlInsertar(PropietarioCDS);

    // Comes before the registration, whose list includes datasets that the code above doesn't set
    // up, such as HistoricoContratosCDS and IPCCDS.
    preparaArrendamientos();
    for (ClientDataSet* d :
         {&PromocionCDS, &ContratoCDS, &cContratoCDS, &FincaCDS, &cFincaCDS, &ConceptosContratoCDS,
          &CatastroCDS, &PropietarioCDS, &HistoricoContratosCDS, &HistoricoFincasCDS, &IPCCDS,
          &FincaReformaCDS, &FincaDemandaCDS})
        RegistraDataSet(*d);

    // The development units' owner (a second-hand unit's), from these owners.
    if (FichaPromocionMD) {
        // This runs only if the development store already exists at this point. Its units then
        // look up their owner in this store's PropietarioCDS, so that dataset must stay alive as
        // long as they use it.
        ClientDataSet& u = FichaPromocionMD->FincaCDS;
        // One test stands for the three fields, which are added together; it prevents adding them
        // twice.
        if (!u.FindField("LuNombrePropietario")) {
            u.AddLookupField("LuNombrePropietario", FieldType::String, 40, "ID_PROPIETARIO",
                             PropietarioCDS, "ID_PROPIETARIO", "NOMBRE");
            u.AddLookupField("LuDireccionPropietario", FieldType::String, 200, "ID_PROPIETARIO",
                             PropietarioCDS, "ID_PROPIETARIO", "DIRECCION");
            u.AddLookupField("LuTelefonoPropietario", FieldType::String, 50, "ID_PROPIETARIO",
                             PropietarioCDS, "ID_PROPIETARIO", "TELEFONO");
        }
    }
}

// Returns the cadastral reference of the unit's latest notification, or an empty string for a null
// unit or one without notifications. The first answer for each unit, even an empty one, is kept in
// referencias_, and later calls take it from there without reading again.
std::string TFichaInmobiliariaMD::ReferenciaCatastral(const Value& finca) {
    if (finca.isNull()) return {};
    const auto hallada = referencias_.find(finca.asInt());
    if (hallada != referencias_.end()) return hallada->second;
    // Read on its own, so that the unit cursor and its notifications stay as they are.
    ClientDataSet notificaciones("ReferenciaCatastralCDS");
    notificaciones.ProviderName = "prCatastro";
    notificaciones.RemoteServer = ConexInmobiliaria->Proveedores();
    // This local dataset has neither the company hook nor the master link of CatastroCDS, so the
    // parameters are filled by hand.
    if (FichaModuloDatos->EmpresaCDS.Active() && !FichaModuloDatos->EmpresaCDS.IsEmpty())
        notificaciones.ParamByName("ID_EMPRESA") =
            FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue();
    notificaciones.ParamByName("ID_PROMOCION") = Value(-1);
    notificaciones.ParamByName("ID_FINCA") = finca;
    notificaciones.Open();
    // Sorted by date so that Last lands on the newest notification: of two, the later one gives
    // the reference.
    notificaciones.SetIndexFieldNames("FECHA");
    std::string ref;
    if (!notificaciones.IsEmpty()) {
        notificaciones.Last();
        ref = notificaciones["REF_CATASTRAL"].AsString();
    }
    notificaciones.Close();
    referencias_[finca.asInt()] = ref;
    return ref;
}

} // namespace valmo
