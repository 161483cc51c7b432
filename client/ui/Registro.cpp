/*
 * Stores named settings in a text file through a custom QSettings format. The functions lee and
 * escribe convert between the file and the settings map, and must stay mirror images of each other
 * for a value to keep its type. The format is registered once by formato, and TRegistro works on
 * it through its QSettings. Reads sync first and writes sync afterwards, so memory and file are
 * brought together at each call.
 */
#include "client/ui/Registro.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringConverter>
#include <QTextStream>

namespace valmo {

namespace {
// One "name=value" line per value: texts quoted (with \\, \" and \n escaped),
// integers and booleans bare, so the file stays readable and keeps its types.
QString escapa(const QString& s) {
    // Line breaks must be escaped because lee takes one setting per line. Backslashes are doubled
    // so that C:\nuevo, stored as C:\\nuevo, does not come back with a line break in it.
    QString r;
    for (QChar c : s) {
        if (c == '\\')
            r += "\\\\";
        else if (c == '"')
            r += "\\\"";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else
            r += c;
    }
    return r;
}

QString desescapa(QStringView s) {
    QString r;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // An escape consumes two characters. An unknown one yields its second character, and a
        // backslash at the very end is kept as it is.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            r += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
        } else
            r += s[i];
    }
    return r;
}

bool lee(QIODevice& dev, QSettings::SettingsMap& map) {
    QTextStream in(&dev);
    in.setEncoding(QStringConverter::Utf8);
    static const QRegularExpression entero("^-?[0-9]+$");
    while (!in.atEnd()) {
        const QString linea = in.readLine();
        // The first = ends the name, so a value may contain more of them; a line with no name
        // before it is skipped.
        const qsizetype eq = linea.indexOf('=');
        if (linea.trimmed().isEmpty() || linea.startsWith('#') || eq <= 0) continue;
        const QString nombre = linea.left(eq).trimmed();
        const QString v = linea.mid(eq + 1).trimmed();
        // Quotes are tested before the bare forms, so a quoted "123" or "true" stays text. The
        // size check keeps a single quote from counting as both the opening and the closing one.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            map.insert(nombre, desescapa(QStringView(v).mid(1, v.size() - 2)));
        else if (v == "true" || v == "false")
            map.insert(nombre, v == "true");
        else if (entero.match(v).hasMatch())
            map.insert(nombre, v.toLongLong());
        else
            map.insert(nombre, v);
    }
    return true;
}

bool escribe(QIODevice& dev, const QSettings::SettingsMap& map) {
    QTextStream out(&dev);
    out.setEncoding(QStringConverter::Utf8);
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& v = it.value();
        out << it.key() << '=';
        if (v.typeId() == QMetaType::Bool)
            out << (v.toBool() ? "true" : "false");
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                 v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong)
            out << v.toLongLong();
        else
            out << '"' << escapa(v.toString()) << '"';
        out << '\n';
    }
    return true;
}

QSettings::Format formato() {
    // The static registers the format on the first call only, before the QSettings that needs it
    // is built.
    static const QSettings::Format f = QSettings::registerFormat("conf", lee, escribe);
    return f;
}
} // namespace

TRegistro::TRegistro()
    : s_(std::make_unique<QSettings>(formato(), QSettings::UserScope, "Quentaris Software",
                                     "VALMO")) {}

bool TRegistro::ExisteRegistro(const QString& nombre) const {
    s_->sync();
    return s_->contains(nombre);
}

QVariant TRegistro::LeeRegistro(const QString& nombre) const {
    s_->sync();
    const QVariant v = s_->value(nombre);
    if (!v.isValid()) return QString();
    switch (v.typeId()) {
    // A number is an Int after being set here but a LongLong once lee has parsed it from the file;
    // both go back as int.
    case QMetaType::Int:
    case QMetaType::LongLong:
        return int(v.toLongLong());
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return v.toString();
    default:
        return QString();
    }
}

void TRegistro::EscribeRegistro(const QString& nombre, const QVariant& valor) {
    switch (valor.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    // Stored as Int, since LeeRegistro has no case for UInt.
    case QMetaType::UInt:
        s_->setValue(nombre, valor.toInt());
        break;
    case QMetaType::Bool:
        s_->setValue(nombre, valor.toBool());
        break;
    case QMetaType::QString:
        s_->setValue(nombre, valor.toString());
        break;
    default:
        // An unsupported kind leaves an earlier value under that name untouched.
        return;
    }
    s_->sync();
}

void TRegistro::BorraRegistro(const QString& nombre) {
    s_->remove(nombre);
    s_->sync();
}

QString TRegistro::Archivo() const {
    return s_->fileName();
}

TRegistro& Registro() {
    static TRegistro r;
    return r;
}

} // namespace valmo
