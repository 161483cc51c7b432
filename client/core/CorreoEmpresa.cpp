/*
 * Gathers the company's mail settings from its current row and hands them to mail::ConfiguraSMTP.
 * A null key, port, password or blind copy keeps the value EmpresaSMTP starts with. The password
 * is copied as stored, still enciphered.
 */
#include "client/core/CorreoEmpresa.h"

#include "client/core/ModuloDatos.h"

namespace valmo {

namespace {
// A missing column and a null one both give an empty text.
std::string texto(const data::ClientDataSet& ds, const char* campo) {
    const data::Field* f = ds.FindField(campo);
    return f && !f->IsNull() ? f->AsString() : std::string();
}
} // namespace

mail::EmpresaSMTP EmpresaSMTPDe(const data::ClientDataSet& empresa) {
    mail::EmpresaSMTP e;
    e.abierta = empresa.Active() && !empresa.IsEmpty();
    // Drops the first character: "/docs" becomes "docs". The folder does not depend on the row, so
    // it is filled even when the company is not open.
    if (FichaModuloDatos)
        e.carpetaDocumentos = FichaModuloDatos->CarpetaDocumentos.mid(1).toStdString();
    if (!e.abierta) return e;
    if (const data::Field* f = empresa.FindField("ID_EMPRESA"); f && !f->IsNull())
        e.idEmpresa = f->AsLargeInt();
    e.cif = texto(empresa, "CIF");
    e.host = texto(empresa, "SMTP_HOST");
    if (const data::Field* f = empresa.FindField("SMTP_PUERTO"); f && !f->IsNull())
        e.puerto = f->AsInteger();
    e.usuario = texto(empresa, "SMTP_USUARIO");
    if (const data::Field* f = empresa.FindField("SMTP_PWD"); f && !f->IsNull())
        e.pwd = f->AsString();
    if (const data::Field* f = empresa.FindField("SMTP_CCO"); f && !f->IsNull())
        e.cco = f->AsString();
    e.rutaHtml = texto(empresa, "SMTP_RUTAHTML");
    e.rutaLogo = texto(empresa, "SMTP_RUTALOGO");
    // Only an exact "S" turns it on; null or "s" leaves it off.
    e.sslExplicito = texto(empresa, "SMTP_SSLEXPLICITO") == "S";
    return e;
}

void ConfiguraSMTPEmpresa(mail::ConfiguracionSMTP& smtp) {
    if (!FichaModuloDatos) return;
    mail::ConfiguraSMTP(smtp, EmpresaSMTPDe(FichaModuloDatos->EmpresaCDS));
}

} // namespace valmo
