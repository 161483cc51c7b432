/*
 * Gives the development windows their dialogs and the small steps for editing and saving datasets.
 * The dialogs are std::function variables, so callers go through the variable and a replacement
 * takes effect at once; AbreDocumento likewise ends in AbreConAplicacion. The dataset helpers
 * follow the row's state: Edita starts an edit, PostSiEdita ends it, and GuardaEnVentana passes
 * the datasets to the data module while its own error handler is in place.
 */
#include "client/development/VentanasPromocion.h"

#include "client/core/FichaPrincipal.h"
#include "client/data/Field.h"
#include "client/dialogs/FichaEditorTexto.h"
#include "client/dialogs/FichaFecha.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace valmo::promocion_ui {

std::function<bool(const QString&, QWidget*)> AbreVentana =
    [](const QString& clase, QWidget* owner) { return AbreVentanaModulo(clase, owner); };

std::function<QString(QWidget*, const QString&, const QString&, const QString&)> PideArchivo =
    [](QWidget* owner, const QString& carpeta, const QString& filtro, const QString& preset) {
        // A preset with a wildcard is a pattern and not a name, so the dialog then starts at the
        // folder alone. Otherwise the two are joined: "C:/Docs" and "carta.docx" start it at
        // "C:/Docs/carta.docx".
        const QString inicio = preset.contains('*') ? carpeta : QDir(carpeta).filePath(preset);
        return QFileDialog::getOpenFileName(owner, QString(), inicio, filtro);
    };

std::function<void(const QString&)> AbreConAplicacion = [](const QString& ruta) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(ruta));
};

std::function<void(QWidget*, data::Field&, const QString&)> EditaTexto =
    [](QWidget* owner, data::Field& campo, const QString& caption) {
        TFichaEditorTexto e(owner);
        e.setWindowTitle(caption);
        e.Enlaza(campo);
        e.exec();
    };

std::function<bool(QWidget*, const QString&, QDate&)> PideFecha =
    [](QWidget* owner, const QString& caption, QDate& fecha) {
        // PideFechaCalendario may hold no function, and calling it then would throw; the answer is
        // false instead, the same as for a cancelled calendar.
        return PideFechaCalendario && PideFechaCalendario(owner, caption, fecha);
    };

std::function<Value(QWidget*, int)> EligeCliente = [](QWidget*, int) { return Value(); };

std::function<bool(QWidget*, const QString&, const QString&, const QString&, const QString&,
                   QDate&)>
    PideFechaDialogo = [](QWidget* owner, const QString& caption, const QString& marco,
                          const QString& etiqueta, const QString& aviso, QDate& fecha) {
        TFichaFecha f(owner);
        f.setWindowTitle(caption);
        f.CadenaMensaje->setTitle(marco);
        f.FechaLabel->setText(etiqueta);
        f.LComentario->setText(aviso);
        f.LComentario->setVisible(true);
        // Prefills today in the format the parse below expects, so the two patterns must change
        // together.
        f.FechaEdit->setText(QDate::currentDate().toString("dd/MM/yyyy"));
        if (f.exec() != QDialog::Accepted) return false;
        // Assigned even when the text is no date: fecha is then invalid and the result false. A
        // cancel leaves fecha as it was.
        fecha = QDate::fromString(f.FechaEdit->text().trimmed(), "dd/MM/yyyy");
        return fecha.isValid();
    };

std::optional<int> Entero(const QString& texto) {
    bool ok = false;
    // The whole text must be a number: " 42 " gives 42, while "12a", "3.5", an empty text or a
    // number beyond int gives nullopt.
    const int n = texto.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

QString NoEsNumero(const QString& inicio, const QString& texto) {
    return inicio + '"' + texto + '"';
}

bool AbreDocumento(const QString& ruta) {
    if (ruta.trimmed().isEmpty()) return false;
    const QFileInfo i(ruta);
    // A stored path is opened only as a file, never handed to anything that runs it.
    if (!i.exists() || !i.isFile()) return false;
    AbreConAplicacion(i.absoluteFilePath());
    return true;
}

QString NombrePlantilla(const QString& ruta) {
    return QFileInfo(ruta).fileName();
}

QString FiltroPlantillas() {
    return QString::fromUtf8("Plantilla de Documento (*.dot *.dotx *.docx *.DOT *.DOCX)");
}

QString FiltroDocumentos() {
    return QString::fromUtf8("Todos los Archivos (*);;Documento Word (*.doc *.docx);;Imagen JPEG "
                             "(*.jpg);;Hoja de Microsoft Exel (*.xls *.xlsx);;Adobe Reader "
                             "(*.pdf);;Archivos DWF (*.dwf)");
}

void Edita(data::ClientDataSet& ds) {
    // A row in Insert or already in Edit keeps its state, so this can be called before each
    // change.
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
}

bool PostSiEdita(data::ClientDataSet& ds) {
    // Nothing to post counts as success, so callers can go on without checking the state
    // themselves.
    if (ds.State() != data::DataSetState::Edit && ds.State() != data::DataSetState::Insert)
        return true;
    try {
        ds.Post();
    } catch (const data::EAbort&) {
        // Only EAbort is turned into false; any other exception from Post reaches the caller.
        return false;
    }
    return true;
}

QDate FechaDe(const data::Field& f) {
    // Null becomes an invalid QDate, which ValorFecha turns back into an empty Value, so an empty
    // date survives the round trip. The time of day does not.
    if (f.IsNull()) return {};
    const DateTime t = f.AsDateTime();
    return QDate(t.year, t.month, t.day);
}

Value ValorFecha(const QDate& d) {
    if (!d.isValid()) return Value();
    DateTime t;
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return Value(t);
}

} // namespace valmo::promocion_ui

#include "client/core/ModuloDatos.h"
#include "client/ui/FichaMensaje.h"

namespace valmo::promocion_ui {

bool GuardaEnVentana(QWidget* ventana, const std::vector<data::ClientDataSet*>& dataSets) {
    std::vector<data::ClientDataSet::ReconcileEvent> antes;
    const QString caption = ventana ? ventana->windowTitle() : QString();
    for (data::ClientDataSet* d : dataSets) {
        // Kept by position, so antes[i] belongs to dataSets[i] when the handlers are put back.
        antes.push_back(d->OnReconcileError);
        // The handler holds its own copy of the caption and answers Abort after showing the
        // message.
        d->OnReconcileError = [caption](data::ClientDataSet&, const data::EReconcileError& e,
                                        proto::UpdateKind) {
            MuestraMensaje(QString::fromUtf8(e.what()), caption, IDI_ERROR);
            return data::ReconcileAction::Abort;
        };
    }
    bool ok = false;
    try {
        ok = FichaModuloDatos->GuardaCambios(ventana, dataSets);
    } catch (...) {
        // The handlers are restored before rethrowing; otherwise the datasets would keep this
        // window's handler, with its caption, for later saves.
        for (size_t i = 0; i < dataSets.size(); ++i)
            dataSets[i]->OnReconcileError = antes[i];
        throw;
    }
    // Reached whether the save returned true or false, so a refused save also gets its earlier
    // handlers back.
    for (size_t i = 0; i < dataSets.size(); ++i)
        dataSets[i]->OnReconcileError = antes[i];
    return ok;
}

} // namespace valmo::promocion_ui

#include "client/dialogs/FichaInputDato.h"

namespace valmo::promocion_ui {
std::function<bool(const QString&, const QString&, QString&)> PideTexto =
    [](const QString& caption, const QString& mensaje, QString& texto) {
        return PideDato(caption, mensaje, texto);
    };
} // namespace valmo::promocion_ui
