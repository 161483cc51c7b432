/*
 * Builds the about box once and refreshes its contents at show time. The constructor creates and
 * stacks the widgets, while showEvent fills in the system name, the memory figure and the
 * program's date, so these are read again whenever the box appears. A shared instance is created
 * on the first request and reused afterwards.
 */
#include "client/dialogs/FichaAcercaDe.h"
#include "client/ui/Frames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSysInfo>
#include <QVBoxLayout>
#include <unistd.h>

namespace valmo {

namespace {
TFichaAcercaDe* gInstancia = nullptr;
}

// Inserts dots from the right while i stays above 0, so no dot leads the number: "1234567" gets
// one at 4, then at 1, giving "1.234.567", and "123" gets none. The sign is added last so that it
// is not counted as a digit.
QString TFichaAcercaDe::Miles(qint64 n) {
    QString d = QString::number(n < 0 ? -n : n);
    for (int i = int(d.size()) - 3; i > 0; i -= 3)
        d.insert(i, '.');
    return n < 0 ? "-" + d : d;
}

TFichaAcercaDe::TFichaAcercaDe(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaAcercaDe"));
    setWindowTitle(QStringLiteral("Acerca de VALMO®"));
    auto* root = new QVBoxLayout(this);
    FrameLogo1 = new TFrameLogo(this);
    FrameLogo2 = new TFrameLogo(this);
    Label1 = new QLabel(QStringLiteral("VALMO® Gestión de Promotoras e Inmobiliarias\n"
                                       "© Quentaris Software. Todos los derechos reservados."),
                        this);
    Label1->setAlignment(Qt::AlignCenter);
    SO = new QLabel(this);
    MemoriaFisica = new QLabel(this);
    LVersion = new QLabel(this);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    root->addWidget(FrameLogo1);
    root->addWidget(FrameLogo2);
    root->addWidget(Label1);
    root->addWidget(SO);
    root->addWidget(MemoriaFisica);
    root->addWidget(LVersion);
    root->addWidget(FrameBtnAceptar1, 0, Qt::AlignRight);
}

TFichaAcercaDe* TFichaAcercaDe::instancia() {
    if (!gInstancia) gInstancia = new TFichaAcercaDe;
    return gInstancia;
}

void TFichaAcercaDe::showEvent(QShowEvent* e) {
    // The system the program runs on.
    SO->setText(QSysInfo::prettyProductName());
    // sysconf returns -1 on failure, so both values are checked before multiplying and a failure
    // shows as 0 KB. With 2097152 pages of 4096 bytes the label reads "8.388.608 KB".
    const qint64 paginas = sysconf(_SC_PHYS_PAGES);
    const qint64 tam = sysconf(_SC_PAGESIZE);
    MemoriaFisica->setText(QStringLiteral("Memoria Física Disponible para Windows: ") +
                           Miles(paginas > 0 && tam > 0 ? paginas * tam / 1024 : 0) +
                           QStringLiteral(" KB"));
    // The program's own file beside the working folder's, as the version date.
    QFileInfo programa(QDir::current().filePath(QStringLiteral("Valmo")));
    // The application's own folder is the fallback; if neither file exists, the label gets a fixed
    // date text.
    if (!programa.exists()) programa = QFileInfo(QCoreApplication::applicationDirPath() + "/Valmo");
    const QString fecha = programa.exists()
                              ? programa.lastModified().toLocalTime().toString("dd/MM/yyyy H:mm:ss")
                              : QStringLiteral("30/12/1899");
    LVersion->setText(QStringLiteral("Versión VALMO: ") + fecha);
    FrameLogo2->hide();
    FrameLogo1->show();
    QDialog::showEvent(e);
}

} // namespace valmo
