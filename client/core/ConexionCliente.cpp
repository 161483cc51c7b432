#include "client/core/ConexionCliente.h"

#include "client/ui/Registro.h"
#include "shared/Protocol.h"

#include <QDir>
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <map>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace valmo {

namespace {
const char* kClsid = "{A66DA41B-ED5D-4D63-9B7D-4AF7F7A7024E}";

int conectaTcp(const std::string& host, int puerto) {
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string servicio = std::to_string(puerto);
    if (getaddrinfo(host.c_str(), servicio.c_str(), &pista, &res) != 0)
        throw proto::TransportError("Host not found: " + host);
    int fd = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0)
        throw proto::TransportError("Socket error: cannot connect to " + host + ":" + servicio);
    return fd;
}

int conectaLocal(const std::string& ruta) {
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    if (ruta.size() >= sizeof(dir.sun_path)) return -1;
    std::copy(ruta.begin(), ruta.end(), dir.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString ficheroRegistroClases() {
    const QByteArray env = qgetenv("VALMO_REGISTRO");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Quentaris Software/Registro.conf";
}

int puertoServidor() {
    const QVariant p = Registro().LeeRegistro("Puerto");
    return p.typeId() == QMetaType::Int && p.toInt() > 0 ? p.toInt() : 2110;
}

class ConexionSocket : public IConexion, public IConexionHijas {
public:
    explicit ConexionSocket(int tipo) : tipo_(tipo), principal_(*this, proto::kMainInstance) {
        if (tipo_ == 1) Host = "localhost";
    }
    ~ConexionSocket() override { cierra(); }

    bool Connected() const override { return fd_ >= 0; }

    void SetConnected(bool on) override {
        if (on && fd_ < 0) {
            abre();
            if (AfterConnect) AfterConnect();
        } else if (!on && fd_ >= 0) {
            if (BeforeDisconnect) {
                try {
                    BeforeDisconnect();
                } catch (const std::exception&) {
                }
            }
            cierra();
        }
    }

    Value AppServer(const std::string& miembro, const std::vector<Value>& args) override {
        return LlamaInstancia(proto::kMainInstance, miembro, args);
    }

    Value LlamaInstancia(std::int32_t instancia, const std::string& miembro,
                         const std::vector<Value>& args) override {
        proto::CallRequest r;
        r.instance = instancia;
        r.member = miembro;
        r.args = args;
        return std::get<proto::CallReply>(intercambia(r)).result;
    }

    data::IAppServer* Proveedores() override { return &principal_; }
    data::IAppServer* ProveedoresDe(std::int32_t instancia) override {
        auto& p = hijos_[instancia];
        if (!p) p = std::make_unique<Proveedor>(*this, instancia);
        return p.get();
    }

    proto::Message intercambia(const proto::Message& m) {
        if (fd_ < 0) SetConnected(true);
        try {
            proto::Message r = proto::exchange(fd_, m, siguiente_++);
            return r;
        } catch (const proto::TransportError&) {
            cierra();
            throw;
        }
    }

private:
    class Proveedor : public data::IAppServer {
    public:
        Proveedor(ConexionSocket& c, std::int32_t instancia) : c_(c), instancia_(instancia) {}
        proto::DataPacket GetRecords(const std::string& provider,
                                     const std::vector<proto::NamedValue>& params,
                                     int packetSize) override {
            proto::GetRecordsRequest r;
            r.instance = instancia_;
            r.provider = provider;
            r.params = params;
            r.packetSize = packetSize;
            auto rep = std::get<proto::GetRecordsReply>(c_.intercambia(r));
            proto::DataPacket p = std::move(rep.packet);
            // The dataset asked for every row: read the rest of the cursor.
            while (rep.cursor != 0 && packetSize < 0) {
                proto::GetRecordsRequest s;
                s.cursor = rep.cursor;
                s.packetSize = proto::kAllRows;
                rep = std::get<proto::GetRecordsReply>(c_.intercambia(s));
                for (auto& row : rep.packet.rows)
                    p.rows.push_back(std::move(row));
            }
            if (rep.cursor != 0) {
                proto::CloseCursorRequest cc;
                cc.cursor = rep.cursor;
                c_.intercambia(cc);
            }
            return p;
        }
        proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider,
                                              const proto::Delta& delta, int maxErrors) override {
            proto::ApplyUpdatesRequest r;
            r.instance = instancia_;
            r.provider = provider;
            r.delta = delta;
            r.maxErrors = maxErrors;
            return std::get<proto::ApplyUpdatesReply>(c_.intercambia(r));
        }

    private:
        ConexionSocket& c_;
        std::int32_t instancia_;
    };

    void abre() {
        if (tipo_ == 1) {
            fd_ = conectaTcp(!Address.empty() ? Address : Host, puertoServidor());
        } else if (!ComputerName.empty() &&
                   QString::fromStdString(ComputerName)
                           .compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0) {
            fd_ = conectaTcp(ComputerName, puertoServidor());
        } else {
            fd_ = activaLocal();
        }
        proto::ConnectRequest c;
        c.client = "Valmo " + QHostInfo::localHostName().toStdString();
        try {
            proto::exchange(fd_, c, siguiente_++);
        } catch (...) {
            cierra();
            throw;
        }
    }

    // The running server of this computer; the registered program is started when
    // none answers, as class activation would.
    int activaLocal() {
        QSettings r(ficheroRegistroClases(), QSettings::IniFormat);
        QString ruta = r.value(QString("LocalServer/") + kClsid + ".Socket").toString();
        if (ruta.isEmpty()) {
            QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            if (dir.isEmpty()) dir = QDir::tempPath();
            ruta = dir + "/valmo-servidor.sock";
        }
        int fd = conectaLocal(ruta.toStdString());
        if (fd >= 0) return fd;
        const QString programa = r.value(QString("LocalServer/") + kClsid).toString();
        if (programa.isEmpty() || !QProcess::startDetached(programa, {}))
            throw proto::TransportError("Server execution failed: the server is not registered "
                                        "on this computer");
        for (int i = 0; i < 100 && fd < 0; ++i) {
            QThread::msleep(100);
            fd = conectaLocal(ruta.toStdString());
        }
        if (fd < 0)
            throw proto::TransportError("Server execution failed: no answer from " +
                                        programa.toStdString());
        return fd;
    }

    void cierra() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int tipo_;
    int fd_ = -1;
    std::uint32_t siguiente_ = 1;
    Proveedor principal_;
    std::map<std::int32_t, std::unique_ptr<Proveedor>> hijos_;
};
} // namespace

std::unique_ptr<IConexion> CreaConexionCliente(int tipo) {
    return std::make_unique<ConexionSocket>(tipo);
}

} // namespace valmo
