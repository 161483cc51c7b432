/*
 * Turns values into the text a report prints. FormatFloat and FormatDateTime only convert strings
 * for the data module's formatters, while FormatValue picks one of them by the value's type.
 */
#include "client/report/FormatFloat.h"

#include "client/data/Formatos.h"

namespace valmo::report {

QString FormatFloat(const QString& mask, double value) {
    return QString::fromStdString(data::FormatFloat(mask.toStdString(), value));
}

QString FormatDateTime(const QString& mask, const DateTime& dt) {
    return QString::fromStdString(data::FormatDateTime(mask.toStdString(), dt));
}

QString FormatValue(const Value& v, const QString& mask) {
    switch (v.type()) {
    case ValueType::Null:
        return QString();
    case ValueType::Bool:
        return v.asBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
        // Without a mask the digits come ungrouped: 1234567 prints as "1234567".
        return mask.isEmpty() ? QString::number(v.asInt()) : FormatFloat(mask, double(v.asInt()));
    case ValueType::Double:
        return FormatFloat(mask, v.asDouble());
    case ValueType::DateTime: {
        const DateTime d = v.asDateTime();
        if (!mask.isEmpty()) return FormatDateTime(mask, d);
        // A time of exactly 00:00:00 counts as none, so midnight prints the date alone; 08:30:00
        // brings in the longer mask.
        const bool time = d.hour || d.minute || d.second;
        return FormatDateTime(
            time ? QStringLiteral("dd/mm/yyyy hh:nn:ss") : QStringLiteral("dd/mm/yyyy"), d);
    }
    case ValueType::Text:
        return QString::fromStdString(v.asString());
    case ValueType::Bytes:
        return QString();
    }
    return QString();
}

} // namespace valmo::report
