#pragma once
// The VAT books as printed: which line opens an invoice, the fiscal register numbers, the
// colours, the reverse-charge and cash-basis sums, the totals and the summary by VAT type
// and rate. Pure: the report feeds the rows in print order and prints what it is told.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace valmo::statements {

// A row of IVASopCDS or IVARepCDS as the book needs it.
struct FilaLibroIVA {
    std::int32_t canal = 0;
    std::string registro; // REGISTROIVANO
    std::int32_t factura = 0;
    std::string origen; // ORIGEN
    std::int32_t idIva = 0;
    double base = 0, tipo = 0, cuota = 0;
    double retencion = 0; // the invoice's, on each of its rows
    double total = 0;     // Ca_TotalFactura
    double cuotaReq = 0;
    bool isp = false;  // input book: ISP 'S'
    bool recc = false; // input book: CRITERIO_CAJA 'S'
};

enum class ColorLineaIVA { Normal, Gris, Azul };

// What one detail line prints.
struct LineaLibroIVA {
    bool primera = false;   // the invoice-level columns print
    long long registro = 0; // the fiscal number, when numbered so and primera
    ColorLineaIVA color = ColorLineaIVA::Normal;
    std::string origen; // output book: the origin column's text
};

// A row of the summary: a VAT type at one rate.
struct TipoLibroIVA {
    std::int32_t idIva = 0;
    double tipo = 0, base = 0, cuota = 0;
};

class LibroIVAImpreso {
public:
    // soportado: the input book; fiscal: numbered from primerNumero.
    LibroIVAImpreso(bool soportado, bool fiscal, long long primerNumero);

    LineaLibroIVA linea(const FilaLibroIVA& f);

    // Types in ID_IVA and rate order whose base or VAT is not 0 (to the cent).
    std::vector<TipoLibroIVA> resumen() const;

    double base() const { return base_; }
    double cuota() const { return cuota_; }
    double cuotaReq() const { return cuotaReq_; }
    double retencion() const { return retencion_; }
    double facturas() const { return facturas_; }
    double baseISP() const { return baseISP_; }
    double cuotaISP() const { return cuotaISP_; }
    double baseRECC() const { return baseRECC_; }
    double cuotaRECC() const { return cuotaRECC_; }
    double baseISPEmitidas() const { return baseISPEmitidas_; }

private:
    bool soportado_, fiscal_;
    long long numero_;
    bool hayAnterior_ = false;
    std::int32_t canalAnterior_ = 0, facturaAnterior_ = 0;
    std::string registroAnterior_, origenAnterior_;
    std::vector<TipoLibroIVA> tipos_;
    double base_ = 0, cuota_ = 0, cuotaReq_ = 0, retencion_ = 0, facturas_ = 0;
    double baseISP_ = 0, cuotaISP_ = 0, baseRECC_ = 0, cuotaRECC_ = 0, baseISPEmitidas_ = 0;
};

// The first fiscal register number: a whole number, blanks around allowed; false otherwise.
bool NumeroFiscalIVA(const std::string& texto, long long& numero);

// The checked channels as the parameters page prints them: codes joined with ", ", a line
// closed once it reaches `ancho` characters; past the fifth line they go on on the fifth.
std::array<std::string, 5> LineasCanales(const std::vector<std::int32_t>& canales, int ancho = 84);

// The channels as the ledger listings print them: codes joined with "; ", cut into a line
// of 81 characters and then lines of 80, at most five.
std::array<std::string, 5> LineasCanalesListado(const std::vector<std::int32_t>& canales);

// The withholdings text file: its heading and a row of texts, each in single quotes (a
// quote inside doubled), separated by commas.
inline constexpr const char* kCabeceraRetenciones =
    "VALOR_IRPF,FECHA_SFRA,NUM_SFRA,NOMBRE,DIRECCION,NIF,LOCALIDAD,RETENCION,BASE_IMPONIBLE";
std::string LineaRetenciones(const std::vector<std::string>& textos);
// An amount as the file writes it: two decimals, decimal comma, no thousands separator.
std::string ImporteRetenciones(double importe);

} // namespace valmo::statements
