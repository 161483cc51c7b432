#pragma once
// Number and date formats in the Spanish locale, the money rounding and the field
// format pass that every client data module runs over its datasets.

#include "shared/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace valmo::data {

class ClientDataSet;
class Field;

// Separators of the locale: 1.234,56 and dd/mm/yyyy.
inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '.';

// Picture formats: '0' digit, '#' optional digit, ',' thousands, '.' decimal point,
// quoted literals, up to three ';'-separated sections (positive;negative;zero).
// Halves round away from zero on the value's 15 significant digits.
std::string FormatFloat(std::string_view format, double value);
// Shortest text of a number, with the locale's decimal separator.
std::string FloatToStr(double value);
// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz, "c", quoted literals;
// m after h means minutes.
std::string FormatDateTime(std::string_view format, const DateTime& d);
// dd/mm/yyyy, with hh:nn:ss when the time is not midnight.
std::string DateTimeToStr(const DateTime& d);

// Parsers of text as typed: numbers with ',' (or '.') as decimal point and '.' as
// thousands separator when a ',' is present; dates d/m/y with an optional h:n[:s],
// or yyyy-mm-dd.
bool TryStrToInt(std::string_view text, std::int64_t& out);
bool TryStrToFloat(std::string_view text, double& out);
bool TryStrToDateTime(std::string_view text, DateTime& out);

// The currency of the current fiscal year (its ID_MONEDA: 0 pesetas, otherwise euros).
// The central data module installs a source reading its fiscal-year dataset; without
// one the year keeps euros.
void SetMonedaEjercicio(std::function<int()> idMoneda);
int IdMonedaEjercicio();
int DecimalesMoneda();

// Rounds v to `decimales`, halves away from zero, a fractional part counting as a
// half from 0.495 units of the last decimal on.
double TrataMonedaTres(double v, int decimales);
// Rounds Valor in place to the year's currency, halves to the even neighbour, leaving
// values already within a thousandth of a unit as they are.
void TrataMonedaDos(double& valor);
// The change event of money fields: rounds the field to the year's currency (null
// becomes 0).
void TrataMoneda(Field& field);

// Tags of the field definitions.
inline constexpr int kTagTresDecimales = -3;
inline constexpr int kTagCuatroDecimales = -4;
inline constexpr int kTagMoneda = -50;

enum class FormatVariant {
    General,          // the central data module and most modules
    SinTresDecimales, // ledger, invoicing, portfolio: no three-decimal rate row
    Presupuestos      // budgets: tag -1 floats as integers, two decimals otherwise, no date mask
};

// Sets the masks, formats and money rounding of one field by its type and tag.
void AplicaFormato(Field& field, FormatVariant variant = FormatVariant::General);
// Integer fields that hold a key, code, number, year or port, shown without thousands
// separators ("8025", "2026"), told by their name.
bool EnteroSinMiles(const std::string& campo);
// The tag of a field by its dataset's and its own name (0: none of its own).
using EtiquetaDeCampo = std::function<int(const std::string& dataSet, const std::string& campo)>;

// The format pass over a dataset: applied to its fields now and to every field the
// dataset creates later (fields made from a provider's packet when it opens). With
// `etiquetas`, a field first takes the tag they give it, as a field defined at design
// time would carry it.
void AplicaFormatos(ClientDataSet& ds, FormatVariant variant = FormatVariant::General,
                    EtiquetaDeCampo etiquetas = {});

} // namespace valmo::data
