// The session's word processors, the mail merge and the lease documents.
#include "client/office/DocumentosWord.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Formatos.h"
#include "client/office/ArchivoCombinacion.h"
#include "client/office/OperacionesWord.h"
#include "client/ui/FichaMensaje.h"

#include <QRegularExpression>

namespace valmo::office {

namespace {

// A null gives the empty text, so the tests below against "P", "Peseta" or a period name simply
// fail for it.
QString T(const Value& v) {
    return v.isNull() ? QString() : QString::fromStdString(v.asString());
}

// A null amount counts as zero, so a lease without FIANZA, for example, still gets the wording for
// 0.
double Numero(const Value& v) {
    return v.isNull() ? 0.0 : v.asDouble();
}

// A stored template name reduced to its base name, for comparing with the default.
QString Base(const QString& s) {
    // Quotes go first and backslashes become slashes, so the last section is the file name in
    // either path style: "C:\Plantillas\CArrendamiento.dot", quotes included, ends as
    // CArrendamiento. The pattern is anchored at the end, so a dot inside the name stays.
    QString n = s.trimmed();
    n.remove('"');
    n.replace('\\', '/');
    n = n.section('/', -1);
    static const QRegularExpression ext(QStringLiteral("\\.(dot|doc|dotx|docx)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return n.remove(ext);
}

// Rent and charges of one period turned into year and month.
struct Periodo {
    double anual = 0, mensual = 0, gastosAnual = 0, gastosMensual = 0;
    QString palabra;
    // False when the period name matched no row. The amounts are then mere zeros, so test this
    // before writing them.
    bool definido = false;
};

// Finds p by exact, case-sensitive name and scales r and g, both given per period, to a year and a
// month. With Trimestral, 900 gives 900 × 4 = 3600 a year and 900 / 3 = 300 a month. An empty or
// unknown period returns with definido false.
Periodo PorPeriodicidad(const QString& p, double r, double g) {
    struct Fila {
        const char* nombre;
        int porAnio; // periods a year
        const char* palabra;
    };
    static const Fila filas[] = {
        {"Mensual", 12, "mes"},         {"Bimensual", 6, "bimestre"},
        {"Trimestral", 4, "trimestre"}, {"Cuatrimestral", 3, "cuatrimestre"},
        {"Semestral", 2, "semestre"},   {"Anual", 1, "año"}};
    Periodo out;
    for (const Fila& f : filas)
        if (p == QLatin1String(f.nombre)) {
            // Months in one period. The integer division is exact because each porAnio in the
            // table divides 12; a new row has to keep to that.
            const int meses = 12 / f.porAnio;
            out.anual = r * f.porAnio;
            out.gastosAnual = g * f.porAnio;
            // Made by division: rounded once, and that value gives words and figures.
            out.mensual = r / meses;
            out.gastosMensual = g / meses;
            // The yearly figures come from the period amount and not from the rounded month, so
            // twelve rounded months may differ slightly from the year.
            data::TrataMonedaDos(out.mensual);
            data::TrataMonedaDos(out.gastosMensual);
            out.palabra = QString::fromUtf8(f.palabra);
            out.definido = true;
        }
    return out;
}

} // namespace

SesionWord& TDocumentosWord::Word() {
    // CarpetaDocumentos has to be set before the first call, as the session is built with it and
    // then reused until AWord is reset.
    if (!AWord) AWord = std::make_shared<SesionWord>(CarpetaDocumentos);
    return *AWord;
}

void TDocumentosWord::CombinaCorrespondencia(const QString& plantilla, const QString& archivoDatos,
                                             bool conMembrete) {
    try {
        // A first failure drops the session and opens the same template in a new one; a second
        // failure reaches the caller. Documents held by the old session can then no longer be
        // reached through AWord.
        Word().Add(plantilla);
    } catch (const std::exception&) {
        AWord.reset();
        Word().Add(plantilla);
    }
    // Taken only now, because the retry above may have replaced the object AWord points to.
    SesionWord& w = *AWord;
    // Kept before merging: the merged document becomes the active one, and the template can then
    // only be closed by its name.
    const QString nombre = w.ActiveDocument().Nombre;
    w.Visible = true;
    // The letterhead goes into the template before the merge, so that the merged copies carry it.
    if (conMembrete) {
        data::ClientDataSet& e = *EmpresaCDS;
        auto c = [&](const char* n) { return TextoCampo(e.FieldByName(n)); };
        const QString cr = QStringLiteral("\r");
        const QString localidad = TextoConAlternativo(e.FieldByName("LOCALIDAD").AsValue(),
                                                      e.FieldByName("PROVINCIA").AsValue());
        // Throws when the header has no box 1, unlike the bookmarks that follow, which are skipped
        // when missing.
        CabeceraTextoWord(w, 1,
                          c("NOMBRE") + cr + c("DIRECCION") + cr + c("COD_POSTAL") + " - " +
                              localidad + cr + cr + "Tel.: " + c("TELEFONO") + cr +
                              "Fax: " + c("FAX") + cr + cr + c("E_MAIL") + cr + c("WEB"));
        MarcadorCampo(w, "NombreEmpresa", e.FieldByName("NOMBRE"));
        MarcadorTexto(w, "LocalidadEmpresa", localidad);
        MarcadorCampo(w, "Representante", e.FieldByName("NOMBRE_REPRESENTANTE"));
    }
    const DatosCombinacion datos = LeeDatosCombinacion(archivoDatos);
    // Combina builds a separate document from the template's body, page setup and headers, so the
    // template must stay open until this is done and is closed only afterwards.
    w.Adopta(w.ActiveDocument().Combina(datos));
    w.Close(nombre);
    w.Muestra(CarpetaTemporal);
}

void TDocumentosWord::ImprimeContratoArrendamiento(SesionWord& word, const Value& plantilla) {
    // Failures of single bookmarks don't reach this catch, since MarcadorTexto swallows them;
    // errors from the unit tables do. Muestra runs after the message as well, on the document as
    // far as it was filled.
    try {
        RellenaContratoArrendamiento(word, plantilla);
    } catch (const std::exception&) {
        MuestraMensaje(QStringLiteral("Ha habido un problema con Microsoft Word durante la "
                                      "transferencia de datos. Inténtelo de nuevo"),
                       QStringLiteral("Valmo. Error"), IDI_WARNING);
    }
    word.Muestra(CarpetaTemporal);
}

// The parties and the signing date, as both lease documents open.
void TDocumentosWord::PartesContrato(SesionWord& word) {
    data::ClientDataSet& e = *EmpresaCDS;
    data::ClientDataSet& cl = *ClienteCDS;
    data::ClientDataSet& c = *ContratoCDS;
    const QString empresa = TextoCampo(e.FieldByName("NOMBRE")).toUpper();
    // A bookmark name is unique within a Word document, so a name that appears in several places
    // needs one numbered bookmark for each. A template with fewer of them still works, as missing
    // ones are skipped.
    for (const char* b : {"NombreEmpresa1", "NombreEmpresa2", "NombreEmpresa3", "NombreEmpresa4"})
        MarcadorTexto(word, b, empresa);
    MarcadorTexto(word, "DomicilioEmpresa", DireccionCompleta(e));
    MarcadorCampo(word, "CIFEmpresa", e.FieldByName("CIF"));
    MarcadorCampo(word, "DatosConstitucion", e.FieldByName("DATOS_CONSTITUCION"));
    const QString cliente = TextoCampo(cl.FieldByName("NOMBRE")).toUpper();
    for (const char* b : {"NombreCliente1", "NombreCliente2", "NombreCliente3", "NombreCliente4"})
        MarcadorTexto(word, b, cliente);
    const Value fecha = c.FieldByName("FECHA").AsValue();
    MarcadorTexto(word, "Fecha1", FechaFirma(fecha));
    MarcadorTexto(word, "Fecha2", FechaFirma(fecha));
}

void TDocumentosWord::RellenaContratoArrendamiento(SesionWord& word, const Value& plantilla) {
    data::ClientDataSet& cl = *ClienteCDS;
    data::ClientDataSet& c = *ContratoCDS;
    data::ClientDataSet& f = *FincaCDS;
    PartesContrato(word);
    const Value fecha = c.FieldByName("FECHA").AsValue();
    // A client marked "P" is described in full; any other value, null included, gives just the
    // name.
    MarcadorTexto(word, "DatosCliente",
                  T(cl.FieldByName("PERSONA_EMPRESA").AsValue()) == "P"
                      ? DescripcionPersona(1)
                      : TextoCampo(cl.FieldByName("NOMBRE")));

    // Table 2, with the registry data, is filled only when a template other than CArrendamiento is
    // named. Such a template must have that table, since a table out of range throws and ends the
    // filling.
    const bool registro =
        !plantilla.isNull() &&
        Base(T(plantilla)).compare(QLatin1String("CArrendamiento"), Qt::CaseInsensitive) != 0;
    double precio = 0, base = 0;
    // Has to be matched by EnableControls on both ways out of the loop, hence the catch that
    // enables and rethrows.
    f.DisableControls();
    try {
        const int n = f.RecordCount();
        int k = 0;
        for (f.First(); !f.Eof(); f.Next(), ++k) {
            // Row 1 is left alone and the first unit goes to row 2, which the template must
            // already have.
            const int fila = k + 2;
            int col = 1;
            for (const char* campo : {"ID_FINCA", "TIPO_FINCA", "DIRECCION", "LOCALIDAD",
                                      "PROVINCIA", "COD_POSTAL", "SUP_UTIL", "DESCRIPCION"})
                CeldaTablaWord(word, 1, fila, col++, TextoCampo(f.FieldByName(campo)));
            if (registro) {
                CeldaTablaWord(word, 2, fila, 1, TextoCampo(f.FieldByName("ID_FINCA")));
                CeldaTablaWord(word, 2, fila, 2, TextoCampo(f.FieldByName("TIPO_FINCA")));
                CeldaTablaWord(word, 2, fila, 3, TextoCampo(f.FieldByName("NIVEL")));
                CeldaTablaWord(word, 2, fila, 4, DatosRegistrales(f));
            }
            // A row is added only while another unit follows, so no blank row is left at the end:
            // three units use rows 2, 3 and 4 and add two. Table 2 grows in step because both
            // tables share the row number.
            if (k + 1 < n) {
                word.ActiveDocument().AnadeFila(1);
                if (registro) word.ActiveDocument().AnadeFila(2);
            }
            // A unit without a sale price is left out of both sums, even when its taxable base is
            // filled in.
            if (!f.FieldByName("PrecioVenta").IsNull()) {
                precio += f.FieldByName("PrecioVenta").AsFloat();
                base += Numero(f.FieldByName("BASEIMPONIBLE_VENTA").AsValue());
            }
        }
    } catch (...) {
        f.EnableControls();
        throw;
    }
    f.EnableControls();

    const Value fin = c.FieldByName("Fecha_Fin").AsValue();
    // Whole days between the two dates, the last day not counted: 1 March to 31 March gives 30. If
    // either date is null the bookmark keeps the template's text.
    if (!fecha.isNull() && !fin.isNull()) {
        const DateTime a = fecha.asDateTime(), b = fin.asDateTime();
        MarcadorTexto(word, "DuracionContrato",
                      QString::number(DaysFromCivil(b.year, b.month, b.day) -
                                      DaysFromCivil(a.year, a.month, a.day)));
    }
    MarcadorTexto(word, "FechaContrato1", FechaLarga(fecha));
    MarcadorTexto(word, "FechaContrato2", FechaLarga(fecha));

    const double r = Numero(c.FieldByName("TotalFactura").AsValue());
    const double g = Numero(c.FieldByName("Gastos_Comunes").AsValue());
    const Periodo p = PorPeriodicidad(T(c.FieldByName("PERIODICIDAD").AsValue()), r, g);
    // With an unknown period these four bookmarks keep the template's content instead of showing
    // zero amounts.
    if (p.definido) {
        MarcadorTexto(word, "RentaAnual", ImporteLetra(p.anual));
        MarcadorTexto(word, "RentaMensual", ImporteLetra(p.mensual));
        MarcadorTexto(word, "GastosComunesAnuales", ImporteLetra(p.gastosAnual));
        MarcadorTexto(word, "GastosComunesMensual", ImporteLetra(p.gastosMensual));
    }
    // Only the exact name Peseta gives Pts.; any other name, or null, gives Eur.
    const bool pesetas = T(EjercicioCDS->FieldByName("DescripcionMoneda").AsValue()) == "Peseta";
    MarcadorTexto(word, "RentaPeriodo",
                  QString::fromStdString(data::FloatToStr(r)) +
                      (pesetas ? QStringLiteral(" Pts.") : QStringLiteral(" Eur.")));
    if (p.definido) MarcadorTexto(word, "TipoPeriodicidad", p.palabra);
    MarcadorTexto(word, "Fianzas", ImporteLetra(Numero(c.FieldByName("FIANZA").AsValue())));
    MarcadorTexto(word, "Aval", ImporteLetra(Numero(c.FieldByName("IMPORTE_SUBROGADO").AsValue())));
    // Sums gathered in the unit loop above, both 0 when no unit has a sale price.
    MarcadorTexto(word, "ViviendaBI", ImporteLetra(base));
    MarcadorTexto(word, "ViviendaPrecio", ImporteLetra(precio));
    MarcadorCampo(word, "NombreBanco", cl.FieldByName("NOMBRE_BANCO"));
    MarcadorCampo(word, "DireccionBanco", cl.FieldByName("DIRECCION_BANCO"));
    MarcadorCampo(word, "CodigoPostal", cl.FieldByName("CODPOSTAL_BANCO"));
    MarcadorCampo(word, "LocalidadBanco", cl.FieldByName("LOCALIDAD_BANCO"));
    MarcadorTexto(word, "CuentaBanco",
                  CuentaCorrienteTexto(cl.FieldByName("CC_ENTIDAD").AsValue(),
                                       cl.FieldByName("CC_OFICINA").AsValue(),
                                       cl.FieldByName("CC_DC").AsValue(),
                                       cl.FieldByName("CC_NUMCTA").AsValue()));
}

// Shares its opening with the lease through PartesContrato, then fills its own bookmarks and table
// 1. An exception leaves before Muestra, so this method doesn't show a half-filled document.
void TDocumentosWord::ImprimeCancelacionContrato(SesionWord& word) {
    data::ClientDataSet& e = *EmpresaCDS;
    data::ClientDataSet& cl = *ClienteCDS;
    data::ClientDataSet& c = *ContratoCDS;
    data::ClientDataSet& f = *FincaCDS;
    PartesContrato(word);
    MarcadorCampo(word, "RepresentanteEmpresa", e.FieldByName("NOMBRE_REPRESENTANTE"));
    // A "P" client stands as its own representative; for the others the representative's name is
    // read from NOMBRE_CONYUGE.
    if (T(cl.FieldByName("PERSONA_EMPRESA").AsValue()) == "P") {
        MarcadorTexto(word, "DatosCliente", DescripcionPersona(1));
        MarcadorCampo(word, "NombreRepresentante", cl.FieldByName("NOMBRE"));
    } else {
        MarcadorCampo(word, "DatosCliente", cl.FieldByName("NOMBRE"));
        MarcadorCampo(word, "NombreRepresentante", cl.FieldByName("NOMBRE_CONYUGE"));
    }
    MarcadorTexto(word, "FechaCancelacion",
                  FechaFirma(c.FieldByName("FECHA_CANCELACION").AsValue()));
    const int n = f.RecordCount();
    int k = 0;
    // Same layout as in the lease: units start at row 2 and a row is added only while another unit
    // follows. With no units, row 2 stays as the template has it.
    for (f.First(); !f.Eof(); f.Next(), ++k) {
        int col = 1;
        for (const char* campo :
             {"ID_FINCA", "TIPO_FINCA", "DIRECCION", "LOCALIDAD", "PROVINCIA", "COD_POSTAL"})
            CeldaTablaWord(word, 1, k + 2, col++, TextoCampo(f.FieldByName(campo)));
        if (k + 1 < n) word.ActiveDocument().AnadeFila(1);
    }
    word.Muestra(CarpetaTemporal);
}

} // namespace valmo::office
