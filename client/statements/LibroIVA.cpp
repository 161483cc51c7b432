/*
 * Works out a VAT book one row at a time: linea tells what the row prints and adds it to running
 * sums, which the accessors and resumen read at the end. An invoice is recognised by comparing a
 * row with the one just before it, so rows of one invoice must arrive together. The free functions
 * turn channels, register numbers and withholdings into text or back and keep no state.
 */
#include "client/statements/LibroIVA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace valmo::statements {

namespace {

// Half a cent is the limit: 0.004 counts as zero, 0.01 and -0.01 do not.
bool NoCero(double x) {
    return std::fabs(x) >= 0.005;
}

} // namespace

LibroIVAImpreso::LibroIVAImpreso(bool soportado, bool fiscal, long long primerNumero)
    : soportado_(soportado), fiscal_(fiscal), numero_(primerNumero) {}

LineaLibroIVA LibroIVAImpreso::linea(const FilaLibroIVA& f) {
    LineaLibroIVA l;
    // hayAnterior_ keeps the first row from matching the initial zeros and blanks. Besides channel
    // and register number, the input book compares the invoice and the output book the origin.
    const bool misma = hayAnterior_ && f.canal == canalAnterior_ &&
                       f.registro == registroAnterior_ &&
                       (soportado_ ? f.factura == facturaAnterior_ : f.origen == origenAnterior_);
    l.primera = !misma;
    // Withholding and total are repeated on each row of the invoice, so they are added once: two
    // rates of an invoice totalling 231 add 231, not 462. The fiscal number also advances once.
    if (l.primera) {
        if (fiscal_) l.registro = numero_++;
        retencion_ += f.retencion;
        facturas_ += f.total;
    }
    base_ += f.base;
    cuota_ += f.cuota;
    cuotaReq_ += f.cuotaReq;
    if (soportado_) {
        // A row marked both ways counts as reverse charge only.
        if (f.isp) {
            l.color = ColorLineaIVA::Gris;
            baseISP_ += f.base;
            cuotaISP_ += f.cuota;
        } else if (f.recc) {
            l.color = ColorLineaIVA::Azul;
            baseRECC_ += f.base;
            cuotaRECC_ += f.cuota;
        }
    } else {
        // Every line of a reverse-charge invoice counts, not its first alone.
        l.origen = f.origen;
        if (f.origen == "P") {
            l.color = ColorLineaIVA::Gris;
            l.origen = "I.S.P.";
            baseISP_ += f.base;
            cuotaISP_ += f.cuota;
        } else if (f.origen == "I") {
            l.origen = "ISP";
            baseISPEmitidas_ += f.base;
        }
    }
    // The summary is keyed by type and rate: a type whose rate changed keeps both.
    auto t = std::find_if(tipos_.begin(), tipos_.end(), [&](const TipoLibroIVA& x) {
        return x.idIva == f.idIva && x.tipo == f.tipo;
    });
    // A new pair starts at zero, so the additions below serve both cases; insert returns a valid
    // iterator even if the vector moved.
    if (t == tipos_.end()) t = tipos_.insert(tipos_.end(), TipoLibroIVA{f.idIva, f.tipo, 0, 0});
    t->base += f.base;
    t->cuota += f.cuota;
    hayAnterior_ = true;
    canalAnterior_ = f.canal;
    registroAnterior_ = f.registro;
    facturaAnterior_ = f.factura;
    origenAnterior_ = f.origen;
    return l;
}

std::vector<TipoLibroIVA> LibroIVAImpreso::resumen() const {
    std::vector<TipoLibroIVA> r;
    // Amounts that cancel out, such as 100 and -100, drop the type from the summary.
    for (const auto& t : tipos_)
        if (NoCero(t.base) || NoCero(t.cuota)) r.push_back(t);
    std::sort(r.begin(), r.end(), [](const TipoLibroIVA& a, const TipoLibroIVA& b) {
        return a.idIva != b.idIva ? a.idIva < b.idIva : a.tipo < b.tipo;
    });
    return r;
}

bool NumeroFiscalIVA(const std::string& texto, long long& numero) {
    const auto b = texto.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const std::string t = texto.substr(b, texto.find_last_not_of(' ') - b + 1);
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // A sign alone is rejected, and 18 digits always fit a long long, so strtoll cannot overflow.
    // `numero` is untouched on failure.
    if (i == t.size() || t.size() - i > 18) return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    numero = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}

std::array<std::string, 5> LineasCanales(const std::vector<std::int32_t>& canales, int ancho) {
    std::array<std::string, 5> l;
    std::size_t n = 0;
    for (std::int32_t c : canales) {
        l[n] += std::to_string(c) + ", ";
        if (int(l[n].size()) >= ancho && n + 1 < l.size()) ++n;
    }
    // Only the last line in use loses its trailing separator; earlier ones keep theirs because the
    // list goes on.
    for (std::size_t k = l.size(); k-- > 0;)
        if (!l[k].empty()) {
            if (l[k].size() >= 2 && l[k].compare(l[k].size() - 2, 2, ", ") == 0)
                l[k].resize(l[k].size() - 2);
            break;
        }
    return l;
}

std::array<std::string, 5> LineasCanalesListado(const std::vector<std::int32_t>& canales) {
    std::string t;
    for (std::size_t i = 0; i < canales.size(); ++i)
        t += (i ? "; " : "") + std::to_string(canales[i]);
    std::array<std::string, 5> l;
    std::size_t desde = 0;
    for (std::size_t k = 0; k < l.size() && desde < t.size(); ++k) {
        // Cuts by length, even inside a code; past 81 + 4 × 80 = 401 characters the text is
        // dropped.
        const std::size_t n = k == 0 ? 81 : 80;
        l[k] = t.substr(desde, n);
        desde += n;
    }
    return l;
}

std::string LineaRetenciones(const std::vector<std::string>& textos) {
    std::string r;
    for (std::size_t i = 0; i < textos.size(); ++i) {
        if (i) r += ',';
        r += '\'';
        for (char c : textos[i]) {
            if (c == '\'') r += '\'';
            r += c;
        }
        r += '\'';
    }
    return r;
}

std::string ImporteRetenciones(double importe) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", importe + 0.0);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    // A small negative such as -0.001 rounds to "-0,00", so the sign is removed here.
    if (s == "-0,00") s = "0,00";
    return s;
}

} // namespace valmo::statements
