/*
 * Turns two fixed-width text exports, accounts and journal, into lines with ten-digit codes and
 * rows for a preview. Lines are read by LeeArchivoImportacion, and CargaImportacionContable then
 * works in a fixed order: field checks, dates, widening, renumbering or sorting, rows and
 * balances. The later steps convert numbers without testing them, because the first pass has
 * already refused bad ones. Refusals are thrown as EImportacion through falla. Lists and counters
 * are taken by value, so a stopped load leaves the caller's data unchanged.
 */
#include "client/ledger/ImportacionContable.h"

#include "client/ledger/LogicaContable.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace valmo {

namespace {

// Windows-1252 in 0x80..0x9F; the rest is Latin-1. 0 marks the five unassigned bytes.
const char16_t kAltos[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString nombre(const QString& ruta) {
    return QFileInfo(ruta).fileName();
}

[[noreturn]] void falla(const QString& texto) {
    throw EImportacion(texto.toStdString());
}

QString enLinea(const char* archivo, int linea, const char* campo) {
    return QString::fromUtf8("%1, línea %2, campo %3").arg(archivo).arg(linea).arg(campo);
}

// Accepts ASCII 0 to 9 only, so signs, inner blanks and digits of other scripts are refused, as is
// an empty field.
bool digitos(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// `desde` counts from 1, as in a description of the record, and is turned into a zero-based index
// here. Blanks around the number are allowed, but a blank field is an error.
int entero(const QString& linea, int desde, int largo, const char* archivo, int n,
           const char* campo) {
    const QStringView t = QStringView(linea).mid(desde - 1, largo).trimmed();
    if (!digitos(t))
        falla(QString::fromUtf8("No es un número: %1 (\"%2\")")
                  .arg(enLinea(archivo, n, campo), t.toString()));
    return t.toInt();
}

// Digits with an optional sign and one "." followed by digits.
double importe(QStringView t, const char* archivo, int n, const char* campo) {
    const QStringView s = t.trimmed();
    QStringView resto = s.startsWith('-') ? s.mid(1) : s;
    const qsizetype punto = resto.indexOf('.');
    const bool ok =
        punto < 0 ? digitos(resto) : digitos(resto.left(punto)) && digitos(resto.mid(punto + 1));
    if (!ok)
        falla(QString::fromUtf8("No es un importe: %1 (\"%2\")")
                  .arg(enLinea(archivo, n, campo), s.toString()));
    return s.toDouble();
}

// Counted from 1, so code that indexes a QString subtracts 1.
constexpr int kCuentaDiario = 15; // position of the code in a journal line
constexpr int kLargoDiario = 270; // the credit amount of euros ends there

// A trailing line shorter than 10 characters (an end marker) is dropped.
void quitaFinal(QStringList& l) {
    while (!l.isEmpty() && l.last().size() < 10)
        l.removeLast();
}

// Gives the new code for a ten-digit one and advances the counter of its kind. The four-digit
// prefixes must be tested before the three-digit ones, or "4004" would be taken as a plain "400".
// With Proveedores at 1, 4000000012 becomes 4000000001, then 4004000012 becomes 4005000012 and
// uses up number 2, so the next 400 code becomes 4000000003.
QString nuevoCodigo(const QString& c, ContadoresImportacion& k) {
    auto siete = [](int n) { return QString::number(n).rightJustified(7, '0'); };
    if (c.startsWith("4004")) {
        ++k.Proveedores;
        return "4005" + c.mid(4, 6);
    }
    if (c.startsWith("4104")) {
        ++k.Acreedores;
        return "4105" + c.mid(4, 6);
    }
    if (c.startsWith("400")) return "400" + siete(k.Proveedores++);
    if (c.startsWith("410")) return "410" + siete(k.Acreedores++);
    if (c.startsWith("430")) return "430" + siete(k.Clientes++);
    if (c.startsWith("440")) return "440" + siete(k.Deudores++);
    if (c.startsWith("572")) return "572" + siete(k.Bancos++);
    // Codes under 401 collapse into one account, as do those under 431; the caller merges the
    // repeated lines.
    if (c.startsWith("401")) return "4010000000";
    if (c.startsWith("431")) return "4310000000";
    // The last six digits are kept: 4380000012 becomes 4390000012.
    if (c.startsWith("437") || c.startsWith("438")) return "4390" + c.mid(4, 6);
    return c;
}

QStringList codigos(const QStringList& lineas, int desde) {
    QStringList r;
    for (const QString& l : lineas)
        r << l.mid(desde - 1, 10);
    return r;
}

} // namespace

// Gives one byte for each UTF-16 unit. What Windows-1252 cannot hold becomes '?', so a character
// outside the basic plane, stored as two units, gives two of them.
QByteArray CodificaWindows1252(const QString& texto) {
    QByteArray r;
    r.reserve(texto.size());
    for (QChar ch : texto) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            r.append(char(u));
            continue;
        }
        const auto* p = std::find(std::begin(kAltos), std::end(kAltos), u);
        r.append(p != std::end(kAltos) && u != 0 ? char(0x80 + (p - kAltos)) : '?');
    }
    return r;
}

QString DecodificaWindows1252(const QByteArray& bytes) {
    QString r;
    r.reserve(bytes.size());
    for (char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        // The unassigned bytes become the replacement character, so decoding never fails but
        // cannot be reversed for them.
        if (c >= 0x80 && c < 0xA0)
            r.append(kAltos[c - 0x80] ? QChar(kAltos[c - 0x80]) : QChar(0xFFFD));
        else
            r.append(QChar(c));
    }
    return r;
}

QStringList LeeArchivoImportacion(const QString& ruta, qint64 limite) {
    const QFileInfo info(ruta);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        falla(QString::fromUtf8("No se puede leer el archivo %1").arg(nombre(ruta)));
    if (info.size() > limite)
        falla(QString::fromUtf8("El archivo %1 es demasiado grande").arg(nombre(ruta)));
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        falla(QString::fromUtf8("No se puede leer el archivo %1").arg(nombre(ruta)));
    // Asks for one byte more than the limit, so a file that grew after the size test above is
    // still noticed.
    const QByteArray bytes = f.read(limite + 1);
    if (bytes.size() > limite)
        falla(QString::fromUtf8("El archivo %1 es demasiado grande").arg(nombre(ruta)));
    // A file may really contain the encoded replacement character, so finding one in the text
    // proves nothing by itself; the raw bytes are searched for it before falling back to
    // Windows-1252.
    QString texto = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes with replacement characters: the file is Windows-1252.
    if (texto.contains(QChar(0xFFFD)) && !bytes.contains("\xEF\xBF\xBD"))
        texto = DecodificaWindows1252(bytes);
    QStringList l = texto.split('\n');
    for (QString& s : l)
        if (s.endsWith('\r')) s.chop(1);
    // A file that ends in a line break yields one empty piece after the split, which is not a
    // line.
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

bool GrabaArchivoImportacion(const QString& ruta, const QStringList& lineas) {
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Write results are not tested one by one: QSaveFile remembers an error, and commit then
    // returns false and leaves any existing file untouched.
    for (const QString& l : lineas)
        f.write(CodificaWindows1252(l) + "\r\n");
    return f.commit();
}

// Positions count from 1. The layouts differ in the width of the description, 40 or 30, which
// shifts the later fields by ten. In layout A the postcode starts at 53 + 95 = 148 and ends at
// 152; in the other it ends at 142. These ends are the minimum line lengths that
// CargaImportacionContable demands.
CuentaImportada LeeCuenta(const QString& l, bool a) {
    auto campo = [&](int desde, int largo) { return l.mid(desde - 1, largo).trimmed(); };
    CuentaImportada c;
    c.Cuenta = l.left(10);
    c.Descripcion = campo(13, a ? 40 : 30);
    // First position after the description: 13 + 40 = 53, or 13 + 30 = 43.
    const int base = a ? 53 : 43;
    c.Dni = campo(base, 15);
    c.Direccion = campo(base + 15, 35);
    c.Localidad = campo(base + 50, 25);
    c.Provincia = campo(base + 75, 20);
    c.Cp = campo(base + 95, 5);
    return c;
}

QString TextoFueraEjercicio() {
    return QString::fromUtf8("Existen asientos con fecha fuera del Ejercicio actual. Por favor, "
                             "importe los datos de ejercicio en ejercicio. Gracias.");
}

QString TextoLongitudCuenta() {
    return QString::fromUtf8("Se ha detectado una longitud de SubCuenta de más de 10 dígitos. "
                             "Incompatible con la longitud con la que trabaja %1, (10 dígitos). "
                             "Se abortará la importación.")
        .arg("VALMO");
}

QString DescripcionFija(const QString& p) {
    if (p == "439") return QString::fromUtf8("Anticipos de clientes por C-V de elementos.");
    if (p == "4005") return QString::fromUtf8("Proveedores. Retenciones.");
    if (p == "4105") return QString::fromUtf8("Acreedores. Retenciones.");
    return QString();
}

CargaImportacion CargaImportacionContable(OrigenImportacion origen, QStringList cuentas,
                                          QStringList diario, const DateTime& apertura,
                                          const DateTime& cierre, ContadoresImportacion k,
                                          int ultimoAsiento, const QString& trazas) {
    // Must come before the checks, which would refuse a short end marker as a truncated line.
    quitaFinal(cuentas);
    quitaFinal(diario);
    if (cuentas.isEmpty()) falla(QString::fromUtf8("El archivo de cuentas está vacío."));
    CargaImportacion r;
    // The first line decides the layout for the whole file.
    r.DisenoA = cuentas.first().size() > 155;
    const int largoCuenta = r.DisenoA ? 152 : 142;

    // The code length, from the first accounts line.
    const int blanco = cuentas.first().indexOf(' ');
    // The code runs up to the first blank, so "43000001  ..." gives 8. Every other code in both
    // files must have this length.
    const int L = blanco < 0 ? cuentas.first().size() : blanco;
    if (L > 10) falla(TextoLongitudCuenta());
    // Widening inserts zeros after the fourth digit, so at least one digit has to follow it.
    if (L < 5)
        falla(QString::fromUtf8("Longitud de SubCuenta de %1 dígitos: se necesitan al menos 5.")
                  .arg(L));
    r.Longitud = L;

    // Every field checked before anything changes.
    for (int i = 0; i < cuentas.size(); ++i) {
        const QString& l = cuentas[i];
        if (l.size() < largoCuenta)
            falla(QString::fromUtf8("Línea demasiado corta: %1")
                      .arg(enLinea("XSubCta.txt", i + 1, "CP")));
        const QString c = l.left(l.indexOf(' ') < 0 ? l.size() : l.indexOf(' '));
        if (!digitos(c) || c.size() != L)
            falla(QString::fromUtf8("Código de otra longitud que %1: %2 (\"%3\")")
                      .arg(L)
                      .arg(enLinea("XSubCta.txt", i + 1, "Cuenta"), c));
    }
    for (int i = 0; i < diario.size(); ++i) {
        const QString& l = diario[i];
        const int n = i + 1;
        if (l.size() < kLargoDiario)
            falla(QString::fromUtf8("Línea demasiado corta: %1")
                      .arg(enLinea("XDiario.txt", n, "Haber")));
        entero(l, 1, 6, "XDiario.txt", n, "Asiento");
        const int ano = entero(l, 7, 4, "XDiario.txt", n, "Año");
        const int mes = entero(l, 11, 2, "XDiario.txt", n, "Mes");
        const int dia = entero(l, 13, 2, "XDiario.txt", n, "Día");
        if (!QDate(ano, mes, dia).isValid())
            falla(QString::fromUtf8("Fecha no válida: %1").arg(enLinea("XDiario.txt", n, "Fecha")));
        // Twelve characters are read rather than ten, so that a code running past the tenth shows
        // up as a wrong length.
        const QStringView c = QStringView(l).mid(kCuentaDiario - 1, 12).trimmed();
        if (!digitos(c) || c.size() != L)
            falla(QString::fromUtf8("Código de otra longitud que %1: %2 (\"%3\")")
                      .arg(L)
                      .arg(enLinea("XDiario.txt", n, "Cuenta"), c.toString()));
        // Called for the check alone; the value is discarded and converted again when the rows are
        // built. The offsets here are zero-based, so Haber covers 254 to 269 and ends at
        // kLargoDiario.
        importe(QStringView(l).mid(238, 16), "XDiario.txt", n, "Debe");
        importe(QStringView(l).mid(254, 16), "XDiario.txt", n, "Haber");
    }
    // Every line's date, the last too.
    for (const QString& l : diario) {
        const QStringView v(l);
        const DateTime f{v.mid(6, 4).toInt(), v.mid(10, 2).toInt(), v.mid(12, 2).toInt()};
        // Both the opening and the closing day are accepted.
        if (f < apertura || f > cierre) falla(TextoFueraEjercicio());
    }

    // Widening to ten digits; the later fields keep their positions.
    const int faltan = 10 - L;
    // With L = 8, "43000001" gets two zeros after its fourth digit and becomes "4300000001". The
    // two characters then removed at index 10 are the padding that followed the short code, so the
    // line keeps its length and the fixed offsets used below still hold.
    if (faltan > 0) {
        const QString ceros(faltan, '0');
        for (QString& l : cuentas) {
            l.insert(4, ceros);
            l.remove(10, faltan);
        }
        for (QString& l : diario) {
            l.insert(kCuentaDiario - 1 + 4, ceros);
            l.remove(kCuentaDiario - 1 + 10, faltan);
        }
    }
    if (!trazas.isEmpty()) {
        GrabaTraza(trazas, "Cuentas1.CargarCuentas.txt", codigos(cuentas, 1));
        GrabaTraza(trazas, "Diario1.CargarCuentas.txt", codigos(diario, kCuentaDiario));
    }

    if (origen == OrigenImportacion::ContaPlus) {
        QStringList nuevas;
        for (const QString& l : cuentas) {
            const QString viejo = l.left(10);
            // Numbers are handed out in file order, so the order of the account lines decides the
            // new codes.
            const QString nuevo = nuevoCodigo(viejo, k);
            r.Renumeradas[viejo] = nuevo;
            nuevas << nuevo;
        }
        QStringList rehechas;
        QString anterior;
        for (int i = 0; i < cuentas.size(); ++i) {
            // Compares with the previous line only, so equal codes merge when they are adjacent.
            // 4010000001 followed by 4010000002 both become 4010000000, and the first one's name
            // and address are kept.
            if (i > 0 && nuevas[i] == anterior) continue;
            anterior = nuevas[i];
            rehechas << nuevas[i] + cuentas[i].mid(10);
        }
        cuentas = rehechas;
        for (QString& l : diario) {
            const auto it = r.Renumeradas.find(l.mid(kCuentaDiario - 1, 10));
            // Old and new codes are both ten characters here, so the amounts further along do not
            // move. A code absent from the accounts file stays as it is.
            if (it != r.Renumeradas.end()) l.replace(kCuentaDiario - 1, 10, it->second);
        }
        if (!trazas.isEmpty()) {
            GrabaTraza(trazas, "Cuentas2.OrdenarEntidades.txt", nuevas);
            GrabaTraza(trazas, "Diario2.OrdenarEntidades.txt", codigos(diario, kCuentaDiario));
            GrabaTraza(trazas, "Cuentas3.Restaurar.txt", cuentas);
            GrabaTraza(trazas, "Diario3.Restaurar.txt", diario);
        }
    } else if (origen == OrigenImportacion::Horizontel) {
        // Each line starts with its ten-digit code, so sorting the text sorts by code.
        cuentas.sort();
    }

    // The rows, and the source entries that do not balance.
    for (const QString& l : cuentas)
        r.FilasCuentas.push_back(LeeCuenta(l, r.DisenoA));
    QStringList descuadres;
    // Preview numbers continue from the last existing entry. With ultimoAsiento 40, source entries
    // 7, 7, 9 are shown as 41, 41, 42.
    int vista = ultimoAsiento;
    double suma = 0;
    auto cierraAsiento = [&](int numero) {
        // The sums are doubles and can carry tiny residues, so anything up to half a cent counts
        // as balanced.
        if (std::abs(suma) > 0.005)
            descuadres << QString::fromUtf8("Asiento %1: Debe - Haber = %2")
                              .arg(numero)
                              .arg(QString::number(suma, 'f', 2));
        suma = 0;
    };
    for (int i = 0; i < diario.size(); ++i) {
        const QString& l = diario[i];
        ApunteImportado a;
        a.Asiento = l.left(6).trimmed().toInt();
        a.Fecha = DateTime{l.mid(6, 4).toInt(), l.mid(10, 2).toInt(), l.mid(12, 2).toInt()};
        a.Cuenta = l.mid(kCuentaDiario - 1, 10);
        a.Concepto = l.mid(54, 25).trimmed();
        a.Documento = l.mid(139, 9).trimmed();
        a.DebeTexto = l.mid(238, 16);
        a.HaberTexto = l.mid(254, 16);
        a.Debe = a.DebeTexto.trimmed().toDouble();
        a.Haber = a.HaberTexto.trimmed().toDouble();
        // A change of number starts a new entry, so a source number that returns later counts as
        // another entry. The previous one must be closed before this line's amounts are added to
        // the sum.
        if (i == 0 || a.Asiento != r.FilasDiario.back().Asiento) {
            if (i > 0) cierraAsiento(r.FilasDiario.back().Asiento);
            ++vista;
        }
        suma += a.Debe - a.Haber;
        r.FilasDiario.push_back(a);
        r.NumerosVista.push_back(vista);
    }
    // No later line closes the last entry, so it is done here.
    if (!r.FilasDiario.empty()) cierraAsiento(r.FilasDiario.back().Asiento);
    // Unbalanced entries are gathered first, so that one message lists them all.
    if (!descuadres.isEmpty())
        falla(QString::fromUtf8("XDiario.txt: asientos descuadrados:\n") + descuadres.join('\n'));
    r.Cuentas = cuentas;
    r.Diario = diario;
    return r;
}

} // namespace valmo
