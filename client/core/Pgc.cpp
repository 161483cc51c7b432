#include "client/core/Pgc.h"

#include "client/core/ModuloDatos.h"

#include <QFile>
#include <QStringList>

namespace valmo {

namespace {
QString empresaActual() {
    if (!FichaModuloDatos || !FichaModuloDatos->EmpresaCDS.Active() ||
        FichaModuloDatos->EmpresaCDS.IsEmpty())
        return "0";
    return QString::number(FichaModuloDatos->EmpresaCDS.FieldByName("ID_EMPRESA").AsLargeInt());
}

void traza(const QString& nombre, const QString& texto) {
    if (!FichaModuloDatos) return;
    QFile f(FichaModuloDatos->CarpetaTemporal + nombre);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(texto.toUtf8());
}
} // namespace

QString ConsultaPGC(int ejercicio) {
    QStringList l;
    if (ejercicio > 2007) {
        l << "SELECT id_empresa, cuenta_contable, descripcion, modificable, "
          << "saldod_periodo, saldoh_periodo, saldod_acumulado, saldoh_acumulado, "
          << "saldod_inicial, saldoh_inicial, saldod_parcial, saldoh_parcial, TIPO_PGC, "
             "Descripcion_91"
          << "FROM PGC WHERE ID_EMPRESA  = " + empresaActual() << " and TIPO_PGC > -1";
    } else {
        l << "SELECT id_empresa, cuenta_contable, descripcion_91 as descripcion, modificable, "
          << "saldod_periodo, saldoh_periodo, saldod_acumulado, saldoh_acumulado, "
          << "saldod_inicial, saldoh_inicial, saldod_parcial, saldoh_parcial, TIPO_PGC, "
             "descripcion_91"
          << "FROM PGC WHERE ID_EMPRESA  = " + empresaActual() << " and TIPO_PGC < 1";
    }
    const QString t = l.join("\r\n");
    traza("PGC.sql", t);
    return t;
}

QString ConsultaCuentasAnuales(int ejercicio) {
    const QString t = QString(ejercicio > 2007 ? "Select * From Cuentas_Anuales_2008"
                                               : "Select * From Cuentas_Anuales") +
                      "\r\nWhere ID_EMPRESA  = " + empresaActual();
    traza("CtasAnuales.sql", t);
    return t;
}

} // namespace valmo
