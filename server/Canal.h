#pragma once
// One client's byte stream: plain (TCP or local socket) or TLS over TCP.

#include "shared/Protocol.h"

#include <memory>
#include <optional>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace valmo::server {

class Canal {
public:
    virtual ~Canal() = default;
    // nullopt when the peer closed cleanly between frames; throws
    // proto::ProtocolError or proto::TransportError otherwise.
    // Frames longer than `maximo` are refused (ProtocolError) before they are read.
    // A delta's rows stay encoded (ApplyUpdatesRequest::encodedRows).
    virtual std::optional<proto::Envelope> lee(std::uint32_t maximo) = 0;
    // The payload length of the last frame read.
    std::uint32_t ultimaTrama() const { return ultima_; }
    // Reads wait at most this long for bytes (0: for ever); a read that waits
    // longer throws proto::TransportError.
    virtual void esperaMaxima(int segundos) = 0;
    virtual void escribe(const proto::Message& m, std::uint32_t requestId) = 0;
    // Unblocks a read in progress on another thread.
    virtual void corta() = 0;
    // After a last reply to a peer out of step: stop writing and drop what it
    // still sends for a moment, so that closing does not reset the connection
    // before the peer has read that reply.
    virtual void despide() {}

protected:
    std::uint32_t ultima_ = 0;
};

class CanalPlano : public Canal {
public:
    explicit CanalPlano(int fd) : fd_(fd) {}
    ~CanalPlano() override;
    std::optional<proto::Envelope> lee(std::uint32_t maximo) override;
    void esperaMaxima(int segundos) override;
    void escribe(const proto::Message& m, std::uint32_t requestId) override;
    void corta() override;
    void despide() override;

private:
    int fd_;
};

// The server's TLS context, made once from the certificate settings.
class ContextoTLS {
public:
    ContextoTLS(const std::string& certificado, const std::string& clavePrivada);
    ~ContextoTLS();
    SSL_CTX* ctx() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

class CanalTLS : public Canal {
public:
    // Runs the handshake; throws proto::TransportError when it fails, leaving the
    // socket open for the caller to close.
    CanalTLS(int fd, const ContextoTLS& tls);
    ~CanalTLS() override;
    std::optional<proto::Envelope> lee(std::uint32_t maximo) override;
    void esperaMaxima(int segundos) override;
    void escribe(const proto::Message& m, std::uint32_t requestId) override;
    void corta() override;

private:
    bool leeExacto(std::uint8_t* p, std::size_t n, bool inicioDeTrama);
    int fd_;
    SSL* ssl_ = nullptr;
};

} // namespace valmo::server
