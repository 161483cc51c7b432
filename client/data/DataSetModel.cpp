/*
 * Presents a client dataset as a Qt table model and drives a grid from it, keeping the grid's
 * current cell and the dataset's cursor on the same row. Dataset events arrive in dataEvent, which
 * resets the model, repaints a row or emits cursorMoved; the grid answers that signal under
 * following_, so its own currentChanged does not move the cursor in turn. Cell reads visit a
 * record through WithRecordAt, while edits first bring the real cursor to the row and leave browse
 * state. Model rows count from 0 and RecNo from 1, so crossings add or subtract one.
 */
#include "client/data/DataSetModel.h"

#include "client/data/DBControls.h"
#include "client/data/Formatos.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include <cmath>

namespace valmo::data {

DataSetModel::DataSetModel(ClientDataSet* ds, QObject* parent) : QAbstractTableModel(parent) {
    setDataSet(ds);
}

DataSetModel::~DataSetModel() {
    // ds_ is already null when the dataset went first (see dataSetDestroyed), so the link is
    // removed only from a live dataset.
    if (ds_) ds_->RemoveDataLink(this);
}

void DataSetModel::setDataSet(ClientDataSet* ds) {
    beginResetModel();
    if (ds_) ds_->RemoveDataLink(this);
    ds_ = ds;
    if (ds_) ds_->AddDataLink(this);
    // Depends on ds_, so it comes after the switch and still inside the reset: views must not see
    // the new dataset with the old columns.
    shown_ = effectiveColumns();
    endResetModel();
}

void DataSetModel::setColumns(std::vector<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    shown_ = effectiveColumns();
    endResetModel();
}

std::vector<DataSetModel::Column> DataSetModel::effectiveColumns() const {
    // Chosen columns win and are returned even without a dataset; fieldAt then gives null for
    // them.
    if (!columns_.empty() || !ds_) return columns_;
    std::vector<Column> out;
    for (int i = 0; i < ds_->FieldCount(); ++i) {
        const Field& f = ds_->FieldByNumber(i);
        if (f.Visible) out.push_back({f.FieldName(), {}, false});
    }
    return out;
}

// Looks the field up by name on each call, so no pointer outlives a change of the field list. Null
// covers a missing dataset, an unknown name and a column out of range, including the -1 of an
// invalid index; a non-null result implies ds_ is set, which callers rely on.
Field* DataSetModel::fieldAt(int column) const {
    if (!ds_ || column < 0 || column >= int(shown_.size())) return nullptr;
    return ds_->FindField(shown_[column].field);
}

int DataSetModel::columnOf(std::string_view field) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (sameName(shown_[i].field, field)) return int(i);
    return -1;
}

int DataSetModel::rows() const {
    if (!ds_ || !ds_->Active()) return 0;
    // shownRows_ overrides the real count only while fetchMore announces rows the dataset already
    // holds.
    return shownRows_ >= 0 ? shownRows_ : int(ds_->VisibleRows().size());
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows();
}

bool DataSetModel::canFetchMore(const QModelIndex& parent) const {
    // fetching_ refuses a nested fetch if the view asks again while a packet is being read.
    return !parent.isValid() && !fetching_ && ds_ && ds_->Active() && ds_->HasMoreRows();
}

void DataSetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const int before = rows();
    fetching_ = true;
    try {
        ds_->GetNextPacket();
    } catch (const std::exception& e) {
        // dataEvent ignored DataSetChange during the fetch, so the reset brings the view in line
        // with whatever rows the dataset now has. Clearing fetching_ first lets later fetches and
        // events through.
        fetching_ = false;
        beginResetModel();
        endResetModel();
        ReportControlError(e);
        return;
    }
    fetching_ = false;
    // The new rows come after the others: announced as inserted, the view keeps its
    // place instead of starting again.
    const int after = int(ds_->VisibleRows().size());
    if (after > before) {
        // Qt wants the old count until beginInsertRows has run, but the rows are already in the
        // dataset. With 50 rows before and 80 after, rows() is held at 50, rows 50 to 79 are
        // announced, and -1 then lets rows() return 80.
        shownRows_ = before;
        beginInsertRows({}, before, after - 1);
        shownRows_ = -1;
        endInsertRows();
    } else if (after != before) {
        // Fewer rows than before cannot be told as an insertion, so the view starts again.
        beginResetModel();
        endResetModel();
    }
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    Field* f = fieldAt(index.column());
    if (!f || !ds_->Active() || index.row() >= rows()) return {};
    const bool mark = !markField_.empty() && sameName(f->FieldName(), markField_);
    // The mark shows as a check box, ticked for 'S'.
    if (mark && role == Qt::CheckStateRole) {
        bool on = false;
        // Reads the record at that row for the length of the call; the row being painted need not
        // be the current one.
        ds_->WithRecordAt(index.row(), [&] { on = f->AsString() == "S"; });
        return on ? Qt::Checked : Qt::Unchecked;
    }
    // The letter itself stays hidden, leaving only the check box in the cell.
    if (mark && role == Qt::DisplayRole) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        std::string text;
        ds_->WithRecordAt(index.row(),
                          [&] { text = role == Qt::DisplayRole ? f->DisplayText() : f->Text(); });
        return QString::fromStdString(text);
    }
    if (role == Qt::TextAlignmentRole) {
        if (isNumericType(f->DataType())) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

namespace {

// The key field a lookup column writes: one stored, writable field of the grid's dataset.
Field* lookupKey(const Field& f) {
    // Only single-field keys qualify: names joined by ';' would need several values from one typed
    // text. Null makes flags leave the calculated column read-only.
    if (f.Kind() != FieldKind::Lookup || !f.LookupDataSet ||
        f.KeyFields.find(';') != std::string::npos ||
        f.LookupKeyFields.find(';') != std::string::npos)
        return nullptr;
    Field* key = f.DataSet().FindField(f.KeyFields);
    return key && !key->IsCalculated() && !key->ReadOnly ? key : nullptr;
}

// A value typed into a lookup column stores the key of the list row showing that value
// (as text, or as the same number).
void setLookupText(Field& f, Field& key, const std::string& typed) {
    std::string text = typed;
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // Blank text clears the key instead of searching the list for an empty value.
    if (text.empty()) {
        key.SetValue(Value());
        return;
    }
    ClientDataSet& from = *f.LookupDataSet;
    if (!from.Active()) from.Open();
    Field& result = from.FieldByName(f.LookupResultField);
    Field& fromKey = from.FieldByName(f.LookupKeyFields);
    double number = 0;
    // Numbers are compared as numbers only when the list field is numeric and the text parses;
    // otherwise the text must equal the field's edit or display form.
    const bool numeric = isNumericType(result.DataType()) && TryStrToFloat(text, number);
    for (int i = 0; i < int(from.VisibleRows().size()); ++i) {
        bool same = false;
        Value k;
        from.WithRecordAt(i, [&] {
            // A null would read as 0 through AsFloat, so typing 0 would pick a row that has no
            // value.
            if (result.IsNull()) return;
            // The tolerance absorbs binary rounding: 0.1 + 0.2 and 0.3 differ by far less than
            // 1e-9 and count as equal.
            same = numeric ? std::fabs(result.AsFloat() - number) < 1e-9
                           : result.Text() == text || result.DisplayText() == text;
            // The key is copied while its record is being visited; after the callback the field no
            // longer refers to that row. The first matching row wins when values repeat.
            if (same) k = fromKey.AsValue();
        });
        if (same) {
            key.SetValue(k);
            return;
        }
    }
    // The key field keeps its value, but the dataset stays in the edit state setData put it in.
    throw EDatabaseError("'" + text + "' no es un valor de la lista de " + f.DisplayName());
}

} // namespace

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    Field* f = fieldAt(index.column());
    if (!f || role != Qt::EditRole) return false;
    // The write goes to the current record, so the cursor must be on the edited row first: model
    // row 4 is RecNo 5.
    if (ds_->RecNo() != index.row() + 1) ds_->SetRecNo(index.row() + 1);
    // Only browse state needs Edit; a row being inserted stays an insert.
    if (ds_->State() == DataSetState::Browse) ds_->Edit();
    if (Field* key = lookupKey(*f))
        setLookupText(*f, *key, value.toString().toStdString());
    else
        f->SetText(value.toString().toStdString());
    // dataChanged is not emitted here but from dataEvent, when the dataset reports the change.
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    if (section < 0 || section >= int(shown_.size())) return {};
    // The column's own title comes first, then the field's display name, then the bare name for a
    // column whose field the dataset lacks.
    if (!shown_[section].title.isEmpty()) return shown_[section].title;
    if (Field* f = fieldAt(section)) return QString::fromStdString(f->DisplayName());
    return QString::fromStdString(shown_[section].field);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    Field* f = fieldAt(index.column());
    // A calculated field is editable only when it is a lookup whose key can be written. The mark
    // column opens no text editor, since toggleMark switches it.
    if (f && !ds_->ReadOnly && !f->ReadOnly && !shown_[index.column()].readOnly &&
        (!f->IsCalculated() || lookupKey(*f)) && !sameName(f->FieldName(), markField_))
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::sort(int column, Qt::SortOrder) {
    Field* f = fieldAt(column);
    // The order argument is ignored: the index is set by field name alone.
    if (!sortByTitle || !f || !ds_->Active()) return;
    ds_->SetIndexFieldNames(f->FieldName());
}

void DataSetModel::toggleMark(int row) {
    if (!ds_ || markField_.empty() || row < 0 || row >= rows()) return;
    if (ds_->RecNo() != row + 1) ds_->SetRecNo(row + 1);
    // Asked after the move so that the callback can read the row's fields; a refusal leaves the
    // cursor on that row.
    if (markAllowed && !markAllowed(*ds_)) return;
    Field& f = ds_->FieldByName(markField_);
    // Anything but "S", null included, counts as unmarked and becomes "S".
    const bool marked = f.AsString() == "S";
    if (ds_->State() == DataSetState::Browse) ds_->Edit();
    f.SetAsString(marked ? "N" : "S");
    ds_->Post();
}

void DataSetModel::dataSetDestroyed(ClientDataSet&) {
    // The dataset is going away, so the link is not removed from it; dropping ds_ also keeps the
    // destructor from touching it.
    beginResetModel();
    ds_ = nullptr;
    shown_.clear();
    endResetModel();
}

void DataSetModel::dataEvent(DataEvent ev, Field*) {
    switch (ev) {
    case DataEvent::DataSetChange:
        if (fetching_) break; // fetchMore announces the new rows itself
        [[fallthrough]];
    case DataEvent::Active:
    case DataEvent::FieldListChange:
        beginResetModel();
        shown_ = effectiveColumns();
        endResetModel();
        // A reset loses the view's current cell, so the cursor's row is announced again for the
        // grid to select.
        if (ds_->Active() && !ds_->IsEmpty()) emit cursorMoved(ds_->RecNo() - 1);
        break;
    case DataEvent::Scroll:
        emit cursorMoved(ds_->RecNo() - 1);
        break;
    case DataEvent::RecordChange:
    case DataEvent::State:
        if (ds_->Active() && !ds_->IsEmpty()) {
            const int r = ds_->RecNo() - 1;
            // The whole row is repainted, as columns calculated or looked up from the changed
            // field may differ too.
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        }
        break;
    // Nothing to flush: setData writes straight to the field, so the model holds no pending text.
    case DataEvent::UpdateRecord:
        break;
    }
}

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(nullptr, this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    // Typing into a cell starts editing it, as in a database grid.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { model_->sort(section, Qt::AscendingOrder); });
    connect(model_, &DataSetModel::cursorMoved, this, [this](int row) {
        following_ = true;
        // After a model reset no cell is current and the column is -1; the first column is used
        // then.
        const int col = std::max(0, currentIndex().column());
        setCurrentIndex(model_->index(row, col));
        following_ = false;
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (Field* f = model_->fieldAt(i.column());
            f && !model_->markField().empty() && sameName(f->FieldName(), model_->markField()))
            model_->toggleMark(i.row());
    });
    // Leaving a cell editor for another control of the window leaves the grid: the grid
    // hears it as its own focus-out, as it does when it had the focus itself. A message box
    // or a popup taking the focus is no leaving.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* antes, QWidget* ahora) {
        // The grid's own focus loss already reaches it as a real event, hence the test against
        // this. A null ahora means no widget of the application took the focus.
        if (antes && antes != this && isAncestorOf(antes) && ahora && ahora != this &&
            !isAncestorOf(ahora) && ahora->window() == window() &&
            !QApplication::activePopupWidget()) {
            QFocusEvent salida(QEvent::FocusOut, Qt::OtherFocusReason);
            // Delivered before sendEvent returns, so the event can live on the stack.
            QCoreApplication::sendEvent(this, &salida);
        }
    });
}

bool DBGrid::canModify() const {
    ClientDataSet* ds = model_->dataSet();
    return ds && ds->Active() && !ds->ReadOnly && editTriggers() != NoEditTriggers && isEnabled();
}

bool DBGrid::escapeCancels() const {
    ClientDataSet* ds = model_->dataSet();
    return state() == QAbstractItemView::EditingState ||
           (ds && ds->Active() && ds->State() != DataSetState::Browse && canModify());
}

bool DBGrid::event(QEvent* e) {
    // Escape that cancels something here does not reach the window's shortcut (closing).
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && escapeCancels()) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of firing the shortcut. With nothing to cancel, Escape stays available to
            // the window.
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void DBGrid::commitEditor() {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = QApplication::focusWidget();
    // The focus may be in an inner part of the editor, so this climbs to the viewport's direct
    // child. If the focus is elsewhere the climb ends in null and nothing is written.
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (!editor) return;
    // The text must be written before the editor is closed. NoHint neither reverts it nor opens
    // the next cell.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DBGrid::addRow(bool append) {
    ClientDataSet* ds = model_->dataSet();
    // Read before the dataset changes, since its events may reset the model and lose the current
    // cell.
    const int col = std::max(0, currentIndex().column());
    if (append)
        ds->Append();
    else
        ds->Insert();
    following_ = true;
    setCurrentIndex(model_->index(ds->RecNo() - 1, col));
    following_ = false;
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !model_->markField().empty() && currentIndex().isValid() &&
        state() != QAbstractItemView::EditingState) {
        model_->toggleMark(currentIndex().row());
        return;
    }
    ClientDataSet* ds = model_->dataSet();
    // Keypad arrows count as plain keys; combinations with Shift or Ctrl go to the base class.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Moving off a cell being typed writes it first, so its row counts as filled.
    if (plain && canModify() &&
        (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up || e->key() == Qt::Key_Insert))
        commitEditor();
    // Read after commitEditor, which may just have closed the editor.
    const bool editing = state() == QAbstractItemView::EditingState;
    if (ds && ds->Active() && plain) {
        // A new row still without data: Down must not stack another below it, and Up drops it.
        const bool nuevaVacia = ds->State() == DataSetState::Insert && !ds->Modified();
        // The last row of all: rows still on the server come before any new one.
        const bool ultima =
            ds->IsEmpty() || (ds->RecNo() == int(ds->VisibleRows().size()) && !ds->HasMoreRows());
        switch (e->key()) {
        case Qt::Key_Insert:
            // Insert is consumed even when no row may be added, so it never reaches the base class
            // as a plain key.
            if (canModify() && addsRows && !editing) addRow(false);
            e->accept();
            return;
        case Qt::Key_Down:
            if (ultima && canModify() && addsRows && !nuevaVacia) {
                addRow(true);
                e->accept();
                return;
            }
            break;
        case Qt::Key_Up:
            if (nuevaVacia && canModify() && !editing) {
                ds->Cancel();
                e->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (!editing && ds->State() != DataSetState::Browse && canModify()) {
                ds->Cancel();
                e->accept();
                return;
            }
            break;
        default:
            // The first character typed into an empty grid starts its first row.
            if (ds->IsEmpty() && !editing && canModify() && addsRows && !e->text().isEmpty() &&
                e->text().front().isPrint())
                addRow(true);
            // No return here: the same key goes on to the base class, whose AnyKeyPressed trigger
            // can open the editor on the new row with that character.
            break;
        }
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    // Escape in the editor of a new row that holds nothing drops the row too.
    ClientDataSet* ds = model_->dataSet();
    // RevertModelCache is the hint Qt's delegate gives for Escape. The base call comes first so
    // the editor is closed before Cancel removes its row. A row that already has data is kept; a
    // further Escape cancels it through keyPressEvent.
    if (hint == QAbstractItemDelegate::RevertModelCache && ds && ds->Active() &&
        ds->State() == DataSetState::Insert && !ds->Modified() && canModify())
        ds->Cancel();
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    ClientDataSet* ds = model_->dataSet();
    if (following_ || !ds || !ds->Active() || !current.isValid()) return;
    // The row test avoids repositioning a cursor that is already there, as when only the column
    // changes.
    if (current.row() != ds->RecNo() - 1) ds->SetRecNo(current.row() + 1);
}

} // namespace valmo::data
