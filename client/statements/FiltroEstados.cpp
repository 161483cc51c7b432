/*
 * Adapts one parameter dialog to each accounting statement and carries the accepted values into
 * the filter state of FichaContabilidadMD. PideFiltroEstado drives the sequence: it builds the
 * dialog, lets PreparaFiltroEstado fill, hide or disable its controls, runs it, and calls
 * IncorporaFiltroEstado only on acceptance. Both steps switch on the same FiltroEstado value, so a
 * new statement needs a decision in each. The filter state outlives the dialog and is shared by
 * the statements, which is why some branches overwrite values explicitly after the general copy.
 */
#include "client/statements/FiltroEstados.h"

#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/util/Fechas.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace valmo {

// Empty unless a caller assigns it; PideFiltroEstado then runs the dialog's own exec().
std::function<int(TFichaFiltroContabilidad&)> EjecutaFiltroEstado;

namespace {

// Takes red from the lowest byte, the reverse of the usual RGB order. For example 16764590 is
// 0xFFCEAE, which gives red 174, green 206 and blue 255, a light blue.
QColor colorDelphi(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void colorea(QLineEdit* e, const QColor& c) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, c);
    e->setPalette(p);
}

// Fixed edits are read-only and take the dialog's fixed colour; open ones the window's.
void fechas(TFichaFiltroContabilidad& f, bool fijas) {
    // Both dates span the whole current financial year: 2023 gives 01/01/2023 to 31/12/2023.
    // Without the data module the year falls back to 0, so the edits still get a text.
    const int ano = FichaModuloDatos ? FichaModuloDatos->EjercicioActual().idEjercicio : 0;
    const QString a = QString::number(ano);
    f.FIEdit->setText("01/01/" + a);
    f.FFEdit->setText("31/12/" + a);
    for (QLineEdit* e : {f.FIEdit, f.FFEdit}) {
        e->setReadOnly(fijas);
        // The open case sets the colour too, taking it from the dialog's palette, so the result
        // does not depend on the colour the edit had before.
        colorea(e, fijas ? colorDelphi(16764590) : f.palette().color(QPalette::Base));
    }
}

// Accounts first: the start account sets the start level (and its floor).
void cuentas(TFichaFiltroContabilidad& f, const QString& desde, const QString& hasta) {
    f.CtaIEdit->setText(desde);
    f.CtaFEdit->setText(hasta);
}

// Call it after cuentas: setting the start account also changes the start level, which would
// replace a level written earlier.
void niveles(TFichaFiltroContabilidad& f, const QString& desde, const QString& hasta) {
    f.NivelIEdit->setText(desde);
    f.NivelFEdit->setText(hasta);
}

void sinCentros(TFichaFiltroContabilidad& f) {
    for (QWidget* w : std::initializer_list<QWidget*>{f.CentrosCheck, f.CentroLabel,
                                                      f.MarcarCentrosBtn, f.DesmarcarCentrosBtn})
        w->hide();
}

// Common part of the three journals. They select neither accounts nor levels, so both panels are
// hidden and the levels are set to 0. The movements box is reused under another caption, so for a
// journal its tick means leaving out the opening entry.
void diario(TFichaFiltroContabilidad& f, const QString& titulo) {
    f.Titulo->setText(titulo);
    fechas(f, false);
    f.PanelCuenta->hide();
    f.PanelNivel->hide();
    niveles(f, "0", "0");
    f.MovimientosCheck->setText("Excluir Asiento de Apertura");
    f.Saldo0Check->hide();
}

bool esDiario(FiltroEstado t) {
    return t == FiltroEstado::DiarioOficial || t == FiltroEstado::Diario ||
           t == FiltroEstado::DiarioCentros;
}

} // namespace

// Expects a newly created dialog. The branches hide and disable controls but never show or enable
// them again, so preparing the same dialog for a second statement would keep the restrictions of
// the first.
void PreparaFiltroEstado(TFichaFiltroContabilidad& f, FiltroEstado tipo, const QString& titulo) {
    const QString sumas = QStringLiteral("BALANCE DE SUMAS Y SALDOS ");
    switch (tipo) {
    case FiltroEstado::SumasYSaldosEjercicio:
    case FiltroEstado::SumasYSaldosPeriodos:
    case FiltroEstado::SumasYSaldosGeneral:
    case FiltroEstado::SumasYSaldosCentros:
        f.Titulo->setText(sumas + (tipo == FiltroEstado::SumasYSaldosEjercicio  ? "(Ejercicio)"
                                   : tipo == FiltroEstado::SumasYSaldosPeriodos ? "(Periodos)"
                                   : tipo == FiltroEstado::SumasYSaldosGeneral
                                       ? "(General)"
                                       : "(General dividido por CC)"));
        fechas(f, false);
        cuentas(f, "0", "9");
        niveles(f, "1", "10");
        // By centre: only accounts with movements.
        if (tipo == FiltroEstado::SumasYSaldosCentros) f.MovimientosCheck->setEnabled(false);
        break;
    case FiltroEstado::SumasYSaldosMensual:
        f.Titulo->setText("BALANCE MENSUAL DE SUMAS Y SALDOS");
        fechas(f, true);
        cuentas(f, "0", "9");
        // Disabling the panel also disables the edits inside it, but they keep the 0 and 9 just
        // written.
        f.PanelCuenta->setEnabled(false);
        niveles(f, "4", "4");
        // Only the end level is locked at 4, edit and both step buttons alike; a button left
        // enabled would be another way to change it. The start level is not disabled here.
        for (QWidget* w : std::initializer_list<QWidget*>{f.NivelFEdit, f.NivelFSiguienteBtn,
                                                          f.NivelFAnteriorBtn})
            w->setEnabled(false);
        colorea(f.NivelFEdit, colorDelphi(16764590));
        f.MovimientosCheck->setEnabled(false);
        f.Saldo0Check->setEnabled(false);
        break;
    case FiltroEstado::BalanceInicial:
        f.Titulo->setText("Balance Inicial");
        fechas(f, true);
        cuentas(f, "0", "9");
        niveles(f, "1", "10");
        f.MovimientosCheck->hide();
        f.Saldo0Check->hide();
        break;
    case FiltroEstado::CuentaExplotacionResumida:
    case FiltroEstado::CuentaExplotacionDetallada:
        f.Titulo->setText(QString::fromUtf8(tipo == FiltroEstado::CuentaExplotacionResumida
                                                ? "CUENTA DE EXPLOTACIÓN (Resumida)"
                                                : "CUENTA DE EXPLOTACIÓN (Detallada)"));
        fechas(f, false);
        // Up to the last group-7 account the chart holds now.
        cuentas(f, "6", FichaModuloDatos ? FichaModuloDatos->UltimaCuentaGrupo7() : QString());
        f.CtaIEdit->setEnabled(false);
        f.CtaFEdit->setEnabled(false);
        niveles(f, "1", "10");
        f.Saldo0Check->hide();
        break;
    case FiltroEstado::CashFlow:
        f.Titulo->setText(QString::fromUtf8("CASH FLOW DE TESORERÍA"));
        fechas(f, false);
        f.PanelCuenta->hide();
        f.PanelNivel->hide();
        f.MovimientosCheck->hide();
        f.Saldo0Check->hide();
        break;
    case FiltroEstado::CuentasAnuales:
        // The one branch that uses the caller's title; with the default argument the heading is
        // blank.
        f.Titulo->setText(titulo);
        fechas(f, false);
        f.PanelCuenta->hide();
        f.PanelNivel->hide();
        f.Saldo0Check->hide();
        break;
    case FiltroEstado::DiarioOficial:
        diario(f, QString::fromUtf8("Parámetros del Diario Oficial"));
        sinCentros(f);
        break;
    case FiltroEstado::Diario:
        diario(f, QString::fromUtf8("Parámetros del Diario"));
        sinCentros(f);
        break;
    case FiltroEstado::DiarioCentros:
        diario(f, QString::fromUtf8("Parámetros del Diario por Centros"));
        break;
    }
}

// Does nothing without the ledger module; PideFiltroEstado still returns true in that case,
// because its result reports acceptance and not the copy.
void IncorporaFiltroEstado(const TFichaFiltroContabilidad& f, FiltroEstado tipo) {
    if (!FichaContabilidadMD) return;
    TFichaContabilidadMD& s = *FichaContabilidadMD;
    switch (tipo) {
    case FiltroEstado::CuentasAnuales: {
        // Only the dates and the lists: the rest stays as the last statement left it.
        const DateTime desde = util::TextoAFecha(f.FIEdit->text().toStdString());
        const DateTime hasta = util::TextoAFecha(f.FFEdit->text().toStdString());
        // Both dates are already converted at this point. A conversion error therefore leaves
        // before the lists or either date have been changed, and no half-updated filter remains.
        f.IncorporaListas();
        s.FiltroFechaInicial = desde;
        s.FiltroFechaFinal = hasta;
        return;
    }
    case FiltroEstado::CashFlow:
        f.IncorporaDatosFiltro();
        // The account panel is hidden for this statement, so the range is fixed here, after the
        // general copy, and does not come from the edits.
        s.FiltroCuentaInicial = QStringLiteral("1");
        s.FiltroCuentaFinal = QStringLiteral("6");
        return;
    case FiltroEstado::CuentaExplotacionResumida:
    case FiltroEstado::CuentaExplotacionDetallada:
        f.IncorporaDatosFiltro();
        return;
    default:
        break;
    }
    if (esDiario(tipo)) {
        f.IncorporaDatosFiltro();
        // Assigned for all three journals, so a false clears the true that an earlier journal by
        // centres left in the shared state.
        s.DiarioPorCentros = tipo == FiltroEstado::DiarioCentros;
        return;
    }
    // Trial balances and the opening balance: the zero-balance box first (the hidden box
    // of the opening balance gives false).
    const bool saldoCero = f.Saldo0Check->isChecked();
    f.IncorporaDatosFiltro();
    // Written after the general copy so that the box's value is the one that stands.
    s.FiltroSaldoCero = saldoCero;
}

bool PideFiltroEstado(QWidget* propietario, FiltroEstado tipo, const QString& titulo) {
    TFichaFiltroContabilidad f(propietario);
    PreparaFiltroEstado(f, tipo, titulo);
    // The dialog is a local object and still exists after it closes, so its controls can be read
    // below. Only a result of 1 counts as acceptance; anything else leaves the filter state
    // untouched.
    const int r = EjecutaFiltroEstado ? EjecutaFiltroEstado(f) : f.exec();
    if (r != 1) return false;
    IncorporaFiltroEstado(f, tipo);
    return true;
}

} // namespace valmo
