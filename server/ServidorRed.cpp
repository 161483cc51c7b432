#include "server/ServidorRed.h"

#include "server/Canal.h"
#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"

#include <QFile>
#include <QHostAddress>
#include <QLocalSocket>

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
        if (!tcp_.listen(dir, quint16(a.puerto)))
            throw std::runtime_error("Cannot listen on TCP port " + std::to_string(a.puerto) +
                                     ": " + tcp_.errorString().toStdString());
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

void ServidorRed::atiende(int fd, bool tcp) {
    {
        std::lock_guard lk(m_);
        if (deteniendo_) {
            ::close(fd);
            return;
        }
        ++hilos_;
    }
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
    std::thread([this, fd, conTLS] {
        std::shared_ptr<Canal> canal;
        try {
            if (conTLS)
                canal = std::make_shared<CanalTLS>(fd, *tls_);
            else
                canal = std::make_shared<CanalPlano>(fd);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Servidor VALMO: %s\n", e.what());
        }
        if (canal) sirve(canal);
        std::lock_guard lk(m_);
        --hilos_;
        fin_.notify_all();
    }).detach();
}

void ServidorRed::sirve(std::shared_ptr<Canal> canal) {
    {
        std::lock_guard lk(m_);
        if (deteniendo_) return;
        activos_.insert(canal);
    }
    {
        TServidorVALMO modulo(ctx_);
        try {
            while (auto sobre = canal->lee()) {
                proto::Message respuesta = modulo.atiende(sobre->message);
                canal->escribe(respuesta, sobre->requestId);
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

void ServidorRed::detiene() {
    tcp_.close();
    local_.close();
    std::unique_lock lk(m_);
    deteniendo_ = true;
    for (auto& c : activos_)
        c->corta();
    fin_.wait(lk, [&] { return hilos_ == 0; });
}

} // namespace valmo::server
