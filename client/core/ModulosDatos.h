#pragma once
// The data modules of the other subsystems as the start-up creates them: each points
// its shared connection at the central module's active connection and runs the field
// format pass over its datasets. Their datasets come with their own subsystems; the
// ledger data module is in client/ledger.

#include "client/core/ModuloDatosBase.h"

#ifndef Q_MOC_RUN
#include "client/core/Conexion.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Formatos.h"
#endif

#include <memory>
#include <string>

namespace valmo {

// A shared connection: calls and providers of one child module of the server, reached
// through the parent connection.
class ConexionCompartida : public IConexion {
public:
    ConexionCompartida(IConexion* padre, std::string childName);
    ~ConexionCompartida() override;
    std::string ChildName;
    IConexion* ParentConnection;

    bool Connected() const override;
    void SetConnected(bool on) override;
    Value AppServer(const std::string& miembro, const std::vector<Value>& args = {}) override;
    data::IAppServer* Proveedores() override;

    // The child module's handle on the parent connection (0 until first use).
    std::int32_t Instancia() const { return instancia_; }

private:
    std::int32_t instancia();
    class Proveedor;
    std::unique_ptr<Proveedor> proveedor_;
    std::int32_t instancia_ = 0;
};

// Child-module access the parent connection must offer: calls on an instance handle
// and the providers of that instance.
class IConexionHijas {
public:
    virtual ~IConexionHijas() = default;
    virtual Value LlamaInstancia(std::int32_t instancia, const std::string& miembro,
                                 const std::vector<Value>& args) = 0;
    virtual data::IAppServer* ProveedoresDe(std::int32_t instancia) = 0;
};

class TModuloDatosModulo : public TModuloDatosBase {
    Q_OBJECT
public:
    TModuloDatosModulo(const QString& nombre, const std::string& modulo,
                       data::FormatVariant formato, QObject* parent = nullptr);
    ~TModuloDatosModulo() override;
    ConexionCompartida* Conexion() const { return conexion_.get(); }
    // Adds a dataset of the module: on the shared connection, with the format pass.
    void RegistraDataSet(data::ClientDataSet& ds);

private:
    std::unique_ptr<ConexionCompartida> conexion_;
    data::FormatVariant formato_;
};

class TFichaFacturacionMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaFacturacionMD(QObject* parent = nullptr);
    ConexionCompartida* ConexFacturacion;
};

class TFichaCarteraMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaCarteraMD(QObject* parent = nullptr);
    ConexionCompartida* ConexCartera;
    // The portfolio's entries; filtered, the headers of the current channel and the
    // lines of the current channel and entry.
    data::ClientDataSet AsCtbleCarCDS{"AsCtbleCarCDS"}, ApCtbleCarCDS{"ApCtbleCarCDS"};
    // Entry lines found by a query the caller composes (ConsultaApunte).
    data::ClientDataSet ApuntesCDS{"ApuntesCDS"};
    int CanalActualCar = 0;
    int AsientoActualCar = -3;
};

class TFichaPromocionMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaPromocionMD(QObject* parent = nullptr);
    ConexionCompartida* ConexPromociones;
};

class TFichaInmobiliariaMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaInmobiliariaMD(QObject* parent = nullptr);
    ConexionCompartida* ConexInmobiliaria;
};

class TFichaPresupuestoMD : public TModuloDatosModulo {
    Q_OBJECT
public:
    explicit TFichaPresupuestoMD(QObject* parent = nullptr);
    ConexionCompartida* ConexPresupuestos;
    char GrupoPresupuestos = 'T';
    bool ModoPlantillas = false;
    bool EstructuraExistente = false;
};

extern TFichaFacturacionMD* FichaFacturacionMD;
extern TFichaCarteraMD* FichaCarteraMD;
extern TFichaPromocionMD* FichaPromocionMD;
extern TFichaInmobiliariaMD* FichaInmobiliariaMD;
extern TFichaPresupuestoMD* FichaPresupuestoMD;

} // namespace valmo
