#include "client/ledger/LogicaContable.h"

#include <QFile>
#include <QTextStream>

namespace valmo {

namespace {

int numeroEntero(const QString& texto) {
    const QString t = texto.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    // A negative N would turn "max(asientono)-" into a comment marker.
    if (!ok || n < 0 || t.startsWith('+'))
        throw ENumeroNoValido("'" + texto.toStdString() + "' is not a valid integer value");
    return n;
}

} // namespace

QStringList TextoSQLAsientos(int tipo, const QString& n, int empresa, int ejercicio, int canal,
                             bool lineas) {
    const QString e = QString::number(empresa), a = QString::number(ejercicio),
                  c = QString::number(canal);
    QStringList l;
    l << "select *" << (lineas ? "from apunte_contable" : "from asiento_contable")
      << "where id_empresa=" + e << "and id_ejercicio=" + a << "  and id_canal=" + c;
    if (tipo == 0) {
        const QString num = QString::number(numeroEntero(n));
        l << "  and asientono > (select max(asientono)-" + num
          << "                   from asiento_contable"
          << "                   where id_empresa=" + e
          << "                   and id_ejercicio=" + a
          << "                   and id_canal=" + c + ")";
    } else if (tipo == 1) {
        l << "  and modulo=\"B\"";
    }
    l << "order by asientono";
    return l;
}

QStringList TextoSQLPeticion(int empresa, int ejercicio, int canal, int valor, bool porNumero,
                             bool lineas) {
    QStringList l;
    l << "SELECT *" << (lineas ? "FROM APUNTE_CONTABLE" : "FROM ASIENTO_CONTABLE")
      << "WHERE ID_EMPRESA = " + QString::number(empresa)
      << "  AND ID_EJERCICIO = " + QString::number(ejercicio)
      << "  AND ID_CANAL = " + QString::number(canal)
      << (porNumero ? "  AND ASIENTONO = " : "  AND ID_ASIENTO = ") + QString::number(valor);
    return l;
}

QStringList TextoSQLSaldoCuenta(int empresa, int ejercicio, int canal, const QString& cuenta,
                                const QString& fechaSQL) {
    if (cuenta.isEmpty() || cuenta.size() > 10 ||
        !std::all_of(cuenta.begin(), cuenta.end(), [](QChar ch) { return ch.isDigit(); }))
        throw ENumeroNoValido("'" + cuenta.toStdString() + "' is not a valid account");
    QStringList l;
    l << "select sum(AP.saldo_debe) as saldo_debe, sum(AP.saldo_haber) as saldo_haber"
      << "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI"
      << " ON AP.ID_EMPRESA=ASI.ID_EMPRESA AND AP.ID_EJERCICIO=ASI.ID_EJERCICIO"
      << " AND AP.ID_CANAL=ASI.ID_CANAL AND AP.ASIENTONO=ASI.ASIENTONO"
      << "WHERE AP.ID_EMPRESA = " + QString::number(empresa)
      << "  AND AP.ID_EJERCICIO = " + QString::number(ejercicio)
      << "  AND AP.ID_CANAL = " + QString::number(canal)
      << "  AND AP.CUENTA_CONTABLE = '" + cuenta + "'"
      << "  AND ASI.FECHA <= " + fechaSQL;
    return l;
}

void GrabaTraza(const QString& carpeta, const QString& nombre, const QStringList& lineas) {
    if (carpeta.isEmpty()) return;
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

QString CuentaDeNodo(const QString& texto) {
    const QString c = texto.left(10);
    return c.contains('.') ? QString() : c;
}

} // namespace valmo
