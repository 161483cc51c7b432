/*
 * Checks currency rounding, Spanish number and date text, and the formats a dataset's fields
 * receive. Rounding is tried first on the free functions and then through a money field, whose
 * change handler rounds what is assigned to it. The format tests build small datasets, run
 * AplicaFormatos and read the outcome back as field properties or as text. The currency is shared
 * state behind SetMonedaEjercicio, so a test that depends on it holds a Moneda guard for one
 * scope. Where tags matter they are set before AplicaFormatos, which chooses by them.
 */
#include "client/data/Formatos.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

namespace {
// Scope guard for the callback that supplies the currency id. The destructor puts nullptr back, so
// a currency chosen for one case does not reach the next. It does not restore an earlier callback,
// so guards must not be nested.
struct Moneda {
    explicit Moneda(int id) {
        // The id is captured by value because the callback is called after the constructor's
        // parameter is gone.
        SetMonedaEjercicio([id] { return id; });
    }
    ~Moneda() { SetMonedaEjercicio(nullptr); }
};
} // namespace

TEST(Moneda, TrataMonedaTresRoundsHalvesAwayFromZero) {
    // The last zero-decimal cases show cents being settled first: 1.495 becomes 1.50 and then 2,
    // while 1.494 becomes 1.49 and then 1.
    struct Case {
        double in;
        int dec;
        double out;
    } cases[] = {
        {2.675, 2, 2.68},    {2.665, 2, 2.67},    {-2.675, 2, -2.68}, {2.6749, 2, 2.67},
        {1234.5, 2, 1234.5}, {1234.5, 0, 1235},   {1234.49, 0, 1234}, {0.5, 0, 1},
        {-0.5, 0, -1},       {0, 2, 0},           {0.004, 2, 0},      {1.495, 0, 2},
        {1.494, 0, 1},       {1.23456, 3, 1.235}, {166.386, 0, 166},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TrataMonedaTres(c.in, c.dec), c.out) << c.in << " to " << c.dec;
}

TEST(Moneda, TrataMonedaDosRoundsHalvesToEven) {
    struct Case {
        int moneda;
        double in, out;
    } cases[] = {
        {1, 2.665, 2.66}, {1, 2.675, 2.68}, {1, -3.00, -3.00},   {1, -2.665, -2.66},
        {1, 0, 0},        {1, 1.005, 1.0},  {1, 10.0001, 10.0},  {1, 2.67, 2.67},
        {0, 2.5, 2},      {0, 3.5, 4},      {0, -1234.6, -1235},
    };
    for (const auto& c : cases) {
        // TrataMonedaDos takes no currency argument, so the guard has to be alive before the call.
        Moneda m(c.moneda);
        double v = c.in;
        // The argument is rounded in place; the copy keeps c.in for the sign check and the
        // messages.
        TrataMonedaDos(v);
        EXPECT_DOUBLE_EQ(v, c.out) << c.in;
        // Zero is left out because 0.0 and -0.0 compare equal but differ in signbit.
        if (c.in != 0) {
            EXPECT_EQ(std::signbit(v), std::signbit(c.in));
        }
    }
}

TEST(Moneda, MoneyFieldsRoundOnEveryChange) {
    ClientDataSet ds("T");
    ds.AddField("IMPORTE", FieldType::Float).Tag = kTagMoneda;
    ds.AddField("OTRO", FieldType::Float);
    // Attaches the rounding handler to the tagged field, so it must run before the assignments
    // below. OTRO has no tag and keeps 2.675 as given.
    AplicaFormatos(ds);
    ds.CreateDataSet();
    ds.Append();
    {
        Moneda euros(1);
        ds["IMPORTE"] = 2.675;
        EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 2.68);
        ds["IMPORTE"] = -2.675;
        EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), -2.68);
        ds["OTRO"] = 2.675;
        EXPECT_DOUBLE_EQ(ds["OTRO"].AsFloat(), 2.675);
        // Clearing counts as a change as well, and the handler turns the null into 0.
        ds["IMPORTE"].Clear();
        EXPECT_FALSE(ds["IMPORTE"].IsNull());
        EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 0);
    }
    {
        // Without decimals 1234.5 is a half and must give 1235. Rounding to even would give 1234,
        // so the field follows the rule of TrataMonedaTres, not that of TrataMonedaDos.
        Moneda pesetas(0);
        ds["IMPORTE"] = 1234.5;
        EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 1235);
    }
    // The handler stays attached after it ran (and after it failed to convert).
    EXPECT_TRUE(bool(ds["IMPORTE"].OnChange));
    EXPECT_THROW(ds["IMPORTE"].SetText("abc"), EConvertError);
    EXPECT_TRUE(bool(ds["IMPORTE"].OnChange));
    // Zero stays zero and the change handler is not re-entered.
    int calls = 0;
    ds["IMPORTE"].OnChange = [&](Field& f) {
        ++calls;
        TrataMoneda(f);
    };
    ds["IMPORTE"] = 0.0;
    EXPECT_EQ(calls, 1);
    // Here the handler has to replace null with 0, which is a write to the same field. The count
    // still rises by one only, so that write does not call the handler again.
    ds["IMPORTE"].Clear();
    EXPECT_EQ(calls, 2);
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 0);
}

// In a pattern the comma asks for grouping and the point places the decimals; the output uses the
// Spanish signs the other way round. Semicolons separate the positive, negative and zero sections.
// A value that rounds to zero loses its minus sign (-0.001 gives 0,00), and a carry can open a new
// group (999.5 gives 1.000).
TEST(Formats, FormatFloatSpanishLocale) {
    struct Case {
        const char* fmt;
        double v;
        const char* out;
    } cases[] = {
        {"#,##0.00", 1234.56, "1.234,56"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0", 1234567, "1.234.567"},
        {"#,##0.00", 2.675, "2,68"},
        {"0.000", 2.0005, "2,001"},
        {"#,##0.0000", 0.12345, "0,1235"},
        {"#,##0.00", -0.001, "0,00"},
        {"0.00;(0.00)", -5, "(5,00)"},
        {"0.00;(0.00);'cero'", 0, "cero"},
        {"#.##", 0.5, ",5"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"#,##0.00 €", 1500, "1.500,00 €"},
        {"000", 7, "007"},
        {"#,##0", 999.5, "1.000"},
        {"0.00", 1e15, "1000000000000000,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.fmt, c.v), c.out) << c.fmt << " " << c.v;
    EXPECT_EQ(FloatToStr(1234.5), "1234,5");
}

TEST(Formats, DatesAndParsing) {
    const DateTime d{2024, 3, 1, 10, 5, 9};
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", d), "01/03/2024");
    // The letters mm mean minutes after hh and the month elsewhere; nn, used below, means minutes
    // by itself.
    EXPECT_EQ(FormatDateTime("hh:mm", d), "10:05");
    EXPECT_EQ(FormatDateTime("d/m/yy hh:nn:ss", d), "1/3/24 10:05:09");
    // Quotes keep the d of 'de' from being read as a day code.
    EXPECT_EQ(FormatDateTime("dddd d 'de' mmmm 'de' yyyy", d), "viernes 1 de marzo de 2024");
    EXPECT_EQ(FormatDateTime("DD/MM/YYYY", d), "01/03/2024");
    // A time of midnight is left out of the text.
    EXPECT_EQ(DateTimeToStr(DateTime{2024, 3, 1}), "01/03/2024");
    EXPECT_EQ(DateTimeToStr(d), "01/03/2024 10:05:09");

    // A two-digit year 24 reads as 2024, and a leading four-digit year switches to year-month-day.
    // A bad part refuses the whole text: 25:00 fails although its date is valid, and 29/02/2023
    // fails because 2023 is not a leap year.
    struct P {
        const char* text;
        bool ok;
        DateTime d;
    } dates[] = {
        {"01/03/2024", true, {2024, 3, 1}},
        {"1/3/24", true, {2024, 3, 1}},
        {"1-3-1999", true, {1999, 3, 1}},
        {"2024-03-01", true, {2024, 3, 1}},
        {"01/03/2024 10:05", true, {2024, 3, 1, 10, 5}},
        {"29/02/2023", false, {}},
        {"", false, {}},
        {"hoy", false, {}},
        {"01/03/2024 25:00", false, {}},
    };
    for (const auto& p : dates) {
        DateTime out;
        EXPECT_EQ(TryStrToDateTime(p.text, out), p.ok) << p.text;
        if (p.ok) {
            EXPECT_EQ(out, p.d) << p.text;
        }
    }
    // A point may group or mark decimals: 12.5 is read as a decimal number, 1.234.567 as groups of
    // three. Two commas cannot both be decimal marks, so 1,2,3 is refused.
    struct N {
        const char* text;
        bool ok;
        double v;
    } nums[] = {{"1.234,56", true, 1234.56},
                {"1234,5", true, 1234.5},
                {"12.5", true, 12.5},
                {"-0,25", true, -0.25},
                {"1.234.567", true, 1234567},
                {"1,2,3", false, 0},
                {"abc", false, 0},
                {"", false, 0}};
    for (const auto& n : nums) {
        double out = 0;
        EXPECT_EQ(TryStrToFloat(n.text, out), n.ok) << n.text;
        if (n.ok) {
            EXPECT_DOUBLE_EQ(out, n.v) << n.text;
        }
    }
    std::int64_t i = 0;
    EXPECT_TRUE(TryStrToInt("1.234", i));
    EXPECT_EQ(i, 1234);
    // Two digits after the point do not make a thousands group, and an integer has no decimals.
    EXPECT_FALSE(TryStrToInt("1.23", i));
}

TEST(Formats, FormatPassByTypeTagAndVariant) {
    // An empty edit or display text means that the pass must leave the format the field had.
    struct Case {
        FormatVariant variant;
        FieldType type;
        int tag;
        const char* edit;
        const char* display;
        const char* mask;
        bool money;
    } cases[] = {
        {FormatVariant::General, FieldType::DateTime, 0, "", "", "!99/99/0000;1;_", false},
        {FormatVariant::General, FieldType::Integer, 7, "0", "#,##0", "", false},
        {FormatVariant::General, FieldType::SmallInt, 0, "keep", "keep", "", false},
        {FormatVariant::General, FieldType::Float, -4, "0.0000", "#,##0.0000", "", false},
        {FormatVariant::General, FieldType::Float, -3, "0.000", "#,##0.000", "", false},
        {FormatVariant::General, FieldType::Float, -50, "0.00", "#,##0.00", "", true},
        {FormatVariant::General, FieldType::Float, 0, "0.00", "#,##0.00", "", false},
        {FormatVariant::General, FieldType::String, -50, "keep", "keep", "", false},
        {FormatVariant::SinTresDecimales, FieldType::Float, -3, "0.00", "#,##0.00", "", false},
        {FormatVariant::SinTresDecimales, FieldType::Float, -4, "0.0000", "#,##0.0000", "", false},
        {FormatVariant::SinTresDecimales, FieldType::Float, -50, "0.00", "#,##0.00", "", true},
        {FormatVariant::Presupuestos, FieldType::Float, -1, "0", "#,##0", "", false},
        {FormatVariant::Presupuestos, FieldType::Float, -4, "0.00", "#,##0.00", "", false},
        {FormatVariant::Presupuestos, FieldType::Float, -50, "0.00", "#,##0.00", "", true},
        {FormatVariant::Presupuestos, FieldType::DateTime, 0, "", "", "", false},
        {FormatVariant::Presupuestos, FieldType::Integer, 0, "0", "#,##0", "", false},
    };
    for (const auto& c : cases) {
        ClientDataSet ds("T");
        Field& f = ds.AddField("F", c.type, 10);
        f.Tag = c.tag;
        // These types are expected to keep their formats, so they start from the word the table
        // expects.
        if (c.type == FieldType::SmallInt || c.type == FieldType::String) {
            f.EditFormat = f.DisplayFormat = "keep";
        } else {
            f.EditFormat = f.DisplayFormat = "design"; // the pass overrides design formats
        }
        AplicaFormatos(ds, c.variant);
        const std::string expectEdit = *c.edit ? c.edit : "design";
        const std::string expectDisplay = *c.display ? c.display : "design";
        EXPECT_EQ(f.EditFormat, expectEdit) << int(c.type) << " " << c.tag;
        EXPECT_EQ(f.DisplayFormat, expectDisplay) << int(c.type) << " " << c.tag;
        EXPECT_EQ(f.EditMask, c.mask) << int(c.type) << " " << c.tag;
        // The rounding handler needs both the Float type and tag -50: the String field with the
        // same tag gets none.
        EXPECT_EQ(bool(f.OnChange), c.money) << int(c.type) << " " << c.tag;
    }
}

TEST(Formats, KeysCodesYearsAndPortsHaveNoThousandsSeparator) {
    // The fields share one type and carry no tag, so the name alone decides. Values are above 999
    // because a separator would not show below that.
    struct Caso {
        const char* campo;
        int valor;
        const char* texto;
    } casos[] = {
        {"SMTP_PUERTO", 8025, "8025"},  {"ID_EJERCICIO", 2026, "2026"},
        {"ID_CLIENTE", 12345, "12345"}, {"ASIENTONO", 1234, "1234"},
        {"CANALID", 1001, "1001"},      {"NUM_PAGOS", 1200, "1.200"}, // a quantity keeps them
    };
    for (const Caso& c : casos) {
        ClientDataSet ds("T");
        ds.AddField(c.campo, FieldType::Integer);
        AplicaFormatos(ds);
        ds.CreateDataSet();
        ds.Append();
        ds[c.campo].SetAsInteger(c.valor);
        EXPECT_EQ(ds[c.campo].DisplayText(), c.texto) << c.campo;
    }
}

TEST(Formats, FieldTextsAfterThePassAndFieldsFromAPacket) {
    ClientDataSet ds("T");
    Field& n = ds.AddField("N", FieldType::Integer);
    // The pass must replace this format: a 0 reads as "0" below, not as "000".
    n.EditFormat = "000";
    ds.AddField("IMPORTE", FieldType::Float).Tag = kTagMoneda;
    ds.AddField("CAMBIO", FieldType::Float).Tag = kTagTresDecimales;
    ds.AddField("FECHA", FieldType::DateTime);
    AplicaFormatos(ds);
    ds.CreateDataSet();
    // Values go in the order of the AddField calls.
    addRow(ds, {0, 1234.5, 166.386, DateTime{2024, 3, 1, 9, 30}});
    EXPECT_EQ(ds["N"].Text(), "0");
    EXPECT_EQ(ds["IMPORTE"].DisplayText(), "1.234,50");
    // Text is the editing form and has no grouping, unlike DisplayText.
    EXPECT_EQ(ds["IMPORTE"].Text(), "1234,50");
    EXPECT_EQ(ds["CAMBIO"].DisplayText(), "166,386");
    EXPECT_EQ(ds["FECHA"].Text(), "01/03/2024");
    EXPECT_EQ(ds["FECHA"].DisplayText(), "01/03/2024 09:30:00");

    // Fields created when a packet arrives get the pass too.
    ClientDataSet p("P");
    // The dataset has no fields yet, so the pass must also take effect on those that
    // OpenFromPacket creates later.
    AplicaFormatos(p);
    proto::DataPacket packet;
    packet.fields = {{"TOTAL", proto::FieldType::Float}, {"CUENTA", proto::FieldType::Integer}};
    packet.rows = {{Value(1234567.891), Value(1234567)}};
    p.OpenFromPacket(packet);
    EXPECT_EQ(p["TOTAL"].DisplayText(), "1.234.567,89");
    EXPECT_EQ(p["CUENTA"].DisplayText(), "1.234.567");
}
