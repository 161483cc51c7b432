#include "client/mail/Cifrado.h"
#include "client/mail/Whirlpool0.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace valmo::mail;

namespace {

std::string Hex(const std::uint8_t* p, size_t n) {
    std::string r;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        r += b;
    }
    return r;
}

size_t BytesDeBase64(const std::string& t) {
    size_t relleno = 0;
    while (relleno < t.size() && t[t.size() - 1 - relleno] == '=')
        ++relleno;
    return t.size() / 4 * 3 - relleno;
}

const detalle::Sal kSalFija = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

TEST(Whirlpool0, VectoresPublicadosDeLaPrimeraVersion) {
    const struct {
        std::string mensaje;
        const char* resumen;
    } casos[] = {
        {"", "b3e1ab6eaf640a34f784593f2074416accd3b8e62c620175fca0997b1ba2347339aa0d79e754c308209ea"
             "36811dfa40c1c32f1a2b9004725d987d3635165d3c8"},
        {"a",
         "f4b620445ae62431dbd6dbcec64d2a3031cd2f48df5e755f30b3d069929ed4b4eda0ae65441bc86746021"
         "fb7f2167f84d67566efaba003f0abb67a42a2ce5b13"},
        {"abc",
         "54ee18b0bbd4dd38a211699f2829793156e5842df502a2a25995c6c541f28cc050ff57d4af772dee7ce"
         "dcc4c34c3b8ec06446c6657f2f36c2c06464399879b86"},
        {"message digest", "29e158ba336ce7f930115178a6c86019f0f413adb283d8f0798af06ca0a06d6d6f295a3"
                           "33b1c24bda2f429ac918a3748aef90f7a2c8bfb084d5f979cf4e7b2b5"},
        {"abcdefghijklmnopqrstuvwxyz", "5ac9757e1407432daf348a972b8ad4a65c1123cf1f9b779c1ae7ee2d540"
                                       "f30b3cefa8f98dca5fbb42084c5c2f161a7b40eb6b4a1fc7f9aaab92a4b"
                                       "b6002edc5e"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "cae4175f09753de84974cfa968621092fe41ee9de913919c2b452e6cb424056721d640e563f628f29dd3bd00"
         "30837ae4ac14aa17308505a92e5f7a92f112be75"},
        {std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
             "1234567890" + "1234567890" + "1234567890",
         "e5965b4565b041a0d459610e5e48e944c4830cd16feba02d9d263e7da8de6a6b88966709bf28a5328d928312"
         "e7a172da4cff72fe6de02277dae4b1dba49689a2"},
        {"The quick brown fox jumps over the lazy dog",
         "4f8f5cb531e3d49a61cf417cd133792ccfa501fd8da53ee368fed20e5fe0248c3a0b64f98a6533cee1da614c"
         "3a8ddec791ff05fee6d971d57c1348320f4eb42d"},
    };
    for (const auto& c : casos) {
        const auto r = Whirlpool0::Calcula(c.mensaje);
        EXPECT_EQ(Hex(r.data(), r.size()), c.resumen) << c.mensaje;
    }
    // Fed in pieces across block boundaries, the digest is the same.
    Whirlpool0 w;
    const std::string largo(200, 'x');
    for (size_t i = 0; i < largo.size(); i += 7)
        w.Actualiza(largo.substr(i, 7));
    const auto trozos = w.Final();
    const auto entero = Whirlpool0::Calcula(largo);
    EXPECT_EQ(trozos, entero);
}

// Fixed vectors computed once by tests/mail/CalculaVectorCifrado.py, an independent
// implementation (Whirlpool-0 written again and checked against the published vectors,
// AES from python3-cryptography).
TEST(Cifrado, VectorFijo) {
    const std::string frase = "7B12345678";
    const auto k = detalle::DerivaClave(frase, kSalFija);
    EXPECT_EQ(Hex(k.data(), k.size()),
              "c9bb56f214d0f0efc3d1503d9746bae6888f4dd6b2507c4533c365049629c105");
    // "contraseña-SMTP!1" in code page 1252: one block and a one-byte tail
    EXPECT_EQ(detalle::Cifra("contrase\xF1"
                             "a-SMTP!1",
                             frase, kSalFija),
              "AAECAwQFBgcICQoLDA0OD+LbiDYpPYTUqNx6b1F33/XXZ5JjyMTfcM+D0dfeEYBKGw==");
    EXPECT_EQ(detalle::Cifra("", frase, kSalFija), "AAECAwQFBgcICQoLDA0OD8kH/FYIi3F0a7G9a1w9HdM=");
    // Stored texts decipher, through the program-text interface too.
    EXPECT_EQ(
        DesencriptaTexto(
            "AAECAwQFBgcICQoLDA0OD0vn1KXFdd1sJNPkw2wVgY49+ePRdZIZrvcL0YZMb4ZUxg8BEPy/5Q==", frase),
        "clave de correo del año");
    EXPECT_EQ(DesencriptaTexto("AAECAwQFBgcICQoLDA0OD8kH/FYIi3F0a7G9a1w9HdM=", frase), "");
}

TEST(Cifrado, IdaYVueltaConSalDistinta) {
    const std::string frase = FraseClaveEmpresa(7, "B12345678");
    EXPECT_EQ(frase, "7B12345678");
    const std::string clave = "Peña€secreta";
    const auto a = EncriptaTexto(clave, frase);
    const auto b = EncriptaTexto(clave, frase);
    EXPECT_NE(a, b);
    EXPECT_NE(a.substr(0, 20), b.substr(0, 20)); // the salts differ
    EXPECT_EQ(DesencriptaTexto(a, frase), clave);
    EXPECT_EQ(DesencriptaTexto(b, frase), clave);
    // A character the stored bytes cannot hold is refused, not stored as "?".
    EXPECT_THROW(EncriptaTexto("clave-ł", frase), std::invalid_argument);
}

TEST(Cifrado, LongitudesDelTextoGuardado) {
    const struct {
        size_t bytes, base64;
    } casos[] = {{0, 44}, {1, 44}, {15, 64}, {16, 64}, {17, 68}, {32, 88}, {33, 88}, {118, 200}};
    for (const auto& c : casos) {
        const std::string clave(c.bytes, 'k');
        const auto t = EncriptaTexto(clave, "1A");
        EXPECT_EQ(t.size(), c.base64) << c.bytes;
        EXPECT_EQ(BytesDeBase64(t), c.bytes + 32) << c.bytes;
        EXPECT_EQ(t.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(DesencriptaTexto(t, "1A"), clave) << c.bytes;
    }
    EXPECT_GT(EncriptaTexto(std::string(119, 'k'), "1A").size(), 200u);
}

TEST(Cifrado, CualquierAlteracionDaInvalidData) {
    const std::string frase = "7B12345678";
    // 15 bytes: the check value covers every enciphered byte. (In the stored format it
    // covers the key and the last 16 enciphered bytes, so in a longer password an
    // earlier byte can change unnoticed; the format cannot change.)
    const std::string clave = "contraseña-SMTP";
    const std::string guardado = EncriptaTexto(clave, frase);
    ASSERT_EQ(guardado.size(), 64u);
    auto falla = [&](const std::string& texto, const std::string& f) {
        try {
            DesencriptaTexto(texto, f);
        } catch (const DatosNoValidos& e) {
            return std::string(e.what()) == "Invalid data";
        }
        return false;
    };
    static const std::string kAlfabeto =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Every character, in salt, body and check value, changed to another one; the
    // character before the padding also carries two unused bits, so move its top bit.
    const size_t fin = guardado.find('=');
    for (size_t i = 0; i < fin; ++i) {
        std::string t = guardado;
        t[i] = kAlfabeto[(kAlfabeto.find(t[i]) + (i + 1 == fin ? 32 : 1)) % 64];
        EXPECT_TRUE(falla(t, frase)) << "position " << i;
    }
    EXPECT_EQ(DesencriptaTexto(guardado, frase), clave);
    EXPECT_TRUE(falla(guardado, "7B12345679"));
    EXPECT_TRUE(falla(guardado, "8B12345678"));
    EXPECT_TRUE(falla(guardado.substr(0, guardado.size() - 4), frase));
    EXPECT_TRUE(falla("", frase));
    EXPECT_TRUE(falla("AAAA", frase));
    EXPECT_TRUE(falla("no es base64!", frase));
    EXPECT_TRUE(falla(guardado + "AAAA", frase));
}
