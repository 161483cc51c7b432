/*
 * Fills Word invoice templates from the current rows of the datasets, then shows the result,
 * collects it into one document or mails it as a PDF. Imprime clears the results of the last run
 * and chooses between one invoice and a batch; both paths load a template, position the detail
 * data and call Rellena, which writes letterhead, party, lines and totals. The dataset cursors are
 * shared state: a row located by one step is read by later ones, so the order of calls matters.
 * Invoices for e-mail wait in pendientes_ until EnviaPendientes converts them together and sends
 * them one by one.
 */
#include "client/invoicing/ImprimeFactura.h"

#include "client/data/ClientDataSet.h"
#include "client/office/ConversionOffice.h"
#include "client/office/DocumentosWord.h"
#include "client/office/OperacionesWord.h"
#include "client/office/Paquete.h"
#include "client/util/CamposFijos.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace valmo::invoicing {

using data::ClientDataSet;
using office::SesionWord;
using util::CampoNumerico;
using util::LimpiaCaracteres;
using util::UneTextos;

namespace {

const char* const kProblemaWord = "Ha habido un problema con Microsoft Word durante la "
                                  "transferencia de datos. Inténtelo de nuevo";
// Passed to Mensaje as its icono argument.
constexpr int kError = 32513, kAviso = 32515, kInformacion = 32516;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives a null Value for a missing, closed or empty dataset and for an unknown field, so callers
// can test one result instead of four conditions. They cannot tell these cases from a field that
// is really null.
Value V(ClientDataSet* ds, const char* campo) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    const data::Field* f = ds->FindField(campo);
    return f ? f->AsValue() : Value();
}

// A null field gives a null QString, which adds nothing when joined to other text and fails
// comparisons such as == "C".
QString T(ClientDataSet* ds, const char* campo) {
    const Value v = V(ds, campo);
    return v.isNull() ? QString() : Q(v.asString());
}

// A field of the dataset at the bookmark, when the dataset has that field.
void Campo(SesionWord& w, const char* marcador, ClientDataSet* ds, const char* campo) {
    // Unlike V, this does not look at whether the dataset is active or has rows. An unknown field
    // leaves the bookmark as the template has it.
    if (!ds) return;
    if (const data::Field* f = ds->FindField(campo)) office::MarcadorCampo(w, marcador, *f);
}

QString FechaCorta(const DateTime& d) {
    return QDate(d.year, d.month, d.day).toString(QStringLiteral("dd/MM/yyyy"));
}

// January is at index 0, so month m is at m - 1 and the month before it at m - 2.
const char* const kMeses[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                              "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                              "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};

// (y, m, d), a day that does not exist becoming the day before it.
QDate FechaValida(int y, int m, int d) {
    // With 29 February, year 2011 steps back once and gives 28/02/2011. The loop stops at day 1,
    // so a month outside 1 to 12 still comes back invalid.
    QDate f(y, m, d);
    while (!f.isValid() && d > 1)
        f = QDate(y, m, --d);
    return f;
}

// Pads on the left and never shortens: with width 3, 7 gives "007" and 1234 stays "1234". Null
// counts as 0.
QString Relleno(const Value& v, int ancho) {
    return QString::number(v.isNull() ? 0 : v.asInt()).rightJustified(ancho, QLatin1Char('0'));
}

// True when the number can be written in the given width without loss: 999 fits 3, 1234 does not.
// Null and negative values do not fit.
bool Cabe(const Value& v, int ancho) {
    return !v.isNull() && v.asInt() >= 0 && QString::number(v.asInt()).size() <= ancho;
}

} // namespace

// The period covers the year that ends one year before the given date, named by the month before
// it. For 15/03/2010 the limits are 15/03/2008 and 15/03/2009, the text is "FEBRERO 2008 a FEBRERO
// 2009" and the effective date is 15/03/2009.
PeriodoIPC CalculaPeriodoIPC(const DateTime& f) {
    const QDate inicio = FechaValida(f.year - 2, f.month, f.day);
    const QDate fin = FechaValida(f.year - 1, f.month, f.day);
    // January has no earlier month in its own year, so it takes index 11 and both years drop by
    // one: 10/01/2010 gives "DICIEMBRE 2007 a DICIEMBRE 2008". The effective date keeps its own
    // year, 10/01/2009.
    const bool enero = f.month == 1;
    const QString mes = QLatin1String(kMeses[enero ? 11 : f.month - 2]);
    const int a1 = inicio.year() - (enero ? 1 : 0), a2 = fin.year() - (enero ? 1 : 0);
    PeriodoIPC p;
    p.periodo = mes + " " + QString::number(a1) + " a " + mes + " " + QString::number(a2);
    p.efectividad.year = fin.year();
    p.efectividad.month = fin.month();
    p.efectividad.day = fin.day();
    return p;
}

QString NombrePdfFactura(const Value& ejercicio, const Value& empresa, const Value& canal,
                         const Value& factura, const QString& nombre) {
    const QString ano = ejercicio.isNull() ? QString() : QString::number(ejercicio.asInt());
    QString texto;
    // Without separators the parts can be told apart only by fixed widths, so one number that is
    // too wide sends the whole name to the dashed form: year 2024, company 1, series 2 and invoice
    // 1234 start the name with "2024-01-02-1234".
    if (Cabe(empresa, 2) && Cabe(canal, 2) && Cabe(factura, 3))
        texto = ano + Q(CampoNumerico(empresa, 2)) + Q(CampoNumerico(canal, 2)) +
                Q(CampoNumerico(factura, 3));
    else
        texto =
            ano + "-" + Relleno(empresa, 2) + "-" + Relleno(canal, 2) + "-" + Relleno(factura, 3);
    // The extension is added after the cleaning, so it is always the last four characters;
    // EnviaFactura cuts exactly those to name the Word file.
    return Q(LimpiaCaracteres((texto + " " + nombre).toStdString())) + ".pdf";
}

QString NumeroFacturaAviso(const Value& factura) {
    return Relleno(factura, 3);
}

// Tries the cooperative's template first, then the company's, then the default name. The
// cooperative one needs a client invoice whose development has VPO_VL "C", a matching row in
// PromocionCDS and a template name that is not blank. On success PromocionCDS stays on that row,
// from which Membrete and Rellena take the cooperative's data.
QString TImpresionFacturas::Plantilla(bool& cooperativa) const {
    cooperativa = false;
    if (!Deudor && FraPromocionCDS && FraPromocionCDS->Active() && PromocionCDS) {
        const Value empresa = V(FraCDS, "ID_EMPRESA"), promocion = V(FraCDS, "ID_PROMOCION");
        const Value vpo =
            FraPromocionCDS->Lookup("ID_EMPRESA;ID_PROMOCION", {empresa, promocion}, "VPO_VL");
        if (!vpo.isNull() && vpo.asString() == "C" && PromocionCDS->Active() &&
            PromocionCDS->Locate("ID_EMPRESA;ID_PROMOCION", {empresa, promocion})) {
            const QString coop = T(PromocionCDS, "COOP_PTLLA_FACTURA").trimmed();
            if (!coop.isEmpty()) {
                cooperativa = true;
                return coop;
            }
        }
    }
    const QString propia = T(EmpresaCDS, "PTLLA_FACTURA").trimmed();
    return propia.isEmpty() ? QStringLiteral("FacturaCliente.dot") : propia;
}

// Reads the current row of SujetoCDS, so the party of the invoice must be located before the call.
// SoloImpresion starts as true, which keeps every invoice on paper until the caller clears it.
bool TImpresionFacturas::EnviaPorCorreo() const {
    return !Deudor && !SoloImpresion && T(SujetoCDS, "ENVIO_FACTURA_CORREO") == "E" &&
           !V(SujetoCDS, "E_MAIL").isNull();
}

// Writes into the headers of the session's active document, so the batch can use it both for each
// invoice and for the collected document. In the cooperative case the current row of PromocionCDS
// must already be the right one.
void TImpresionFacturas::Membrete(SesionWord& w, bool rango, bool cooperativa) {
    ClientDataSet* e = EmpresaCDS;
    // Letterhead in box 1, the logo in box 3.
    QString membrete;
    if (cooperativa) {
        ClientDataSet* p = PromocionCDS;
        membrete = T(p, "COOP_NOMBRE") + "\r" + T(p, "COOP_DIRECCION") + "\r" +
                   T(p, "COOP_COD_POSTAL") + " - " + T(p, "COOP_LOCALIDAD") + " - " +
                   T(p, "COOP_PROVINCIA") + "\r" + "Tel: " + T(p, "COOP_TELEFONO") + " - " +
                   "Fax: " + T(p, "COOP_FAX") + "\r" + "CIF " + T(p, "COOP_CIF") + "\r" +
                   T(p, "COOP_E_MAIL");
    } else {
        // With rango both town and province are joined, even if one is empty; otherwise
        // TextoConAlternativo decides how the two are combined.
        const QString poblacion = rango ? T(e, "LOCALIDAD") + " - " + T(e, "PROVINCIA")
                                        : office::TDocumentosWord::TextoConAlternativo(
                                              V(e, "LOCALIDAD"), V(e, "PROVINCIA"));
        membrete = T(e, "NOMBRE") + "\r" + T(e, "DIRECCION") + "\r" + T(e, "COD_POSTAL") + " - " +
                   poblacion + "\r" + "Tel: " + T(e, "TELEFONO") + " - " + "Fax: " + T(e, "FAX") +
                   "\r" + "CIF " + T(e, "CIF") + "\r" + T(e, "E_MAIL");
    }
    office::CabeceraTextoWord(w, 1, membrete);
    if (Traza) Traza("Después de -InsertarTextoEnCuadro...-");
    // The cooperative letterhead goes without a logo, since LOGO belongs to the company's row.
    if (!cooperativa && e)
        if (const data::Field* logo = e->FindField("LOGO")) office::CabeceraLogoWord(w, 3, *logo);
    if (Traza) Traza("Después de -InsertarImagenEnCuadro(...-");
}

// Expects FraCDS on the invoice, the detail datasets already showing its rows and TieneTablaDatos
// already set, because Lineas picks its tables by it. The flag batchDeudor marks the debtor batch,
// which fills fewer bookmarks and leaves early.
void TImpresionFacturas::Rellena(SesionWord& w, bool rango, bool cooperativa, bool batchDeudor) {
    ClientDataSet* e = EmpresaCDS;
    Membrete(w, rango, cooperativa);
    // The party.
    ClientDataSet* s = SujetoCDS;
    const char* idSujeto = Deudor ? "ID_DEUDOR" : "ID_CLIENTE";
    // The party's row must be current before the lines below read it, and before EnviaPorCorreo is
    // asked further down.
    s->Locate(idSujeto, V(FraCDS, idSujeto));
    office::MarcadorTexto(w, "Sujeto", Deudor ? "Deudor" : "Cliente");
    Campo(w, "NombreSujeto", s, "NOMBRE");
    if (!batchDeudor) Campo(w, "NombreSujeto2", s, "NOMBRE");
    office::MarcadorTexto(w, "CIF_NIF", T(s, "PERSONA_EMPRESA") == "E" ? "CIF" : "NIF");
    Campo(w, "CIF_NIFSujeto", s, "CIF_NIF");
    Campo(w, "DomicilioSujeto", s, "DIRECCION");
    Campo(w, "CPSujeto", s, "COD_POSTAL");
    office::MarcadorTexto(w, "ProvinciaSujeto", Q(UneTextos(V(s, "LOCALIDAD"), V(s, "PROVINCIA"))));
    if (!Deudor) {
        Campo(w, "DomicilioSujeto_P", s, "DIRECCION_POSTAL");
        Campo(w, "CPSujeto_P", s, "COD_POSTAL_POSTAL");
        office::MarcadorTexto(w, "ProvinciaSujeto_P",
                              Q(UneTextos(V(s, "LOCALIDAD_POSTAL"), V(s, "PROVINCIA_POSTAL"))));
    }
    Campo(w, "IdSujeto", s, idSujeto);
    office::MarcadorTexto(w, "CD", Deudor ? "D" : "C");
    Campo(w, "Id_Canal", FraCDS, "ID_CANAL");
    // FACTURANO is the number shown when it has a value; ID_FACTURA stands in only when it is
    // null.
    Campo(w, "Id_Fra", FraCDS, V(FraCDS, "FACTURANO").isNull() ? "ID_FACTURA" : "FACTURANO");
    Campo(w, "Fecha", FraCDS, "FECHA");
    if (!batchDeudor) Campo(w, "Promocion", FraCDS, "DescripcionPromocion");
    // In the debtor batch the bookmark is optional and is looked for first; in the other cases it
    // is written without that test.
    if (!batchDeudor || w.ActiveDocument().ExisteMarcador("DatosConstitucion"))
        office::MarcadorTexto(w, "DatosConstitucion",
                              cooperativa ? T(PromocionCDS, "COOP_DATOS_CONSTITUCION")
                                          : T(e, "DATOS_CONSTITUCION"));

    Lineas(w, batchDeudor);

    // Totals.
    Campo(w, "BaseImponible", FraCDS, "BASE_IMPONIBLE");
    Campo(w, "CuotaIVA", FraCDS, "CUOTA_IVA");
    Campo(w, "CuotaRE", FraCDS, "R_EQUIVALENCIA");
    Campo(w, "CuotaIRPF", FraCDS, "TotalIRPF");
    Campo(w, "TotalFactura", FraCDS, "TotalFactura");
    if (!EjercicioEnEuros) Campo(w, "ImporteEuros", FraCDS, "ImporteEuros");
    Campo(w, "FormaPago", FraCDS, "FormaPago");
    Campo(w, "Observaciones", FraCDS, "OBSERVACIONES");

    // The debtor batch ends here, so its invoices get no due date, periodicity, printed mark or
    // IPC note.
    if (batchDeudor) return;
    // Only the first row is shown, so with several instalments the order of FPagoCDS decides which
    // due date appears.
    if (!Deudor && FPagoCDS && FPagoCDS->Active() && !FPagoCDS->IsEmpty()) {
        FPagoCDS->First();
        office::MarcadorTexto(w, "LVencimiento", "Vencimiento: ");
        Campo(w, "Vencimiento", FPagoCDS, "FECHA_VENCIMIENTO");
    }
    // Periodicity of a rent invoice.
    const Value promocion = V(FraCDS, "ID_PROMOCION");
    // The value -1 in ID_PROMOCION selects rent invoices. A debtor's invoice then always gets its
    // periodicity; a client's needs both its development and its contract to be found in the
    // datasets.
    if (!promocion.isNull() && promocion.asInt() == -1) {
        bool escribe = Deudor;
        if (!Deudor && FraPromocionCDS && FraContratoCDS)
            escribe = !FraPromocionCDS
                           ->Lookup("ID_EMPRESA;ID_PROMOCION", {V(FraCDS, "ID_EMPRESA"), promocion},
                                    "ID_PROMOCION")
                           .isNull() &&
                      !FraContratoCDS
                           ->Lookup("CONTRATO_CVNO", V(FraCDS, "CONTRATO_CVNO"), "CONTRATO_CVNO")
                           .isNull();
        if (escribe) {
            office::MarcadorTexto(w, "LPeriodicidad", "Periodicidad: ");
            Campo(w, "Periodicidad", FraCDS, "LuPeriodicidad");
        }
    }
    // Only invoices that stay on paper are marked here. Those that go by e-mail are marked in
    // EnviaPendientes, once the server has accepted them.
    if (!Deudor && MarcaImpresa && !EnviaPorCorreo()) MarcaImpresa();
    // Templates without the bookmark skip this step. With it, the note is filled for a revised
    // client invoice, and otherwise BorraIPC is run.
    if (w.ActiveDocument().ExisteMarcador("NotaIPC")) {
        if (!Deudor && T(FraCDS, "CA_REVISADO") == "S")
            NotaIPC(w);
        else
            w.Run("BorraIPC");
    }
}

// Fills the invoice lines and then the VAT rows, each in its own table. The bookmarks Sencilla and
// Sencilla1 choose shorter sets of columns unless completa is set, which Rellena does for the
// debtor batch.
void TImpresionFacturas::Lineas(SesionWord& w, bool completa) {
    const office::DocumentoWord& doc = w.ActiveDocument();
    std::vector<const data::Field*> campos;
    auto f = [&](const char* n) { return ConceptoCDS->FindField(n); };
    if (!completa && doc.ExisteMarcador("Sencilla"))
        campos = {f("CONCEPTO"), nullptr, nullptr, f("BASE_IMPONIBLE"), f("BASE_IMPONIBLE")};
    else if (!completa && doc.ExisteMarcador("Sencilla1"))
        campos = {f("CONCEPTO"),       nullptr, nullptr,
                  f("BASE_IMPONIBLE"), nullptr, f("BASE_IMPONIBLE")};
    else
        campos = {f("CONCEPTO"), f("BASE_IMPONIBLE"), f("TipoIVA"), f("CuotaIVA"),
                  f("ImporteLinea")};
    {
        // The loop moves the cursor, so the position is kept and restored afterwards if its
        // bookmark is still valid. Controls are disabled meanwhile, so bound views do not follow
        // each step.
        const data::Bookmark pos = ConceptoCDS->GetBookmark();
        ConceptoCDS->DisableControls();
        int n = 0;
        for (ConceptoCDS->First(); !ConceptoCDS->Eof(); ConceptoCDS->Next()) {
            if (++n == 24) office::MarcadorTexto(w, "Parrafo", "\r\r\r\r\r\r");
            // The first line goes to row 3, as n is already 1 here. The table number is 1, or 2
            // when the template has TablaDatos, whose presence shifts the later tables by one.
            office::RellenaTablaWord(w, campos, n + 2, 1 + TieneTablaDatos);
        }
        if (ConceptoCDS->BookmarkValid(pos)) ConceptoCDS->GotoBookmark(pos);
        ConceptoCDS->EnableControls();
    }
    auto g = [&](const char* n) { return IVACDS->FindField(n); };
    // The fields are looked up once and read again on each row as the cursor advances. These rows
    // go to the table after the lines: 2, or 3 with TablaDatos, also from row 3.
    const std::vector<const data::Field*> iva = {g("BASE_IMPONIBLE"), g("TipoIVA"),
                                                 g("Ca_CuotaIVA"), g("TipoREQ"), g("Ca_CuotaRE")};
    const data::Bookmark pos = IVACDS->GetBookmark();
    IVACDS->DisableControls();
    int n = 0;
    for (IVACDS->First(); !IVACDS->Eof(); IVACDS->Next())
        office::RellenaTablaWord(w, iva, ++n + 2, 2 + TieneTablaDatos);
    if (IVACDS->BookmarkValid(pos)) IVACDS->GotoBookmark(pos);
    IVACDS->EnableControls();
}

// Fills the rent revision note from the contract of the invoice. It needs an active contract
// dataset, a matching CONTRATO_CVNO and a revision date, as the period is worked out from that
// date.
void TImpresionFacturas::NotaIPC(SesionWord& w) {
    const bool contrato = FraContratoCDS && FraContratoCDS->Active() &&
                          FraContratoCDS->Locate("CONTRATO_CVNO", V(FraCDS, "CONTRATO_CVNO")) &&
                          !V(FraContratoCDS, "FECHA_IPC").isNull();
    if (!contrato) {
        // Without its contract the note would show another lease's figures.
        w.Run("BorraIPC");
        return;
    }
    if (FraPromocionCDS && FraPromocionCDS->Active())
        FraPromocionCDS->Locate("ID_EMPRESA;ID_PROMOCION",
                                {V(FraCDS, "ID_EMPRESA"), V(FraCDS, "ID_PROMOCION")});
    const PeriodoIPC p = CalculaPeriodoIPC(V(FraContratoCDS, "FECHA_IPC").asDateTime());
    office::MarcadorTexto(w, "IPCPeriodo", p.periodo);
    Campo(w, "IPCRentaVigente", FraContratoCDS, "BASE_IMPONIBLEOLD");
    // The percentage is the increase over the old rent: 15 on 500 gives 15 * 100 / 500 = 3. A null
    // increase counts as 0, and an old rent that is null or 0 leaves the text empty, which also
    // avoids dividing by zero.
    const Value vieja = V(FraContratoCDS, "BASE_IMPONIBLEOLD");
    const Value incremento = V(FraContratoCDS, "INCREMENTO_IPC");
    // No percentage of a rent that had no previous amount.
    office::MarcadorTexto(
        w, "IPCPorcentaje",
        vieja.isNull() || vieja.asDouble() == 0
            ? QString()
            : office::TDocumentosWord::Importe((incremento.isNull() ? 0.0 : incremento.asDouble()) *
                                               100 / vieja.asDouble()));
    Campo(w, "IPCIncremento", FraContratoCDS, "INCREMENTO_IPC");
    Campo(w, "IPCRentaRevisada", FraContratoCDS, "TOTAL_BASE_IMPONIBLE");
    office::MarcadorTexto(w, "IPCEfectividad", FechaCorta(p.efectividad));
    Campo(w, "IPCImportePendiente", FraContratoCDS, "INCREMENTO_IPC");
}

// Copies what the e-mail needs out of the current rows now, because by the time it is sent the
// cursors stand on other invoices. The problems handled here end as a line in Resultados, so one
// bad invoice does not stop the others.
void TImpresionFacturas::EnviaFactura(office::DocumentoWord& doc) {
    const Value id = V(FraCDS, "ID_FACTURA");
    Pendiente p;
    p.id = id;
    p.linea =
        "Factura Nº " + NumeroFacturaAviso(id) + "; " + "Cliente: " + T(SujetoCDS, "NOMBRE") + "; ";
    p.correo = T(SujetoCDS, "E_MAIL");
    // The address has to stay on a single line, so one with a line break cancels this e-mail
    // before any file is saved.
    if (p.correo.contains(QLatin1Char('\r')) || p.correo.contains(QLatin1Char('\n'))) {
        Resultados << p.linea + "Dirección de correo no válida. Envío Cancelado.";
        return;
    }
    p.rutaDoc = V(FraCDS, "RUTA_DOC");
    p.asunto = "Envío de factura " + QString::number(id.asInt()) + " de " +
               FechaCorta(V(FraCDS, "FECHA").asDateTime());
    // One temporary folder is made for the first queued invoice and shared by the rest of the run.
    if (!temporal_) temporal_ = std::make_unique<QTemporaryDir>();
    // Saved under the PDF's own name, so that the conversion writes it in place.
    const QString nombre = NombrePdfFactura(V(FraCDS, "ID_EJERCICIO"), V(FraCDS, "ID_EMPRESA"),
                                            V(FraCDS, "ID_CANAL"), id, T(SujetoCDS, "NOMBRE"));
    // Cutting four characters removes ".pdf", so "2024-01-02-1234 X.pdf" is saved as
    // "2024-01-02-1234 X.docx".
    p.docx = temporal_->filePath(nombre.chopped(4) + ".docx");
    try {
        doc.Guarda(p.docx);
    } catch (const std::exception& ex) {
        Resultados << p.linea + Q(ex.what());
        return;
    }
    pendientes_.push_back(std::move(p));
}

// Converts the queue in one go, then composes and sends each e-mail in the order the invoices were
// filled. It moves FraCDS when it marks an invoice, so it must not be called while a loop over
// that dataset is running.
void TImpresionFacturas::EnviaPendientes() {
    if (pendientes_.empty()) return;
    if (!smtp_) {
        // The object is created before the callback runs, so the settings are asked for once per
        // run even if the callback fails. That failure is shown, and sending is still tried with
        // the settings as they stand.
        smtp_ = std::make_unique<mail::ConfiguracionSMTP>();
        try {
            if (ConfiguraSMTP) ConfiguraSMTP(*smtp_);
        } catch (const std::exception& ex) {
            if (Mensaje) Mensaje(Q(ex.what()), QStringLiteral("ERROR"), kAviso);
        }
    }
    QDir().mkpath(CarpetaFacturasEnviadas);
    QStringList docs, errores;
    // Paths go in queue order, since pdfs and errores are read below with the same index as
    // pendientes_.
    for (const Pendiente& p : pendientes_)
        docs << p.docx;
    // Every PDF of the run in one LibreOffice start.
    const QStringList pdfs = office::ConvertManyWithOffice(docs, QStringLiteral("pdf"),
                                                           CarpetaFacturasEnviadas, &errores);
    for (size_t i = 0; i < pendientes_.size(); ++i) {
        const Pendiente& p = pendientes_[i];
        // An empty path means this document was not converted; its own error text becomes the
        // result, and the loop goes on to the next one.
        if (pdfs[qsizetype(i)].isEmpty()) {
            Resultados << p.linea + errores[qsizetype(i)];
            continue;
        }
        std::vector<std::string> adjuntos{pdfs[qsizetype(i)].toStdString()};
        bool adjuntoValido = true;
        // RUTA_DOC names an optional second attachment. Null sends the PDF alone, but a path that
        // is missing or is a folder cancels the whole e-mail.
        if (!p.rutaDoc.isNull()) {
            // Only an existing regular file goes with the invoice.
            const QString ruta = Q(p.rutaDoc.asString());
            const QFileInfo fi(ruta);
            adjuntoValido = fi.exists() && fi.isFile();
            adjuntos.push_back(ruta.toStdString());
        }
        std::unique_ptr<mail::Correo> mensaje =
            adjuntoValido ? mail::ComponeCorreo(Empresa, p.correo.toStdString(),
                                                p.asunto.toStdString(), true, adjuntos)
                          : nullptr;
        if (!mensaje) {
            Resultados << p.linea + "Error al Adjuntar Factura. Envío Cancelado.";
            continue;
        }
        std::string estado;
        const bool aceptado = mail::EnviaCorreo(*smtp_, *mensaje, Empresa.sslExplicito, estado);
        Resultados << p.linea + Q(estado);
        // MarcaImpresa works on the current invoice, and FraCDS has moved since this one was
        // filled, so its row is located again first.
        if (aceptado) {
            ++Enviadas;
            if (MarcaImpresa && FraCDS->Locate("ID_FACTURA", p.id)) MarcaImpresa();
        }
    }
    // Dropping the folder deletes the Word files saved in it; the PDFs stay in
    // CarpetaFacturasEnviadas.
    pendientes_.clear();
    temporal_.reset();
}

int TImpresionFacturas::Imprime() {
    Resultados.clear();
    Enviadas = Recogidas = 0;
    Mostrado.clear();
    // Makes the next e-mail ask for the SMTP settings again, so changes made between runs take
    // effect.
    smtp_.reset();
    FraCDS->First();
    // An empty selection, or a first row without an invoice number, prints nothing and returns 0.
    if (FraCDS->IsEmpty() || V(FraCDS, "ID_FACTURA").isNull()) return 0;
    const int n = FraCDS->RecordCount();
    if (n == 1)
        ImprimeFactura();
    else
        ImprimeFacturas();
    return n;
}

// Errors do not leave this method once the session exists: a template that fails to load shows its
// own message, and later failures show the general Word message.
void TImpresionFacturas::ImprimeFactura() {
    TieneTablaDatos = 0;
    bool cooperativa = false;
    SesionWord w(CarpetaDocumentos);
    try {
        w.Add(Plantilla(cooperativa));
    } catch (const std::exception& ex) {
        if (Mensaje) Mensaje(Q(ex.what()), Caption, kError);
        return;
    }
    try {
        // The lines, VAT rows and instalments must belong to this invoice before Rellena reads
        // them.
        if (SeleccionaFactura) SeleccionaFactura(V(FraCDS, "ID_FACTURA"));
        SujetoCDS->Locate(Deudor ? "ID_DEUDOR" : "ID_CLIENTE",
                          V(FraCDS, Deudor ? "ID_DEUDOR" : "ID_CLIENTE"));
        const bool correo = EnviaPorCorreo();
        w.Visible = !correo;
        // Must come before Rellena, because the table numbers in Lineas depend on it.
        if (w.ActiveDocument().ExisteMarcador("TablaDatos")) TieneTablaDatos = 1;
        Rellena(w, false, cooperativa, false);
        if (correo) {
            EnviaFactura(w.ActiveDocument());
            EnviaPendientes();
        } else
            Mostrado = w.Muestra(CarpetaTemporal);
    } catch (const std::exception&) {
        if (Mensaje) Mensaje(QString::fromUtf8(kProblemaWord), Caption, kInformacion);
    }
}

// Uses two sessions: w holds the invoice being filled, and w2 holds the document that gathers the
// invoices for paper. E-mailed invoices are left out of w2 and queued instead.
void TImpresionFacturas::ImprimeFacturas() {
    TieneTablaDatos = 0;
    bool cooperativa = false;
    auto traza = [&](const char* t) {
        if (Traza) Traza(QString::fromUtf8(t));
    };
    traza("Antes de -FichaModuloDatos.AWord := CreateOleObject(Word.Application)-");
    SesionWord w(CarpetaDocumentos), w2(CarpetaDocumentos);
    traza("Después de -FichaModuloDatos.AWord := CreateOleObject(Word.Application)-");
    traza("Después de -FichaModuloDatos.AWord2 := CreateOleObject(Word.Application)-");
    FraCDS->First();
    QString plantilla;
    try {
        // The template and the cooperative flag come from the first invoice and hold for the whole
        // batch.
        plantilla = Plantilla(cooperativa);
        w.Add(plantilla);
        traza("Después de -FichaModuloDatos.AWord.Application.Documents.Add(Plantilla)-");
        w2.Add(plantilla);
        traza("Después de -FichaModuloDatos.AWord2.Application.Documents.Add(Plantilla)-");
    } catch (const std::exception& ex) {
        if (Mensaje) Mensaje(Q(ex.what()), Caption, Deudor ? kError : kInformacion);
        return;
    }
    if (w.ActiveDocument().ExisteMarcador("TablaDatos")) TieneTablaDatos = 1;
    // The collected document keeps the template's page setup and headers.
    office::DocumentoWord& recogido = w2.ActiveDocument();
    traza("Después de -FichaModuloDatos.AWord2.Application.activedocument.select;-");
    recogido.VaciaCuerpo();
    // Appended invoices bring their bodies only: the collected document's own header
    // carries the letterhead of the batch.
    Membrete(w2, true, cooperativa);
    traza("Después de -FichaModuloDatos.AWord2.Application.selection.delete;-");
    // The copy is taken before anything is filled in, so each invoice starts from a clean template
    // with all its bookmarks and the file is loaded only once for w.
    const std::unique_ptr<office::DocumentoWord> modelo = w.ActiveDocument().Copia();
    w.Close(w.ActiveDocument().Nombre);
    try {
        for (FraCDS->First(); !FraCDS->Eof(); FraCDS->Next()) {
            w.Adopta(modelo->Copia());
            if (SeleccionaFactura) SeleccionaFactura(V(FraCDS, "ID_FACTURA"));
            if (!Deudor) {
                // The cooperative's data of this invoice's development.
                if (PromocionCDS && PromocionCDS->Active())
                    PromocionCDS->Locate("ID_EMPRESA;ID_PROMOCION",
                                         {V(FraCDS, "ID_EMPRESA"), V(FraCDS, "ID_PROMOCION")});
            }
            // A debtor failure is shown and ends the loop, and the invoices gathered so far are
            // still displayed. A client failure passes through the outer handler, which quits w,
            // and reaches the caller.
            try {
                Rellena(w, true, cooperativa, Deudor);
            } catch (const std::exception&) {
                if (!Deudor) throw;
                if (Mensaje) Mensaje(QString::fromUtf8(kProblemaWord), Caption, kAviso);
                break;
            }
            SujetoCDS->Locate(Deudor ? "ID_DEUDOR" : "ID_CLIENTE",
                              V(FraCDS, Deudor ? "ID_DEUDOR" : "ID_CLIENTE"));
            // This has to agree with the same test in Rellena, which has already marked the
            // invoice as printed if it is not going by e-mail.
            if (EnviaPorCorreo()) {
                EnviaFactura(w.ActiveDocument());
            } else {
                traza("Antes de -AWord.Application.ActiveDocument.SaveAs...-");
                traza("Después de -AWord.Application.ActiveDocument.SaveAs...-");
                traza("Antes de -FichaModuloDatos.AWord2.Application.selection.insertFile("
                      "sCarpetaPlanti....-");
                // Each invoice is a section of its own, starting on a new page.
                recogido.AnadeDocumento(w.ActiveDocument());
                traza("Después de -FichaModuloDatos.AWord2.Application.selection.insertFile("
                      "sCarpetaPlanti....-");
                ++Recogidas;
            }
            w.Close(w.ActiveDocument().Nombre);
        }
    } catch (...) {
        w.Quit();
        throw;
    }
    // Sent only after the loop, because locating rows in FraCDS to mark them would upset the walk
    // through the selection.
    EnviaPendientes();
    // If every invoice went by e-mail, the collected document has no body and is not shown.
    if (Recogidas > 0) {
        traza("Antes de -FichaModuloDatos.AWord2.Application.visible:=true-");
        w2.Visible = true;
        Mostrado = w2.Muestra(CarpetaTemporal);
        traza("Después de -FichaModuloDatos.AWord2.Application.visible:=true-");
    }
    w.Quit();
    traza("Después de -FichaModuloDatos.Aword.Application.Quit-");
}

} // namespace valmo::invoicing
