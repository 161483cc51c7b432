/*
 * Builds the widgets and reports that the party windows share. The bound controls take their value
 * from a dataset field: the radio group writes the chosen item's value and then repaints from the
 * field, so the screen follows what was really stored. The four party lists differ only in the
 * dataset, title and column table they pass to one constructor, which lays the columns out from
 * left to right. Each report object owns the source that its report reads, and takes its company
 * name and first page number from FichaModuloDatos, which must exist by then.
 */
#include "client/invoicing/ControlesTerceros.h"

#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaPGC.h"
#include "client/report/FichaPrevisualizacion.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace valmo {

using data::ClientDataSet;
using data::Field;

DBRadioGroup::DBRadioGroup(const QString& titulo,
                           const std::vector<std::pair<QString, QString>>& items, QWidget* parent,
                           int columnas)
    : QGroupBox(titulo, parent), grupo_(new QButtonGroup(this)) {
    auto* l = new QGridLayout(this);
    l->setContentsMargins(6, 2, 6, 2);
    // Without a column count all items go in one row. With columnas 2, item 3 lands in row 1,
    // column 1. An empty list makes cols 0, but then the loop that divides by it does not run.
    const int cols = columnas > 0 ? columnas : int(items.size());
    for (int i = 0; i < int(items.size()); ++i) {
        auto* b = new QRadioButton(items[i].first, this);
        botones_.push_back(b);
        valores_.push_back(items[i].second);
        // The button id is the index into botones_ and valores_, which is why itemIndex can return
        // checkedId as it is.
        grupo_->addButton(b, i);
        l->addWidget(b, i / cols, i % cols);
    }
    // idClicked answers to clicks and not to setChecked, so the repainting in refresh never writes
    // to the field.
    connect(grupo_, &QButtonGroup::idClicked, this, [this](int i) { elige(i); });
}

int DBRadioGroup::itemIndex() const {
    return grupo_->checkedId();
}

// Both a click and a call from code end here. If the edit cannot start or the field refuses the
// value, refresh puts the marks back to what the field holds and OnClick is not called.
void DBRadioGroup::elige(int i) {
    Field* f = field();
    bool ok = false;
    if (f && startEdit()) {
        // Up only while the field is being written; a caught exception still reaches the line that
        // lowers it.
        writing_ = true;
        try {
            f->SetAsString(valores_[i].toStdString());
            ok = true;
        } catch (const std::exception& e) {
            data::ReportControlError(e);
        }
        writing_ = false;
    }
    refresh();
    if (ok && OnClick) OnClick();
}

void DBRadioGroup::setCaption(int i, const QString& texto) {
    botones_[i]->setText(texto);
}

void DBRadioGroup::refresh() {
    Field* f = field();
    // No field, a closed dataset and a null all give an empty text, for which no button is
    // checked.
    const QString v = f && dataSet()->Active() && !f->IsNull()
                          ? QString::fromStdString(f->AsString())
                          : QString();
    // An exclusive group does not let its checked button be unchecked, so a null field could not
    // clear the group. Exclusivity is lifted for the repaint and restored after it.
    grupo_->setExclusive(false);
    for (int i = 0; i < int(botones_.size()); ++i)
        botones_[i]->setChecked(!v.isEmpty() && valores_[i] == v);
    grupo_->setExclusive(true);
}

QWidget* DelegadoLista::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex&) const {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->addItems(valores_);
    return c;
}

void DelegadoLista::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // In an editable combo box this sets the text itself, so a cell value missing from the list is
    // still shown and kept.
    static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
}

void DelegadoLista::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    // The text goes to the model as typed; no check against valores_ is made here.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

QString EligeCuentaPGC(bool recargar) {
    // The replacement, when installed, answers before the dialog is created.
    if (SustitutoPickerPGC) return SustitutoPickerPGC(recargar);
    TFichaPGC::Crea();
    TFichaPGC* p = TFichaPGC::instancia();
    // Only ever raised here: a call without recargar leaves a rebuild already asked for as it is.
    if (recargar) p->RecargarArbol = true;
    p->exec();
    return p->CuentaSeleccionada;
}

namespace {
// Shows its field and is never typed into, whatever the field allows.
class DBEditSoloLectura : public data::DBEdit {
public:
    using data::DBEdit::DBEdit;

protected:
    // Read-only is set after the base refresh, so it overrides whatever state that call left.
    void refresh() override {
        data::DBEdit::refresh();
        setReadOnly(true);
    }
};
} // namespace

// Takes two grid columns, the label in col and the edit in col + 1. The grid must already belong
// to a widget, which becomes the parent of both. The object name comes from the field: "NOMBRE"
// gives "NOMBREEdit".
data::DBEdit* EditCampo(QGridLayout* g, int fila, int col, const QString& etiqueta,
                        ClientDataSet& ds, const char* campo, bool soloLectura) {
    data::DBEdit* e = soloLectura ? new DBEditSoloLectura(g->parentWidget())
                                  : new data::DBEdit(g->parentWidget());
    e->setObjectName(QString(campo) + "Edit");
    e->setDataSource(&ds, campo);
    if (soloLectura) {
        e->setReadOnly(true);
        e->setStyleSheet("background-color: #e0e0e0;");
    }
    auto* l = new QLabel(etiqueta, g->parentWidget());
    l->setBuddy(e);
    g->addWidget(l, fila, col);
    g->addWidget(e, fila, col + 1);
    return e;
}

// Searches all descendants of w, not just direct children. An edit that has no field yet is passed
// over, so this has to run once the fields exist; fields that are not text or have no size keep
// their edit's limit.
void AjustaLongitudes(QWidget* w) {
    for (data::DBEdit* e : w->findChildren<data::DBEdit*>()) {
        Field* f = e->field();
        if (f && f->Size() > 0 && f->DataType() == data::FieldType::String)
            e->setMaxLength(f->Size());
    }
}

TFichaInformeListaTerceros::TFichaInformeListaTerceros(ClientDataSet& ds, const QString& titulo,
                                                       const std::vector<Columna>& columnas) {
    using report::BandType;
    // Held in a member because the report is given a plain pointer to it.
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = titulo;
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& cab = Informe.AddBand(BandType::PageHeader, 6);
    cab.AddDate(0, 0, 40, 5, QStringLiteral("dd/mm/yyyy hh:nn"));
    cab.AddPageNumber(150, 0, 40, 5, QString::fromUtf8("Página ")).SetAlign(Qt::AlignRight);
    auto& t = Informe.AddBand(BandType::Title, 18);
    t.AddLabel(0, 0, 190, 8, titulo).SetFont("Arial", 14, true).SetAlign(Qt::AlignHCenter);
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    // A closed or empty company dataset leaves the line blank instead of stopping the report.
    const QString empresa =
        e.Active() && !e.IsEmpty() ? QString::fromStdString(e["NOMBRE"].AsString()) : QString();
    t.AddLabel(0, 9, 190, 6, empresa).SetAlign(Qt::AlignHCenter);
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    auto& det = Informe.AddBand(BandType::Detail, 5);
    double x = 0;
    for (const Columna& c : columnas) {
        // Each column is 1 mm narrower than its width, which leaves a gap before the next. In the
        // client list the third column starts at 12 + 22 = 34 and is 49 wide.
        col.AddLabel(x, 0, c.ancho - 1, 5, c.titulo).SetBold();
        det.AddField(x, 0, c.ancho - 1, 5, c.campo);
        x += c.ancho;
    }
    col.AddLine(0, 6, 190);
}

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

// The widths add up to 190, the length of the line under the headings; a change to one column has
// to be taken from another.
TFichaInformeListaClientes::TFichaInformeListaClientes()
    : TFichaInformeListaTerceros(FichaModuloDatos->ClienteCDS, "LISTADO DE CLIENTES",
                                 {{"Id.", "ID_CLIENTE", 12},
                                  {"CIF/NIF", "CIF_NIF", 22},
                                  {"Nombre", "NOMBRE", 50},
                                  {u("Dirección"), "DIRECCION", 44},
                                  {"C.P.", "COD_POSTAL", 12},
                                  {"Localidad", "LOCALIDAD", 25},
                                  {"Provincia", "PROVINCIA", 25}}) {}

TFichaInformeListadoDeudores::TFichaInformeListadoDeudores()
    : TFichaInformeListaTerceros(FichaModuloDatos->DeudorCDS, "LISTADO DE DEUDORES",
                                 {{"Id.", "ID_DEUDOR", 12},
                                  {"CIF/NIF", "CIF_NIF", 22},
                                  {"Nombre", "NOMBRE", 50},
                                  {u("Dirección"), "DIRECCION", 44},
                                  {"C.P.", "COD_POSTAL", 12},
                                  {"Localidad", "LOCALIDAD", 25},
                                  {"Provincia", "PROVINCIA", 25}}) {}

// The extra "Tipo" column gets its 12 mm from the name and the address, 6 from each, so the total
// stays at 190.
TFichaInformeListadoProveedores::TFichaInformeListadoProveedores()
    : TFichaInformeListaTerceros(FichaModuloDatos->ProveedorCDS, "LISTADO DE PROVEEDORES",
                                 {{"Id.", "ID_PROVEEDOR", 12},
                                  {"CIF/NIF", "CIF", 22},
                                  {"Tipo", "EsContratista", 12},
                                  {"Nombre", "NOMBRE", 44},
                                  {u("Dirección"), "DIRECCION", 38},
                                  {"C.P.", "COD_POSTAL", 12},
                                  {"Localidad", "LOCALIDAD", 25},
                                  {"Provincia", "PROVINCIA", 25}}) {}

TFichaInformeListadoAcreedores::TFichaInformeListadoAcreedores()
    : TFichaInformeListaTerceros(FichaModuloDatos->AcreedorCDS, "LISTADO DE ACREEDORES",
                                 {{"Id.", "ID_ACREEDOR", 12},
                                  {"CIF/NIF", "CIF", 22},
                                  {"Nombre", "NOMBRE", 50},
                                  {u("Dirección"), "DIRECCION", 44},
                                  {"C.P.", "COD_POSTAL", 12},
                                  {"Localidad", "LOCALIDAD", 25},
                                  {"Provincia", "PROVINCIA", 25}}) {}

// The year is built into the subtitle here, so assigning EjercicioInforme afterwards does not
// change the printed text.
TFichaInformeSaldoProveedores::TFichaInformeSaldoProveedores(const QString& ejercicio)
    : EjercicioInforme(ejercicio) {
    using report::BandType;
    ClientDataSet& ds = FichaModuloDatos->SaldoProveedoresCDS;
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = "Saldo de Proveedores en Empresas";
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& cab = Informe.AddBand(BandType::PageHeader, 6);
    cab.AddDate(0, 0, 40, 5, QStringLiteral("dd/mm/yyyy hh:nn"));
    cab.AddPageNumber(150, 0, 40, 5, u("Página ")).SetAlign(Qt::AlignRight);
    auto& t = Informe.AddBand(BandType::Title, 16);
    t.AddLabel(0, 0, 190, 8, "Saldo de Proveedores en Empresas")
        .SetFont("Arial", 14, true)
        .SetAlign(Qt::AlignHCenter);
    // QRLEjercicioPrint: the year handed over by the dialog.
    t.AddLabel(0, 9, 190, 6, "Ejercicio " + EjercicioInforme).SetAlign(Qt::AlignHCenter);
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    col.AddLabel(10, 0, 120, 5, "Empresa").SetBold();
    col.AddLabel(140, 0, 50, 5, "Saldo").SetBold().SetAlign(Qt::AlignRight);
    col.AddLine(0, 6, 190);
    auto& grupo = Informe.AddGroup("CIF");
    auto& gc = grupo.AddHeader(7);
    gc.AddLabel(0, 1, 20, 5, "CIF/NIF:").SetBold();
    gc.AddField(20, 1, 35, 5, "CIF").SetBold();
    gc.AddField(60, 1, 130, 5, "NOMBRE").SetBold();
    auto& det = Informe.AddBand(BandType::Detail, 5);
    det.AddField(10, 0, 120, 5, "LuNombreEmpresa");
    det.AddField(140, 0, 50, 5, "SALDO", "#,##0.00").SetAlign(Qt::AlignRight);
    // Tied to the CIF group and created before the footer, whose AddSum needs it.
    auto& suma = Informe.AddSum("SALDO", &grupo);
    auto& pie = grupo.AddFooter(8);
    pie.AddLine(140, 0.5, 50);
    pie.AddSum(140, 1.5, 50, 5, suma, "#,##0.00").SetBold().SetAlign(Qt::AlignRight);
}

void MuestraInforme(report::Report& r) {
    if (MuestraInformeTerceros)
        MuestraInformeTerceros(r);
    else
        PrevisualizaInforme(r);
}

} // namespace valmo
