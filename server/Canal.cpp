/*
 * Carries protocol frames over a client's socket, either directly or through OpenSSL. A read takes
 * the header, checks its length against the caller's limit, then takes the payload and decodes it
 * into an envelope; a write encodes the message and sends the whole frame. A channel owns its
 * descriptor and closes it in the destructor. Read time limits are set on the socket itself, so
 * they also work underneath TLS.
 */
#include "server/Canal.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace valmo::server {

CanalPlano::~CanalPlano() {
    ::close(fd_);
}

std::optional<proto::Envelope> CanalPlano::lee(std::uint32_t maximo) {
    return proto::readFrame(fd_, maximo, true, &ultima_);
}

static void esperaDeLectura(int fd, int segundos) {
    timeval espera{segundos, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
}

void CanalPlano::esperaMaxima(int segundos) {
    esperaDeLectura(fd_, segundos);
}

void CanalPlano::escribe(const proto::Message& m, std::uint32_t requestId) {
    proto::writeFrame(fd_, m, requestId);
}

// Shuts the socket down but does not close it. A blocked read returns, while the descriptor number
// stays taken until the destructor, so no new connection can receive it while the reader still
// uses it.
void CanalPlano::corta() {
    ::shutdown(fd_, SHUT_RDWR);
}

void CanalPlano::despide() {
    ::shutdown(fd_, SHUT_WR);
    timeval espera{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    char basura[4096];
    // Bounded on both sides: at most 256 reads of 4096 bytes, 1 MiB in all, each waiting no longer
    // than the second set above.
    for (int i = 0; i < 256; ++i)
        if (::recv(fd_, basura, sizeof basura, 0) <= 0) break;
}

// Takes the oldest entry off OpenSSL's error queue for this thread. The queue can be empty, for
// instance when the socket just closed, hence the general text.
static std::string errorTLS() {
    unsigned long e = ERR_get_error();
    if (!e) return "TLS error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

ContextoTLS::ContextoTLS(const std::string& certificado, const std::string& clavePrivada) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) throw std::runtime_error(errorTLS());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // The order matters: the last call compares the private key with the certificate already
    // loaded.
    if (SSL_CTX_use_certificate_chain_file(ctx_, certificado.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, clavePrivada.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here, after
        // its error text has been taken.
        std::string e = errorTLS();
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        throw std::runtime_error("Cannot load the TLS certificate: " + e);
    }
}

ContextoTLS::~ContextoTLS() {
    if (ctx_) SSL_CTX_free(ctx_);
}

CanalTLS::CanalTLS(int fd, const ContextoTLS& tls) : fd_(fd) {
    ssl_ = SSL_new(tls.ctx());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_accept(ssl_) != 1) {
        std::string e = errorTLS();
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
        // The caller closes the socket (it owns it until this succeeds).
        throw proto::TransportError("TLS handshake failed: " + e);
    }
}

CanalTLS::~CanalTLS() {
    if (ssl_) {
        // Sends the TLS closing alert while the socket is still open. SSL_free leaves a descriptor
        // given through SSL_set_fd open, so it is closed separately.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::close(fd_);
}

// Fills all n bytes or throws. It returns false only when the stream ends before the first byte of
// a frame, which lee reports as a normal close.
bool CanalTLS::leeExacto(std::uint8_t* p, std::size_t n, bool inicioDeTrama) {
    std::size_t hecho = 0;
    while (hecho < n) {
        // SSL_read takes an int and may deliver less than asked, hence the cap and the loop.
        int r = SSL_read(ssl_, p + hecho, int(std::min<std::size_t>(n - hecho, 1 << 30)));
        if (r <= 0) {
            int e = SSL_get_error(ssl_, r);
            if (e == SSL_ERROR_ZERO_RETURN && inicioDeTrama && hecho == 0) return false;
            if (e == SSL_ERROR_SYSCALL && inicioDeTrama && hecho == 0 && ERR_peek_error() == 0)
                return false;
            throw proto::TransportError("TLS connection closed in the middle of a frame");
        }
        hecho += std::size_t(r);
    }
    return true;
}

void CanalTLS::esperaMaxima(int segundos) {
    esperaDeLectura(fd_, segundos);
}

std::optional<proto::Envelope> CanalTLS::lee(std::uint32_t maximo) {
    std::array<std::uint8_t, proto::kHeaderSize> cab;
    if (!leeExacto(cab.data(), cab.size(), true)) return std::nullopt;
    proto::FrameHeader h = proto::decodeHeader(cab, maximo);
    ultima_ = h.length;
    if (h.length >= proto::PayloadBlock::kMapped) {
        // Mapped: its pages are taken as the bytes arrive, and all go back after.
        proto::PayloadBlock bloque(h.length);
        leeExacto(bloque.data(), h.length, false);
        return proto::Envelope{h.requestId, proto::decodePayload(h.kind, bloque.span(), true)};
    }
    // Grown as the bytes arrive, so a forged length costs nothing until it is sent.
    Bytes carga;
    while (carga.size() < h.length) {
        // Grows by at most 1 MiB at a time: a payload of 2.5 MiB is read as 1, 1 and 0.5.
        const std::size_t hay = carga.size();
        const std::size_t trozo = std::min<std::size_t>(h.length - hay, 1u << 20);
        carga.resize(hay + trozo);
        leeExacto(carga.data() + hay, trozo, false);
    }
    return proto::Envelope{h.requestId, proto::decodePayload(h.kind, carga, true)};
}

void CanalTLS::escribe(const proto::Message& m, std::uint32_t requestId) {
    Bytes trama = proto::encodeFrame(m, requestId);
    std::size_t hecho = 0;
    while (hecho < trama.size()) {
        int r = SSL_write(ssl_, trama.data() + hecho,
                          int(std::min<std::size_t>(trama.size() - hecho, 1 << 30)));
        if (r <= 0) throw proto::TransportError("TLS write failed");
        hecho += std::size_t(r);
    }
}

// Touches only the socket, since an SSL object must not be used from two threads at once and the
// reader may be inside SSL_read.
void CanalTLS::corta() {
    ::shutdown(fd_, SHUT_RDWR);
}

} // namespace valmo::server
