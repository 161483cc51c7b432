/*
 * Lets the secondary data modules work over the main module's connection instead of opening their
 * own. A dataset's request goes to its module's Proveedor, which gets the child instance number
 * from ConexionCompartida and passes the request to the parent connection under that number. The
 * parent is taken from FichaModuloDatos when a module is constructed, so the main module and its
 * active connection must be in place first. Module constructors also set the global pointers
 * through which modules reach one another.
 */
#include "client/core/ModulosDatos.h"

#include "client/core/EtiquetasCampos.h"

#include "client/core/ModuloDatos.h"

namespace valmo {

TFichaFacturacionMD* FichaFacturacionMD = nullptr;
TFichaCarteraMD* FichaCarteraMD = nullptr;
TFichaPromocionMD* FichaPromocionMD = nullptr;
TFichaInmobiliariaMD* FichaInmobiliariaMD = nullptr;
TFichaPresupuestoMD* FichaPresupuestoMD = nullptr;

namespace {
// A null parent and a parent that cannot host child modules both give a null cast, so both end in
// the same exception.
IConexionHijas* hijas(IConexion* padre) {
    auto* h = dynamic_cast<IConexionHijas*>(padre);
    if (!h) throw data::EDatabaseError("Remote server not available");
    return h;
}
} // namespace

// Providers of the child module, resolved on first use.
class ConexionCompartida::Proveedor : public data::IAppServer {
public:
    explicit Proveedor(ConexionCompartida& c) : c_(c) {}
    // The journal is the parent connection's own, shared with its other users; null when there is
    // no parent or it has no providers.
    data::ApplyJournal* Journal() override {
        return c_.ParentConnection && c_.ParentConnection->Proveedores()
                   ? c_.ParentConnection->Proveedores()->Journal()
                   : nullptr;
    }
    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override {
        // The instance number is asked for on each request, not stored here, so a number renewed
        // by instancia() is picked up by the next request.
        return hijas(c_.ParentConnection)
            ->ProveedoresDe(c_.instancia())
            ->GetRecords(provider, params, packetSize);
    }
    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override {
        return hijas(c_.ParentConnection)
            ->ProveedoresDe(c_.instancia())
            ->ApplyUpdates(provider, delta, maxErrors);
    }
    proto::DataPacket FetchRecords(const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize,
                                   std::uint64_t& cursor) override {
        // A cursor continues on the connection, whichever module opened it.
        if (cursor != 0) return principal().FetchRecords(provider, params, packetSize, cursor);
        // A cursor of 0 starts a new read, which needs the child instance. A later call with, say,
        // cursor 7 took the branch above and needed none.
        return hijas(c_.ParentConnection)
            ->ProveedoresDe(c_.instancia())
            ->FetchRecords(provider, params, packetSize, cursor);
    }
    void CloseCursor(std::uint64_t cursor) override { principal().CloseCursor(cursor); }

private:
    data::IAppServer& principal() {
        data::IAppServer* p = c_.ParentConnection ? c_.ParentConnection->Proveedores() : nullptr;
        if (!p) throw data::EDatabaseError("Remote server not available");
        return *p;
    }
    ConexionCompartida& c_;
};

// Nothing is sent to the server here; the child instance is requested on first use.
ConexionCompartida::ConexionCompartida(IConexion* padre, std::string childName)
    : ChildName(std::move(childName)), ParentConnection(padre),
      proveedor_(std::make_unique<Proveedor>(*this)) {}

// Defined here because unique_ptr needs the complete Proveedor type to delete it.
ConexionCompartida::~ConexionCompartida() = default;

bool ConexionCompartida::Connected() const {
    return ParentConnection && ParentConnection->Connected() && instancia_ != 0;
}

// Switching off only forgets the instance number: the parent stays connected for its other users,
// and the next request obtains a new number.
void ConexionCompartida::SetConnected(bool on) {
    if (on)
        instancia();
    else
        instancia_ = 0;
}

// Returns the number the parent gives for ChildName. While the parent is connected, a held number
// such as 5 is returned without a call; 0 means none is held, so it is requested again.
std::int32_t ConexionCompartida::instancia() {
    if (!ParentConnection) throw data::EDatabaseError("Remote server not available");
    if (instancia_ == 0 || !ParentConnection->Connected())
        instancia_ = std::int32_t(ParentConnection->AppServer(ChildName).asInt());
    return instancia_;
}

Value ConexionCompartida::AppServer(const std::string& miembro, const std::vector<Value>& args) {
    return hijas(ParentConnection)->LlamaInstancia(instancia(), miembro, args);
}

// Never null, even while disconnected, so datasets can be wired before any connection is made; a
// missing server shows up as an exception on the request.
data::IAppServer* ConexionCompartida::Proveedores() {
    return proveedor_.get();
}

TModuloDatosModulo::TModuloDatosModulo(const QString& nombre, const std::string& modulo,
                                       data::FormatVariant formato, QObject* parent)
    : TModuloDatosBase(nombre, parent), formato_(formato) {
    conexion_ = std::make_unique<ConexionCompartida>(
        FichaModuloDatos ? FichaModuloDatos->ConexionActiva : nullptr, modulo);
}

TModuloDatosModulo::~TModuloDatosModulo() = default;

// Call it after setting the dataset's ProviderName and any reconcile handler of its own, since a
// handler already present is kept.
void TModuloDatosModulo::RegistraDataSet(data::ClientDataSet& ds) {
    ds.RemoteServer = conexion_->Proveedores();
    if (ds.OnReconcileError == nullptr && FichaModuloDatos)
        ds.OnReconcileError = [](data::ClientDataSet& d, const data::EReconcileError& e,
                                 proto::UpdateKind k) {
            return FichaModuloDatos->ReconcileError(d, e, k);
        };
    // Labels are looked up by the module's object name, such as FichaCarteraMD, not by the server
    // module's name DMCartera.
    data::AplicaFormatos(
        ds, formato_,
        [modulo = objectName().toStdString()](const std::string& d, const std::string& c) {
            return EtiquetaCampo(modulo, d, c);
        });
    Registra(ds);
}

TFichaFacturacionMD::TFichaFacturacionMD(QObject* parent)
    : TModuloDatosModulo("FichaFacturacionMD", "DMFacturacion",
                         data::FormatVariant::SinTresDecimales, parent) {
    ConexFacturacion = Conexion();
    FichaFacturacionMD = this;
}

TFichaFacturacionMD::~TFichaFacturacionMD() {
    // Cleared only if it still points here, so destroying an older module does not wipe the
    // pointer to a newer one.
    if (FichaFacturacionMD == this) FichaFacturacionMD = nullptr;
}

TFichaCarteraMD::TFichaCarteraMD(QObject* parent)
    : TModuloDatosModulo("FichaCarteraMD", "DMCartera", data::FormatVariant::SinTresDecimales,
                         parent) {
    ConexCartera = Conexion();
    FichaCarteraMD = this;
    AsCtbleCarCDS.ProviderName = "prAsCtbleCar";
    ApCtbleCarCDS.ProviderName = "prApCtbleCar";
    RegistraDataSet(AsCtbleCarCDS);
    RegistraDataSet(ApCtbleCarCDS);
    ApuntesCDS.ProviderName = "prApuntes";
    RegistraDataSet(ApuntesCDS);
    // Each line shows the DESCRIPCION of the chart row with the same CUENTA_CONTABLE. The chart
    // dataset belongs to the main module.
    if (FichaModuloDatos)
        ApCtbleCarCDS.AddLookupField("LuDescripcion", data::FieldType::String, 100,
                                     "CUENTA_CONTABLE", FichaModuloDatos->PGCCDS, "CUENTA_CONTABLE",
                                     "DESCRIPCION");
    // The portfolio's entries of the current company and year.
    for (data::ClientDataSet* ds : {&AsCtbleCarCDS, &ApCtbleCarCDS})
        ds->BeforeOpen = [ds](data::ClientDataSet&) {
            if (!FichaModuloDatos) return;
            data::ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
            // With no year open the parameters keep their previous values and the opening goes on.
            if (!e.Active() || e.IsEmpty()) return;
            ds->ParamByName("ID_EMPRESA") = e["ID_EMPRESA"].AsValue();
            ds->ParamByName("ID_EJERCICIO") = e["ID_EJERCICIO"].AsValue();
        };
    // CanalActualCar is read as each row is tested, not when the filter is installed. Rows without
    // a channel are rejected.
    AsCtbleCarCDS.OnFilterRecord = [this](data::ClientDataSet& d, bool& acepta) {
        acepta = !d["ID_CANAL"].IsNull() && d["ID_CANAL"].AsInteger() == CanalActualCar;
    };
    ApCtbleCarCDS.OnFilterRecord = [this](data::ClientDataSet& d, bool& acepta) {
        acepta = !d["ID_CANAL"].IsNull() && d["ID_CANAL"].AsInteger() == CanalActualCar &&
                 !d["ASIENTONO"].IsNull() && d["ASIENTONO"].AsInteger() == AsientoActualCar;
    };
    // The lines of one entry come through an index, not a pass over the year's lines.
    ApCtbleCarCDS.SetFilterKey("ID_CANAL;ASIENTONO", [this] {
        // The values follow the order of the key fields: channel 2 and entry 15 look up (2, 15).
        // They must select the same rows as the filter above.
        return std::vector<Value>{Value(CanalActualCar), Value(AsientoActualCar)};
    });
    // The capture copies the earlier handler before this one replaces it; without calling it, the
    // company and year parameters would no longer be set.
    AsCtbleCarCDS.BeforeOpen = [b = AsCtbleCarCDS.BeforeOpen](data::ClientDataSet& d) {
        if (b) b(d);
        d.SetIndexFieldNames("ID_EMPRESA;ID_EJERCICIO;ASIENTONO");
    };
    ApCtbleCarCDS.BeforeOpen = [b = ApCtbleCarCDS.BeforeOpen](data::ClientDataSet& d) {
        if (b) b(d);
        d.SetIndexFieldNames("ID_EMPRESA;ID_EJERCICIO;ASIENTONO;APUNTENO");
    };
}

TFichaCarteraMD::~TFichaCarteraMD() {
    if (FichaCarteraMD == this) FichaCarteraMD = nullptr;
}

TFichaPromocionMD::TFichaPromocionMD(QObject* parent)
    : TModuloDatosModulo("FichaPromocionMD", "DMPromociones", data::FormatVariant::General,
                         parent) {
    ConexPromociones = Conexion();
    FichaPromocionMD = this;
}

TFichaPromocionMD::~TFichaPromocionMD() {
    if (FichaPromocionMD == this) FichaPromocionMD = nullptr;
}

// Names the same server module as TFichaPromocionMD but has its own ConexionCompartida, so it
// requests an instance of its own.
TFichaInmobiliariaMD::TFichaInmobiliariaMD(QObject* parent)
    : TModuloDatosModulo("FichaInmobiliariaMD", "DMPromociones", data::FormatVariant::General,
                         parent) {
    ConexInmobiliaria = Conexion();
    FichaInmobiliariaMD = this;
}

TFichaInmobiliariaMD::~TFichaInmobiliariaMD() {
    if (FichaInmobiliariaMD == this) FichaInmobiliariaMD = nullptr;
    // The development units' owner lookups read this store's owners.
    if (FichaPromocionMD) {
        // FincaCDS belongs to the other module and can outlive this one, so its lookups must go
        // while this store's datasets still exist, which they do in the destructor body.
        data::ClientDataSet& u = FichaPromocionMD->FincaCDS;
        // The first field stands for all three: they are removed together or not at all.
        if (u.FindField("LuNombrePropietario")) {
            for (const char* c :
                 {"LuNombrePropietario", "LuDireccionPropietario", "LuTelefonoPropietario"})
                u.RemoveField(c);
        }
    }
}

// Differs from the other modules in its format variant, which RegistraDataSet applies to each
// dataset registered.
TFichaPresupuestoMD::TFichaPresupuestoMD(QObject* parent)
    : TModuloDatosModulo("FichaPresupuestoMD", "DMPresupuestos", data::FormatVariant::Presupuestos,
                         parent) {
    ConexPresupuestos = Conexion();
    FichaPresupuestoMD = this;
}

} // namespace valmo
