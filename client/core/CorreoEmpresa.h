#pragma once
// The company's e-mail settings, read from its row in one place for every window that
// sends mail (invoices, bills, the company's test message).

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "client/mail/Correo.h"
#endif

namespace valmo {

// The SMTP_* columns of the current row of `empresa` (server, port, security, user and
// sender, enciphered password, blind copies, template and logo), with its key and tax
// number for the password and the documents folder of the session. A closed or empty
// dataset gives settings marked as not open.
mail::EmpresaSMTP EmpresaSMTPDe(const data::ClientDataSet& empresa);

// ConfiguraSMTP over the central data module's current company row. Throws the cipher's
// DatosNoValidos when the stored password does not decipher.
void ConfiguraSMTPEmpresa(mail::ConfiguracionSMTP& smtp);

} // namespace valmo
