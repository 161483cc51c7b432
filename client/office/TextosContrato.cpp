// The set phrases of contracts and letters, and the two sale-contract fillers.
#include "client/data/ClientDataSet.h"
#include "client/data/Formatos.h"
#include "client/office/DocumentosWord.h"
#include "client/office/OperacionesWord.h"
#include "client/util/CamposFijos.h"
#include "client/util/EnLetra.h"

#include <cmath>

namespace valmo::office {

namespace {

bool Vacio(const Value& v) {
    return util::EsNuloOVacio(v);
}

// Null becomes empty text, so the phrase builders below can join values without testing each one.
QString T(const Value& v) {
    return v.isNull() ? QString() : QString::fromStdString(v.asString());
}

Value V(const data::ClientDataSet& ds, const char* nombre) {
    return ds.FieldByName(nombre).AsValue();
}

// Empty text gives a null character, which matches none of the letters tested below, so a missing
// code takes the same branch as an unknown one.
QChar Letra(const Value& v) {
    const QString s = T(v);
    return s.isEmpty() ? QChar() : s[0];
}

// Compares the calendar day only; the time of day is ignored here and in FechaAnterior.
bool MismaFecha(const DateTime& a, const DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool FechaAnterior(const DateTime& a, const DateTime& b) {
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

double Numero(const Value& v) {
    return v.isNull() ? 0.0 : v.asDouble();
}

} // namespace

// The result is flat: the query's name first, then a parameter name and its value in turn. Blanks
// around a number are accepted, while empty or non-numeric text throws invalid_argument before a
// query is built.
std::vector<Value> ConsultaEfectosContrato(const QString& cliente, const QString& promocion,
                                           const QString& contrato) {
    // The three travel only as integers; the server binds them and the company.
    auto entero = [](const QString& s) {
        bool ok = false;
        const int n = s.trimmed().toInt(&ok);
        if (!ok)
            throw std::invalid_argument("'" + s.toStdString() + "' is not a valid integer value");
        return Value(n);
    };
    return {Value("EfectosContrato"), Value("CLIENTE"),  entero(cliente), Value("PROMOCION"),
            entero(promocion),        Value("CONTRATO"), entero(contrato)};
}

// Rule of three, valor * multiplicador / divisor: 60000 of a base of 100000 that bears 10000 of
// tax gives 6000. Nulls count as zero, and a zero divisor gives 0 instead of a division.
double ImporteProporcional(const Value& valor, const Value& divisor, const Value& multiplicador) {
    const double d = Numero(divisor);
    if (d == 0) return 0;
    return Numero(valor) * Numero(multiplicador) / d;
}

QString TDocumentosWord::campo(data::ClientDataSet* ds, const char* nombre) const {
    return T(valor(ds, nombre));
}

// A dataset that was not assigned raises logic_error naming the field asked for, so the message
// tells which text could not be built.
Value TDocumentosWord::valor(data::ClientDataSet* ds, const char* nombre) const {
    if (!ds) throw std::logic_error(std::string("Falta el conjunto de datos de ") + nombre);
    return ds->FieldByName(nombre).AsValue();
}

// Joins a stem and a gender ending: 'C' with 'H' gives "casado", and with another sex code
// "casada". With `otroTitular` false and a spouse's name present, it goes on to describe the
// spouse from the second-holder fields of ClienteCDS. Callers test for an empty state first,
// because any code not listed, an empty one included, reads as widowed.
QString TDocumentosWord::EstadoCivilTexto(const Value& estado, const Value& sexo,
                                          bool otroTitular) const {
    QString t;
    switch (Letra(estado).unicode()) {
    case 'S':
        t = QStringLiteral("solter");
        break;
    case 'C':
        t = QStringLiteral("casad");
        break;
    case 'D':
        t = QStringLiteral("divorciad");
        break;
    case 'P':
        t = QStringLiteral("separad");
        break;
    default:
        t = QStringLiteral("viud");
    }
    t += Letra(sexo) == 'H' ? QStringLiteral("o") : QStringLiteral("a");
    if (!otroTitular && !Vacio(valor(ClienteCDS, "NOMBRE_CONYUGE"))) {
        // The comparison needs the finished word, ending included, so it must stay after the
        // gender letter is added and before anything else is.
        t += (t == QLatin1String("casado") || t == QLatin1String("casada"))
                 ? QStringLiteral(" con ")
                 : QStringLiteral(" y ");
        const Value sexoOtro = valor(ClienteCDS, "SEXO_OTROTITULAR");
        if (!Vacio(sexoOtro))
            t += Letra(sexoOtro) == 'H' ? QStringLiteral(" Don ") : QStringLiteral(" Doña ");
        t += campo(ClienteCDS, "NOMBRE_CONYUGE");
        const Value edad = valor(ClienteCDS, "CaEdadConyuge");
        if (!Vacio(edad))
            t += edad.asDouble() >= 18 ? QStringLiteral(", mayor de edad")
                                       : QStringLiteral(", menor de edad");
        if (!Vacio(valor(ClienteCDS, "NIF_OTROTITULAR")))
            t += QStringLiteral(", N.I.F. ") + campo(ClienteCDS, "NIF_OTROTITULAR");
        if (!Vacio(valor(ClienteCDS, "DOMICILIO_OTROTITULAR")))
            t += QStringLiteral(", y domicilio en ") + campo(ClienteCDS, "DOMICILIO_OTROTITULAR");
        // Calls itself for the spouse's own state. Passing true skips this whole block in the
        // inner call, which is what ends the recursion after one level.
        t += QStringLiteral(", y estado civil ") +
             EstadoCivilTexto(valor(ClienteCDS, "ECIVIL_OTROTITULAR"), sexoOtro, true);
        t += RegimenEconomico();
    }
    return t;
}

// Gives text only when both holders are married. Any REGIMEN_GANANCIAL other than 'S', an empty
// one included, reads as separate property.
QString TDocumentosWord::RegimenEconomico() const {
    if (Letra(valor(ClienteCDS, "ECIVIL_OTROTITULAR")) == 'C' &&
        Letra(valor(ClienteCDS, "ESTADO_CIVIL")) == 'C')
        return Letra(valor(ClienteCDS, "REGIMEN_GANANCIAL")) == 'S'
                   ? QStringLiteral(", en régimen ganancial")
                   : QStringLiteral(", en régimen de separación de bienes");
    return QString();
}

// Reads as pending only when all four references are empty. With one of them filled the full line
// is written, and the empty ones leave their label with nothing after it.
QString TDocumentosWord::DatosRegistrales(const data::ClientDataSet& f) {
    if (Vacio(V(f, "FINCA_REGISTRALNO")) && Vacio(V(f, "TOMO")) && Vacio(V(f, "LIBRO")) &&
        Vacio(V(f, "FOLIO")))
        return QStringLiteral("<Pendiente de inscripción>");
    return QStringLiteral("Reg.: ") + T(V(f, "DescripcionRegistro")) + QStringLiteral(",Tomo: ") +
           T(V(f, "TOMO")) + QStringLiteral(", Lib.: ") + T(V(f, "LIBRO")) +
           QStringLiteral(", Fol.: ") + T(V(f, "FOLIO")) + QStringLiteral(", Nº Reg.: ") +
           T(V(f, "FINCA_REGISTRALNO"));
}

namespace {

QString Finca(const data::ClientDataSet& f, bool completa) {
    QString t = T(V(f, "TIPO_CONSTRUCCION"));
    // Decided before the "Id." prefix goes in front of the type; afterwards the comparison could
    // no longer match.
    const bool vivienda = t == QLatin1String("Vivienda");
    if (!V(f, "ID_FINCA").isNull()) t = QStringLiteral("Id. ") + T(V(f, "ID_FINCA")) + ", " + t;
    // Adds a piece with its lead-in, or nothing at all when the field is empty, so no label is
    // left without a value.
    auto pon = [&](const char* nombre, const QString& delante) {
        const Value v = V(f, nombre);
        if (!Vacio(v)) t += delante + T(v);
    };
    if (!Vacio(V(f, "TIPO_FINCA"))) t += QStringLiteral(" tipo \"") + T(V(f, "TIPO_FINCA")) + '"';
    // Four layouts, by `completa` and by dwelling or not; the order of the calls is the order in
    // the text. The complete form leaves out ENTIDAD, and for a dwelling VIVIENDANO too. Short
    // dwelling with id 12, type A, entity 7, floor 2, number 5 and no portal: Id. 12, Vivienda
    // tipo "A" nº D.H. 7, planta 2, nº 5.
    if (!completa && vivienda) {
        pon("ENTIDAD", QStringLiteral(" nº D.H. "));
        pon("PLANTA", QStringLiteral(", planta "));
        pon("VIVIENDANO", QStringLiteral(", nº "));
        pon("DescripicionPortal", QStringLiteral(", Portal nº "));
    } else if (!completa) {
        pon("VIVIENDANO", QStringLiteral(" número "));
        pon("PLANTA", QStringLiteral(" en planta "));
        pon("ENTIDAD", QStringLiteral(", nº D.H. "));
    } else if (vivienda) {
        pon("PLANTA", QStringLiteral(", planta "));
        pon("DescripicionPortal", QStringLiteral(", Portal nº "));
    } else {
        pon("VIVIENDANO", QStringLiteral(" número "));
        pon("PLANTA", QStringLiteral(" en planta "));
    }
    return t;
}

} // namespace

QString TDocumentosWord::DescripcionFinca(const data::ClientDataSet& finca) {
    return Finca(finca, false);
}

QString TDocumentosWord::DescripcionFincaCompleta(const data::ClientDataSet& finca) {
    return Finca(finca, true);
}

// "Getafe" and "Madrid" give "Getafe (Madrid)"; "MADRID" and "Madrid" differ only in case and give
// the second spelling, "Madrid". With one value empty the other stands alone, and with both empty
// the result is a single blank, not empty text.
QString TDocumentosWord::TextoConAlternativo(const Value& a, const Value& b) {
    if (Vacio(a) && Vacio(b)) return QStringLiteral(" ");
    if (Vacio(a)) return T(b);
    if (Vacio(b)) return T(a);
    if (T(a).compare(T(b), Qt::CaseInsensitive) != 0) return T(a) + " (" + T(b) + ")";
    return T(b);
}

// For a person ('P') it describes the client from the main fields. For any other code it describes
// whoever is in the second-holder fields, and `participacion` plays no part. `participacion` is a
// fraction of one: 0.5 is written as 50 per cent.
QString TDocumentosWord::DescripcionPersona(double participacion) const {
    QString t;
    // Appends to the text built so far, so where it is called fixes where the age appears. Exactly
    // 18 counts as of age, and an unknown age adds nothing.
    auto edad = [&](const char* nombre) {
        const Value e = valor(ClienteCDS, nombre);
        if (!Vacio(e))
            t += e.asDouble() >= 18 ? QStringLiteral(", mayor de edad")
                                    : QStringLiteral(", menor de edad");
    };
    if (Letra(valor(ClienteCDS, "PERSONA_EMPRESA")) == 'P') {
        t = Letra(valor(ClienteCDS, "SEXO")) == 'H' ? QStringLiteral("Don ")
                                                    : QStringLiteral("Doña ");
        t += campo(ClienteCDS, "NOMBRE");
        edad("CaEdad");
        if (!Vacio(valor(ClienteCDS, "CIF_NIF")))
            t += QStringLiteral(", con N.I.F. ") + campo(ClienteCDS, "CIF_NIF");
        if (!Vacio(valor(ClienteCDS, "DIRECCION"))) {
            t += QStringLiteral(", con domicilio en ") +
                 TextoConAlternativo(valor(ClienteCDS, "LOCALIDAD"),
                                     valor(ClienteCDS, "PROVINCIA")) +
                 ", " + campo(ClienteCDS, "DIRECCION");
            if (!Vacio(valor(ClienteCDS, "COD_POSTAL")))
                t += QStringLiteral(", CP: ") + campo(ClienteCDS, "COD_POSTAL");
        }
        // Both fields are required because EstadoCivilTexto turns a missing state into widowed and
        // a missing sex into the feminine. The share sentence sits inside this test, so it appears
        // only along with the civil state.
        if (!Vacio(valor(ClienteCDS, "ESTADO_CIVIL")) && !Vacio(valor(ClienteCDS, "SEXO"))) {
            t += QStringLiteral(", estado civil ") +
                 EstadoCivilTexto(valor(ClienteCDS, "ESTADO_CIVIL"), valor(ClienteCDS, "SEXO"),
                                  false);
            // A share of exactly 1 is the whole property and is not mentioned.
            if (participacion != 1)
                t += QStringLiteral(". Con una cuota de participación del ") +
                     QString::fromStdString(data::FormatFloat("##0.00", participacion * 100)) +
                     QStringLiteral(" %.");
        }
        return t;
    }
    const Value sexo = valor(ClienteCDS, "SEXO_OTROTITULAR");
    if (!Vacio(sexo)) t = Letra(sexo) == 'H' ? QStringLiteral("Don ") : QStringLiteral("Doña ");
    if (!Vacio(valor(ClienteCDS, "NOMBRE_CONYUGE"))) t += campo(ClienteCDS, "NOMBRE_CONYUGE");
    edad("CaEdadConyuge");
    if (!Vacio(valor(ClienteCDS, "NIF_OTROTITULAR")))
        t += QStringLiteral(", con N.I.F. ") + campo(ClienteCDS, "NIF_OTROTITULAR");
    return t;
}

// Any code but 'E' acts in its own name. For a company all five fields are needed: if one is empty
// the whole phrase is empty, not a sentence with gaps.
QString TDocumentosWord::DescripcionRepresentacion() const {
    if (Letra(valor(ClienteCDS, "PERSONA_EMPRESA")) != 'E')
        return QStringLiteral("en su propio nombre y derecho");
    for (const char* n : {"NOMBRE", "DIRECCION", "LOCALIDAD", "PROVINCIA", "CIF_NIF"})
        if (Vacio(valor(ClienteCDS, n))) return QString();
    return QStringLiteral("en nombre y representación de ") + campo(ClienteCDS, "NOMBRE") +
           QStringLiteral(" con domicilio en ") + campo(ClienteCDS, "DIRECCION") + ", " +
           campo(ClienteCDS, "LOCALIDAD") + " (" + campo(ClienteCDS, "PROVINCIA") + " )" +
           QStringLiteral(", y C.I.F. ") + campo(ClienteCDS, "CIF_NIF");
}

// The province is left out when it equals the locality, here with case taken into account, unlike
// TextoConAlternativo. A full address reads "Calle Mayor 3 de Getafe (Madrid), (28901)".
QString TDocumentosWord::DireccionCompleta(const data::ClientDataSet& d) {
    QString t;
    if (!Vacio(V(d, "DIRECCION"))) t += T(V(d, "DIRECCION"));
    if (!Vacio(V(d, "LOCALIDAD"))) t += QStringLiteral(" de ") + T(V(d, "LOCALIDAD"));
    if (!Vacio(V(d, "PROVINCIA")) && T(V(d, "PROVINCIA")) != T(V(d, "LOCALIDAD")))
        t += " (" + T(V(d, "PROVINCIA")) + ")";
    if (!Vacio(V(d, "COD_POSTAL"))) t += ", (" + T(V(d, "COD_POSTAL")) + ")";
    return t;
}

QString TDocumentosWord::FechaLarga(const Value& fecha) {
    if (fecha.isNull()) return QString();
    static const char* const meses[] = {"enero",      "febrero", "marzo",     "abril",
                                        "mayo",       "junio",   "julio",     "agosto",
                                        "septiembre", "octubre", "noviembre", "diciembre"};
    const DateTime d = fecha.asDateTime();
    // Guards the index into the month names; a date without a valid month gives empty text.
    if (d.month < 1 || d.month > 12) return QString();
    return QStringLiteral("%1 de %2 de %3")
        .arg(d.day)
        .arg(QString::fromUtf8(meses[d.month - 1]))
        .arg(d.year);
}

// 5 March 2004 gives "a 5 de marzo de 2004."; an empty date stays empty, without the lead-in or
// the full stop.
QString TDocumentosWord::FechaFirma(const Value& fecha) {
    const QString l = FechaLarga(fecha);
    return l.isEmpty() ? QString() : QStringLiteral("a ") + l + '.';
}

QString TDocumentosWord::CuentaCorrienteTexto(const Value& banco, const Value& oficina,
                                              const Value& dc, const Value& cuenta) {
    // All four parts or nothing: an incomplete account number is not written.
    if (Vacio(banco) || Vacio(oficina) || Vacio(dc) || Vacio(cuenta)) return QString();
    return T(banco) + '/' + T(oficina) + '/' + T(dc) + '/' + T(cuenta);
}

// Returns the tax contained in a gross amount. Each property contributes importe * its
// BASE_IMPONIBLE / TotalFactura to the base, and the tax is the rest, so the two add up to the
// amount. With a total of 110000 and bases of 60000 and 40000, an amount of 11000 has a base of
// 6000 + 4000 and a tax of 1000. The loop leaves FincaPromocionCDS at its end, so a caller must
// not be walking it.
double TDocumentosWord::IVAImporteContrato(const Value& importe) const {
    if (importe.isNull()) return 0;
    const double total = Numero(valor(ContratoCVCDS, "TotalFactura"));
    if (total == 0) return 0;
    const double x = importe.asDouble();
    double base = 0;
    data::ClientDataSet& f = *FincaPromocionCDS;
    for (f.First(); !f.Eof(); f.Next())
        base += x * Numero(V(f, "BASE_IMPONIBLE")) / total;
    data::TrataMonedaDos(base);
    return x - base;
}

QString TDocumentosWord::Importe(double x) {
    return QString::fromStdString(data::FormatFloat("#,##0.00", x));
}

QString TDocumentosWord::ImporteLetra(double x) {
    return QString::fromStdString(util::ImporteEnLetra(Value(x), data::IdMonedaEjercicio() != 0)) +
           QStringLiteral(" EUROS (") + Importe(x) + QStringLiteral(" €)");
}

// Puts the contract's bills into two tables, those dated before the signing and those of the
// signing day, then writes the subtotals and what remains due at handover into bookmarks. It works
// on the active document.
void TDocumentosWord::FormasPagoContratoWord(SesionWord& word, int tablaAntes, int tablaFirma) {
    data::ClientDataSet& h = *HistoricoFPagoCDS;
    data::ClientDataSet& c = *ContratoCVCDS;
    // When this function is set, the bills are loaded here for the contract on the current row;
    // otherwise HistoricoFPagoCDS is used as the caller left it. The same test at the end decides
    // whether the dataset is closed.
    if (CreaHistoricoFPago) {
        h.Close();
        CreaHistoricoFPago(ConsultaEfectosContrato(T(V(c, "ID_CLIENTE")), T(V(c, "ID_PROMOCION")),
                                                   T(V(c, "CONTRATO_CVNO"))));
        h.Open();
    }
    // The position in the list is the table column. The null entries hold a place: the fourth and
    // fifth columns are computed, not read, and are written one by one in the loop.
    const std::vector<const data::Field*> campos = {&h.FieldByName("FECHA"),
                                                    &h.FieldByName("TipoPago"),
                                                    &h.FieldByName("FECHA_VENCIMIENTO"),
                                                    nullptr,
                                                    nullptr,
                                                    &h.FieldByName("IMPORTE"),
                                                    nullptr,
                                                    &h.FieldByName("Clase_Numero_Efecto")};
    const DateTime firma = V(c, "FECHA_FIRMA").asDateTime();
    double base1 = 0, iva1 = 0, total1 = 0, base2 = 0, iva2 = 0, total2 = 0;
    int fila1 = 2, fila2 = 2;
    for (h.First(); !h.Eof(); h.Next()) {
        const Value fv = V(h, "FECHA");
        // A bill without a date belongs to neither table and is left out of the subtotals too.
        if (fv.isNull()) continue;
        const DateTime fecha = fv.asDateTime();
        // The signing day counts whole, whatever the time of day the bill carries.
        if (!MismaFecha(fecha, firma) && !FechaAnterior(fecha, firma)) continue;
        const Value importe = V(h, "IMPORTE");
        const double iva = IVAImporteContrato(importe);
        const double base = Numero(importe) - iva;
        const bool antes = FechaAnterior(fecha, firma);
        const int tabla = antes ? tablaAntes : tablaFirma;
        // A reference, so the increment below moves on only the table that received the row. Both
        // counters start at row 2.
        int& fila = antes ? fila1 : fila2;
        RellenaTablaWord(word, campos, fila, tabla);
        CeldaTablaWord(word, tabla, fila, 4, Importe(base));
        CeldaTablaWord(word, tabla, fila, 5, Importe(iva));
        ++fila;
        (antes ? base1 : base2) += base;
        (antes ? iva1 : iva2) += iva;
        (antes ? total1 : total2) += Numero(importe);
    }
    MarcadorTexto(word, "BIParcial1", Importe(base1));
    MarcadorTexto(word, "IVAParcial1", Importe(iva1));
    MarcadorTexto(word, "ImporteParcial1", Importe(total1));
    MarcadorTexto(word, "ImporteParcial1Letra", ImporteLetra(total1));
    MarcadorTexto(word, "BIParcial2", Importe(base2));
    MarcadorTexto(word, "IVAParcial2", Importe(iva2));
    MarcadorTexto(word, "ImporteParcial2", Importe(total2));
    MarcadorTexto(word, "ImporteParcial2Letra", ImporteLetra(total2));

    const double residual = Numero(V(c, "ImporteResidual"));
    // The share of the tax that goes with the residual amount, in proportion to the contract's
    // total base.
    double s = ImporteProporcional(V(c, "ImporteResidual"), V(c, "TOTAL_BASE_IMPONIBLE"),
                                   V(c, "TOTAL_IVA"));
    data::TrataMonedaDos(s);
    // What is left after the bills, the residual amount and its tax. With an invoice of 110000
    // (base 100000, tax 10000), bills of 4400 and 6600 and a residual of 60000, the tax share is
    // 6000 and 33000 remains.
    double k = Numero(V(c, "TotalFactura")) - total1 - total2 - residual - s;
    DocumentoWord& d = word.ActiveDocument();
    // The template decides what the figure includes. Following the example, one with just STAIG
    // gets the tax share back, 39000; one with just ORDEN gets the tax and the residual back,
    // 99000.
    if (d.ExisteMarcador("STAIG")) k += s;
    if (d.ExisteMarcador("ORDEN")) k += s + residual;
    // Worked out after the bookmark adjustments, so base and tax match the final amount: 33000
    // splits into 30000 and 3000.
    const double ivaK = IVAImporteContrato(Value(k));
    MarcadorTexto(word, "Resto", ImporteLetra(k - residual));
    MarcadorTexto(word, "IVASubrogado", ImporteLetra(s));
    MarcadorTexto(word, "IVASubrogadoNum", Importe(s));
    MarcadorTexto(word, "ImporteEntregaLlaves", Importe(k));
    MarcadorTexto(word, "ImporteEntregaLlave2", Importe(k));
    MarcadorTexto(word, "ImporteEntLlavesLetr", ImporteLetra(k));
    MarcadorTexto(word, "IVAEntregaLlaves", Importe(ivaK));
    MarcadorTexto(word, "BIEntregaLlaves", Importe(k - ivaK));
    MarcadorTexto(word, "BIEntregaLlavesLetra", ImporteLetra(k - ivaK));
    MarcadorTexto(word, "ImporteResidual", Importe(residual));
    MarcadorTexto(word, "ImporteResidualLetra", ImporteLetra(residual));
    MarcadorTexto(word, "ImporteTotal", Importe(Numero(V(c, "TotalFactura"))));
    if (CreaHistoricoFPago) h.Close();
}

// PromocionCDS, SolarCDS and ClienteCDS are used directly and must be assigned before the call;
// the contract and the company are read through `valor`, which throws when they are not.
void TDocumentosWord::DomiciliacionContratoWord(SesionWord& word) {
    MarcadorTexto(word, "Fecha2", FechaFirma(valor(ContratoCVCDS, "FECHA_FIRMA")));
    MarcadorCampo(word, "NombrePromocion2", PromocionCDS->FieldByName("NOMBRE"));
    MarcadorCampo(word, "LocProm2", SolarCDS->FieldByName("LOCALIDAD"));
    MarcadorTexto(word, "NombreEmpresa22", campo(EmpresaCDS, "NOMBRE").toUpper());
    MarcadorCampo(word, "EntidadBancaria", ClienteCDS->FieldByName("NOMBRE_BANCO"));
    MarcadorCampo(word, "DomicilioBanco", ClienteCDS->FieldByName("DIRECCION_BANCO"));
    MarcadorCampo(word, "PoblacionBanco", ClienteCDS->FieldByName("LOCALIDAD_BANCO"));
    MarcadorCampo(word, "ProvinciaBanco", ClienteCDS->FieldByName("PROVINCIA_BANCO"));
    MarcadorTexto(word, "CuentaCorriente",
                  CuentaCorrienteTexto(valor(ClienteCDS, "CC_ENTIDAD"),
                                       valor(ClienteCDS, "CC_OFICINA"), valor(ClienteCDS, "CC_DC"),
                                       valor(ClienteCDS, "CC_NUMCTA")));
    MarcadorCampo(word, "Don1", ClienteCDS->FieldByName("NOMBRE"));
    MarcadorCampo(word, "Don2", ClienteCDS->FieldByName("NOMBRE_CONYUGE"));
    MarcadorCampo(word, "DNI1", ClienteCDS->FieldByName("CIF_NIF"));
    MarcadorCampo(word, "DNI2", ClienteCDS->FieldByName("NIF_OTROTITULAR"));
}

} // namespace valmo::office
