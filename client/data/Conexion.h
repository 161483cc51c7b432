#pragma once
// The client's connections to Servidor: the socket connection (`ConexionTCP`), the
// activation of the server on this computer or by computer name (`ServidorRemoto`),
// and the shared connections through which module data modules reach a child module
// of the server by its name. Members are called late-bound, by name.

#include "client/data/ClientDataSet.h"
#include "shared/Protocol.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ssl_st;

namespace valmo::data {

// An error the server answered with; what() is the server's own message.
class EServerError : public EDatabaseError {
public:
    EServerError(int code, const std::string& message) : EDatabaseError(message), code_(code) {}
    int ErrorCode() const { return code_; }

private:
    int code_;
};

// The connection failed or was lost.
class EConnectionError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// What a request says when the session's connection is gone; the connection is then not
// opened again by itself (only an explicit Open does).
inline constexpr const char* kConexionPerdida = "Connection to the server lost";

// A connection to the server's main module.
class RemoteServer : public IAppServer {
public:
    using Event = std::function<void(RemoteServer&)>;
    ~RemoteServer() override;

    void Open();
    // Runs BeforeDisconnect while still connected, then closes.
    void Close();
    bool Connected() const { return fd_ >= 0; }
    void SetConnected(bool on) { on ? Open() : Close(); }

    // Identity of the server class.
    std::string ServerName = "Servidor.ServidorVALMO";
    std::string ServerGUID = "{A66DA41B-ED5D-4D63-9B7D-4AF7F7A7024E}";
    // Sent with the connect request.
    std::string ClientName = "Valmo";
    // TCP connections run over TLS when the server's transport does; the client then
    // verifies the server's certificate (against TLSCAFile, or the system's
    // authorities when empty) and its host name.
    bool UseTLS = false;
    std::string TLSCAFile;

    // Runs before every attempt to connect, also when a request connects by itself.
    Event BeforeConnect;
    Event AfterConnect;
    Event BeforeDisconnect;

    // A member of the main module (its AppServer), by name.
    Value Call(const std::string& member, std::vector<Value> args = {}) {
        return CallOn(proto::kMainInstance, member, std::move(args));
    }
    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override {
        return GetRecordsOn(proto::kMainInstance, provider, params, packetSize);
    }
    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override {
        return ApplyUpdatesOn(proto::kMainInstance, provider, delta, maxErrors);
    }
    proto::DataPacket FetchRecords(const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize,
                                   std::uint64_t& cursor) override {
        return FetchRecordsOn(proto::kMainInstance, provider, params, packetSize, cursor);
    }
    // A cursor of an earlier connection is gone with it: nothing is sent.
    void CloseCursor(std::uint64_t cursor) override;

    // The same on a child module instance.
    Value CallOn(std::int32_t instance, const std::string& member, std::vector<Value> args);
    proto::DataPacket GetRecordsOn(std::int32_t instance, const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize);
    // The cursor handle names the connection it belongs to: one of an earlier connection
    // is refused (EConnectionError) instead of continuing another cursor of the same number.
    proto::DataPacket FetchRecordsOn(std::int32_t instance, const std::string& provider,
                                     const std::vector<proto::NamedValue>& params, int packetSize,
                                     std::uint64_t& cursor);
    proto::ApplyUpdatesReply ApplyUpdatesOn(std::int32_t instance, const std::string& provider,
                                            const proto::Delta& delta, int maxErrors);
    void Release(std::int32_t instance);

    // Bumps on every new connection (child handles of an older one are void).
    std::uint64_t Generation() const { return generation_; }

    // Follows the server's transaction members: ComienzaTransaccion begins it,
    // AplicarCambios commits it, DeshacerCambios (or a lost connection) rolls it back,
    // putting back every change applied in the transaction.
    ApplyJournal* Journal() override { return &journal_; }

protected:
    // A connected stream socket to the server; tlsHost names the peer to verify
    // when the connection is TCP (left empty for a local socket).
    virtual int connectSocket(std::string& tlsHost) = 0;

private:
    proto::Message exchange(const proto::Message& m);
    std::uint32_t serverCursor(std::uint64_t cursor) const;
    void startTls(const std::string& host);
    void dropSocket();
    void writeBytes(const std::uint8_t* p, std::size_t n);
    void readBytes(std::uint8_t* p, std::size_t n);
    int fd_ = -1;
    ::ssl_st* ssl_ = nullptr;
    std::uint32_t nextId_ = 1;
    std::uint64_t generation_ = 0;
    bool lost_ = false;
    ApplyJournal journal_;
};

// Connects a stream socket by TCP; raises EConnectionError.
int connectTcp(const std::string& host, int port);
// Connects a local (Unix) socket; -1 when nothing listens there.
int connectLocal(const std::string& path);

// The socket transport: TCP to Host:Port.
class SocketConnection : public RemoteServer {
public:
    std::string Host = "localhost";
    std::string Address; // used instead of Host when given
    int Port = 2110;

protected:
    int connectSocket(std::string& tlsHost) override;
};

// Activation of the registered server. With no ComputerName (or this computer's
// name) it reaches the server through its local socket, starting the registered
// program when none runs; with another computer's name it connects by TCP.
class DCOMConnection : public RemoteServer {
public:
    std::string ComputerName;
    int Port = 2110;
    // Empty: taken from the registration `Servidor /regserver` made.
    std::string LocalSocket;
    std::string ServerProgram;
    // Where the server program is looked for when none is registered; empty: the
    // client program's own folder.
    std::string ServerFolder;
    int StartTimeoutMs = 15000;

protected:
    int connectSocket(std::string& tlsHost) override;
};

// A child module of the server reached through a parent connection by its name
// (`DMContabilidad`, `DMCartera`, ...). The instance is asked for on first use and again
// after the parent reconnects.
class SharedConnection : public IAppServer {
public:
    RemoteServer* ParentConnection = nullptr;
    std::string ChildName;

    Value Call(const std::string& member, std::vector<Value> args = {});
    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override;
    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override;
    proto::DataPacket FetchRecords(const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize,
                                   std::uint64_t& cursor) override;
    void CloseCursor(std::uint64_t cursor) override;
    std::int32_t Instance();
    ApplyJournal* Journal() override {
        return ParentConnection ? ParentConnection->Journal() : nullptr;
    }

private:
    RemoteServer& parent();
    std::int32_t instance_ = -1;
    std::uint64_t generation_ = 0;
    RemoteServer* boundTo_ = nullptr;
};

// The two connections of the central data module and the one in use.
inline constexpr const char* kAvisoConexionDCOM =
    "Se ha establecido la conexión con el Servidor de VALMO por DCOM";

struct ConexionesCliente {
    DCOMConnection ServidorRemoto;
    SocketConnection ConexionTCP;
    RemoteServer* ConexionActiva = &ServidorRemoto;
    int TipoConexion = 0; // 0 DCOM, 1 socket

    // From the text of the registry value "Conexion" (nullopt: missing): 1 chooses the
    // socket; anything else activation. Returns true when the value was missing or
    // not a number, which the caller reports with kAvisoConexionDCOM.
    bool Elige(const std::optional<std::string>& conexion);
};

} // namespace valmo::data
