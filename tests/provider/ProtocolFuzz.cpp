// libFuzzer entry: any bytes either decode to a message whose encoding decodes and
// encodes again to the same bytes, or are refused with ProtocolError.

#include "shared/Protocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace valmo::proto;
    try {
        const Envelope e = decodeFrame(std::span(data, size), 1 << 20);
        const valmo::Bytes again = encodeFrame(e.message, e.requestId);
        if (encodeFrame(decodeFrame(again).message, e.requestId) != again) std::abort();
    } catch (const ProtocolError&) {
    }
    return 0;
}
