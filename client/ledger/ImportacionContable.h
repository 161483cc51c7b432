#pragma once
// The import of accounts and journal from the text exports of two outside accounting
// programs, without windows: reading the files, widening the codes, renumbering the
// party accounts, the checks, and the preview rows.

#include <QString>
#include <QStringList>
#include <map>
#include <stdexcept>
#include <vector>

#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

namespace valmo {

enum class OrigenImportacion { Ninguno = 0, ContaPlus = 1, Horizontel = 2 };

// A load or import stopped; the text names the file, the line and the field.
class EImportacion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a chosen file: a regular, readable file of at most `limite` bytes, as UTF-8 when
// it is valid UTF-8 and else as Windows-1252; split into lines (no line ends).
QStringList LeeArchivoImportacion(const QString& ruta, qint64 limite = 256LL * 1024 * 1024);
// Writes the lines whole (a temporary file renamed into place) in Windows-1252, "\r\n"
// after each; false when it could not.
bool GrabaArchivoImportacion(const QString& ruta, const QStringList& lineas);
QByteArray CodificaWindows1252(const QString& texto);
QString DecodificaWindows1252(const QByteArray& bytes);

// The next number of each kind of party (the highest existing plus one).
struct ContadoresImportacion {
    int Proveedores = 1, Acreedores = 1, Clientes = 1, Deudores = 1, Bancos = 1;
};

// The fields of an accounts line by the layout (A: first line longer than 155).
struct CuentaImportada {
    QString Cuenta, Descripcion, Dni, Direccion, Localidad, Provincia, Cp;
};
CuentaImportada LeeCuenta(const QString& linea, bool disenoA);

// A journal line (euro amounts, "." as decimal separator).
struct ApunteImportado {
    int Asiento = 0; // the source's number
    DateTime Fecha;
    QString Cuenta, Concepto, Documento;
    double Debe = 0, Haber = 0;
    QString DebeTexto, HaberTexto;
};

struct CargaImportacion {
    QStringList Cuentas, Diario; // converted lines
    bool DisenoA = false;
    int Longitud = 0;                       // the source's code length
    std::map<QString, QString> Renumeradas; // old ten-digit code -> new code
    std::vector<CuentaImportada> FilasCuentas;
    std::vector<ApunteImportado> FilasDiario;
    std::vector<int> NumerosVista; // preview entry number of each journal line
};

// Parses the account code length, widens, renumbers (first source) or sorts (second),
// checks every field; EImportacion stops the load before anything is shown.
// `trazas` is the private temporary folder for the trace files (empty: none).
CargaImportacion CargaImportacionContable(OrigenImportacion origen, QStringList cuentas,
                                          QStringList diario, const DateTime& apertura,
                                          const DateTime& cierre, ContadoresImportacion contadores,
                                          int ultimoAsiento, const QString& trazas = {});

// Text of a date-out-of-year refusal, and of the code-length one.
QString TextoFueraEjercicio();
QString TextoLongitudCuenta();

// The description of a missing level of the chart: the fixed ones, else none (the
// caller inherits from the nearest ancestor).
QString DescripcionFija(const QString& prefijo);

} // namespace valmo
