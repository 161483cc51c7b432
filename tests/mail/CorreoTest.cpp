/*
 * Checks the mail module from composing a message to delivering it to a local SMTP server.
 * ComponeCorreo builds a message from company settings and files written to a folder, EnviaCorreo
 * sends it with a ConfiguracionSMTP, and the outcome comes back only as a status string. Delivery
 * tests therefore look at both ends: the status text and the message, if any, that the server
 * recorded. Where a server is used it has to exist before the settings are filled, because its
 * port and certificate are copied into them. Password deciphering and the template preview are
 * tested without a server.
 */
#include "client/mail/Correo.h"
#include "client/mail/Cifrado.h"
#include "tests/mail/ServidorSmtp.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace valmo::mail;
using valmo::test::Carpeta;
using valmo::test::ServidorSmtp;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exactly as given, which the later comparisons rely on. The stream
// closes on return, so the file can be read straight afterwards.
void Escribe(const fs::path& p, const std::string& datos) {
    std::ofstream f(p, std::ios::binary);
    f << datos;
}

// The loop variable is unsigned so that bytes from 0x80 up give a valid index: 0xFF becomes k[15]
// twice, "ff". A plain char could be negative there.
std::string Hex(const std::string& s) {
    static const char* k = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += k[c >> 4];
        r += k[c & 15];
    }
    return r;
}

// The length is given because the data holds a zero byte: 4 + 4 + 4 = 12. Without it the string
// would end after the first 8 bytes.
const std::string kLogo("\xFF\xD8\xFF\xE0logo\x00\x01\xFF\xD9", 12);
const std::string kPdf = "%PDF-1.4 factura\n%%EOF\n";
const std::string kPlantilla = "<html><body><p>Estimado cliente, le adjuntamos su factura.</p>"
                               "<img id=\"logo\" src=\"cid:logo\"></body></html>";

// The company's settings with a template, a logo and two attachments in `docs`.
EmpresaSMTP Empresa(const fs::path& docs) {
    Escribe(docs / "plantilla.html", kPlantilla);
    Escribe(docs / "logo.jpg", kLogo);
    Escribe(docs / "factura.pdf", kPdf);
    // The upper-case extension matters: this file is expected as application/octet-stream, while
    // factura.pdf gets application/pdf.
    Escribe(docs / "ANEXO.PDF", "anexo");
    EmpresaSMTP e;
    e.idEmpresa = 7;
    e.cif = "B12345678";
    e.usuario = "facturas@valmo.test";
    e.cco = "copia@valmo.test; archivo@valmo.test";
    e.rutaHtml = "C:\\Valmo\\Documentos\\plantilla.html"; // as stored by a Windows client
    e.rutaLogo = "logo.jpg";
    e.carpetaDocumentos = docs.string();
    return e;
}

// True when the status is a bracketed time followed by exactly `resto`. The pattern is anchored,
// so the match length is also where the rest begins: "[9:05:03] " is 10 characters, and the
// comparison starts at offset 10.
bool EsEstado(const std::string& estado, const std::string& resto) {
    static const std::regex kHora(R"(^\[\d{1,2}:\d{2}:\d{2}\] )");
    std::smatch m;
    return std::regex_search(estado, m, kHora) && estado.substr(m.length()) == resto;
}

// The whole status must match, with at least one character after "ERROR: ". The dot does not match
// a line break, so a status of several lines fails.
bool EsError(const std::string& estado) {
    static const std::regex kError(R"(^\[\d{1,2}:\d{2}:\d{2}\] ERROR: .+)");
    return std::regex_match(estado, kError);
}

// Fills the settings by hand, with the password already in clear, so the sending tests do not
// depend on ConfiguraSMTP. Giving the server's own certificate as the CA file is what lets the TLS
// check succeed.
void Configura(ConfiguracionSMTP& smtp, const ServidorSmtp& s, const std::string& password) {
    smtp.configurado = true;
    smtp.host = "127.0.0.1";
    smtp.puerto = s.puerto;
    smtp.usuario = "facturas@valmo.test";
    smtp.password = password;
    smtp.ficheroCA = s.Certificado();
}

// A JSON null or a missing field gives an empty string, which the part comparisons use for "not
// present".
std::string Texto(const QJsonValue& v) {
    return v.toString().toStdString();
}

} // namespace

TEST(ComponeCorreo, PartesDelMensajeYAdjuntos) {
    Carpeta docs;
    const EmpresaSMTP e = Empresa(docs.ruta);
    const auto pdf = (docs.ruta / "factura.pdf").string();
    const auto anexo = (docs.ruta / "ANEXO.PDF").string();
    const auto falta = (docs.ruta / "no-existe.pdf").string();

    // With the fourth argument false, a missing attachment is left out and the message is still
    // composed.
    auto c = ComponeCorreo(e, "cliente@x.es; otro@x.es", "Factura", false, {pdf, falta, anexo});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->de, "facturas@valmo.test");
    EXPECT_EQ(c->para, (std::vector<std::string>{"cliente@x.es", "otro@x.es"}));
    EXPECT_EQ(c->cco, (std::vector<std::string>{"copia@valmo.test", "archivo@valmo.test"}));
    EXPECT_EQ(c->textoPlano, "Mensaje con contenido HTML");
    EXPECT_EQ(c->html, kPlantilla); // found by its base name in the documents folder
    ASSERT_TRUE(c->logo);
    EXPECT_EQ(*c->logo, kLogo);
    ASSERT_EQ(c->adjuntos.size(), 2u); // the missing file is skipped
    EXPECT_EQ(c->adjuntos[0].nombre, "factura.pdf");
    EXPECT_EQ(c->adjuntos[0].tipo, "application/pdf");
    EXPECT_EQ(c->adjuntos[0].datos, kPdf);
    EXPECT_EQ(c->adjuntos[1].nombre, "ANEXO.PDF");
    EXPECT_EQ(c->adjuntos[1].tipo, "application/octet-stream");

    // With the argument true, a single missing file means no message at all. Having no attachments
    // is not a missing one, as the third call shows.
    EXPECT_FALSE(ComponeCorreo(e, "cliente@x.es", "Factura", true, {pdf, falta}));
    EXPECT_TRUE(ComponeCorreo(e, "cliente@x.es", "Factura", true, {pdf, anexo}));
    EXPECT_TRUE(ComponeCorreo(e, "cliente@x.es", "Factura", true));

    // An absent copy list, a template that does not exist and an empty logo name each leave their
    // part empty; none of them stops the message.
    EmpresaSMTP sinNada = e;
    sinNada.cco.reset();
    sinNada.rutaHtml = "falta.html";
    sinNada.rutaLogo = "";
    c = ComponeCorreo(sinNada, "cliente@x.es", "Factura", false);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->cco.empty());
    EXPECT_EQ(c->html, "");
    EXPECT_FALSE(c->logo);
    // A stored name cannot leave the documents folder.
    sinNada.rutaHtml = "../../etc/passwd";
    EXPECT_EQ(ComponeCorreo(sinNada, "a@x.es", "x", false)->html, "");
}

TEST(ComponeCorreo, CabecerasSinCcoNiSaltosInyectados) {
    Carpeta docs;
    // The line break in the subject would end that header and start a Bcc one if it were copied as
    // it is.
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Hola\r\nBcc: intruso@x.es", false);
    ASSERT_TRUE(c);
    const std::string mime = c->Mime();
    // The search includes the line feed, so the word Bcc inside the subject line does not count.
    EXPECT_EQ(mime.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(mime.find("copia@valmo.test"), std::string::npos);
    // CR and LF are each replaced by a space, hence the two spaces after "Hola".
    EXPECT_NE(mime.find("Subject: Hola  Bcc: intruso@x.es\r\n"), std::string::npos);
}

TEST(ConfiguraSMTP, DescifraLaContrasenaGuardada) {
    EmpresaSMTP e;
    e.idEmpresa = 7;
    e.cif = "B12345678";
    e.host = "smtp.valmo.test";
    e.puerto = 587;
    e.usuario = "facturas@valmo.test";
    // The phrase is the company id followed by the tax number, 7 and B12345678. ConfiguraSMTP has
    // to build the same one from the fields of `e`.
    e.pwd = EncriptaTexto("cl@ve-SMTP ñ", "7B12345678");
    ConfiguracionSMTP smtp;
    ConfiguraSMTP(smtp, e);
    EXPECT_TRUE(smtp.configurado);
    EXPECT_EQ(smtp.host, "smtp.valmo.test");
    EXPECT_EQ(smtp.puerto, 587);
    EXPECT_EQ(smtp.usuario, "facturas@valmo.test");
    EXPECT_EQ(smtp.password, "cl@ve-SMTP ñ");

    // Having no stored password is accepted and gives an empty one; only a stored text that does
    // not decipher throws.
    e.pwd.reset();
    ConfiguracionSMTP sinClave;
    ConfiguraSMTP(sinClave, e);
    EXPECT_EQ(sinClave.password, "");

    e.pwd = EncriptaTexto("x", "7B12345678");
    e.cif = "B87654321"; // the tax number changed since the password was stored
    ConfiguracionSMTP mala;
    EXPECT_THROW(ConfiguraSMTP(mala, e), DatosNoValidos);

    // The stored password still cannot be deciphered, so this also shows that a closed company
    // does not raise the exception.
    e.abierta = false;
    ConfiguracionSMTP cerrada;
    ConfiguraSMTP(cerrada, e);
    EXPECT_FALSE(cerrada.configurado);
}

TEST(EnviaCorreo, StarttlsEntregaElMensajeCompleto) {
    ServidorSmtp servidor("starttls");
    ASSERT_GT(servidor.puerto, 0);
    Carpeta docs;
    const auto e = Empresa(docs.ruta);
    auto c =
        ComponeCorreo(e, "cliente@x.es, otro@x.es", "Factura nº 5 del año", true,
                      {(docs.ruta / "factura.pdf").string(), (docs.ruta / "ANEXO.PDF").string()});
    ASSERT_TRUE(c);
    ConfiguracionSMTP smtp;
    Configura(smtp, servidor, "cl@ve-SMTP");
    // Starts with other text to show that the status is replaced, not appended to.
    std::string estado = "anterior";
    // The third argument chooses the mode: true for STARTTLS, false for TLS from the first byte.
    EnviaCorreo(smtp, *c, true, estado);
    // Success carries no time, unlike failures, and names only the visible recipients, not the
    // copies.
    EXPECT_EQ(estado, "E-mail enviado a cliente@x.es, otro@x.es");

    const QJsonObject m = servidor.Mensaje(1);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_TRUE(m["tls"].toBool());
    EXPECT_EQ(Texto(m["mechanism"]), "LOGIN");
    EXPECT_EQ(Texto(m["mail_from"]), "facturas@valmo.test");
    // The envelope holds the `para` addresses and then the `cco` ones, in order. The blind copies
    // are delivered this way although the message has no Bcc header.
    QStringList destinos;
    for (const auto& d : m["rcpt_tos"].toArray())
        destinos << d.toString();
    EXPECT_EQ(destinos,
              (QStringList{"cliente@x.es", "otro@x.es", "copia@valmo.test", "archivo@valmo.test"}));
    EXPECT_TRUE(m["bcc"].isNull());
    EXPECT_EQ(Texto(m["from"]), "facturas@valmo.test");
    EXPECT_EQ(Texto(m["to"]), "cliente@x.es, otro@x.es");
    EXPECT_EQ(Texto(m["subject"]), "Factura nº 5 del año");
    EXPECT_EQ(Texto(m["content_type"]), "multipart/mixed");

    const QJsonArray partes = m["parts"].toArray();
    ASSERT_EQ(partes.size(), 5);
    // A null pointer means the part must lack that field. The loop turns it into "" because
    // comparing a std::string with a null pointer is undefined.
    const struct {
        const char* tipo;
        const char* disposicion;
        const char* nombre;
        const char* cid;
        std::string datos;
    } esperadas[] = {
        {"text/plain", nullptr, nullptr, nullptr, "Mensaje con contenido HTML"},
        {"text/html", nullptr, nullptr, nullptr, kPlantilla},
        {"image/jpeg", "inline", "Logo_web.jpg", "<logo>", kLogo},
        {"application/pdf", "attachment", "factura.pdf", nullptr, kPdf},
        {"application/octet-stream", "attachment", "ANEXO.PDF", nullptr, "anexo"},
    };
    for (int i = 0; i < 5; ++i) {
        const QJsonObject p = partes[i].toObject();
        const auto& x = esperadas[i];
        EXPECT_EQ(Texto(p["type"]), x.tipo) << i;
        EXPECT_EQ(Texto(p["disposition"]), x.disposicion ? x.disposicion : "") << i;
        EXPECT_EQ(Texto(p["filename"]), x.nombre ? x.nombre : "") << i;
        EXPECT_EQ(Texto(p["cid"]), x.cid ? x.cid : "") << i;
        // Contents are compared in hexadecimal because the logo is not valid text.
        EXPECT_EQ(Texto(p["hex"]), Hex(x.datos)) << i;
    }
}

TEST(EnviaCorreo, TlsImplicito) {
    ServidorSmtp servidor("implicit");
    ASSERT_GT(servidor.puerto, 0);
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    ConfiguracionSMTP smtp;
    Configura(smtp, servidor, "cl@ve-SMTP");
    std::string estado;
    EnviaCorreo(smtp, *c, false, estado);
    EXPECT_EQ(estado, "E-mail enviado a cliente@x.es");
    const QJsonObject m = servidor.Mensaje(1);
    EXPECT_EQ(Texto(m["mechanism"]), "LOGIN");
    // Plain text, HTML and logo; this message has no attachments.
    EXPECT_EQ(m["parts"].toArray().size(), 3);
}

TEST(EnviaCorreo, ServidorSinStarttlsNoRecibeNada) {
    ServidorSmtp servidor("plain");
    ASSERT_GT(servidor.puerto, 0);
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    ConfiguracionSMTP smtp;
    Configura(smtp, servidor, "cl@ve-SMTP");
    std::string estado;
    EnviaCorreo(smtp, *c, true, estado);
    // The cause in Spanish, then the library's text.
    EXPECT_TRUE(EsEstado(estado.substr(0, estado.find(": ")),
                         "Fallo en envio Comando STARTTLS. El servidor no admite STARTTLS"))
        << estado;
    EXPECT_GT(estado.size(), estado.find(": ") + 2) << estado;
    EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
}

TEST(EnviaCorreo, TlsImplicitoContraUnPuertoSinTls) {
    ServidorSmtp servidor("plain");
    ASSERT_GT(servidor.puerto, 0);
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    ConfiguracionSMTP smtp;
    Configura(smtp, servidor, "cl@ve-SMTP");
    std::string estado;
    EnviaCorreo(smtp, *c, false, estado);
    EXPECT_TRUE(EsError(estado)) << estado;
    // Searches for the prefix only, since the library's own text follows it.
    EXPECT_NE(estado.find("ERROR: El servidor de correo no usa TLS en ese puerto: "),
              std::string::npos)
        << estado;
    EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
}

TEST(EnviaCorreo, ContrasenaErroneaEnAmbosModos) {
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    {
        ServidorSmtp servidor("starttls");
        ASSERT_GT(servidor.puerto, 0);
        ConfiguracionSMTP smtp;
        Configura(smtp, servidor, "equivocada");
        std::string estado;
        // A rejected password has its own fixed sentence in this mode, without "ERROR:"; the
        // implicit mode below reports it as a general error.
        EnviaCorreo(smtp, *c, true, estado);
        EXPECT_TRUE(EsEstado(estado, "Fallo al autentificar.")) << estado;
        EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
    }
    {
        ServidorSmtp servidor("implicit");
        ASSERT_GT(servidor.puerto, 0);
        ConfiguracionSMTP smtp;
        Configura(smtp, servidor, "equivocada");
        std::string estado;
        EnviaCorreo(smtp, *c, false, estado);
        EXPECT_TRUE(EsError(estado)) << estado;
        // The status must not reveal the password that was tried.
        EXPECT_EQ(estado.find("equivocada"), std::string::npos);
        EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
    }
}

TEST(EnviaCorreo, ServidorInalcanzable) {
    // A port that was free a moment ago: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 asks the system to choose a free port. getsockname then reads it back into `a`, and
    // closing the socket without listening makes connections to it be refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    ConfiguracionSMTP smtp;
    smtp.host = "127.0.0.1";
    smtp.puerto = ntohs(a.sin_port);
    smtp.usuario = "facturas@valmo.test";
    smtp.password = "cl@ve-SMTP";
    for (bool explicito : {true, false}) {
        std::string estado;
        const auto t0 = std::chrono::steady_clock::now();
        EnviaCorreo(smtp, *c, explicito, estado);
        EXPECT_TRUE(EsError(estado)) << estado;
        // A refused connection has to be reported promptly, not after a long wait.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    }
}

TEST(EnviaCorreo, CertificadoDeOtroNombreOSinConfianzaSeRechaza) {
    Carpeta docs;
    auto c = ComponeCorreo(Empresa(docs.ruta), "cliente@x.es", "Prueba", false);
    {
        // The certificate is trusted through ficheroCA but made for another name, so only the name
        // check can reject it.
        ServidorSmtp servidor("implicit", "otro.invalid");
        ASSERT_GT(servidor.puerto, 0);
        ConfiguracionSMTP smtp;
        Configura(smtp, servidor, "cl@ve-SMTP");
        std::string estado;
        EnviaCorreo(smtp, *c, false, estado);
        EXPECT_TRUE(EsError(estado)) << estado;
        EXPECT_NE(estado.find("ERROR: El certificado del servidor de correo no es válido: "),
                  std::string::npos)
            << estado;
        EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
    }
    {
        ServidorSmtp servidor("starttls");
        ASSERT_GT(servidor.puerto, 0);
        ConfiguracionSMTP smtp;
        Configura(smtp, servidor, "cl@ve-SMTP");
        smtp.ficheroCA.clear(); // the system's store does not know the test's certificate
        std::string estado;
        EnviaCorreo(smtp, *c, true, estado);
        EXPECT_TRUE(EsError(estado)) << estado;
        EXPECT_NE(estado.find("ERROR: El certificado del servidor de correo no es válido: "),
                  std::string::npos)
            << estado;
        EXPECT_TRUE(servidor.Mensaje(1, 300).isEmpty());
    }
}

TEST(PlantillaHTML, LogoEnLaVistaPrevia) {
    const std::string logo = "/docs/logo.jpg";
    // Letter case, quotes and attribute order do not affect the match and are kept in the result.
    // An image with another id is passed over. In the fourth case the first image with id "logo"
    // has a different source, and then nothing is changed, not even the second one.
    const struct {
        const char* html;
        const char* esperado;
    } casos[] = {
        {"<p><img id=\"logo\" src=\"cid:logo\"></p>",
         "<p><img id=\"logo\" src=\"file:///docs/logo.jpg\"></p>"},
        {"<IMG SRC='CID:Logo' ID='LOGO'/>", "<IMG SRC='file:///docs/logo.jpg' ID='LOGO'/>"},
        {"<img id=\"foto\" src=\"cid:logo\"><img id=logo src=cid:logo>",
         "<img id=\"foto\" src=\"cid:logo\"><img id=logo src=file:///docs/logo.jpg>"},
        {"<img id=\"logo\" src=\"logo.png\"><img id=\"logo\" src=\"cid:logo\">",
         "<img id=\"logo\" src=\"logo.png\"><img id=\"logo\" src=\"cid:logo\">"},
        {"<p>sin imagen</p>", "<p>sin imagen</p>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(MuestraLogoPlantilla(c.html, logo), c.esperado) << c.html;

    Carpeta docs;
    Escribe(docs.ruta / "p.html", kPlantilla);
    EXPECT_EQ(CargaPlantillaHTML((docs.ruta / "p.html").string()), kPlantilla);
    // A missing file and an empty path both give an empty template, not an exception.
    EXPECT_EQ(CargaPlantillaHTML((docs.ruta / "falta.html").string()), "");
    EXPECT_EQ(CargaPlantillaHTML(""), "");
}
