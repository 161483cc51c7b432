/*
 * Builds a company's e-mails, sends them through libcurl and prepares the template for preview.
 * ConfiguraSMTP must fill the connection settings before EnviaCorreo uses them, while
 * ComponeCorreo gathers addresses, template, logo and attachments into a Correo. EnviaCorreo
 * passes both to Envia, which has Mime turn the message into one text; LeeMensaje feeds that text
 * to libcurl and Observa notes the commands sent, so that a failure can be worded by the stage it
 * reached. The only state shared between calls is the one-time libcurl start and the locked random
 * source in Aleatorio.
 */
#include "client/mail/Correo.h"
#include "shared/Base64.h"

#include "client/mail/Cifrado.h"
#include "client/util/CodigoWindows.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <openssl/crypto.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace valmo::mail {

namespace {

// Nothing means an empty path, a missing file, a folder or one that can't be opened; an existing
// empty file gives an empty string. The `error_code` form keeps the file test from throwing.
std::optional<std::string> LeeFichero(const std::string& ruta) {
    std::error_code ec;
    if (ruta.empty() || !fs::is_regular_file(ruta, ec)) return std::nullopt;
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Recorta(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The added ";" closes the last address, which would otherwise stay in `actual`. Blank pieces are
// dropped: "ana; ;eva," gives "ana" and "eva".
std::vector<std::string> Direcciones(const std::string& lista) {
    std::vector<std::string> r;
    std::string actual;
    for (char c : lista + ";") {
        if (c == ';' || c == ',') {
            if (auto d = Recorta(actual); !d.empty()) r.push_back(d);
            actual.clear();
        } else {
            actual.push_back(c);
        }
    }
    return r;
}

// Header values never carry a line break: it would let a subject or an address add
// headers of its own.
std::string SinSaltos(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

bool EsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Takes U+FFFD in the decoded text as the mark of malformed bytes, unless the input itself
// contains that character (EF BF BD).
bool EsUtf8(const std::string& s) {
    const auto t = util::DecodificaUtf8(s);
    return t.find(char32_t(0xFFFD)) == std::u32string::npos ||
           s.find("\xEF\xBF\xBD") != std::string::npos;
}

// MIME allows at most 76 characters in an encoded line: 100 Base64 characters become lines of 76
// and 24. Empty data gives no line at all.
std::string Base64EnLineas(const std::string& datos) {
    const std::string b = Base64(datos);
    std::string r;
    for (size_t i = 0; i < b.size(); i += 76)
        r += b.substr(i, 76) + "\r\n";
    return r;
}

// RFC 2047 encoded word for a header text that is not plain ASCII.
std::string Cabecera(const std::string& texto) {
    // Breaks are removed before the ASCII test, because ASCII text is returned as it is and goes
    // straight into the header.
    const std::string t = SinSaltos(texto);
    if (EsAscii(t)) return t;
    // The word declares UTF-8, so bytes that aren't valid UTF-8 are read as code page 1252 and
    // converted first.
    return "=?UTF-8?B?" + Base64(EsUtf8(t) ? t : util::Cp1252ATexto(t)) + "?=";
}

// Percent-encodes every byte but letters, digits, the given marks and, when asked, non-ASCII.
std::string PorCientos(const std::string& texto, const char* marcas, bool dejaNoAscii) {
    static const char* kHex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : texto) {
        // `strchr` also finds the closing zero of `marcas`; without the test on `c`, a zero byte
        // would pass unescaped.
        if (std::isalnum(c) || (c && std::strchr(marcas, c)) || (dejaNoAscii && c >= 0x80)) {
            r.push_back(char(c));
        } else {
            r += '%';
            r += kHex[c >> 4];
            r += kHex[c & 15];
        }
    }
    return r;
}

// File name parameters: quoted ASCII, or RFC 2231 for other names.
std::string ParametroNombre(const char* parametro, const std::string& nombre) {
    std::string n = SinSaltos(nombre);
    // A quote or a backslash would need escaping between quotes, so such names take the percent
    // form too: a"b.pdf becomes filename*=UTF-8''a%22b.pdf.
    if (EsAscii(n) && n.find('"') == std::string::npos && n.find('\\') == std::string::npos)
        return std::string(parametro) + "=\"" + n + "\"";
    return std::string(parametro) + "*=UTF-8''" + PorCientos(n, "!#$&+-.^_`|~", false);
}

// Boundaries and message identifiers: unique, not secret.
std::string Aleatorio(int bytes) {
    // The lock guards the random device, which all callers share and which isn't made for use from
    // several threads at once. Each byte gives two digits, so 12 bytes make 24 characters.
    static std::mutex m;
    static std::random_device azar;
    static const char* kHex = "0123456789abcdef";
    std::lock_guard lock(m);
    std::string r;
    for (int i = 0; i < bytes; ++i) {
        const unsigned x = azar() & 0xFF;
        r += kHex[x >> 4];
        r += kHex[x & 15];
    }
    return r;
}

std::tm Ahora() {
    const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// RFC 5322 date, in English whatever the locale.
std::string FechaCabecera() {
    static const char* kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = Ahora();
    // Seconds to minutes. The sign is printed apart from the absolute value, so offsets under an
    // hour keep it: -12600 s gives -210 and "-0330", and -1800 s gives "-0030".
    const long off = t.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDias[t.tm_wday],
                  t.tm_mday, kMeses[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
    return buf;
}

// The time of day as the system writes it (H:mm:ss).
std::string HoraActual() {
    const std::tm t = Ahora();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string Une(const std::vector<std::string>& v, const char* sep) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i)
        r += (i ? sep : "") + v[i];
    return r;
}

std::string NombreLocal() {
    // Zeroed and one byte longer than the length passed on, so a name that was cut short is still
    // terminated.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
    return buf;
}

void IniciaCurl() {
    // libcurl's global start must come before any handle is made and may not be safe to run in
    // parallel; `call_once` lets several threads send at the same time.
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reading position in the message. `texto` is only pointed at, so the string must outlive the
// transfer, and `pos` never passes its size.
struct Lectura {
    const std::string* texto;
    size_t pos = 0;
};

// libcurl calls this repeatedly and takes 0 as the end. For 40000 bytes and a 16384-byte buffer it
// returns 16384, 16384, 7232 and then 0.
size_t LeeMensaje(char* destino, size_t tam, size_t n, void* datos) {
    auto* l = static_cast<Lectura*>(datos);
    const size_t toma = std::min(tam * n, l->texto->size() - l->pos);
    std::memcpy(destino, l->texto->data() + l->pos, toma);
    l->pos += toma;
    return toma;
}

// Follows which SMTP command went out last, so that a failure can be told in the
// system's words. Only the command's verb is looked at: the lines after AUTH carry
// the credentials and are neither kept nor shown.
struct Seguimiento {
    std::string ultimo;
    // Stays true once STARTTLS has gone out, which tells the greeting on the secured channel from
    // the first one.
    bool starttls = false;
};

// libcurl requires 0 as the result. `datos` isn't zero-terminated, so each comparison is bounded
// by `n`.
int Observa(CURL*, curl_infotype tipo, char* datos, size_t n, void* usuario) {
    if (tipo != CURLINFO_HEADER_OUT) return 0;
    auto* s = static_cast<Seguimiento*>(usuario);
    static const char* kVerbos[] = {"EHLO", "HELO", "STARTTLS", "AUTH",
                                    "MAIL", "RCPT", "DATA",     "QUIT"};
    for (const char* v : kVerbos) {
        const size_t l = std::strlen(v);
        // The verb must end there: "DATA" followed by a carriage return counts, "DATABASE"
        // doesn't.
        if (n >= l && std::strncmp(datos, v, l) == 0 &&
            (n == l || datos[l] == ' ' || datos[l] == '\r')) {
            // A Base64 credential line may itself read "DATA" or "QUIT". After AUTH only another
            // AUTH or MAIL is accepted, so `ultimo` stays "AUTH" while the login is pending or
            // after it was refused.
            if (s->ultimo == "AUTH" && std::strcmp(v, "AUTH") != 0 && std::strcmp(v, "MAIL") != 0)
                break;
            s->ultimo = v;
            if (std::strcmp(v, "STARTTLS") == 0) s->starttls = true;
            return 0;
        }
    }
    return 0;
}

// The img tag's attribute value, or nothing.
std::optional<std::string> Atributo(const std::string& etiqueta, const std::string& nombre,
                                    size_t* inicio = nullptr, size_t* fin = nullptr) {
    // The lower-case copy has the same length as the tag, so positions found in it hold for the
    // original, from which the value is cut with its case kept. `nombre` must be given in lower
    // case.
    std::string minus = etiqueta;
    for (char& c : minus)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t p = 0;
    while ((p = minus.find(nombre, p)) != std::string::npos) {
        // White space must come before the name; otherwise "src" would be found inside "data-src".
        const bool separado = p > 0 && std::isspace(static_cast<unsigned char>(minus[p - 1]));
        size_t q = p + nombre.size();
        while (q < minus.size() && std::isspace(static_cast<unsigned char>(minus[q])))
            ++q;
        if (!separado || q >= minus.size() || minus[q] != '=') {
            p += nombre.size();
            continue;
        }
        ++q;
        while (q < minus.size() && std::isspace(static_cast<unsigned char>(minus[q])))
            ++q;
        size_t a = q, b;
        // A quoted value runs to the same kind of quote, or to the end of the tag if it is never
        // closed. An unquoted one stops at white space, ">" or "/".
        if (q < minus.size() && (minus[q] == '"' || minus[q] == '\'')) {
            a = q + 1;
            b = minus.find(minus[q], a);
            if (b == std::string::npos) b = minus.size();
        } else {
            b = a;
            while (b < minus.size() && !std::isspace(static_cast<unsigned char>(minus[b])) &&
                   minus[b] != '>' && minus[b] != '/')
                ++b;
        }
        // The positions leave out the quotes, so a caller can replace the value and keep them.
        if (inicio) *inicio = a;
        if (fin) *fin = b;
        return etiqueta.substr(a, b - a);
    }
    return std::nullopt;
}

// file:// address of a local file, escaped so that it stays inside its attribute.
std::string UrlDeFichero(const std::string& ruta) {
    // Slashes stay and non-ASCII bytes pass through, while quotes, spaces and "%" are escaped:
    // "/tmp/a b.jpg" ends in "/tmp/a%20b.jpg".
    return "file://" + PorCientos(ruta, "/-._~", true);
}

bool IgualSinCaso(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

ConfiguracionSMTP::~ConfiguracionSMTP() {
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
}

std::string RutaEnDocumentos(const std::string& carpeta, const std::string& nombre) {
    // Stored names may come with a Windows folder; only the base name counts.
    std::string base = nombre;
    // Both separators count, so "C:\docs\pie.html" is reduced to "pie.html".
    const auto p = base.find_last_of("/\\");
    if (p != std::string::npos) base = base.substr(p + 1);
    // These would name the folder itself or its parent. LeeFichero treats the empty path returned
    // as a file that isn't there.
    if (base.empty() || base == "." || base == "..") return {};
    return (fs::path(carpeta) / base).string();
}

void ConfiguraSMTP(ConfiguracionSMTP& smtp, const EmpresaSMTP& e) {
    if (!e.abierta) return;
    // Deciphered into a local before any setting is touched: if this throws, `smtp` keeps its
    // earlier values whole. A null password becomes an empty one.
    std::string password =
        e.pwd ? DesencriptaTexto(*e.pwd, FraseClaveEmpresa(e.idEmpresa, e.cif)) : std::string();
    smtp.host = e.host;
    smtp.puerto = e.puerto;
    smtp.usuario = e.usuario;
    // Wiped before the swap, because the old buffer then belongs to the local, which is freed
    // without wiping.
    if (!smtp.password.empty()) OPENSSL_cleanse(smtp.password.data(), smtp.password.size());
    smtp.password.swap(password);
    smtp.ficheroCA = e.ficheroCA;
    smtp.configurado = true;
}

std::unique_ptr<Correo> ComponeCorreo(const EmpresaSMTP& e, const std::string& para,
                                      const std::string& asunto, bool todosRequeridos,
                                      const std::vector<std::string>& adjuntos) {
    auto c = std::make_unique<Correo>();
    c->de = e.usuario;
    c->para = Direcciones(para);
    c->cco = e.cco ? Direcciones(*e.cco) : std::vector<std::string>();
    c->asunto = asunto;
    c->textoPlano = "Mensaje con contenido HTML";
    // A template that can't be read leaves the HTML empty, and a logo that can't be read leaves
    // out its part; neither stops the message.
    if (!e.rutaHtml.empty())
        c->html = LeeFichero(RutaEnDocumentos(e.carpetaDocumentos, e.rutaHtml)).value_or("");
    if (!e.rutaLogo.empty())
        c->logo = LeeFichero(RutaEnDocumentos(e.carpetaDocumentos, e.rutaLogo));
    // Unlike template and logo, attachments are read from the path as given. Their order here is
    // their order in the message.
    for (const auto& ruta : adjuntos) {
        auto datos = LeeFichero(ruta);
        if (!datos) {
            if (todosRequeridos) return nullptr;
            continue;
        }
        const std::string nombre = fs::path(ruta).filename().string();
        const std::string ext = fs::path(ruta).extension().string();
        c->adjuntos.push_back({nombre,
                               ext == ".pdf" ? "application/pdf" : "application/octet-stream",
                               std::move(*datos)});
    }
    return c;
}

std::string Correo::Mime() const {
    // The bodies are Base64, whose alphabet has no "_", so the boundary can't turn up inside them.
    const std::string frontera = "=_valmo_" + Aleatorio(12);
    std::string m;
    m += "From: " + SinSaltos(de) + "\r\n";
    m += "To: " + SinSaltos(Une(para, ", ")) + "\r\n";
    m += "Subject: " + Cabecera(asunto) + "\r\n";
    m += "Date: " + FechaCabecera() + "\r\n";
    m += "Message-ID: <" + Aleatorio(16) + "@valmo>\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + frontera + "\"\r\n";
    // Text before the first boundary is ignored by MIME readers and seen only in programs that
    // don't know multipart.
    m += "\r\nThis is a multi-part message in MIME format.\r\n";

    m += "\r\n--" + frontera + "\r\n";
    m += "Content-Type: text/plain; charset=" +
         std::string(EsAscii(textoPlano) ? "us-ascii" : "utf-8") +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64EnLineas(textoPlano);

    m += "\r\n--" + frontera + "\r\n";
    // The template's bytes are sent unconverted; only the label changes. An empty template counts
    // as UTF-8.
    m +=
        "Content-Type: text/html; charset=" + std::string(EsUtf8(html) ? "utf-8" : "windows-1252") +
        "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64EnLineas(html);

    if (logo) {
        // The Content-ID is what "cid:logo" in the template refers to; changing one without the
        // other loses the picture.
        m += "\r\n--" + frontera + "\r\n";
        m += "Content-Type: image/jpeg; name=\"Logo_web.jpg\"\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-ID: <logo>\r\n"
             "Content-Disposition: inline; filename=\"Logo_web.jpg\"\r\n\r\n" +
             Base64EnLineas(*logo);
    }
    for (const auto& a : adjuntos) {
        m += "\r\n--" + frontera + "\r\n";
        m += "Content-Type: " + a.tipo + "; " + ParametroNombre("name", a.nombre) +
             "\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; " +
             ParametroNombre("filename", a.nombre) + "\r\n\r\n" + Base64EnLineas(a.datos);
    }
    // The two closing hyphens end the multipart; without them a reader may take the message as cut
    // short.
    m += "\r\n--" + frontera + "--\r\n";
    return m;
}

namespace {

// The user's words for the failures of the secure channel; the library's own text follows.
std::string CausaFallo(CURLcode r, bool tlsExplicito, const std::string& biblioteca) {
    // An empty result means there is no wording for the failure, and Envia then shows the
    // library's text alone.
    switch (r) {
    case CURLE_USE_SSL_FAILED:
        return "El servidor no admite STARTTLS";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return "El certificado del servidor de correo no es válido";
    case CURLE_SSL_CONNECT_ERROR:
        // Implicit TLS against a port that answers in plain text: the greeting is read as
        // a TLS record.
        if (!tlsExplicito && (biblioteca.find("wrong version number") != std::string::npos ||
                              biblioteca.find("packet length too long") != std::string::npos ||
                              biblioteca.find("record layer failure") != std::string::npos))
            return "El servidor de correo no usa TLS en ese puerto";
        return "";
    default:
        return "";
    }
}

bool Envia(const ConfiguracionSMTP& smtp, const Correo& mensaje, bool tlsExplicito,
           std::string& estado) {
    IniciaCurl();
    CURL* curl = curl_easy_init();
    if (!curl) {
        estado = "[" + HoraActual() + "] ERROR: no se pudo iniciar la conexión";
        return false;
    }
    // Cleaning up disconnects when still connected.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> liberaCurl(curl, curl_easy_cleanup);
    // Must stay alive until the transfer ends, since `lectura` points at it.
    const std::string texto = mensaje.Mime();
    Lectura lectura{&texto};
    Seguimiento seguimiento;
    char error[CURL_ERROR_SIZE] = {};
    // The path of the address is the name the client gives itself in EHLO/HELO.
    const std::string url = std::string(tlsExplicito ? "smtp://" : "smtps://") + smtp.host + ":" +
                            std::to_string(smtp.puerto) + "/" + NombreLocal();
    curl_slist* destinos = nullptr;
    for (const auto& d : mensaje.para)
        destinos = curl_slist_append(destinos, ("<" + SinSaltos(d) + ">").c_str());
    // Blind copies join the envelope's recipients only. Mime writes its To header from `para`, so
    // the others don't see them.
    for (const auto& d : mensaje.cco)
        destinos = curl_slist_append(destinos, ("<" + SinSaltos(d) + ">").c_str());
    // libcurl keeps only the pointer to the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> liberaDestinos(destinos,
                                                                               curl_slist_free_all);
    const std::string remitente = "<" + SinSaltos(mensaje.de) + ">";

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the connection phase to two seconds, not the sending of the message.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    // With STARTTLS, ALL makes the transfer fail if the server refuses it, instead of going on
    // unencrypted. The smtps scheme has TLS from the first byte and needs no such request.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     tlsExplicito ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to carry the name of the host, besides the valid chain
    // asked for above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!smtp.ficheroCA.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, smtp.ficheroCA.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, smtp.usuario.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, smtp.password.c_str());
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, remitente.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, destinos);
    // Makes libcurl send a message, read through the callback, rather than a plain SMTP command.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, LeeMensaje);
    curl_easy_setopt(curl, CURLOPT_READDATA, &lectura);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(texto.size()));
    // Verbose only feeds the observer below; nothing is printed.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Observa);
    // The debug callback is called only while VERBOSE is on; without it `seguimiento` stays empty
    // and failures lose their stage.
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &seguimiento);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode r = curl_easy_perform(curl);
    const std::string hora = "[" + HoraActual() + "] ";
    if (r == CURLE_OK) {
        estado = "E-mail enviado a " + Une(mensaje.para, ", ");
        return true;
    }
    // libcurl doesn't fill the buffer for every error; it was zeroed at the start, so an empty
    // first byte selects the generic text.
    const std::string biblioteca = error[0] ? std::string(error) : curl_easy_strerror(r);
    // The order matters: a refused STARTTLS is told first, then a failed login, then a failed
    // greeting after STARTTLS. A failure at the first greeting and all failures of implicit TLS
    // reach the general branch.
    if (tlsExplicito && r == CURLE_USE_SSL_FAILED) {
        estado = hora + "Fallo en envio Comando STARTTLS. " +
                 CausaFallo(r, tlsExplicito, biblioteca) + ": " + biblioteca;
    } else if (tlsExplicito && (r == CURLE_LOGIN_DENIED || seguimiento.ultimo == "AUTH")) {
        estado = hora + "Fallo al autentificar.";
    } else if (tlsExplicito && seguimiento.starttls &&
               (seguimiento.ultimo == "EHLO" || seguimiento.ultimo == "HELO")) {
        estado = hora + "Fallo en envio de Comando HELO.";
    } else {
        const std::string causa = CausaFallo(r, tlsExplicito, biblioteca);
        estado = hora + "ERROR: " + (causa.empty() ? biblioteca : causa + ": " + biblioteca);
    }
    return false;
}

} // namespace

bool EnviaCorreo(const ConfiguracionSMTP& smtp, const Correo& mensaje, bool tlsExplicito,
                 std::string& estado) {
    // Cleared first so that no earlier outcome remains. Exceptions, such as those from building
    // the message, become a status line like other failures.
    estado.clear();
    try {
        return Envia(smtp, mensaje, tlsExplicito, estado);
    } catch (const std::exception& e) {
        estado = "[" + HoraActual() + "] ERROR: " + e.what();
        return false;
    }
}

std::string CargaPlantillaHTML(const std::string& fichero) {
    if (fichero.empty()) return {};
    return LeeFichero(fichero).value_or("");
}

std::string MuestraLogoPlantilla(const std::string& html, const std::string& ficheroLogo) {
    // Tags are sought in a lower-case copy of equal length, so positions also hold in `html`. An
    // unclosed tag ends the search.
    std::string minus = html;
    for (char& c : minus)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t p = 0;
    while ((p = minus.find("<img", p)) != std::string::npos) {
        const size_t fin = minus.find('>', p);
        if (fin == std::string::npos) break;
        const std::string etiqueta = html.substr(p, fin - p);
        const auto id = Atributo(etiqueta, "id");
        if (id && IgualSinCaso(*id, "logo")) {
            size_t a = 0, b = 0;
            const auto src = Atributo(etiqueta, "src", &a, &b);
            // The first image with this id decides: if its source is another one, the page is
            // returned unchanged and later images aren't looked at.
            if (!src || !IgualSinCaso(*src, "cid:logo")) return html;
            std::string r = html;
            // Positions in the tag are shifted to the page. In <img id="logo" src="cid:logo"> the
            // value spans 20 to 28, so with the tag at 100 the replacement covers 8 characters
            // from 120.
            return r.replace(p + a, b - a, UrlDeFichero(ficheroLogo));
        }
        p = fin;
    }
    return html;
}

} // namespace valmo::mail
