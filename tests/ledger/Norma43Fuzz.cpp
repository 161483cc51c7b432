// libFuzzer entry: any bytes give a reading or an error naming a line of the file.

#include "client/ledger/Norma43.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r =
        valmo::ledger::LeeNorma43(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.Correcta()) {
        if (r.Extracto->Lineas.empty()) std::abort();
    } else if (r.Error.Mensaje.empty() || r.Error.Linea < 0 ||
               static_cast<std::size_t>(r.Error.Linea) > size + 1) {
        std::abort();
    }
    return 0;
}
