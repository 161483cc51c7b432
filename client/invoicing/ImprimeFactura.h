#pragma once
// Printing and e-mailing of issued invoices: the invoice template filled from the store's
// current invoice, one document per invoice, a batch collected into one document, and the
// PDF mailed to clients who receive their invoices by e-mail. It reads the current rows of
// the datasets it is pointed at, so it runs on in-memory data too; the window
// (TFichaImprimirF) selects the invoices and points it at the store.

#include "client/mail/Correo.h"
#include "client/office/SesionWord.h"
#include "shared/Value.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace valmo::data {
class ClientDataSet;
}

namespace valmo::invoicing {

// The rent-revision period from the contract's next revision date: "FEBRERO 2008 a FEBRERO
// 2009" and the date the revision took effect (the end of the period).
struct PeriodoIPC {
    QString periodo;
    DateTime efectividad;
};
PeriodoIPC CalculaPeriodoIPC(const DateTime& fechaIPC);

// The PDF file name (without folder) of an invoice sent by e-mail: year, company (2),
// series (2) and invoice (3) run together when each fits its width; otherwise each padded
// to at least its width and joined by "-", so two invoices never share a file.
QString NombrePdfFactura(const Value& ejercicio, const Value& empresa, const Value& canal,
                         const Value& factura, const QString& nombre);
// The invoice number as the notice shows it: at least three digits, never cut.
QString NumeroFacturaAviso(const Value& factura);

class TImpresionFacturas {
public:
    // ---- sources (current rows; the invoice datasets are positioned by the caller)
    data::ClientDataSet* FraCDS = nullptr;
    data::ClientDataSet* ConceptoCDS = nullptr;
    data::ClientDataSet* IVACDS = nullptr;
    data::ClientDataSet* FPagoCDS = nullptr; // clients only
    data::ClientDataSet* FraPromocionCDS = nullptr;
    data::ClientDataSet* FraContratoCDS = nullptr;
    data::ClientDataSet* SujetoCDS = nullptr; // ClienteCDS or DeudorCDS
    data::ClientDataSet* EmpresaCDS = nullptr;
    data::ClientDataSet* PromocionCDS = nullptr; // cooperative developments; may be null

    bool Deudor = false;
    bool EjercicioEnEuros = true;
    bool SoloImpresion = true;
    QString CarpetaDocumentos;
    QString CarpetaTemporal;
    QString CarpetaFacturasEnviadas;

    // Makes the detail datasets show the invoice's lines, VAT rows and instalments.
    std::function<void(const Value& idFactura)> SeleccionaFactura;
    // Stores IMPRIMIDA 'S' on the current invoice at once.
    std::function<void()> MarcaImpresa;
    // The one message box; returns the button pressed.
    std::function<int(const QString& texto, const QString& caption, int icono)> Mensaje;
    // The SMTP settings of the company (configured on the first e-mail of a run). Throws
    // what the configuration raised.
    std::function<void(mail::ConfiguracionSMTP&)> ConfiguraSMTP;
    // The company's settings the composer needs.
    mail::EmpresaSMTP Empresa;
    // Trace messages of the batch (set only when the user is the trace user).
    std::function<void(const QString& punto)> Traza;
    QString Caption;

    // ---- results
    QStringList Resultados; // one line per e-mail attempt
    int Enviadas = 0;       // e-mails the server accepted
    int Recogidas = 0;      // invoices collected in the batch document
    // The document shown at the end (file handed to the desktop), empty when none.
    QString Mostrado;
    int TieneTablaDatos = 0;

    // The template of the current invoice: cooperative, the company's or "FacturaCliente.dot".
    QString Plantilla(bool& cooperativa) const;
    // Fills the active document of `word` with the current invoice. `rango`: the letterhead
    // of the range procedures. Errors reach the caller.
    void Rellena(office::SesionWord& word, bool rango, bool cooperativa, bool batchDeudor);
    // The selection in FraCDS, from its first row: one invoice prints alone, more are
    // collected (e-mailed ones apart). Returns the number of invoices of the selection.
    int Imprime();
    // One invoice (the current row); the filled invoice is shown unless it is e-mailed.
    void ImprimeFactura();
    // Two or more: the current rows in order from the first.
    void ImprimeFacturas();

private:
    bool EnviaPorCorreo() const;
    // Keeps the filled invoice for the e-mails of the run; EnviaPendientes converts them
    // all in one LibreOffice run and sends them in order.
    void EnviaFactura(office::DocumentoWord& doc);
    void EnviaPendientes();
    struct Pendiente {
        Value id, rutaDoc;
        QString linea, correo, asunto, docx;
    };
    std::vector<Pendiente> pendientes_;
    std::unique_ptr<QTemporaryDir> temporal_;
    void Lineas(office::SesionWord& word, bool completa);
    void Membrete(office::SesionWord& word, bool rango, bool cooperativa);
    void NotaIPC(office::SesionWord& word);
    std::unique_ptr<mail::ConfiguracionSMTP> smtp_;
};

} // namespace valmo::invoicing
