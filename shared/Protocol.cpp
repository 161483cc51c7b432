/*
 * Encodes messages into frames, a fixed header followed by a payload, and decodes them again,
 * either in memory or over a blocking socket. Writer and Reader mirror each other: whatever one
 * puts out in a given order the other takes back in that order, with every integer little-endian.
 * Outgoing messages go through appendWith, which builds a frame in a buffer, or streamFrame, which
 * measures first and then sends in pieces. Incoming bytes pass decodeHeader before decodePayload,
 * so kind and length are checked before a payload is interpreted. Broken data raises
 * ProtocolError, and a failing or closed connection TransportError.
 */
#include "shared/Protocol.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace valmo::proto {

// ---------------------------------------------------------------- data packet helpers

ValueType valueTypeOf(FieldType t) {
    // Memo shares Text with String, since both hold characters; only Blob maps to Bytes. Unknown,
    // and any number outside the enumeration, falls through to Null.
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
        return ValueType::Text;
    case FieldType::SmallInt:
        return ValueType::Int16;
    case FieldType::Integer:
        return ValueType::Int32;
    case FieldType::BigInt:
        return ValueType::Int64;
    case FieldType::Float:
        return ValueType::Double;
    case FieldType::DateTime:
        return ValueType::DateTime;
    case FieldType::Blob:
        return ValueType::Bytes;
    case FieldType::Boolean:
        return ValueType::Bool;
    case FieldType::Unknown:
        break;
    }
    return ValueType::Null;
}

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The lambda takes unsigned char because std::toupper is undefined for negative
               // values, which a plain char above 127 may have. In the "C" locale only ASCII
               // letters fold, so accented letters must match byte for byte.
               return std::toupper(x) == std::toupper(y);
           });
}

// Linear search in field order: when two fields share a name, the first one wins.
int indexOf(const std::vector<FieldDef>& fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (sameName(fields[i].name, name)) return int(i);
    return -1;
}

} // namespace

int DataPacket::fieldIndex(std::string_view name) const {
    return indexOf(fields, name);
}
int Delta::fieldIndex(std::string_view name) const {
    return indexOf(fields, name);
}

MessageKind kindOf(const Message& m) {
    // Kinds start at 1, so the first alternative of the variant is kind 1. The order of the
    // alternatives is therefore part of the wire format: moving one renumbers the messages after
    // it.
    return MessageKind(m.index() + 1);
}

// ---------------------------------------------------------------- encoding

namespace {

// A new alternative stops the build here until the MessageKind numbers have been looked at too.
static_assert(std::variant_size_v<Message> == 12, "MessageKind numbers follow the variant");

// Stands where a value's type tag would be, in the new values of a delta row, and has no payload
// after it. No ValueType may take this number.
constexpr std::uint8_t kUnchangedTag = 0xFF;
constexpr std::uint8_t kFlagRequired = 1, kFlagReadOnly = 2, kFlagKey = 4;

// Serialises into one of three targets, chosen by the constructor: no buffer (count only), a
// growing buffer (fd_ negative) or a fixed buffer emptied into a socket (fd_ set). The same body
// code runs for all three, which is what lets a measuring pass predict exactly what a sending pass
// will write. len_ is the number of bytes in use and never exceeds the buffer's size.
class Writer {
public:
    // Writes past out's end into room grown ahead; finish() trims it to what was written.
    explicit Writer(Bytes& out) : out_(&out), len_(out.size()) {}
    // Only counts the bytes: finish() gives the message's length.
    Writer() = default;
    // Sends to fd through `buffer`, whose size stays as given: each time it fills
    // it goes out (flush() sends the rest).
    Writer(Bytes& buffer, int fd) : out_(&buffer), fd_(fd) {}
    // Needed after writing to a growing buffer, whose size runs ahead of its contents. When
    // streaming, the result is only what has not been sent yet, not the length of the message.
    std::size_t finish() {
        if (out_ && fd_ < 0) out_->resize(len_);
        return len_;
    }
    // Only for a Writer built with a socket. Resetting len_ lets the same storage be filled again
    // from its start.
    void flush() {
        if (len_) writeAll(fd_, out_->data(), len_);
        len_ = 0;
    }

    // Writes the low byte first on every machine: 0x1234 as a 16-bit integer goes out as 34 12.
    // The width comes from the argument's type, so callers cast wherever that type could differ
    // from what Reader expects.
    template <typename T> void fixed(T v) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        U u = U(v);
        if constexpr (std::endian::native == std::endian::big) {
            std::uint8_t b[sizeof(T)];
            for (std::size_t i = 0; i < sizeof(T); ++i)
                b[i] = std::uint8_t(u >> (8 * i));
            raw(b, sizeof(T));
        } else {
            raw(&u, sizeof(T));
        }
    }
    void u8(std::uint8_t v) {
        if (!out_) {
            ++len_;
            return;
        }
        if (out_->size() == len_) room(1);
        (*out_)[len_++] = v;
    }
    // The bit pattern travels as an integer, so the value comes back exactly, negative zero
    // included.
    void f64(double d) { fixed(std::bit_cast<std::uint64_t>(d)); }
    void count(std::size_t n) {
        // Counts travel in 32 bits; without this test a larger one would be cut down silently and
        // the reader would lose its place.
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw ProtocolError("Demasiados elementos para enviar");
        fixed(std::uint32_t(n));
    }
    void text(std::string_view s) {
        count(s.size());
        raw(s.data(), s.size());
    }
    void raw(const void* p, std::size_t n) {
        if (n == 0) return; // an empty text or byte string may have no storage at all
        if (!out_) {
            len_ += n;
            return;
        }
        // Making room in a growing buffer always yields enough. When streaming it only empties the
        // buffer: with 262000 of 262144 bytes used, a text of 1000 finds 144 free, so the 262000
        // are sent and the text is copied to the start.
        if (out_->size() - len_ < n) {
            room(n);
            if (out_->size() < n) { // larger than the whole buffer: straight out
                // Order is kept because room has just flushed everything written earlier, and len_
                // stays 0 as nothing was put in the buffer.
                writeAll(fd_, p, n);
                return;
            }
        }
        std::memcpy(out_->data() + len_, p, n);
        len_ += n;
    }

    // One tag byte, then a payload whose form depends on the type. A null is the tag alone, so no
    // value takes less than one byte; Reader relies on that minimum to bound its counts. The last
    // branch takes the integer types, each at its own width.
    void value(const Value& v) {
        u8(std::uint8_t(v.type()));
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                } else if constexpr (std::is_same_v<T, bool>) {
                    u8(x ? 1 : 0);
                } else if constexpr (std::is_same_v<T, double>) {
                    f64(x);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    text(x);
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    count(x.size());
                    raw(x.data(), x.size());
                } else if constexpr (std::is_same_v<T, DateTime>) {
                    dateTime(x);
                } else {
                    fixed(x);
                }
            },
            v.variant());
    }

    // Takes 9 bytes: year 2, five parts of one byte each, milliseconds 2. The ranges are tested
    // before narrowing, since a month of 257 would otherwise become 1. Month and day may be 0.
    void dateTime(const DateTime& d) {
        if (d.year < std::numeric_limits<std::int16_t>::min() ||
            d.year > std::numeric_limits<std::int16_t>::max() || d.month < 0 || d.month > 12 ||
            d.day < 0 || d.day > 31 || d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 ||
            d.second < 0 || d.second > 59 || d.msec < 0 || d.msec > 999)
            throw ProtocolError("Fecha u hora fuera de rango");
        fixed(std::int16_t(d.year));
        std::uint8_t b[5] = {std::uint8_t(d.month), std::uint8_t(d.day), std::uint8_t(d.hour),
                             std::uint8_t(d.minute), std::uint8_t(d.second)};
        raw(b, 5);
        fixed(std::uint16_t(d.msec));
    }

    void fields(const std::vector<FieldDef>& fs) {
        count(fs.size());
        for (const auto& f : fs) {
            text(f.name);
            u8(std::uint8_t(f.type));
            fixed(f.size);
            // The three attributes share a byte: a required key field is 1 + 4 = 5.
            u8(std::uint8_t((f.required ? kFlagRequired : 0) | (f.readOnly ? kFlagReadOnly : 0) |
                            (f.key ? kFlagKey : 0)));
        }
    }

    void named(const std::vector<NamedValue>& vs) {
        count(vs.size());
        for (const auto& nv : vs) {
            text(nv.name);
            value(nv.value);
        }
    }

    void packet(const DataPacket& p) {
        fields(p.fields);
        count(p.rows.size());
        for (const auto& r : p.rows) {
            // Rows carry no count of their own, as the field list already gives their width. A row
            // one value short would make the reader take the next row's first value as its last,
            // so it is refused here.
            if (r.size() != p.fields.size())
                throw ProtocolError("Una fila no tiene un valor por campo");
            for (const auto& v : r)
                value(v);
        }
    }

    void delta(const Delta& d) {
        fields(d.fields);
        count(d.rows.size());
        for (const auto& r : d.rows) {
            fixed(r.rowId);
            u8(std::uint8_t(r.kind));
            // Unlike packet rows, each side has its own count, because an insert has no old values
            // and a delete no new ones.
            count(r.oldValues.size());
            for (const auto& v : r.oldValues)
                value(v);
            count(r.newValues.size());
            for (const auto& v : r.newValues) {
                if (v)
                    value(*v);
                else
                    u8(kUnchangedTag);
            }
        }
    }

    // The order of the writes in each body overload is the wire format; the matching case in
    // Reader::message has to change together with it.
    void message(const Message& m) {
        std::visit([this](const auto& x) { body(x); }, m);
    }

    void body(const ConnectRequest& m) {
        fixed(m.version);
        text(m.client);
    }
    void body(const ConnectReply& m) {
        fixed(m.version);
        text(m.server);
    }
    void body(const CallRequest& m) {
        fixed(m.instance);
        text(m.member);
        count(m.args.size());
        for (const auto& v : m.args)
            value(v);
    }
    void body(const CallReply& m) { value(m.result); }
    void body(const GetRecordsRequest& m) {
        fixed(m.instance);
        text(m.provider);
        named(m.params);
        fixed(m.packetSize);
        fixed(m.cursor);
    }
    void body(const GetRecordsReply& m) {
        packet(m.packet);
        fixed(m.cursor);
    }
    void body(const ApplyUpdatesRequest& m) {
        fixed(m.instance);
        text(m.provider);
        // Rows still in wire form are copied as they are, behind the same field list and row count
        // that delta writes, so the receiver cannot tell the two branches apart. When encodedRows
        // is set, delta.rows is not looked at.
        if (m.encodedRows) {
            fields(m.delta.fields);
            count(m.encodedRows->size());
            const auto b = m.encodedRows->bytes();
            raw(b.data(), b.size());
        } else {
            delta(m.delta);
        }
        fixed(m.maxErrors);
    }
    void body(const ApplyUpdatesReply& m) {
        fixed(m.errorCount);
        count(m.errors.size());
        for (const auto& e : m.errors) {
            fixed(e.rowId);
            fixed(e.code);
            text(e.message);
            text(e.context);
        }
        count(m.refreshed.size());
        for (const auto& r : m.refreshed) {
            fixed(r.rowId);
            named(r.values);
        }
        u8(m.rolledBack ? 1 : 0);
    }
    void body(const ReleaseRequest& m) { fixed(m.instance); }
    void body(const CloseCursorRequest& m) { fixed(m.cursor); }
    // An acknowledgement is a header with a payload of length 0.
    void body(const AckReply&) {}
    void body(const ErrorReply& m) {
        fixed(m.code);
        text(m.message);
    }

private:
    // Fewer than n bytes are free.
    void room(std::size_t n) {
        if (fd_ >= 0)
            flush();
        else
            out_->resize(std::max(out_->size() * 2, len_ + n + 4096));
    }

    Bytes* out_ = nullptr;
    std::size_t len_ = 0;
    int fd_ = -1;
};

// ---------------------------------------------------------------- decoding

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in)
        : p_(in.data()), end_(in.data() + in.size()) {}

    std::size_t left() const { return std::size_t(end_ - p_); }
    void need(std::size_t n) const {
        if (left() < n) throw ProtocolError("Mensaje incompleto");
    }
    // Called once a message is complete: bytes left over mean that the two sides disagree about
    // its layout.
    void done() const {
        if (p_ != end_) throw ProtocolError("Bytes de más tras el mensaje");
    }

    // Puts the integer together from single bytes, so neither the machine's byte order nor the
    // alignment of p_ matters: 34 12 gives 0x1234.
    template <typename T> T fixed() {
        static_assert(std::is_integral_v<T>);
        need(sizeof(T));
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            u |= U(U(p_[i]) << (8 * i));
        p_ += sizeof(T);
        return T(u);
    }
    std::uint8_t u8() {
        need(1);
        return *p_++;
    }
    bool boolean() {
        const auto b = u8();
        // Just 0 and 1 are accepted, so a boolean has one encoding for each of its values.
        if (b > 1) throw ProtocolError("Valor lógico no válido");
        return b == 1;
    }
    // A count of items that take at least minBytes each: refused when the rest of the
    // message cannot hold them, so a forged count allocates nothing.
    std::size_t count(std::size_t minBytes = 1) {
        const std::size_t n = fixed<std::uint32_t>();
        // Dividing avoids the overflow that n * minBytes could have. With 100 bytes left and items
        // of at least 13, 100 / 13 = 7, so a count of 8 is refused.
        if (minBytes > 0 && n > left() / minBytes)
            throw ProtocolError("Cuenta mayor que el mensaje");
        return n;
    }
    std::string text() {
        // With a minimum of one byte per item, count has already shown that n bytes are there, so
        // the copy needs no further check.
        const std::size_t n = count(1);
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

    Value value() { return valueOfTag(u8()); }

    // Apart from value() so that deltaRow can read the tag itself and look for the unchanged mark
    // first.
    Value valueOfTag(std::uint8_t tag) {
        switch (ValueType(tag)) {
        case ValueType::Null:
            return Value();
        case ValueType::Bool:
            return Value(boolean());
        case ValueType::Int16:
            return Value(fixed<std::int16_t>());
        case ValueType::Int32:
            return Value(int(fixed<std::int32_t>()));
        case ValueType::Int64:
            return Value(fixed<std::int64_t>());
        case ValueType::Double:
            return Value(std::bit_cast<double>(fixed<std::uint64_t>()));
        case ValueType::Text:
            return Value(text());
        case ValueType::Bytes: {
            const std::size_t n = count(1);
            Bytes b(p_, p_ + n);
            p_ += n;
            return Value(std::move(b));
        }
        case ValueType::DateTime:
            return Value(dateTime());
        }
        // Reached for a tag that is none of the types above. Its length is unknown, so the rest of
        // the message could not be read either.
        throw ProtocolError("Tipo de valor desconocido");
    }

    DateTime dateTime() {
        // Covers the whole date and time at once, which makes the direct reads of p_[0] to p_[4]
        // valid.
        need(9);
        DateTime d;
        d.year = fixed<std::int16_t>();
        d.month = p_[0];
        d.day = p_[1];
        d.hour = p_[2];
        d.minute = p_[3];
        d.second = p_[4];
        p_ += 5;
        d.msec = fixed<std::uint16_t>();
        // The parts come from unsigned numbers, so only the upper limits need a test; each 16-bit
        // year is accepted.
        if (d.month > 12 || d.day > 31 || d.hour > 23 || d.minute > 59 || d.second > 59 ||
            d.msec > 999)
            throw ProtocolError("Fecha u hora fuera de rango");
        return d;
    }

    std::vector<FieldDef> fields() {
        // name length (4) + type + size (4) + flags
        std::vector<FieldDef> fs(count(10));
        for (auto& f : fs) {
            f.name = text();
            const auto t = u8();
            if (t > std::uint8_t(FieldType::Boolean))
                throw ProtocolError("Tipo de campo desconocido");
            f.type = FieldType(t);
            f.size = fixed<std::int32_t>();
            const auto flags = u8();
            // An unknown bit is refused rather than dropped, so a new attribute needs a change on
            // both sides.
            if (flags & ~(kFlagRequired | kFlagReadOnly | kFlagKey))
                throw ProtocolError("Atributos de campo desconocidos");
            f.required = flags & kFlagRequired;
            f.readOnly = flags & kFlagReadOnly;
            f.key = flags & kFlagKey;
        }
        return fs;
    }

    // An item takes at least 5 bytes: 4 for the length of its name and 1 for the value's tag.
    // `most` caps the list where the caller has a limit; by default only the size of the message
    // does.
    std::vector<NamedValue> named(std::size_t most = std::size_t(-1)) {
        const std::size_t n = count(5);
        if (n > most) throw ProtocolError("Demasiados parámetros");
        std::vector<NamedValue> vs(n);
        for (auto& nv : vs) {
            nv.name = text();
            nv.value = value();
        }
        return vs;
    }

    DataPacket packet() {
        DataPacket p;
        p.fields = fields();
        const std::size_t nf = p.fields.size();
        // Read without count() because the smallest row depends on the number of fields, one tag
        // byte for each: with 5 fields and 20 bytes left, at most 4 rows can follow. Rows without
        // fields would take no bytes, so no message size could bound their number; they are
        // refused, which also keeps nf from being 0 in the division.
        const std::size_t nr = fixed<std::uint32_t>();
        if (nr > 0 && (nf == 0 || nr > left() / nf))
            throw ProtocolError("Número de filas mayor que el mensaje");
        p.rows.resize(nr);
        for (auto& r : p.rows) {
            r.reserve(nf);
            for (std::size_t i = 0; i < nf; ++i)
                r.push_back(value());
        }
        return p;
    }

    Delta delta() {
        Delta d;
        d.fields = fields();
        const std::size_t nf = d.fields.size();
        // rowId + kind + two counts
        d.rows.resize(count(13));
        for (auto& r : d.rows)
            deltaRow(r, nf);
        return d;
    }

    // The rows are checked one at a time, each dropped once checked, and kept as
    // the bytes they came in.
    std::shared_ptr<const EncodedRows> encodedRows(std::size_t nf) {
        const std::size_t n = count(13);
        std::vector<std::uint32_t> starts;
        starts.reserve(n);
        // Taken after the count, so that the offsets in starts are relative to the first row, as
        // are the bytes handed to EncodedRows.
        const std::uint8_t* begin = p_;
        DeltaRow r;
        for (std::size_t i = 0; i < n; ++i) {
            starts.push_back(std::uint32_t(p_ - begin));
            deltaRow(r, nf);
            // deltaRow appends to the vectors it is given, so a row left in place would pile its
            // values onto the next one.
            r = DeltaRow{};
        }
        return std::make_shared<const EncodedRows>(
            nf, std::span<const std::uint8_t>(begin, std::size_t(p_ - begin)), std::move(starts));
    }

    // Reads one row into r, whose vectors must be empty. Both delta() and EncodedRows::row use it,
    // so a row kept encoded meets the same checks when it is read again later. A value list is
    // either empty or as long as the field list; nf is that length.
    void deltaRow(DeltaRow& r, std::size_t nf) {
        r.rowId = fixed<std::int32_t>();
        const auto k = u8();
        if (k < std::uint8_t(UpdateKind::Insert) || k > std::uint8_t(UpdateKind::Delete))
            throw ProtocolError("Tipo de cambio desconocido");
        r.kind = UpdateKind(k);
        const std::size_t no = count(1);
        if (no != 0 && no != nf)
            throw ProtocolError("Los valores originales no corresponden a los campos");
        r.oldValues.reserve(no);
        for (std::size_t i = 0; i < no; ++i)
            r.oldValues.push_back(value());
        const std::size_t nn = count(1);
        if (nn != 0 && nn != nf)
            throw ProtocolError("Los valores nuevos no corresponden a los campos");
        r.newValues.reserve(nn);
        for (std::size_t i = 0; i < nn; ++i) {
            // The unchanged mark has to be told apart before the byte is taken as a ValueType. It
            // gives std::nullopt, whereas a field changed to null gives a Value that holds null.
            const auto tag = u8();
            if (tag == kUnchangedTag)
                r.newValues.emplace_back(std::nullopt);
            else
                r.newValues.emplace_back(valueOfTag(tag));
        }
    }

    // Reads the payload of one message, in the order Writer::body wrote it. keepRowsEncoded
    // matters only to ApplyUpdatesRequest, where it selects the form in which the rows are kept.
    // Whether bytes remain is left for the caller to check with done().
    Message message(MessageKind kind, bool keepRowsEncoded = false) {
        switch (kind) {
        case MessageKind::ConnectRequest: {
            ConnectRequest m;
            m.version = fixed<std::uint16_t>();
            m.client = text();
            return m;
        }
        case MessageKind::ConnectReply: {
            ConnectReply m;
            m.version = fixed<std::uint16_t>();
            m.server = text();
            return m;
        }
        case MessageKind::CallRequest: {
            CallRequest m;
            m.instance = fixed<std::int32_t>();
            m.member = text();
            const std::size_t n = count(1);
            // Tested before the resize. count(1) alone would still admit one argument for each
            // byte of the message.
            if (n > kMaxArgs) throw ProtocolError("Demasiados argumentos");
            m.args.resize(n);
            for (auto& v : m.args)
                v = value();
            return m;
        }
        case MessageKind::CallReply:
            return CallReply{value()};
        case MessageKind::GetRecordsRequest: {
            GetRecordsRequest m;
            m.instance = fixed<std::int32_t>();
            m.provider = text();
            m.params = named(kMaxArgs);
            m.packetSize = fixed<std::int32_t>();
            m.cursor = fixed<std::uint32_t>();
            return m;
        }
        case MessageKind::GetRecordsReply: {
            GetRecordsReply m;
            m.packet = packet();
            m.cursor = fixed<std::uint32_t>();
            return m;
        }
        case MessageKind::ApplyUpdatesRequest: {
            ApplyUpdatesRequest m;
            m.instance = fixed<std::int32_t>();
            m.provider = text();
            // With the rows kept encoded, m.delta has only its fields and no rows; code that
            // handles the request has to go to encodedRows for them.
            if (keepRowsEncoded) {
                m.delta.fields = fields();
                m.encodedRows = encodedRows(m.delta.fields.size());
            } else {
                m.delta = delta();
            }
            m.maxErrors = fixed<std::int32_t>();
            return m;
        }
        case MessageKind::ApplyUpdatesReply: {
            ApplyUpdatesReply m;
            m.errorCount = fixed<std::int32_t>();
            // Two numbers and the lengths of two texts, 4 bytes each.
            m.errors.resize(count(16));
            for (auto& e : m.errors) {
                e.rowId = fixed<std::int32_t>();
                e.code = fixed<std::int32_t>();
                e.message = text();
                e.context = text();
            }
            // The row id and the count of its values, 4 bytes each.
            m.refreshed.resize(count(8));
            for (auto& r : m.refreshed) {
                r.rowId = fixed<std::int32_t>();
                r.values = named();
            }
            m.rolledBack = boolean();
            return m;
        }
        case MessageKind::ReleaseRequest:
            return ReleaseRequest{fixed<std::int32_t>()};
        case MessageKind::CloseCursorRequest:
            return CloseCursorRequest{fixed<std::uint32_t>()};
        case MessageKind::AckReply:
            return AckReply{};
        case MessageKind::ErrorReply: {
            ErrorReply m;
            m.code = fixed<std::int32_t>();
            m.message = text();
            return m;
        }
        }
        // decodeHeader refuses such kinds already; this covers a caller that passes decodePayload
        // a number outside the enumeration.
        throw ProtocolError("Tipo de mensaje desconocido");
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Overwrites four bytes that must already exist at `at`, low byte first like Writer::fixed.
void putU32At(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(v >> (8 * i));
}

} // namespace

namespace {

template <typename T, typename V> struct AlternativeIndex;
// Finds T's position among the variant's alternatives at compile time, with a result of 0 for the
// first. For a type that is not among them the loop would run off the array, which is not allowed
// in a constant expression, so the build fails.
template <typename T, typename... Ts> struct AlternativeIndex<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        std::size_t i = 0;
        while (!same[i])
            ++i;
        return i;
    }();
};

template <typename F>
void appendWith(Bytes& out, MessageKind kind, std::uint32_t requestId, F&& body) {
    // Frames are added behind whatever out already holds, so several can share a buffer; start
    // marks where this one begins.
    const std::size_t start = out.size();
    Writer w(out);
    w.raw(kMagic, 4);
    w.fixed(kVersion);
    w.fixed(std::uint16_t(kind));
    w.fixed(requestId);
    w.fixed(std::uint32_t(0)); // length, filled in below
    std::size_t end = 0;
    try {
        body(w);
        end = w.finish();
    } catch (...) {
        // Writer may have grown out and filled part of it. Cutting back to start leaves the
        // earlier frames intact and no half-written one behind them.
        out.resize(start);
        throw;
    }
    const std::size_t length = end - start - kHeaderSize;
    if (length > kDefaultMaxPayload) {
        out.resize(start);
        throw ProtocolError("Mensaje demasiado grande; pida menos filas cada vez");
    }
    // The length follows magic, version, kind and request id: 4 + 2 + 2 + 4 = 12 bytes in. A frame
    // from 100 to 150 has 50 bytes, 16 of them header, so 34 is stored at 112.
    putU32At(out, start + 12, std::uint32_t(length));
}

} // namespace

void appendFrame(Bytes& out, const Message& m, std::uint32_t requestId) {
    appendWith(out, kindOf(m), requestId, [&](Writer& w) { w.message(m); });
}

// For a message whose type is known when compiling: the kind is a constant, and m need not be put
// in a Message variant first. The bytes are the same as from the overload above.
template <MessageBody T> void appendFrame(Bytes& out, const T& m, std::uint32_t requestId) {
    constexpr auto kind = MessageKind(AlternativeIndex<T, Message>::value + 1);
    appendWith(out, kind, requestId, [&](Writer& w) { w.body(m); });
}

template <MessageBody T> Bytes encodeFrame(const T& m, std::uint32_t requestId) {
    Bytes out;
    appendFrame(out, m, requestId);
    return out;
}

Bytes encodeFrame(const Message& m, std::uint32_t requestId) {
    Bytes out;
    appendFrame(out, m, requestId);
    return out;
}

// Checks the magic first, then the version, then kind and length. The version goes before the kind
// so that a peer speaking another version gets kErrVersion, and not a complaint about a kind that
// only its version knows. The payload need not have arrived yet: only the first kHeaderSize bytes
// are looked at, and maxPayload is applied before anyone makes room for it.
FrameHeader decodeHeader(std::span<const std::uint8_t> header, std::uint32_t maxPayload) {
    if (header.size() < kHeaderSize) throw ProtocolError("Cabecera de mensaje incompleta");
    if (std::memcmp(header.data(), kMagic, 4) != 0)
        throw ProtocolError("No es un mensaje de Valmo");
    Reader r(header.subspan(4, kHeaderSize - 4));
    FrameHeader h;
    h.version = r.fixed<std::uint16_t>();
    const auto kind = r.fixed<std::uint16_t>();
    h.requestId = r.fixed<std::uint32_t>();
    h.length = r.fixed<std::uint32_t>();
    if (h.version != kVersion)
        throw ProtocolError("Versión de protocolo no admitida: " + std::to_string(h.version) +
                                " (se espera " + std::to_string(kVersion) + ")",
                            kErrVersion);
    if (kind < 1 || kind > std::variant_size_v<Message>)
        throw ProtocolError("Tipo de mensaje desconocido");
    h.kind = MessageKind(kind);
    if (h.length > maxPayload) throw ProtocolError("Mensaje demasiado grande");
    return h;
}

Message decodePayload(MessageKind kind, std::span<const std::uint8_t> payload,
                      bool keepRowsEncoded) {
    Reader r(payload);
    Message m = r.message(kind, keepRowsEncoded);
    // A payload longer than its message is an error, just like one that is too short.
    r.done();
    return m;
}

// Large blocks come straight from the system as private pages, which take up memory only once
// touched; smaller ones come from the heap. A size of 0 still gets one byte. Failure is
// std::bad_alloc either way.
PayloadBlock::PayloadBlock(std::size_t n) : n_(n) {
    if (n >= kMapped) {
        void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        p_ = static_cast<std::uint8_t*>(m);
    } else {
        p_ = new std::uint8_t[n ? n : 1];
    }
}

PayloadBlock::~PayloadBlock() {
    // Must be the same test as in the constructor: memory from mmap can't go to delete[], nor the
    // reverse.
    if (n_ >= kMapped)
        ::munmap(p_, n_);
    else
        delete[] p_;
}

// Makes its own copy, since the payload the rows were read from goes away once the message is
// decoded. The memcpy is skipped for no rows, where the source pointer may be null.
EncodedRows::EncodedRows(std::size_t fieldCount, std::span<const std::uint8_t> bytes,
                         std::vector<std::uint32_t> starts)
    : fields_(fieldCount), bytes_(std::make_unique<PayloadBlock>(bytes.size())),
      starts_(std::move(starts)) {
    if (!bytes.empty()) std::memcpy(bytes_->data(), bytes.data(), bytes.size());
}

bool EncodedRows::operator==(const EncodedRows& o) const {
    const auto a = bytes(), b = o.bytes();
    return fields_ == o.fields_ && starts_ == o.starts_ && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin());
}

// Decodes row i afresh on every call and keeps nothing. The row ends where the next one starts, or
// at the end of the block for the last: with starts 0 and 13 in 30 bytes, row 0 is 0 to 13 and row
// 1 is 13 to 30. An index out of range throws std::out_of_range.
DeltaRow EncodedRows::row(std::size_t i) const {
    const std::size_t start = starts_.at(i);
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_->size();
    Reader r(std::span<const std::uint8_t>(bytes_->data() + start, end - start));
    DeltaRow row;
    r.deltaRow(row, fields_);
    r.done();
    return row;
}

Envelope decodeFrame(std::span<const std::uint8_t> frame, std::uint32_t maxPayload) {
    const FrameHeader h = decodeHeader(frame, maxPayload);
    // decodeHeader has refused anything shorter than a header, so the subtraction can't wrap. The
    // span has to be exactly one frame; FrameBuffer handles streams.
    if (frame.size() - kHeaderSize != h.length)
        throw ProtocolError(frame.size() - kHeaderSize < h.length ? "Mensaje incompleto"
                                                                  : "Bytes de más tras el mensaje");
    return Envelope{h.requestId, decodePayload(h.kind, frame.subspan(kHeaderSize))};
}

// ---------------------------------------------------------------- frame buffer

void FrameBuffer::append(const void* data, std::size_t n) {
    // Drops the consumed front only when it makes up half the buffer or more, so no more bytes are
    // moved than have been consumed: at 60 of 100 the other 40 move down, at 40 of 100 nothing
    // does.
    if (start_ > 0 && start_ >= buf_.size() / 2) {
        buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
    }
    const auto* b = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), b, b + n);
}

// Gives one message per call, or std::nullopt until a whole frame is there, so callers repeat it
// after each append. A bad header throws as soon as it has arrived, without waiting for its
// payload. start_ moves only after decoding succeeds, so a frame that throws is still at the front
// on the next call.
std::optional<Envelope> FrameBuffer::next() {
    if (buffered() < kHeaderSize) return std::nullopt;
    std::span<const std::uint8_t> avail(buf_.data() + start_, buffered());
    const FrameHeader h = decodeHeader(avail, maxPayload_);
    if (avail.size() - kHeaderSize < h.length) return std::nullopt;
    Envelope e{h.requestId, decodePayload(h.kind, avail.subspan(kHeaderSize, h.length))};
    start_ += kHeaderSize + h.length;
    if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    }
    return e;
}

// ---------------------------------------------------------------- blocking transport

void writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw TransportError(std::string("Error al enviar: ") + std::strerror(errno));
        }
        p += k;
        n -= std::size_t(k);
    }
}

namespace {

// Reads exactly n bytes; returns how many arrived before the peer closed.
std::size_t readFully(int fd, std::uint8_t* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::recv(fd, p + got, n - got, 0);
        // recv returns 0 when the peer has closed its side; the caller decides from `got` whether
        // that was a proper end.
        if (k == 0) break;
        if (k < 0) {
            if (errno == EINTR) continue;
            throw TransportError(std::string("Error al recibir: ") + std::strerror(errno));
        }
        got += std::size_t(k);
    }
    return got;
}

} // namespace

namespace {

// Measures the message, then encodes it straight to the socket in pieces of a
// small buffer: a reply of many rows never sits whole in memory, so readers at
// once neither map and unmap large blocks nor touch their pages anew each time.
template <typename F>
void streamFrame(int fd, MessageKind kind, std::uint32_t requestId, F&& body) {
    // The first pass also runs the checks in Writer, so a row of the wrong width or a date out of
    // range throws before a single byte has been sent. body runs twice and must write the same
    // both times, because the header announces the length found here.
    Writer medida;
    body(medida);
    const std::size_t length = medida.finish();
    if (length > kDefaultMaxPayload)
        throw ProtocolError("Mensaje demasiado grande; pida menos filas cada vez");
    // Never larger than the frame, so a message that fits in 256 KiB is collected whole and handed
    // to writeAll once, header and payload together.
    Bytes buffer(std::min<std::size_t>(kHeaderSize + length, 256 * 1024));
    Writer w(buffer, fd);
    w.raw(kMagic, 4);
    w.fixed(kVersion);
    w.fixed(std::uint16_t(kind));
    w.fixed(requestId);
    w.fixed(std::uint32_t(length));
    // A send error from here on may leave part of a frame on the socket; the connection can't
    // carry another message after that.
    body(w);
    w.flush();
}

} // namespace

void writeFrame(int fd, const Message& m, std::uint32_t requestId) {
    streamFrame(fd, kindOf(m), requestId, [&](Writer& w) { w.message(m); });
}

// Blocks until a whole frame has arrived. Closing between frames is a normal end and gives
// std::nullopt; closing inside one throws. `length`, if given, receives the payload's size as soon
// as the header is accepted, so it is set even when reading or decoding the payload then fails.
std::optional<Envelope> readFrame(int fd, std::uint32_t maxPayload, bool keepRowsEncoded,
                                  std::uint32_t* length) {
    std::uint8_t header[kHeaderSize];
    const std::size_t got = readFully(fd, header, kHeaderSize);
    if (got == 0) return std::nullopt;
    if (got < kHeaderSize) throw TransportError("Conexión cerrada a mitad de un mensaje");
    const FrameHeader h = decodeHeader(header, maxPayload);
    if (length) *length = h.length;
    if (h.length >= PayloadBlock::kMapped) {
        // Mapped: its pages are taken as the bytes arrive, and all go back after.
        PayloadBlock block(h.length);
        if (readFully(fd, block.data(), h.length) < h.length)
            throw TransportError("Conexión cerrada a mitad de un mensaje");
        return Envelope{h.requestId, decodePayload(h.kind, block.span(), keepRowsEncoded)};
    }
    // Grow as the bytes arrive, so a forged length costs nothing until it is sent.
    Bytes payload;
    while (payload.size() < h.length) {
        const std::size_t have = payload.size();
        const std::size_t chunk = std::min<std::size_t>(h.length - have, 1u << 20);
        // Steps of at most 1 MiB, each filled before the next is added.
        payload.resize(have + chunk);
        if (readFully(fd, payload.data() + have, chunk) < chunk)
            throw TransportError("Conexión cerrada a mitad de un mensaje");
    }
    return Envelope{h.requestId, decodePayload(h.kind, payload, keepRowsEncoded)};
}

namespace {

// Request ids are compared before the content, so an error meant for another request is not
// reported as this one's. An ErrorReply becomes a RemoteError with the peer's code and text, and
// callers never get it as a message.
Message readReply(int fd, std::uint32_t requestId) {
    auto reply = readFrame(fd);
    if (!reply) throw TransportError("El servidor cerró la conexión");
    if (reply->requestId != requestId) throw TransportError("Respuesta a otra petición");
    if (auto* e = std::get_if<ErrorReply>(&reply->message)) throw RemoteError(e->code, e->message);
    return std::move(reply->message);
}

} // namespace

// One request, then its reply, on the same socket. Replies are not matched out of order, so a
// second thread may not use the socket in between.
Message exchange(int fd, const Message& request, std::uint32_t requestId) {
    writeFrame(fd, request, requestId);
    return readReply(fd, requestId);
}

template <MessageBody T> void writeFrame(int fd, const T& m, std::uint32_t requestId) {
    constexpr auto kind = MessageKind(AlternativeIndex<T, Message>::value + 1);
    streamFrame(fd, kind, requestId, [&](Writer& w) { w.body(m); });
}

template <MessageBody T> Message exchange(int fd, const T& request, std::uint32_t requestId) {
    writeFrame(fd, request, requestId);
    return readReply(fd, requestId);
}

// The template bodies are only in this source file, so other files can link only against the types
// instantiated here. A new message type needs its own line below, besides its Writer::body and its
// case in Reader::message.
#define VALMO_PROTO_INSTANTIATE(T)                                                                 \
    template void appendFrame<T>(Bytes&, const T&, std::uint32_t);                                 \
    template Bytes encodeFrame<T>(const T&, std::uint32_t);                                        \
    template void writeFrame<T>(int, const T&, std::uint32_t);                                     \
    template Message exchange<T>(int, const T&, std::uint32_t);
VALMO_PROTO_INSTANTIATE(ConnectRequest)
VALMO_PROTO_INSTANTIATE(ConnectReply)
VALMO_PROTO_INSTANTIATE(CallRequest)
VALMO_PROTO_INSTANTIATE(CallReply)
VALMO_PROTO_INSTANTIATE(GetRecordsRequest)
VALMO_PROTO_INSTANTIATE(GetRecordsReply)
VALMO_PROTO_INSTANTIATE(ApplyUpdatesRequest)
VALMO_PROTO_INSTANTIATE(ApplyUpdatesReply)
VALMO_PROTO_INSTANTIATE(ReleaseRequest)
VALMO_PROTO_INSTANTIATE(CloseCursorRequest)
VALMO_PROTO_INSTANTIATE(AckReply)
VALMO_PROTO_INSTANTIATE(ErrorReply)
#undef VALMO_PROTO_INSTANTIATE

} // namespace valmo::proto
