#pragma once
// Listens on TCP (the socket transport) and on the local socket (local
// activation); every accepted connection is served on a thread of its own by
// its own TServidorVALMO, as one apartment per client.

#include <QLocalServer>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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
    // After detiene: listens again (a restore or a change of database between the two).
    void reanuda();

    int puertoTCP() const;
    QString socketLocal() const;

    // Called by the listeners with a connected socket.
    void atiende(int fd, bool tcp);

private:
    void sirve(std::shared_ptr<Canal> canal, const std::string& direccion, std::uint64_t id);
    // The whole login has a total time, however the bytes trickle in: when it
    // passes, the connection's socket is shut down. Entries leave before their
    // socket closes, so a number reused by another connection is never touched.
    void vigila();
    void quitaPlazo(std::uint64_t id);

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
    int puertoEscuchado_ = 0; // kept when resuming: clients know it
    struct Plazo {
        std::chrono::steady_clock::time_point hasta;
        int fd;
    };
    std::map<std::uint64_t, Plazo> plazos_; // connections not yet logged in
    std::uint64_t siguientePlazo_ = 1;
    std::condition_variable cambioPlazos_;
    std::thread vigia_;
};

} // namespace valmo::server
