/*
 * Supplies constant inputs for tests: a filled remittance, a clock that stands still and a file
 * reader. The remittance takes its four accounts from one helper that computes their check digits,
 * and the clock returns the same day as fechaSoporte, so results built from both do not change
 * with the day of the run.
 */
#include "RemesaFixture.h"

#include "client/util/DigitosControl.h"

#include <fstream>
#include <sstream>

namespace valmo::portfolio::prueba {

CuentaRemesa Cuenta(const std::string& entidad, const std::string& oficina,
                    const std::string& numero, const std::string& bic) {
    // Filled by position, with the check digits between oficina and numero. The order must follow
    // the members of CuentaRemesa, because swapped strings would still compile.
    return {entidad, oficina, util::CalculaDigitosControl(entidad, oficina, numero), numero, bic};
}

Remesa RemesaEjemplo() {
    Remesa r;
    r.cif = "B64717838";
    r.nombreEmpresa = "Promociones Valmo, S.L.";
    r.cuentaBanco = "5720000001";
    r.banco = Cuenta("2100", "0418", "0200051332", "CAIXESBBXXX");
    r.sufijo = "000";
    r.plaza = "08";
    r.fechaSoporte = {2027, 1, 10};
    r.fechaCargo = {2027, 1, 25};

    EfectoRemesa a;
    a.idCliente = Value(123);
    a.nombre = "Año Nuevo Ibérico, S.L.";
    a.cuenta = Cuenta("0049", "1500", "0123456789", "BSCHESMM");
    a.importe = Value(100.0);
    a.vencimiento = {2027, 1, 15};
    a.claseEfecto = "RECI";
    a.numero = Value(45);
    a.facturado = true;
    a.facturaNo = "27";
    a.fechaFactura = {2026, 12, 20};
    a.concepto = "Venta vivienda 3ºB";

    EfectoRemesa b;
    b.idCliente = Value(7);
    b.nombre = "José Pérez";
    // The one account without a BIC; its bill also has a contrato and a promocion where the other
    // two have an invoice.
    b.cuenta = Cuenta("2038", "5778", "6000123456");
    b.importe = Value(250.50);
    b.vencimiento = {2027, 1, 20};
    b.claseEfecto = "RECI";
    b.numero = Value(46);
    b.contrato = Value(12);
    b.promocion = "Residencial Las Acacias";

    EfectoRemesa c;
    c.idCliente = Value(123456);
    c.nombre = "Construcciones Martín";
    c.cuenta = Cuenta("0081", "0216", "7300012345", "BSABESBB");
    c.importe = Value(49.50);
    c.vencimiento = {2027, 1, 25};
    c.claseEfecto = "RECI";
    c.numero = Value(47);
    c.facturado = true;
    c.facturaNo = "28";
    c.fechaFactura = {2026, 12, 21};
    c.concepto = "Alquiler local";

    r.efectos = {a, b, c};
    return r;
}

QDateTime Ahora() {
    return QDateTime(QDate(2027, 1, 10), QTime(9, 8, 7, 6));
}

Reloj RelojFijo() {
    return [] { return Ahora(); };
}

std::string LeeFichero(const std::string& ruta) {
    // Binary mode keeps line endings as stored. A file that cannot be opened gives an empty
    // string, just as an empty file does.
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace valmo::portfolio::prueba
