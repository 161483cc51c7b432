/*
 * Holds ledger rules that work on plain values: expanding short codes, proposing the amounts that
 * balance an entry, and working out levels and parents in the chart tree. The functions keep no
 * state between calls, and GrabaTraza is the one that touches the disk.
 */
#include "client/ledger/LogicaContable.h"

#include <QFile>
#include <QTextStream>

namespace valmo {

int NumeroAsientos(const QString& texto) {
    const QString t = texto.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    // toInt accepts a leading '+', so it is refused separately. Blanks around the number are
    // allowed, but an empty text throws.
    if (!ok || n < 0 || t.startsWith('+'))
        throw ENumeroNoValido("'" + texto.toStdString() + "' is not a valid integer value");
    return n;
}

void GrabaTraza(const QString& carpeta, const QString& nombre, const QStringList& lineas) {
    if (carpeta.isEmpty()) return;
    // The two parts are joined as they are, so `carpeta` must end in a separator.
    QFile f(carpeta + nombre);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
    QTextStream s(&f);
    for (const QString& l : lineas)
        s << l << '\n';
}

QString ExpandeCuenta(const QString& codigo, QChar separador) {
    if (codigo.size() >= 10) return codigo;
    QString c = codigo;
    // A full stop counts as the separator too (the keypad's, and the habit of many users):
    // an account code holds neither.
    int pos = -1;
    // Only the first separator is removed, and its place receives the zeros: "43.1" becomes
    // "4300000001". Without one, "4301" is filled after the third character and also gives
    // "4300000001".
    for (int i = 0; i < c.size() && pos < 0; ++i)
        if (c[i] == separador || c[i] == '.') pos = i;
    if (pos >= 0)
        c.remove(pos, 1);
    else
        pos = std::min<int>(3, c.size());
    while (c.size() < 10)
        c.insert(pos, '0');
    return c;
}

QString RellenaCuentaPredef(const QString& codigo) {
    QString c = codigo;
    const int pos = std::min<int>(3, c.size());
    while (c.size() < 10)
        c.insert(pos, '0');
    return c;
}

QChar TipoSaldo(double saldo) {
    return saldo > 0 ? QChar('D') : saldo < 0 ? QChar('H') : QChar(' ');
}

// The amount goes on the side opposite the balance: a saldo of 25 proposes haber 25, and -25
// proposes debe 25. Zero leaves both at 0.
void ProponeImportes(double saldo, PropuestaApunte& p) {
    p.debe = p.haber = 0;
    switch (TipoSaldo(saldo).toLatin1()) {
    case 'D':
        p.haber = std::abs(saldo);
        break;
    case 'H':
        p.debe = std::abs(saldo);
        break;
    default:
        break;
    }
}

int NivelCuenta(const QString& codigo) {
    return codigo.size() == 10 ? 5 : int(codigo.size());
}

std::vector<int> PadresArbolPGC(const QStringList& codigos) {
    std::vector<int> padres(codigos.size(), -1);
    std::vector<int> camino; // the chain of open ancestors of the last code
    for (int i = 0; i < codigos.size(); ++i) {
        const QString& c = codigos[i];
        // Drops the codes that are not a prefix of this one. For 4, 43, 430, 57 the parents are
        // -1, 0, 1, -1, since 57 empties the chain. This relies on chart order: an ancestor listed
        // after its descendants is not found.
        while (!camino.empty()) {
            const QString& p = codigos[camino.back()];
            if (p.size() < c.size() && c.startsWith(p)) break;
            camino.pop_back();
        }
        if (NivelCuenta(c) > 1 && !camino.empty()) padres[i] = camino.back();
        camino.push_back(i);
    }
    return padres;
}

int NivelSiguiente(int nivel) {
    switch (nivel) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 10;
    default:
        return nivel;
    }
}

int NivelAnterior(int nivel) {
    switch (nivel) {
    case 10:
        return 4;
    case 4:
        return 3;
    case 3:
        return 2;
    case 2:
        return 1;
    default:
        return nivel;
    }
}

QString CodigoDeNodo(const QString& texto) {
    const int p = texto.indexOf('.');
    return p < 0 ? texto : texto.left(p);
}

// "4300000001.X" gives the account, while "430.Caja" has its point within the first ten characters
// and gives an empty string.
QString CuentaDeNodo(const QString& texto) {
    const QString c = texto.left(10);
    return c.contains('.') ? QString() : c;
}

} // namespace valmo
