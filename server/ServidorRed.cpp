#include "server/ServidorRed.h"

#include "server/Canal.h"
#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"

#include <QFile>
#include <QHostAddress>
#include <QLocalSocket>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace valmo::server {

void EscuchaTCP::incomingConnection(qintptr fd) {
    red_.atiende(int(fd), true);
}
void EscuchaLocal::incomingConnection(quintptr fd) {
    red_.atiende(int(fd), false);
}

ServidorRed::ServidorRed(ContextoServidor& ctx) : ctx_(ctx), tcp_(*this), local_(*this) {}

ServidorRed::~ServidorRed() {
    detiene();
}

void ServidorRed::escucha() {
    const auto& a = ctx_.ajustes;
    if (a.usaTLS())
        tls_ = std::make_unique<ContextoTLS>(a.certificadoTLS.toStdString(),
                                             a.clavePrivadaTLS.toStdString());
    if (a.puerto >= 0) {
        QHostAddress dir(a.direccion);
        if (dir.isNull()) dir = QHostAddress::Any;
        const int puerto = a.puerto == 0 ? puertoEscuchado_ : a.puerto;
        if (!tcp_.listen(dir, quint16(puerto)))
            throw std::runtime_error("Cannot listen on TCP port " + std::to_string(a.puerto) +
                                     ": " + tcp_.errorString().toStdString());
        if (!tls_ && !dir.isLoopback())
            std::fprintf(stderr, "Servidor VALMO: aviso: el puerto TCP escucha fuera de este "
                                 "equipo sin TLS; las claves viajan sin cifrar (configure "
                                 "CertificadoTLS y ClavePrivadaTLS)\n");
    }
    if (!a.socketLocal.isEmpty()) {
        // A socket file left by a server that died is removed; a live server keeps it.
        QLocalSocket prueba;
        prueba.connectToServer(a.socketLocal);
        if (prueba.waitForConnected(500))
            throw std::runtime_error("Another server already listens on " +
                                     a.socketLocal.toStdString());
        QLocalServer::removeServer(a.socketLocal);
        local_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!local_.listen(a.socketLocal))
            throw std::runtime_error("Cannot listen on " + a.socketLocal.toStdString() + ": " +
                                     local_.errorString().toStdString());
    }
}

int ServidorRed::puertoTCP() const {
    return tcp_.isListening() ? tcp_.serverPort() : -1;
}
QString ServidorRed::socketLocal() const {
    return local_.fullServerName();
}

namespace {

std::string direccionDe(int fd) {
    sockaddr_storage sa{};
    socklen_t n = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &n) != 0) return "?";
    char texto[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&sa)->sin_addr, texto, sizeof texto);
    else if (sa.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr, texto,
                    sizeof texto);
    return texto;
}

} // namespace

void ServidorRed::vigila() {
    std::unique_lock lk(m_);
    while (!deteniendo_) {
        const auto ahora = std::chrono::steady_clock::now();
        auto proximo = ahora + std::chrono::hours(1);
        for (auto it = plazos_.begin(); it != plazos_.end();) {
            if (it->second.hasta <= ahora) {
                ::shutdown(it->second.fd, SHUT_RDWR);
                it = plazos_.erase(it);
            } else {
                proximo = std::min(proximo, it->second.hasta);
                ++it;
            }
        }
        cambioPlazos_.wait_until(lk, proximo);
    }
    // Stopping: connections not yet logged in (a TLS handshake among them, not yet
    // reachable through activos_) are cut too.
    for (auto& [id, plazo] : plazos_)
        ::shutdown(plazo.fd, SHUT_RDWR);
    plazos_.clear();
}

void ServidorRed::quitaPlazo(std::uint64_t id) {
    std::lock_guard lk(m_);
    plazos_.erase(id);
}

void ServidorRed::atiende(int fd, bool tcp) {
    const std::string direccion = tcp ? direccionDe(fd) : std::string("local");
    std::uint64_t id = 0;
    {
        std::lock_guard lk(m_);
        if (deteniendo_) {
            ::close(fd);
            return;
        }
        if (tcp) {
            int& abiertas = porDireccion_[direccion];
            if (abiertas >= ctx_.ajustes.conexionesPorDireccion) {
                if (abiertas == 0) porDireccion_.erase(direccion);
                ::close(fd);
                return;
            }
            ++abiertas;
        }
        ++hilos_;
        if (!vigia_.joinable()) vigia_ = std::thread([this] { vigila(); });
        id = siguientePlazo_++;
        plazos_[id] = Plazo{std::chrono::steady_clock::now() +
                                std::chrono::seconds(ctx_.ajustes.esperaAntesDeLogin),
                            fd};
        cambioPlazos_.notify_all();
    }
    // Before login a connection waits for its client only so long (the TLS
    // handshake included).
    timeval espera{ctx_.ajustes.esperaAntesDeLogin, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    if (tcp) {
        int uno = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
        // A client machine that vanishes without closing its connection is
        // noticed within about two minutes, and its transaction rolled back.
        int inactivo = 60, intervalo = 10, pruebas = 5;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &uno, sizeof uno);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &inactivo, sizeof inactivo);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalo, sizeof intervalo);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &pruebas, sizeof pruebas);
    }
    bool conTLS = tcp && tls_;
    std::thread([this, fd, conTLS, tcp, direccion, id] {
        std::shared_ptr<Canal> canal;
        try {
            if (conTLS)
                canal = std::make_shared<CanalTLS>(fd, *tls_);
            else
                canal = std::make_shared<CanalPlano>(fd);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Servidor VALMO: %s\n", e.what());
        }
        if (canal) sirve(canal, direccion, id);
        // Before the socket closes (below), so that the watch never shuts a reused one.
        quitaPlazo(id);
        if (canal)
            canal.reset();
        else
            ::close(fd);
        // What a connection's requests took goes back to the system, so that
        // hostile traffic does not leave the process larger.
        ::malloc_trim(0);
        std::lock_guard lk(m_);
        if (tcp && --porDireccion_[direccion] <= 0) porDireccion_.erase(direccion);
        --hilos_;
        fin_.notify_all();
    }).detach();
}

void ServidorRed::sirve(std::shared_ptr<Canal> canal, const std::string& direccion,
                        std::uint64_t id) {
    {
        std::lock_guard lk(m_);
        if (deteniendo_) return;
        activos_.insert(canal);
    }
    {
        TServidorVALMO modulo(ctx_);
        modulo.direccion(direccion);
        const auto& a = ctx_.ajustes;
        try {
            bool iniciada = false, conectada = false;
            canal->esperaMaxima(a.esperaAntesDeLogin);
            // Before login frames are small; after it they may carry whole packets.
            while (auto sobre = canal->lee(iniciada ? proto::kDefaultMaxPayload
                                                    : std::uint32_t(a.tramaAntesDeLogin))) {
                // Nothing is answered before the client has said which protocol it speaks.
                if (!conectada && !std::holds_alternative<proto::ConnectRequest>(sobre->message))
                    throw proto::ProtocolError("Connect first");
                const std::uint32_t peticion = sobre->requestId;
                bool esConexion = false;
                {
                    proto::Message respuesta = modulo.atiende(sobre->message);
                    sobre.reset(); // the request goes before its reply is written
                    canal->escribe(respuesta, peticion);
                    esConexion = std::holds_alternative<proto::ConnectReply>(respuesta);
                }
                // What a large frame's decoding and work took goes back to the
                // system at once, as when a connection ends.
                if (canal->ultimaTrama() >= (1u << 20)) ::malloc_trim(0);
                conectada = conectada || esConexion;
                if (!iniciada && modulo.sesion().iniciada) {
                    iniciada = true;
                    quitaPlazo(id);
                    canal->esperaMaxima(0);
                }
            }
        } catch (const proto::ProtocolError& e) {
            try {
                canal->escribe(proto::ErrorReply{e.code(), e.what()}, 0);
                canal->despide();
            } catch (...) {
            }
        } catch (...) {
            // The peer went away; the module below rolls back what it left open.
        }
    }
    std::lock_guard lk(m_);
    activos_.erase(canal);
}

void ServidorRed::reanuda() {
    {
        std::lock_guard lk(m_);
        deteniendo_ = false;
    }
    escucha();
}

void ServidorRed::detiene() {
    if (tcp_.isListening()) puertoEscuchado_ = tcp_.serverPort();
    tcp_.close();
    local_.close();
    std::unique_lock lk(m_);
    deteniendo_ = true;
    cambioPlazos_.notify_all();
    for (auto& c : activos_)
        c->corta();
    fin_.wait(lk, [&] { return hilos_ == 0; });
    lk.unlock();
    if (vigia_.joinable()) vigia_.join();
}

} // namespace valmo::server
