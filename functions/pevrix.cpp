// UDF entry points, in the engine's legacy calling convention: every argument by
// reference, text results in memory from ib_util_malloc that the engine frees (FREE_IT in
// db/0005_pevrix.sql). Nothing is kept between calls: statements run at once.
//
// Symbols carry a leading underscore, as the declarations name them.

#include "functions/FuncionesPevrix.h"
#include "shared/Scrambler.h"

#include <ib_util.h>
#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace valmo::pevrix;

namespace {

// The view points into the engine's memory and copies nothing. The stored length sets its end, so
// zero bytes inside the text are kept, and a null argument reads as an empty text.
std::string_view Vista(const PARAMVARY* v) {
    if (!v) return {};
    return {reinterpret_cast<const char*>(v->vary_string), v->vary_length};
}

// Here the first zero byte ends the text, since no length comes with it.
std::string_view Vista(const char* c) {
    return c ? std::string_view(c) : std::string_view{};
}

// Copies the text into a block that the engine will own, with one extra byte for the terminator. A
// failed allocation gives a null pointer.
char* ResultadoCString(std::string_view s) {
    auto* p = static_cast<char*>(ib_util_malloc(long(s.size() + 1)));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// The engine reads a VARCHAR result up to its declared size, so the block is that big.
PARAMVARY* ResultadoVarchar(std::string_view s) {
    const std::size_t n = std::min(s.size(), kMaxTexto);
    auto* p = static_cast<PARAMVARY*>(ib_util_malloc(long(sizeof(ISC_USHORT) + kMaxTexto)));
    if (!p) return nullptr;
    // Clears the whole block so that the bytes after a short text, which the engine also reads,
    // have a defined value.
    std::memset(p, 0, sizeof(ISC_USHORT) + kMaxTexto);
    p->vary_length = ISC_USHORT(n);
    std::memcpy(p->vary_string, s.data(), n);
    return p;
}

// For numbers declared as returned by reference: the value goes into its own block, which passes
// to the engine like the texts do.
template <typename T> T* ResultadoPorReferencia(T v) {
    auto* p = static_cast<T*>(ib_util_malloc(long(sizeof(T))));
    if (p) *p = v;
    return p;
}

// Nothing may throw into the engine: a failed allocation gives NULL.
template <typename F> char* ComoCString(F&& f) noexcept {
    try {
        // The string that f returns lives until the end of this statement, so the view passed on
        // stays valid while its bytes are copied.
        return ResultadoCString(f());
    } catch (...) {
        return nullptr;
    }
}

template <typename F> PARAMVARY* ComoVarchar(F&& f) noexcept {
    try {
        return ResultadoVarchar(f());
    } catch (...) {
        return nullptr;
    }
}

// Must be checked before RecorreBlob, which uses both the structure and its handle without
// looking.
bool BlobNulo(const blobcallback* b) {
    return !b || !b->blob_handle;
}

// Calls `f(segment bytes)` for every segment until it returns false. The buffer is one byte
// longer than the longest segment and each segment is scanned up to its first zero byte.
template <typename F> void RecorreBlob(blobcallback* b, F&& f) {
    // At least 1, so that a blob reporting no segment size still gets a usable buffer.
    const auto capacidad = std::size_t(std::max<ISC_LONG>(b->blob_max_segment, 1));
    std::vector<ISC_UCHAR> buf(capacidad + 1);
    // The callback takes a 16-bit length, so a request cannot exceed 65535 bytes.
    const auto pedir = ISC_USHORT(std::min<std::size_t>(capacidad, 0xFFFF));
    for (;;) {
        ISC_USHORT leidos = 0;
        if (!b->blob_get_segment(b->blob_handle, buf.data(), pedir, &leidos)) break;
        if (leidos == 0) break;
        // The view below finds its end by this zero. With a longest segment of 80 bytes, a full
        // one puts it at index 80, the extra byte of the buffer.
        buf[leidos] = 0;
        std::string_view seg(reinterpret_cast<const char*>(buf.data()));
        if (!f(seg)) break;
    }
}

// Counts newline characters, so a last line without one is not included: "a\nb" gives 1. A failure
// on the way gives 0, not a partial count.
ISC_LONG CuentaLineas(blobcallback* b) noexcept {
    ISC_LONG lineas = 0;
    try {
        RecorreBlob(b, [&](std::string_view seg) {
            lineas += ISC_LONG(std::count(seg.begin(), seg.end(), '\n'));
            return true;
        });
    } catch (...) {
        return 0;
    }
    return lineas;
}

} // namespace

// C linkage and default visibility let the engine find the function by name even in a library
// built with hidden symbols.
#define PEVRIX_EXPORTA extern "C" __attribute__((visibility("default")))

// The assembler label sets the exact symbol name. The compiler takes it on a declaration but not
// on a definition, so each entry point is declared first and then defined.
PEVRIX_EXPORTA char* fn_lower_c(PARAMVARY* texto) __asm__("_fn_lower_c");
char* fn_lower_c(PARAMVARY* texto) {
    return ComoCString([&] { return MinusculasAZ(Vista(texto)); });
}

// A null number counts as 0 and gives "000000".
PEVRIX_EXPORTA char* fn_cta6(ISC_LONG* n) __asm__("_fn_cta6");
char* fn_cta6(ISC_LONG* n) {
    return ComoCString([&] { return Cta6(n ? *n : 0); });
}

PEVRIX_EXPORTA double fn_tratamoneda(ISC_LONG* modo, double* importe) __asm__("_fn_tratamoneda");
double fn_tratamoneda(ISC_LONG* modo, double* importe) {
    return TrataMoneda(modo ? *modo : 0, importe ? *importe : 0);
}

PEVRIX_EXPORTA char* fn_strcat(PARAMVARY* a, PARAMVARY* b) __asm__("_fn_strcat");
char* fn_strcat(PARAMVARY* a, PARAMVARY* b) {
    return ComoCString([&] { return Concatena(Vista(a), Vista(b)); });
}

// A null position becomes 0, which Subcadena refuses, so the answer is then its "Bad parameters in
// substring" text.
PEVRIX_EXPORTA char* fn_substr(char* t, ISC_SHORT* d, ISC_SHORT* h) __asm__("_fn_substr");
char* fn_substr(char* t, ISC_SHORT* d, ISC_SHORT* h) {
    return ComoCString([&] { return Subcadena(Vista(t), d ? *d : 0, h ? *h : 0); });
}

// Removes leading blanks only; those at the end stay.
PEVRIX_EXPORTA char* fn_trim(char* t) __asm__("_fn_trim");
char* fn_trim(char* t) {
    return ComoCString([&] { return QuitaBlancosIniciales(Vista(t)); });
}

// Returns a VARCHAR block, unlike its text neighbours. A null, zero or negative length gives an
// empty text.
PEVRIX_EXPORTA PARAMVARY* fn_trunc(char* t, ISC_SHORT* n) __asm__("_fn_trunc");
PARAMVARY* fn_trunc(char* t, ISC_SHORT* n) {
    return ComoVarchar([&] { return Trunca(Vista(t), n ? *n : 0); });
}

PEVRIX_EXPORTA ISC_LONG fn_doy() __asm__("_fn_doy");
ISC_LONG fn_doy() {
    return DiaDelAno(Hoy());
}

// Goes back by reference while fn_doy goes back by value. The return form is part of the calling
// convention, so it must agree with the function's SQL declaration.
PEVRIX_EXPORTA ISC_SHORT* fn_moy() __asm__("_fn_moy");
ISC_SHORT* fn_moy() {
    return ResultadoPorReferencia(ISC_SHORT(MesDelAno(Hoy())));
}

PEVRIX_EXPORTA char* fn_dow() __asm__("_fn_dow");
char* fn_dow() {
    return ComoCString([&] { return NombreDiaSemana(Hoy()); });
}

PEVRIX_EXPORTA char* fn_sysdate() __asm__("_fn_sysdate");
char* fn_sysdate() {
    return ComoCString([&] { return FechaSistema(Hoy()); });
}

// A null operand counts as 0. At the limit, 2147483647 + 1 gives -2147483648.
PEVRIX_EXPORTA ISC_LONG fn_add2(ISC_LONG* a, ISC_LONG* b) __asm__("_fn_add2");
ISC_LONG fn_add2(ISC_LONG* a, ISC_LONG* b) {
    // Wraps like the 32-bit addition it always was, without signed overflow.
    return ISC_LONG(std::uint32_t(a ? *a : 0) + std::uint32_t(b ? *b : 0));
}

PEVRIX_EXPORTA double fn_mul(double* a, double* b) __asm__("_fn_mul");
double fn_mul(double* a, double* b) {
    return (a ? *a : 0) * (b ? *b : 0);
}

PEVRIX_EXPORTA double fn_fact(double* x) __asm__("_fn_fact");
double fn_fact(double* x) {
    return Factorial(x ? *x : 0);
}

PEVRIX_EXPORTA double fn_abs(double* x) __asm__("_fn_abs");
double fn_abs(double* x) {
    return std::fabs(x ? *x : 0);
}

PEVRIX_EXPORTA double fn_max(double* a, double* b) __asm__("_fn_max");
double fn_max(double* a, double* b) {
    return Maximo(a ? *a : 0, b ? *b : 0);
}

// Takes the length the engine supplies, in bytes, so trailing blanks and zero bytes count too.
// Null gives 0.
PEVRIX_EXPORTA ISC_SHORT fn_longitud(PARAMVARY* t) __asm__("_fn_longitud");
ISC_SHORT fn_longitud(PARAMVARY* t) {
    return ISC_SHORT(t ? t->vary_length : 0);
}

PEVRIX_EXPORTA double* fn_sqrt(double* x) __asm__("_fn_sqrt");
double* fn_sqrt(double* x) {
    return ResultadoPorReferencia(std::sqrt(x ? *x : 0));
}

PEVRIX_EXPORTA ISC_LONG fn_blob_linecount(blobcallback* b) __asm__("_fn_blob_linecount");
ISC_LONG fn_blob_linecount(blobcallback* b) {
    return BlobNulo(b) ? 0 : CuentaLineas(b);
}

// The blob's size without its newlines: 12 bytes with 2 newlines give 10.
PEVRIX_EXPORTA ISC_LONG fn_blob_bytecount(blobcallback* b) __asm__("_fn_blob_bytecount");
ISC_LONG fn_blob_bytecount(blobcallback* b) {
    if (BlobNulo(b)) return 0;
    const ISC_LONG total = b->blob_total_length;
    return total - CuentaLineas(b);
}

// Bytes from one position to another, counted from 1 with both ends included, as in Subcadena.
// Unlike there, wrong positions give an empty text, a null blob gives the text "<null>", and
// newlines come out as blanks.
PEVRIX_EXPORTA char* fn_blob_substr(blobcallback* b, ISC_LONG* d,
                                    ISC_LONG* h) __asm__("_fn_blob_substr");
char* fn_blob_substr(blobcallback* b, ISC_LONG* d, ISC_LONG* h) {
    return ComoCString([&]() -> std::string {
        if (BlobNulo(b)) return "<null>";
        // Held in 64 bits so that adding the maximum length to a start near the top of the 32-bit
        // range cannot overflow.
        const long long desde = d ? *d : 0;
        long long hasta = h ? *h : 0;
        const long long total = b->blob_total_length;
        if (hasta < desde || desde < 1 || hasta < 1 || desde > total) return {};
        hasta = std::min(hasta, total);
        const auto maximo = static_cast<long long>(kMaxTexto);
        // Keeps the start and moves the end: 10 to 1000 becomes 10 to 264, which is 255 bytes.
        if (hasta - desde + 1 > maximo) hasta = desde + maximo - 1;
        std::string r;
        long long pos = 0;
        RecorreBlob(b, [&](std::string_view seg) {
            // The position runs on from one segment to the next, so a range may begin in one and
            // end in another.
            for (char c : seg) {
                ++pos;
                if (pos > hasta) return false;
                if (pos >= desde) r.push_back(c == '\n' ? ' ' : c);
            }
            // Ends the walk once the last wanted byte has been taken, without fetching the
            // remaining segments.
            return pos < hasta;
        });
        return r;
    });
}

PEVRIX_EXPORTA PARAMVARY* Crypt(PARAMVARY* texto) __asm__("_Crypt");
PARAMVARY* Crypt(PARAMVARY* texto) {
    if (!texto) return nullptr; // declared NULL: a null text arrives as a null pointer
    // A VARCHAR result: a scrambled byte may be 0 and must not end the text.
    return ComoVarchar([&] { return valmo::EncriptaClaveBytes(Vista(texto)); });
}
