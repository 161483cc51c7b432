#pragma once
// The client-server protocol: versioned, length-prefixed frames carrying one message
// each. docs/protocol.md describes the bytes; this header is the codec and a small
// blocking transport over a connected stream socket.

#include "shared/DataPacket.h"
#include "shared/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace valmo::proto {

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint8_t kMagic[4] = {'V', 'L', 'M', 'O'};
inline constexpr std::size_t kHeaderSize = 16;
// Frames longer than this are refused before anything is allocated for them.
inline constexpr std::uint32_t kDefaultMaxPayload = 256u * 1024u * 1024u;

// Most arguments of one call and parameters of one GetRecords: no member takes more
// than a few, and each decoded value costs far more memory than its byte on the wire.
inline constexpr std::size_t kMaxArgs = 256;

// The main module's instance handle; child modules get positive handles.
inline constexpr std::int32_t kMainInstance = 0;

// The fixed text the client program sends to DetectaCliente to identify itself.
inline constexpr const char* kIdentificacionCliente = "VALMO-Cliente-Quentaris-2008-v01";

// Packet sizes of GetRecords.
inline constexpr std::int32_t kAllRows = -1;
inline constexpr std::int32_t kMetadataOnly = 0;

// Codes of ErrorReply. Row errors of ApplyUpdates carry the engine's own codes, or
// kRecordChangedCode.
enum ErrorCode : std::int32_t {
    kErrFailed = 1,          // a member, provider or statement raised; the message is its text
    kErrProtocol = 2,        // malformed frame or unexpected message
    kErrVersion = 3,         // client and server speak different protocol versions
    kErrUnknownMember = 4,   // no member of that name on the module
    kErrUnknownProvider = 5, // no provider of that name on the module
    kErrUnknownInstance = 6, // no child module with that handle on this connection
    kErrUnknownCursor = 7,   // continuation of a cursor that is closed or never was
    kErrNotLoggedIn = 8      // the session has not logged in
};

enum class MessageKind : std::uint16_t {
    ConnectRequest = 1,
    ConnectReply = 2,
    CallRequest = 3,
    CallReply = 4,
    GetRecordsRequest = 5,
    GetRecordsReply = 6,
    ApplyUpdatesRequest = 7,
    ApplyUpdatesReply = 8,
    ReleaseRequest = 9,
    CloseCursorRequest = 10,
    AckReply = 11,
    ErrorReply = 12
};

// First message of a connection. The server refuses another version with kErrVersion.
struct ConnectRequest {
    std::uint16_t version = kVersion;
    std::string client; // free text naming the client program and machine
    bool operator==(const ConnectRequest&) const = default;
};

struct ConnectReply {
    std::uint16_t version = kVersion;
    std::string server;
    bool operator==(const ConnectReply&) const = default;
};

// A late-bound call of a named member of a module instance. Reading a child property
// (`DMPromociones` ...) is a call without arguments whose result is the new instance's
// handle as an Int32.
struct CallRequest {
    std::int32_t instance = kMainInstance;
    std::string member; // matched without regard to case
    std::vector<Value> args;
    bool operator==(const CallRequest&) const = default;
};

struct CallReply {
    Value result;
    bool operator==(const CallReply&) const = default;
};

// Rows of a provider. cursor 0 opens the provider's statement with the parameters;
// a nonzero cursor continues the one a previous reply returned (the other fields are
// then ignored). packetSize: kAllRows, kMetadataOnly or the number of rows wanted.
struct GetRecordsRequest {
    std::int32_t instance = kMainInstance;
    std::string provider;           // matched without regard to case
    std::vector<NamedValue> params; // names matched without regard to case
    std::int32_t packetSize = kAllRows;
    std::uint32_t cursor = 0;
    bool operator==(const GetRecordsRequest&) const = default;
};

// The packet always carries the field metadata. cursor is nonzero while more rows
// remain; the client continues with it or closes it.
struct GetRecordsReply {
    DataPacket packet;
    std::uint32_t cursor = 0;
    bool operator==(const GetRecordsReply&) const = default;
};

// The rows of a delta as they came over the wire, checked whole but decoded one at
// a time when asked: a receiver never holds a large delta decoded whole (a null
// value takes one byte on the wire and some forty in memory).
// Bytes of one frame's payload. A large block is mapped from the system and
// unmapped when freed: a large frame leaves no grown heap behind (pages are
// taken only as they are written).
class PayloadBlock {
public:
    explicit PayloadBlock(std::size_t n);
    ~PayloadBlock();
    PayloadBlock(const PayloadBlock&) = delete;
    PayloadBlock& operator=(const PayloadBlock&) = delete;
    std::uint8_t* data() { return p_; }
    const std::uint8_t* data() const { return p_; }
    std::size_t size() const { return n_; }
    std::span<const std::uint8_t> span() const { return {p_, n_}; }
    static constexpr std::size_t kMapped = 1u << 20; // from this size on

private:
    std::uint8_t* p_ = nullptr;
    std::size_t n_ = 0;
};

class EncodedRows {
public:
    EncodedRows(std::size_t fieldCount, std::span<const std::uint8_t> bytes,
                std::vector<std::uint32_t> starts);
    std::size_t size() const { return starts_.size(); }
    DeltaRow row(std::size_t i) const;
    // The rows as encoded, one after another.
    std::span<const std::uint8_t> bytes() const { return bytes_->span(); }
    bool operator==(const EncodedRows& o) const;

private:
    std::size_t fields_;
    std::unique_ptr<PayloadBlock> bytes_;
    std::vector<std::uint32_t> starts_;
};

struct ApplyUpdatesRequest {
    std::int32_t instance = kMainInstance;
    std::string provider;
    Delta delta;
    std::int32_t maxErrors = 0; // 0: stop at the first error; -1: try every row
    // Set by a decoding that keeps the rows encoded (delta.rows is then empty).
    std::shared_ptr<const EncodedRows> encodedRows;
    std::size_t rowCount() const { return encodedRows ? encodedRows->size() : delta.rows.size(); }
    DeltaRow row(std::size_t i) const { return encodedRows ? encodedRows->row(i) : delta.rows[i]; }
    bool operator==(const ApplyUpdatesRequest& o) const {
        return instance == o.instance && provider == o.provider && delta == o.delta &&
               maxErrors == o.maxErrors &&
               (encodedRows == o.encodedRows ||
                (encodedRows && o.encodedRows && *encodedRows == *o.encodedRows));
    }
};

struct ApplyUpdatesReply {
    std::int32_t errorCount = 0;
    std::vector<RowError> errors;
    std::vector<RefreshedRow> refreshed; // inserted rows with the values the database gave
    // The errors passed maxErrors and nothing of the delta was applied: the client keeps
    // every change pending. Otherwise every row not in errors was applied.
    bool rolledBack = false;
    bool operator==(const ApplyUpdatesReply&) const = default;
};

// The client released a child module (its handle becomes invalid).
struct ReleaseRequest {
    std::int32_t instance = 0;
    bool operator==(const ReleaseRequest&) const = default;
};

// The client wants no more rows of an open cursor.
struct CloseCursorRequest {
    std::uint32_t cursor = 0;
    bool operator==(const CloseCursorRequest&) const = default;
};

struct AckReply {
    bool operator==(const AckReply&) const = default;
};

// Any request may be answered with an error instead of its reply.
struct ErrorReply {
    std::int32_t code = kErrFailed;
    std::string message;
    bool operator==(const ErrorReply&) const = default;
};

using Message =
    std::variant<ConnectRequest, ConnectReply, CallRequest, CallReply, GetRecordsRequest,
                 GetRecordsReply, ApplyUpdatesRequest, ApplyUpdatesReply, ReleaseRequest,
                 CloseCursorRequest, AckReply, ErrorReply>;

MessageKind kindOf(const Message& m);

// A decoded frame: the request id is chosen by the client and echoed by the reply.
struct Envelope {
    std::uint32_t requestId = 0;
    Message message;
    bool operator==(const Envelope&) const = default;
};

// Malformed, truncated, oversized or foreign input. The stream it came from is no
// longer in step and should be closed (after an ErrorReply, if the peer may read it).
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string& what, std::int32_t code = kErrProtocol)
        : std::runtime_error(what), code_(code) {}
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_;
};

// The socket failed or the peer closed it in the middle of a frame.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An ErrorReply raised on the calling side.
class RemoteError : public std::runtime_error {
public:
    RemoteError(std::int32_t code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_;
};

struct FrameHeader {
    std::uint16_t version = kVersion;
    MessageKind kind = MessageKind::ErrorReply;
    std::uint32_t requestId = 0;
    std::uint32_t length = 0; // payload bytes after the header
};

// One of the message types of Message.
template <typename T, typename V> struct IsAlternative;
template <typename T, typename... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};
template <typename T>
concept MessageBody = IsAlternative<T, Message>::value;

// Encoding. appendFrame adds to out (reuse one buffer to avoid reallocation). The
// overloads for a single message type encode it without first copying it into a
// Message (a packet of many rows is not copied).
void appendFrame(Bytes& out, const Message& m, std::uint32_t requestId = 0);
Bytes encodeFrame(const Message& m, std::uint32_t requestId = 0);
template <MessageBody T> void appendFrame(Bytes& out, const T& m, std::uint32_t requestId = 0);
template <MessageBody T> Bytes encodeFrame(const T& m, std::uint32_t requestId = 0);

// Decoding. Every function throws ProtocolError on bad input and never reads past
// the span. A header with another version is refused with code kErrVersion.
FrameHeader decodeHeader(std::span<const std::uint8_t> header,
                         std::uint32_t maxPayload = kDefaultMaxPayload);
// keepRowsEncoded: an ApplyUpdatesRequest keeps its delta's rows encoded
// (encodedRows), checked but not built.
Message decodePayload(MessageKind kind, std::span<const std::uint8_t> payload,
                      bool keepRowsEncoded = false);
// A whole frame, header and payload, and nothing more.
Envelope decodeFrame(std::span<const std::uint8_t> frame,
                     std::uint32_t maxPayload = kDefaultMaxPayload);

// Splits a byte stream into frames, for callers that receive data in pieces (an
// event-driven server).
class FrameBuffer {
public:
    explicit FrameBuffer(std::uint32_t maxPayload = kDefaultMaxPayload) : maxPayload_(maxPayload) {}
    void append(const void* data, std::size_t n);
    // The next whole frame, or nullopt while more bytes are needed.
    std::optional<Envelope> next();
    std::size_t buffered() const { return buf_.size() - start_; }

private:
    std::uint32_t maxPayload_;
    Bytes buf_;
    std::size_t start_ = 0;
};

// Blocking transport over a connected stream socket (TCP or local). Signals are not
// raised for a closed peer; interrupted calls are resumed.
void writeFrame(int fd, const Message& m, std::uint32_t requestId = 0);
template <MessageBody T> void writeFrame(int fd, const T& m, std::uint32_t requestId = 0);
void writeAll(int fd, const void* data, std::size_t n);
// nullopt when the peer closed the connection cleanly between frames.
// `length`, when given, receives the payload's length.
std::optional<Envelope> readFrame(int fd, std::uint32_t maxPayload = kDefaultMaxPayload,
                                  bool keepRowsEncoded = false, std::uint32_t* length = nullptr);

// Sends a request and reads its reply; an ErrorReply is thrown as RemoteError, a
// reply with another request id or a closed connection as TransportError.
Message exchange(int fd, const Message& request, std::uint32_t requestId);
template <MessageBody T> Message exchange(int fd, const T& request, std::uint32_t requestId);

} // namespace valmo::proto
