// The foundation as a user meets it: start-up without a server, a server lost under a
// logged-in client, field tags on real datasets, messages of the text functions, the
// company's e-mail settings, report renumbering and the screens at their sizes.

#include "client/core/CorreoEmpresa.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/mail/Cifrado.h"
#include "tests/client/ClienteFixture.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

TEST_F(Cliente, MailSettingsComeFromTheCompanyRow) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), QDialog::Accepted) << m.textos().join(" | ").toStdString();
    data::ClientDataSet& emp = md->EmpresaCDS;
    ASSERT_TRUE(emp.Active());
    const std::int64_t id = emp.FieldByName("ID_EMPRESA").AsLargeInt();
    const std::string cif = emp.FieldByName("CIF").AsString();
    emp.Edit();
    emp.FieldByName("SMTP_HOST").SetAsString("smtp.valmo.test");
    emp.FieldByName("SMTP_PUERTO").SetAsInteger(587);
    emp.FieldByName("SMTP_SSLEXPLICITO").SetAsString("S");
    emp.FieldByName("SMTP_USUARIO").SetAsString("facturas@valmo.test");
    emp.FieldByName("SMTP_PWD")
        .SetAsString(mail::EncriptaTexto("clave-SMTP", mail::FraseClaveEmpresa(id, cif)));
    emp.FieldByName("SMTP_CCO").SetAsString("a@valmo.test;b@valmo.test");
    emp.FieldByName("SMTP_RUTAHTML").SetAsString("C:\\Plantillas\\correo.html");
    emp.FieldByName("SMTP_RUTALOGO").Clear();
    emp.Post();

    const mail::EmpresaSMTP e = EmpresaSMTPDe(emp);
    EXPECT_TRUE(e.abierta);
    EXPECT_EQ(e.idEmpresa, id);
    EXPECT_EQ(e.cif, cif);
    EXPECT_EQ(e.host, "smtp.valmo.test");
    EXPECT_EQ(e.puerto, 587);
    EXPECT_TRUE(e.sslExplicito);
    EXPECT_EQ(e.usuario, "facturas@valmo.test");
    EXPECT_EQ(e.cco.value_or(""), "a@valmo.test;b@valmo.test");
    EXPECT_EQ(e.rutaHtml, "C:\\Plantillas\\correo.html");
    EXPECT_EQ(e.rutaLogo, "");
    EXPECT_EQ(e.carpetaDocumentos, md->CarpetaDocumentos.mid(1).toStdString());

    mail::ConfiguracionSMTP smtp;
    ConfiguraSMTPEmpresa(smtp);
    EXPECT_TRUE(smtp.configurado);
    EXPECT_EQ(smtp.host, "smtp.valmo.test");
    EXPECT_EQ(smtp.puerto, 587);
    EXPECT_EQ(smtp.usuario, "facturas@valmo.test");
    EXPECT_EQ(smtp.password, "clave-SMTP");
    auto correo = mail::ComponeCorreo(e, "cliente@valmo.test", "Factura", false);
    ASSERT_TRUE(correo);
    EXPECT_EQ(correo->de, "facturas@valmo.test");
    EXPECT_EQ(correo->cco.size(), 2u);

    // No blind copies and no password: empty list and empty password.
    emp.Edit();
    emp.FieldByName("SMTP_PWD").Clear();
    emp.FieldByName("SMTP_CCO").Clear();
    emp.FieldByName("SMTP_SSLEXPLICITO").SetAsString("N");
    emp.Post();
    const mail::EmpresaSMTP sin = EmpresaSMTPDe(emp);
    EXPECT_FALSE(sin.pwd.has_value());
    EXPECT_FALSE(sin.cco.has_value());
    EXPECT_FALSE(sin.sslExplicito);
    mail::ConfiguracionSMTP sinClave;
    ConfiguraSMTPEmpresa(sinClave);
    EXPECT_EQ(sinClave.password, "");

    // A password stored under another tax number does not decipher.
    emp.Edit();
    emp.FieldByName("SMTP_PWD")
        .SetAsString(mail::EncriptaTexto("x", mail::FraseClaveEmpresa(id, cif + "X")));
    emp.Post();
    mail::ConfiguracionSMTP mala;
    EXPECT_THROW(ConfiguraSMTPEmpresa(mala), mail::DatosNoValidos);
    emp.CancelUpdates();

    // A closed company dataset leaves the settings untouched.
    emp.Close();
    EXPECT_FALSE(EmpresaSMTPDe(emp).abierta);
    mail::ConfiguracionSMTP cerrada;
    ConfiguraSMTPEmpresa(cerrada);
    EXPECT_FALSE(cerrada.configurado);
}

} // namespace
