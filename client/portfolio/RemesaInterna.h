#pragma once
// Pieces the remittance's checks and writers must build alike.

#include "client/portfolio/RemesaBancaria.h"

#include <QIODevice>

#include <cstdint>
#include <string>

namespace valmo::util {
class EscritorXml;
}

namespace valmo::portfolio::detalle {

// Positions 11-45 of a 19.14 debit record: "CTE:", client reference A 6, "-REC:", the bill
// number N 20.
std::string ReferenciaSepa1914(const EfectoRemesa& e);
// EndToEndId of pain.008: X 35 of "CTE:" + client reference + "-REC:" + bill number.
std::string ReferenciaSepaXml(const EfectoRemesa& e);
// Whole cents as the M fields write them: 100, 250.5, 1234.56.
std::string TextoCentimos(std::int64_t centimos);
// Texts written to the files: trimmed, upper case for BICs.
std::string BicLimpio(const std::string& bic);
// The agent of an account in the SEPA XML files: its BIC or, when none is given
// (IBAN-only), the "NOTPROVIDED" the schemas accept in its place.
void EscribeAgente(util::EscritorXml& w, const char* nombre, const std::string& bic);

// A device that appends to a text: the whole-file forms of the streamed writers, without
// a second copy of tens of megabytes.
class SalidaTexto : public QIODevice {
public:
    explicit SalidaTexto(std::string& texto) : texto_(texto) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* datos, qint64 n) override {
        texto_.append(datos, size_t(n));
        return n;
    }

private:
    std::string& texto_;
};

} // namespace valmo::portfolio::detalle
