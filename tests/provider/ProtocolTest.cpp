/*
 * Checks the wire protocol from single values up to sockets. A shared set of sample messages is
 * encoded and decoded, then cut, lengthened or corrupted at known offsets to see that the decoder
 * refuses it with ProtocolError. The later tests send the same kinds of frame through FrameBuffer
 * and through socket pairs, where a thread plays the other end. Several tests write header or
 * payload bytes by position, so a change in the wire layout must be followed in their offsets as
 * well as in the codec.
 */
#include "shared/Protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace valmo;
using namespace valmo::proto;

namespace {

// Mixes characters of one, two and three UTF-8 bytes, 55 bytes in total, so a length counted in
// characters instead of bytes would cut it short.
const std::string kSpanish = "Año €1.234,56 — ñÑ áéíóú ª º «pequeño»";
// Zeros at the start and inside would end a C string early; 0x80 and 255 are not valid UTF-8 on
// their own, and the last two are the line-end bytes.
const Bytes kZeroBytes = {0, 1, 0, 255, 0, 0x80, 0x0A, 0x0D};

// Rows built on these fields need four values in this order, with Value() standing for a null
// column. The flags differ between the fields so that they are exercised both set and clear.
std::vector<FieldDef> sampleFields() {
    return {{"ID_EMPRESA", FieldType::Integer, 0, true, false, true},
            {"NOMBRE", FieldType::String, 60, false, false, false},
            {"IMPORTE", FieldType::Float, 0, false, true, false},
            {"FECHA", FieldType::DateTime, 0, false, false, false}};
}

// One of each message kind, with values that exercise every encoding path.
std::vector<Message> sampleMessages() {
    // The first row fills every column; the second has nulls and a negative zero.
    DataPacket packet;
    packet.fields = sampleFields();
    packet.rows = {
        {Value(1), Value(kSpanish), Value(1234.56), Value(DateTime{2026, 12, 17, 9, 5, 7, 123})},
        {Value(2), Value(), Value(-0.0), Value()}};
    Delta delta;
    delta.fields = sampleFields();
    // An insert has no old values and a delete no new ones. In a modify, nullopt means the column
    // was not touched, which is not the same as Value(), a column set to null.
    delta.rows = {{7, UpdateKind::Insert, {}, {Value(-3), Value("Nuevo"), Value(1.5), Value()}},
                  {8,
                   UpdateKind::Modify,
                   {Value(2), Value("Viejo"), Value(2.0), Value()},
                   {std::nullopt, Value("Cambiado"), std::nullopt, Value(DateTime{2000, 2, 29})}},
                  {9, UpdateKind::Delete, {Value(3), Value(), Value(0.0), Value()}, {}}};
    // Twelve messages, one per kind. The tests below loop over this list, so a new kind is covered
    // once it is added here; the last test also takes its ApplyUpdatesRequest from it.
    return {
        ConnectRequest{kVersion, "Valmo en PUESTO-Ñ"},
        ConnectReply{kVersion, "Servidor VALMO"},
        CallRequest{
            3, "VerConceptosCLI", {Value("SELECT * FROM CLIENTE"), Value(2026), Value(true)}},
        CallReply{Value(std::int64_t(5))},
        GetRecordsRequest{0, "prUsuario", {{"id_empresa", Value(1)}, {"NOMBRE", Value()}}, 100, 0},
        GetRecordsReply{packet, 42},
        ApplyUpdatesRequest{2, "prCliente", delta, -1},
        ApplyUpdatesReply{1,
                          {{8, kRecordChangedCode, kRecordChangedMessage, "UPDATE CLIENTE"}},
                          {{7, {{"ID_CLIENTE", Value(1001)}}}},
                          true},
        ReleaseRequest{4},
        CloseCursorRequest{42},
        AckReply{},
        ErrorReply{kErrFailed, "La transacción está in progress"},
    };
}

} // namespace

TEST(ProtocolCodec, EveryMessageKindRoundTrips) {
    // Starts away from zero and grows, so an id that was dropped or left over from the previous
    // frame would be noticed.
    std::uint32_t id = 100;
    for (const auto& m : sampleMessages()) {
        SCOPED_TRACE(int(kindOf(m)));
        const Bytes frame = encodeFrame(m, id);
        const Envelope e = decodeFrame(frame);
        EXPECT_EQ(e.requestId, id);
        EXPECT_EQ(kindOf(e.message), kindOf(m));
        EXPECT_EQ(e.message, m);
        ++id;
    }
}

TEST(ProtocolCodec, EveryValueTypeRoundTripsWithItsType) {
    // Pairs that are easy to confuse stand together: null, empty string and empty byte array must
    // come back as three different things. The length 3 given for "a\0b" is needed because the
    // constructor would otherwise stop at the zero.
    const Value values[] = {
        Value(),
        Value(true),
        Value(false),
        Value(std::int16_t(-32768)),
        Value(std::numeric_limits<std::int32_t>::min()),
        Value(std::numeric_limits<std::int64_t>::max()),
        Value(166.386),
        Value(std::numeric_limits<double>::infinity()),
        Value(kSpanish),
        Value(std::string("a\0b", 3)),
        Value(std::string()),
        Value(kZeroBytes),
        Value(Bytes{}),
        Value(DateTime{1899, 12, 30}),
        Value(DateTime{-1, 12, 31, 23, 59, 59, 999}),
        Value(DateTime{}),
    };
    for (const auto& v : values) {
        SCOPED_TRACE(int(v.type()));
        const auto e = decodeFrame(encodeFrame(CallReply{v}));
        const Value& got = std::get<CallReply>(e.message).result;
        // Compared apart from the value, so that a result which reads the same but has changed
        // type is reported as such.
        EXPECT_EQ(got.type(), v.type());
        EXPECT_EQ(got, v);
    }
    // NaN compares unequal to itself: check the bits survive.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto e = decodeFrame(encodeFrame(CallReply{Value(nan)}));
    const double got = std::get<CallReply>(e.message).result.asDouble();
    // Compares the eight bytes of the double, since EXPECT_EQ on two NaNs fails even when they are
    // identical.
    EXPECT_EQ(std::memcmp(&got, &nan, sizeof nan), 0);
}

TEST(ProtocolCodec, SpanishTextAndZeroBytesArriveIntact) {
    const CallRequest req{0, "ValidaUsuario", {Value(kSpanish), Value(kZeroBytes)}};
    const Bytes frame = encodeFrame(req);
    // Text travels as its UTF-8 bytes, unchanged.
    const std::string wire(frame.begin(), frame.end());
    EXPECT_NE(wire.find(kSpanish), std::string::npos);
    const auto got = std::get<CallRequest>(decodeFrame(frame).message);
    EXPECT_EQ(got.args[0].asString(), kSpanish);
    EXPECT_EQ(got.args[1].asBytes(), kZeroBytes);
}

TEST(ProtocolCodec, EncoderRefusesWhatItCannotRepresent) {
    DataPacket ragged;
    ragged.fields = sampleFields();
    // One value where the fields call for four. The encoder has to notice, because a reader splits
    // rows by the field count and would take the next bytes for the missing columns.
    ragged.rows = {{Value(1)}};
    EXPECT_THROW(encodeFrame(GetRecordsReply{ragged, 0}), ProtocolError);
    EXPECT_THROW(encodeFrame(CallReply{Value(DateTime{2026, 13, 1})}), ProtocolError);
    // The year travels in two bytes, as the month offset used further down shows, and 70000 does
    // not fit in them.
    EXPECT_THROW(encodeFrame(CallReply{Value(DateTime{70000, 1, 1})}), ProtocolError);
    // A failed encode leaves the buffer as it was.
    Bytes out = encodeFrame(AckReply{});
    const Bytes before = out;
    // The fields are valid and the fault lies in the row, so whatever was appended before reaching
    // it has to be taken back. The AckReply already in the buffer must survive.
    EXPECT_THROW(appendFrame(out, GetRecordsReply{ragged, 0}), ProtocolError);
    EXPECT_EQ(out, before);
}

TEST(ProtocolDecoder, RefusesBadHeaders) {
    const Bytes good = encodeFrame(CallRequest{0, "PideConexion", {Value("PC1")}}, 9);
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t byte;
        std::int32_t code;
    };
    // Each case overwrites one header byte of a good frame. The magic starts at 0, the version at
    // 4, the kind at 6 and the length at 12, low byte first. A version mismatch has a code of its
    // own, which lets a caller tell it from a damaged frame.
    const Case cases[] = {
        {"magic", 0, 'X', kErrProtocol},
        {"version", 4, kVersion + 1, kErrVersion},
        {"kind zero", 6, 0, kErrProtocol},
        {"kind unknown", 6, 99, kErrProtocol},
        {"length larger than frame", 12, 0xFF, kErrProtocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.offset] = c.byte;
        try {
            decodeFrame(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ProtocolError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    // Oversized: the length alone refuses the frame, before any payload is read.
    Bytes big = good;
    // Byte 15 is the top byte of the length, so the frame now claims at least 0x7F000000 bytes,
    // over two thousand million.
    big[15] = 0x7F;
    EXPECT_THROW(decodeHeader(std::span(big).first(kHeaderSize)), ProtocolError);
    // The frame is valid; it is refused because its payload is larger than the limit of 4 passed
    // by the caller.
    EXPECT_THROW(decodeFrame(good, 4), ProtocolError);
}

TEST(ProtocolDecoder, RefusesEveryTruncationAndTrailingBytes) {
    for (const auto& m : sampleMessages()) {
        const Bytes frame = encodeFrame(m);
        // Starts at zero, so empty input and partial headers are covered too. From kHeaderSize on,
        // the header is whole and its length no longer matches what follows.
        for (std::size_t n = 0; n < frame.size(); ++n)
            EXPECT_THROW(decodeFrame(std::span(frame).first(n)), ProtocolError)
                << "kind " << int(kindOf(m)) << " cut at " << n;
        // A payload cut short with a length that agrees is refused too.
        if (frame.size() > kHeaderSize) {
            // Drops the last payload byte and rewrites the length to agree, so the refusal must
            // come from the payload decoder. Only the low length byte is filled, which holds while
            // the samples' payloads stay under 256 bytes. Messages that are a bare header have
            // nothing to cut.
            Bytes cut(frame.begin(), frame.end() - 1);
            cut[12] = std::uint8_t(cut.size() - kHeaderSize);
            cut[13] = cut[14] = cut[15] = 0;
            EXPECT_THROW(decodeFrame(cut), ProtocolError) << "kind " << int(kindOf(m));
        }
        // One extra byte after a complete frame is refused: decodeFrame expects exactly one frame,
        // unlike FrameBuffer, which accepts a stream of them.
        Bytes longer = frame;
        longer.push_back(0);
        EXPECT_THROW(decodeFrame(longer), ProtocolError);
    }
}

TEST(ProtocolDecoder, RefusesForgedCountsWithoutAllocating) {
    // A GetRecordsReply that claims 4 billion fields or rows in a few bytes.
    Bytes frame = encodeFrame(GetRecordsReply{});
    // payload: field count (4), row count (4), cursor (4)
    frame[kHeaderSize + 0] = frame[kHeaderSize + 1] = frame[kHeaderSize + 2] =
        frame[kHeaderSize + 3] = 0xFF;
    EXPECT_THROW(decodeFrame(frame), ProtocolError);

    DataPacket p;
    p.fields = {{"A", FieldType::Integer}};
    Bytes rows = encodeFrame(GetRecordsReply{p, 0});
    // With no rows, the payload ends with the row count (4) and the cursor (4), so the count
    // starts 8 bytes from the end.
    const std::size_t rowCountAt = rows.size() - 8;
    rows[rowCountAt] = rows[rowCountAt + 1] = rows[rowCountAt + 2] = rows[rowCountAt + 3] = 0xFF;
    EXPECT_THROW(decodeFrame(rows), ProtocolError);

    // Rows without fields would cost nothing on the wire: refused.
    Bytes empty = encodeFrame(GetRecordsReply{});
    // Sets the low byte of the row count while the field count stays at zero: 255 rows of no
    // columns.
    empty[kHeaderSize + 4] = 0xFF;
    EXPECT_THROW(decodeFrame(empty), ProtocolError);

    // A null argument is one byte on the wire and far more in memory: a call or a
    // read carries at most kMaxArgs of them.
    EXPECT_NO_THROW(decodeFrame(encodeFrame(CallRequest{0, "M", std::vector<Value>(kMaxArgs)})));
    // Encoding and decoding share one EXPECT_THROW, so this accepts a refusal from either side.
    // The line above pins the limit itself as allowed.
    EXPECT_THROW(decodeFrame(encodeFrame(CallRequest{0, "M", std::vector<Value>(kMaxArgs + 1)})),
                 ProtocolError);
    std::vector<NamedValue> params(kMaxArgs + 1, NamedValue{"P", Value()});
    EXPECT_THROW(decodeFrame(encodeFrame(GetRecordsRequest{0, "pr", params})), ProtocolError);
    params.pop_back();
    EXPECT_NO_THROW(decodeFrame(encodeFrame(GetRecordsRequest{0, "pr", params})));
}

TEST(ProtocolDecoder, RefusesBadFieldsOfPacketsAndDeltas) {
    Delta d;
    d.fields = {{"A", FieldType::Integer}, {"B", FieldType::String, 10}};
    d.rows = {{1, UpdateKind::Modify, {Value(1), Value("x")}, {std::nullopt, Value("y")}}};
    const Bytes good = encodeFrame(ApplyUpdatesRequest{0, "p", d, 0});
    ASSERT_NO_THROW(decodeFrame(good));

    // Bad old-value counts: one value for two fields.
    Delta odd = d;
    // The row now has one old value for two fields while its new values still number two.
    odd.rows[0].oldValues.pop_back();
    EXPECT_THROW(decodeFrame(encodeFrame(ApplyUpdatesRequest{0, "p", odd, 0})), ProtocolError);

    // Find the update kind byte (after rowId) and the field type byte, and corrupt them.
    const Bytes kindFrame = [&] {
        Bytes b = good;
        // instance(4) + provider "p"(4+1) + field count(4) + "A"(4+1) type size flags(6)
        // + "B"(4+1) + type size flags(6) + row count(4) + rowId(4) -> kind
        const std::size_t at = kHeaderSize + 4 + 5 + 4 + 5 + 6 + 5 + 6 + 4 + 4;
        // Confirms the offset before the byte is spoiled. Without it, a layout change could
        // corrupt some other byte and the test would still pass.
        EXPECT_EQ(b[at], std::uint8_t(UpdateKind::Modify));
        b[at] = 9;
        return b;
    }();
    EXPECT_THROW(decodeFrame(kindFrame), ProtocolError);
    Bytes typeFrame = good;
    const std::size_t typeAt = kHeaderSize + 4 + 5 + 4 + 5;
    EXPECT_EQ(typeFrame[typeAt], std::uint8_t(FieldType::Integer));
    typeFrame[typeAt] = 77;
    EXPECT_THROW(decodeFrame(typeFrame), ProtocolError);
    Bytes flagFrame = good;
    // The six bytes after a field's name are type (1), size (4) and flags (1), so the flags are 5
    // past the type. A flag bit with no meaning must be refused, not ignored.
    flagFrame[typeAt + 5] = 0x80;
    EXPECT_THROW(decodeFrame(flagFrame), ProtocolError);

    // A boolean other than 0/1 and a date out of range.
    Bytes b = encodeFrame(CallReply{Value(true)});
    // The first payload byte is the value's type and the boolean itself follows it.
    b[kHeaderSize + 1] = 2;
    EXPECT_THROW(decodeFrame(b), ProtocolError);
    // After the type byte come two bytes of year, which puts the month at offset 3.
    Bytes dt = encodeFrame(CallReply{Value(DateTime{2026, 1, 1})});
    dt[kHeaderSize + 3] = 13; // month
    EXPECT_THROW(decodeFrame(dt), ProtocolError);
}

// Random and mutated frames: the decoder either returns a message or throws
// ProtocolError; anything else (a crash, another exception) fails the test. Run under
// the sanitizers in CI, this also catches reads past the input.
TEST(ProtocolDecoder, SurvivesRandomAndMutatedFrames) {
    // A fixed seed repeats the same run on a given standard library, so a failing frame can be
    // reproduced.
    std::mt19937 rng(20261217);
    const auto samples = sampleMessages();
    std::vector<Bytes> frames;
    for (const auto& m : samples)
        frames.push_back(encodeFrame(m, 1));

    // Swallows ProtocolError alone, so any other exception reaches the test and fails it.
    auto tryDecode = [](const Bytes& b) {
        try {
            decodeFrame(b, 1 << 20);
        } catch (const ProtocolError&) {
        }
    };
    std::uniform_int_distribution<int> byte(0, 255);
    for (int iter = 0; iter < 20000; ++iter) {
        Bytes b = frames[std::size_t(iter) % frames.size()];
        // Between one and eight edits: overwrite a byte, flip one bit, remove a byte or insert
        // one.
        const int edits = 1 + int(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0:
                b[at] = std::uint8_t(byte(rng));
                break;
            case 1:
                b[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            case 2:
                b.erase(b.begin() + std::ptrdiff_t(at));
                break;
            case 3:
                b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(byte(rng)));
                break;
            }
            // An erase may have removed the last byte, and the next edit takes rng() modulo the
            // size, which must not be zero.
            if (b.empty()) b.push_back(0);
        }
        // Keep the header valid half of the time so the payload decoder gets hammered.
        if (iter % 2 == 0 && b.size() >= kHeaderSize) {
            std::memcpy(b.data(), kMagic, 4);
            b[4] = std::uint8_t(kVersion);
            b[5] = 0;
            // The length must be computed after the edits, which change the size. It is written
            // low byte first: a payload of 300 bytes, 0x12C, becomes 2C 01 00 00.
            const std::uint32_t len = std::uint32_t(b.size() - kHeaderSize);
            for (int i = 0; i < 4; ++i)
                b[12 + i] = std::uint8_t(len >> (8 * i));
        }
        ASSERT_NO_FATAL_FAILURE(tryDecode(b));
    }
    for (int iter = 0; iter < 5000; ++iter) {
        // Here the payload is pure noise of 0 to 199 bytes behind a header made valid, so the
        // decoder cannot stop at the magic, the version or the length.
        Bytes b(kHeaderSize + rng() % 200);
        for (auto& x : b)
            x = std::uint8_t(byte(rng));
        std::memcpy(b.data(), kMagic, 4);
        b[4] = std::uint8_t(kVersion);
        b[5] = 0;
        // Gives 1 to 12. Zero is left out because the header check refuses it before the payload
        // is looked at.
        b[6] = std::uint8_t(1 + rng() % 12);
        b[7] = 0;
        const std::uint32_t len = std::uint32_t(b.size() - kHeaderSize);
        for (int i = 0; i < 4; ++i)
            b[12 + i] = std::uint8_t(len >> (8 * i));
        tryDecode(b);
    }
}

TEST(FrameBuffer, SplitsAStreamDeliveredByteByByte) {
    const auto samples = sampleMessages();
    Bytes stream;
    for (std::size_t i = 0; i < samples.size(); ++i)
        appendFrame(stream, samples[i], std::uint32_t(i));
    FrameBuffer fb;
    std::vector<Envelope> got;
    // After each byte the buffer is drained until next() gives nothing. Most calls therefore see
    // half a frame, which must be kept and not reported as an error.
    for (std::uint8_t b : stream) {
        fb.append(&b, 1);
        while (auto e = fb.next())
            got.push_back(std::move(*e));
    }
    ASSERT_EQ(got.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(got[i].requestId, i);
        EXPECT_EQ(got[i].message, samples[i]);
    }
    EXPECT_EQ(fb.buffered(), 0u);

    // The limit is 8 payload bytes. append() takes the header without complaint, and it is next()
    // that throws on reading the length.
    FrameBuffer small(8);
    const Bytes big = encodeFrame(CallRequest{0, "VerPGC", {Value("SELECT * FROM PGC")}});
    small.append(big.data(), kHeaderSize); // header alone is enough to refuse
    EXPECT_THROW(small.next(), ProtocolError);
}

TEST(SocketTransport, ExchangesFramesAndReportsErrorsAndClosedPeers) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A large reply crosses the socket in many pieces.
    DataPacket p;
    // A row takes about 75 bytes (5 for the integer, 60 for the text, 9 for the double, 1 for the
    // null), so 20000 rows make some 1.5 MB.
    p.fields = sampleFields();
    for (int i = 0; i < 20000; ++i)
        p.rows.push_back({Value(i), Value(kSpanish), Value(i * 0.5), Value()});
    // Answers three requests in step with the calls to exchange below: the rows, an error, and a
    // reply with the wrong id. The order of both sides must match.
    std::thread server([&] {
        auto req = readFrame(sv[1]);
        ASSERT_TRUE(req);
        writeFrame(sv[1], GetRecordsReply{p, 0}, req->requestId);
        req = readFrame(sv[1]);
        ASSERT_TRUE(req);
        writeFrame(sv[1], ErrorReply{kErrUnknownMember, "Nombre desconocido: VerNada"},
                   req->requestId);
        req = readFrame(sv[1]);
        ASSERT_TRUE(req);
        writeFrame(sv[1], AckReply{}, req->requestId + 1); // wrong id
        ::close(sv[1]);
    });
    const Message reply = exchange(sv[0], GetRecordsRequest{0, "prPGC", {}, kAllRows, 0}, 1);
    EXPECT_EQ(std::get<GetRecordsReply>(reply).packet, p);
    try {
        exchange(sv[0], CallRequest{0, "VerNada", {}}, 2);
        ADD_FAILURE() << "no error";
    } catch (const RemoteError& e) {
        EXPECT_EQ(e.code(), kErrUnknownMember);
        EXPECT_STREQ(e.what(), "Nombre desconocido: VerNada");
    }
    // The request has id 3 and the answer carries 4. A reply to some other request must not be
    // taken for this one's, even though it is a valid frame.
    EXPECT_THROW(exchange(sv[0], ReleaseRequest{1}, 3), TransportError);
    // Once the thread has ended, its socket is certainly closed, so the next exchange meets a
    // closed peer and not a slow one.
    server.join();
    EXPECT_THROW(exchange(sv[0], ReleaseRequest{1}, 4), TransportError);
    ::close(sv[0]);
}

TEST(SocketTransport, WriteFrameSendsExactlyTheEncodedFrameOrNothing) {
    // The socket writer encodes in pieces; what arrives must be the frame
    // encodeFrame builds, also when one value is larger than a piece.
    DataPacket p;
    p.fields = sampleFields();
    for (int i = 0; i < 30000; ++i)
        p.rows.push_back({Value(i), Value(kSpanish), Value(i * 0.5), Value()});
    // One value of 700 KiB in the middle of the rows, with ordinary rows before and after it, so
    // the writer has to go from small values to a large one and back.
    p.rows[15000][1] = Value(std::string(700 * 1024, 'x'));
    const std::vector<Message> mensajes = {GetRecordsReply{p, 7}, AckReply{},
                                           CallReply{Value(Bytes(300 * 1024, 0x5A))}};
    DataPacket ragged;
    ragged.fields = sampleFields();
    ragged.rows = {{Value(1)}};
    for (const Message& m : mensajes) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::thread escritor([&] {
            // The two refused frames go first on the same socket. Had either sent a single byte,
            // it would stand at the front of llegado and the comparison at the end would fail.
            EXPECT_THROW(writeFrame(sv[1], CallReply{Value(DateTime{2026, 13, 1})}, 9),
                         ProtocolError);
            EXPECT_THROW(writeFrame(sv[1], Message{GetRecordsReply{ragged, 0}}, 9), ProtocolError);
            writeFrame(sv[1], m, 5);
            ::close(sv[1]);
        });
        Bytes llegado;
        std::uint8_t trozo[65536];
        // Reads until recv returns 0, which happens when the writer closes its end. The data is
        // drained while the writer runs, as a frame of over 2 MB would otherwise block it.
        for (ssize_t k; (k = ::recv(sv[0], trozo, sizeof trozo, 0)) > 0;)
            llegado.insert(llegado.end(), trozo, trozo + k);
        escritor.join();
        ::close(sv[0]);
        EXPECT_EQ(llegado, encodeFrame(m, 5));
    }
}

TEST(SocketTransport, PeerClosingMidFrameIsAnError) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const Bytes frame = encodeFrame(CallRequest{0, "PideConexion", {Value("x")}});
    // Leaves out the last three bytes, so the header promises more payload than arrives before the
    // close.
    writeAll(sv[1], frame.data(), frame.size() - 3);
    ::close(sv[1]);
    EXPECT_THROW(readFrame(sv[0]), TransportError);
    ::close(sv[0]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    EXPECT_EQ(readFrame(sv[0]), std::nullopt); // closed between frames: clean end
    ::close(sv[0]);
}

TEST(ProtocolDecoder, ADeltaKeptEncodedIsCheckedWholeAndReadsBackRowByRow) {
    auto enDelta = [](const Message& m) { return std::get<ApplyUpdatesRequest>(m); };
    ApplyUpdatesRequest pedido;
    for (const auto& m : sampleMessages())
        if (std::holds_alternative<ApplyUpdatesRequest>(m)) pedido = enDelta(m);
    // A large one too, read from a socket: its payload is mapped, not grown.
    ApplyUpdatesRequest grande{0, "prCanal", {}, -1};
    grande.delta.fields = sampleFields();
    for (int i = 0; i < 20000; ++i)
        grande.delta.rows.push_back({i,
                                     UpdateKind::Modify,
                                     {Value(i), Value(kSpanish), Value(0.5), Value()},
                                     {std::nullopt, Value("x"), std::nullopt, std::nullopt}});
    for (const ApplyUpdatesRequest& original : {pedido, grande}) {
        SCOPED_TRACE(original.delta.rows.size());
        const Bytes frame = encodeFrame(original, 5);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Written from a thread because the larger frame, well over 1 MB, may not fit in the
        // socket's buffers and writing it here would wait for a reader that has not started.
        std::thread escritor([&] { writeAll(fds[0], frame.data(), frame.size()); });
        std::uint32_t largo = 0;
        // The third argument asks for the delta's rows to stay encoded; the fourth receives the
        // payload length, without the header.
        auto leido = readFrame(fds[1], kDefaultMaxPayload, true, &largo);
        escritor.join();
        ::close(fds[0]);
        ::close(fds[1]);
        ASSERT_TRUE(leido);
        EXPECT_EQ(largo, frame.size() - kHeaderSize);
        const auto& r = enDelta(leido->message);
        // In this form the rows vector stays empty and the fields are decoded. The rows are
        // reached through rowCount() and row(i), so code that walks delta.rows would find none.
        ASSERT_TRUE(r.encodedRows);
        EXPECT_TRUE(r.delta.rows.empty());
        EXPECT_EQ(r.delta.fields, original.delta.fields);
        ASSERT_EQ(r.rowCount(), original.delta.rows.size());
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            ASSERT_EQ(r.row(i), original.delta.rows[i]) << i;
        EXPECT_EQ(r.maxErrors, original.maxErrors);
        // Encoded again as it came.
        EXPECT_EQ(encodeFrame(r, 5), frame);
    }
    // Checked whole while it is read: a cut or a bad last row is refused at once.
    const Bytes frame = encodeFrame(pedido);
    const auto carga = std::span(frame).subspan(kHeaderSize);
    // Calls the payload decoder directly, so no header length can catch the cut first.
    for (std::size_t n = 0; n < carga.size(); ++n)
        EXPECT_THROW(decodePayload(MessageKind::ApplyUpdatesRequest, carga.first(n), true),
                     ProtocolError)
            << n;
    Bytes malo(carga.begin(), carga.end());
    // The last row's kind: before its old-value count (4), its four old values
    // (5 + 1 + 9 + 1), its new-value count (4) and maxErrors (4).
    const std::size_t ultima = malo.size() - 4 - 4 - 16 - 4 - 1;
    ASSERT_EQ(malo[ultima], std::uint8_t(UpdateKind::Delete));
    malo[ultima] = 9;
    EXPECT_THROW(decodePayload(MessageKind::ApplyUpdatesRequest, malo, true), ProtocolError);
}
