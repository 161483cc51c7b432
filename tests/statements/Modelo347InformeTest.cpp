// The summary of the model 347 file: golden lines for a small file, read from its records.
#include "client/statements/Modelo347Informe.h"
#include "client/statements/Modelo347Fichero.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::statements;

namespace {

// Pads names and amounts to the fixed column widths of the report.
std::string B(int n) {
    return std::string(size_t(n), ' ');
}

// The structures pass through Registros347 and the report reads the resulting records, so names
// appear in their record form, in capitals and without accents or punctuation. The Ñ, a single
// byte in the record, is expected back as UTF-8.
TEST(Informe347, LineasDelResumen) {
    Declarante347 d;
    d.ejercicio = 2024;
    d.nif = "A28184661";
    d.nombre = "Construcciones Peñalara, S.A.";
    Declarado347 p1;
    p1.clave = "B";
    p1.nif = "54362315K";
    p1.nombre = "Muñoz Pérez, José";
    p1.codPostal = "28";
    p1.codPais = "ES";
    p1.total = 12100.50;
    p1.metalico = 7000.0;
    p1.importe = {3000.25, 0.0, 9100.25, 0.0};
    Declarado347 p2;
    p2.clave = "A";
    p2.nif = "B64240914";
    p2.nombre = "Suministros Ébano SL";
    p2.codPostal = "08";
    p2.total = -4000.0;
    p2.importe = {0.0, -4000.0, 0.0, 0.0};
    // The transfers differ from the total on purpose, so a value printed in the wrong column would
    // show. They are large enough to need two thousands separators.
    p2.totalT = 1234567.0;
    p2.importeT = {0.0, 0.0, 0.0, 1234567.0};
    // Premises have no line in the operations list and are left out of the declarant's figures: 2
    // records and 12100.50 - 4000.00 = 8100.50.
    const Inmueble347 local{"B80975063", "Café Central SL", Value(), "Calle Mayor 12",
                            "Madrid",    "28013",           12000.0};
    AvisosCampos avisos;
    const auto registros = Registros347(d, {p1, p2}, {local}, avisos);
    // The threshold and the currency are ready-made text and are printed as given.
    const auto lineas = InformeModelo347(registros, "3005,06", "€", true);

    // A zero amount filling a 15-character column, 11 blanks and 4 characters.
    const std::string cero = B(11) + "0,00";
    // Negative amounts show N in the gap before the column: right against the total, as in "08 N",
    // but followed by a blank before a quarter.
    const std::vector<std::string> esperadas = {
        "Informe del Modelo 347. Ejercicio 2024",
        "=======================================",
        "",
        "Este informe recoge las operaciones efectuadas a terceros con la siguiente estructura:",
        "",
        "Registro de Declarante:",
        "",
        "Ej.   NIF Dcte.  Nombre Declarante o Razón Social          Nº Regis.  Total Operac.",
        "----  ---------  ----------------------------------------  ---------  ---------------",
        "2024  A28184661  CONSTRUCCIONES PEÑALARA SA" + B(14) + "  000000002  " + B(7) + "8.100,50",
        "",
        "OP: Tipo de Operación, A: Adquisiciones de bienes y servicios superiores a 3005,06 €",
        "                       B: Entregas de bienes y prestaciones de servicios superiores a "
        "3005,06 €",
        "",
        "Registros de Operaciones:",
        "",
        "OP  NIF Dcdo.  Nombre                                    CP      Importe       Metálico "
        "Perc.      1er Trim.        2º Trim.        3er Trim.         4º Trim.     Importe T. "
        "Inm.  1er Trim. T.I.   2º Trim. T.I.    3er Trim. T.I.   4º Trim. T.I.",
        "--  ---------  ----------------------------------------  --  ---------------  "
        "---------------  ---------------  ---------------  ---------------  ---------------  "
        "---------------  ---------------  ---------------  ---------------  ---------------",
        // Key, NIF, name, province, sign and total, premises mark, cash, the quarters, then
        // the transfers' year and quarters.
        "B   54362315K  MUÑOZ PEREZ JOSE" + B(24) + "  28  " + B(6) + "12.100,50" + "  " + B(7) +
            "7.000,00" + "  " + B(7) + "3.000,25" + "  " + cero + "  " + B(7) + "9.100,25" + "  " +
            cero + "  " + cero + "  " + cero + "  " + cero + "  " + cero + "  " + cero,
        "A   B64240914  SUMINISTROS EBANO SL" + B(20) + "  08 N" + B(7) + "4.000,00" + "  " + cero +
            "  " + cero + "N " + B(7) + "4.000,00" + "  " + cero + "  " + cero + "  " + B(3) +
            "1.234.567,00" + "  " + cero + "  " + cero + "  " + cero + "  " + B(3) + "1.234.567,00",
        "",
        "NOTA: Este informe es meramente informativo, sin validez alguna a efectos fiscales",
    };
    // The count must match before the loop, which indexes both lists by the same position.
    ASSERT_EQ(lineas.size(), esperadas.size());
    for (size_t i = 0; i < esperadas.size(); ++i)
        EXPECT_EQ(lineas[i], esperadas[i]) << "línea " << i + 1;
}

// No parties: the operations list is empty; peseta amounts keep two decimals.
TEST(Informe347, SinOperacionesYEnPesetas) {
    Declarante347 d;
    d.ejercicio = 2001;
    d.nif = "A28184661";
    d.nombre = "X";
    // The year's amounts are in pesetas, and the report call below passes false as its last
    // argument to go with it.
    d.enEuros = false;
    Inmueble347 local{"B80975063", "Y", Value(), "Z", "W", "28013", 500000.0};
    AvisosCampos avisos;
    const auto lineas =
        InformeModelo347(Registros347(d, {}, {local}, avisos), "500000", "Ptas.", false);
    // Two fewer than the 22 lines of the other test, which has one line for each of its two
    // parties.
    ASSERT_EQ(lineas.size(), 20u);
    // The rent of 500000 does not enter the total, which stays at 0,00.
    EXPECT_EQ(lineas[9], "2001  A28184661  X" + B(39) + "  000000000  " + B(11) + "0,00");
    // Index 18 comes right after the dashed rule, where the first party would be, and holds the
    // blank line before the closing note.
    EXPECT_TRUE(lineas[18].empty());
    // "500000 Ptas." is 12 characters long, so this takes the end of the line about acquisitions.
    EXPECT_EQ(lineas[11].substr(lineas[11].size() - 12), "500000 Ptas.");
}

} // namespace
