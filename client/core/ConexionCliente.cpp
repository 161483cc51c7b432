/*
 * Presents a socket or DCOM connection through the interfaces used by the data modules. The
 * constructor picks the transport, and from then on calls go through the common `rs_` pointer.
 * Operations that may open the connection first run destino(), which copies the current address
 * settings into the transport. Child module instances share that one connection through small
 * provider adapters.
 */
#include "client/core/ConexionCliente.h"

#include "client/data/Conexion.h"
#include "client/ui/Registro.h"

#include <map>

namespace valmo {

namespace {

int ajusteEntero(const char* nombre, int porDefecto) {
    const QVariant v = Registro().LeeRegistro(nombre);
    // Only a value stored as an integer counts; the text "1" would give the default.
    return v.typeId() == QMetaType::Int ? v.toInt() : porDefecto;
}

// The data layer's connections (socket or activation) seen as the central data
// module's connection: the registry's host, address and computer name are applied
// when it opens; TLS and its authorities are workstation settings ("TLS" = 1,
// "CertificadoCA").
class ConexionDatos : public IConexion, public IConexionHijas {
public:
    explicit ConexionDatos(int tipo) {
        if (tipo == 1) {
            auto s = std::make_unique<data::SocketConnection>();
            socket_ = s.get();
            rs_ = std::move(s);
            // Starts from the socket's own default host; otherwise destino() would overwrite it
            // with an empty string.
            Host = socket_->Host;
        } else {
            auto d = std::make_unique<data::DCOMConnection>();
            dcom_ = d.get();
            rs_ = std::move(d);
        }
        rs_->ClientName = "Valmo";
        // Settings made after the datasets took their provider still apply.
        rs_->BeforeConnect = [this](data::RemoteServer&) { destino(); };
        // The wrapper looks at AfterConnect when the event fires, so the owner may assign or
        // replace it after construction.
        rs_->AfterConnect = [this](data::RemoteServer&) {
            if (AfterConnect) AfterConnect();
        };
        rs_->BeforeDisconnect = [this](data::RemoteServer&) {
            if (BeforeDisconnect) BeforeDisconnect();
        };
        // The TLS settings are read once, here; a later registry change needs a new connection
        // object. The port, by contrast, is read again in destino().
        rs_->UseTLS = ajusteEntero("TLS", 0) == 1;
        rs_->TLSCAFile = Registro().LeeRegistro("CertificadoCA").toString().toStdString();
    }

    bool Connected() const override { return rs_->Connected(); }
    void SetConnected(bool on) override {
        if (on) destino();
        rs_->SetConnected(on);
    }
    Value AppServer(const std::string& miembro, const std::vector<Value>& args) override {
        destino();
        return rs_->Call(miembro, args);
    }
    data::IAppServer* Proveedores() override {
        destino();
        return rs_.get();
    }
    Value LlamaInstancia(std::int32_t instancia, const std::string& miembro,
                         const std::vector<Value>& args) override {
        destino();
        return rs_->CallOn(instancia, miembro, args);
    }
    data::IAppServer* ProveedoresDe(std::int32_t instancia) override {
        // One adapter is made per instance number and reused, so repeated calls return the same
        // pointer. This object owns it, and callers must not keep it longer than the connection.
        auto& p = hijos_[instancia];
        if (!p) p = std::make_unique<Hija>(*rs_, instancia);
        return p.get();
    }

private:
    // Providers of one child module instance.
    class Hija : public data::IAppServer {
    public:
        Hija(data::RemoteServer& rs, std::int32_t instancia) : rs_(rs), instancia_(instancia) {}
        data::ApplyJournal* Journal() override { return rs_.Journal(); }
        proto::DataPacket GetRecords(const std::string& provider,
                                     const std::vector<proto::NamedValue>& params,
                                     int packetSize) override {
            return rs_.GetRecordsOn(instancia_, provider, params, packetSize);
        }
        proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider,
                                              const proto::Delta& delta, int maxErrors) override {
            return rs_.ApplyUpdatesOn(instancia_, provider, delta, maxErrors);
        }
        proto::DataPacket FetchRecords(const std::string& provider,
                                       const std::vector<proto::NamedValue>& params, int packetSize,
                                       std::uint64_t& cursor) override {
            return rs_.FetchRecordsOn(instancia_, provider, params, packetSize, cursor);
        }
        // A cursor is closed by its number alone; the instance is not needed.
        void CloseCursor(std::uint64_t cursor) override { rs_.CloseCursor(cursor); }

    private:
        data::RemoteServer& rs_;
        std::int32_t instancia_;
    };

    // Where to connect, as the main window left it before the first use.
    void destino() {
        // An open connection keeps its target: a changed Host or Address applies only after
        // disconnecting.
        if (rs_->Connected()) return;
        const int puerto = ajusteEntero("Puerto", 2110);
        if (socket_) {
            socket_->Host = Host;
            socket_->Address = Address;
            socket_->Port = puerto;
        } else {
            dcom_->ComputerName = ComputerName;
            dcom_->Port = puerto;
        }
    }

    // Declared before `hijos_` so that it is destroyed after the adapters, which hold references
    // to it. The two raw pointers below do not own anything; exactly one is set, and it tells
    // destino() which transport is in use.
    std::unique_ptr<data::RemoteServer> rs_;
    data::SocketConnection* socket_ = nullptr;
    data::DCOMConnection* dcom_ = nullptr;
    std::map<std::int32_t, std::unique_ptr<Hija>> hijos_;
};
} // namespace

// Type 1 gives a socket connection and any other value DCOM. Nothing is connected yet, so the
// caller can still set the address and events.
std::unique_ptr<IConexion> CreaConexionCliente(int tipo) {
    return std::make_unique<ConexionDatos>(tipo);
}

} // namespace valmo
