#pragma once
// Listens on TCP (the socket transport) and on the local socket (local
// activation); every accepted connection is served on a thread of its own by
// its own TServidorVALMO, as one apartment per client.

#include <QLocalServer>
#include <QObject>
#include <QTcpServer>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace valmo::server {

class Canal;
class ContextoServidor;
class ContextoTLS;
class ServidorRed;

class EscuchaTCP : public QTcpServer {
public:
    explicit EscuchaTCP(ServidorRed& red) : red_(red) {}

protected:
    void incomingConnection(qintptr fd) override;

private:
    ServidorRed& red_;
};

class EscuchaLocal : public QLocalServer {
public:
    explicit EscuchaLocal(ServidorRed& red) : red_(red) {}

protected:
    void incomingConnection(quintptr fd) override;

private:
    ServidorRed& red_;
};

class ServidorRed {
public:
    explicit ServidorRed(ContextoServidor& ctx);
    ~ServidorRed();

    // Opens both listeners; throws std::runtime_error when one cannot listen.
    void escucha();
    // Closes the listeners, cuts every connection and waits for their threads.
    void detiene();

    int puertoTCP() const;
    QString socketLocal() const;

    // Called by the listeners with a connected socket.
    void atiende(int fd, bool tcp);

private:
    void sirve(std::shared_ptr<Canal> canal, const std::string& direccion);

    ContextoServidor& ctx_;
    EscuchaTCP tcp_;
    EscuchaLocal local_;
    std::unique_ptr<ContextoTLS> tls_;
    std::mutex m_;
    std::condition_variable fin_;
    std::set<std::shared_ptr<Canal>> activos_;
    std::map<std::string, int> porDireccion_; // open TCP connections per client address
    int hilos_ = 0;
    bool deteniendo_ = false;
};

} // namespace valmo::server
