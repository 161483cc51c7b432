#include "client/data/DataSetModel.h"

#include "client/data/DBControls.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace valmo::data {

DataSetModel::DataSetModel(ClientDataSet* ds, QObject* parent) : QAbstractTableModel(parent) {
    setDataSet(ds);
}

DataSetModel::~DataSetModel() {
    if (ds_) ds_->RemoveDataLink(this);
}

void DataSetModel::setDataSet(ClientDataSet* ds) {
    beginResetModel();
    if (ds_) ds_->RemoveDataLink(this);
    ds_ = ds;
    if (ds_) ds_->AddDataLink(this);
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
    if (!columns_.empty() || !ds_) return columns_;
    std::vector<Column> out;
    for (int i = 0; i < ds_->FieldCount(); ++i) {
        const Field& f = ds_->FieldByNumber(i);
        if (f.Visible) out.push_back({f.FieldName(), {}, false});
    }
    return out;
}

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
    return shownRows_ >= 0 ? shownRows_ : int(ds_->VisibleRows().size());
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows();
}

bool DataSetModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !fetching_ && ds_ && ds_->Active() && ds_->HasMoreRows();
}

void DataSetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const int before = rows();
    fetching_ = true;
    try {
        ds_->GetNextPacket();
    } catch (const std::exception& e) {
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
        shownRows_ = before;
        beginInsertRows({}, before, after - 1);
        shownRows_ = -1;
        endInsertRows();
    } else if (after != before) {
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
        ds_->WithRecordAt(index.row(), [&] { on = f->AsString() == "S"; });
        return on ? Qt::Checked : Qt::Unchecked;
    }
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

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    Field* f = fieldAt(index.column());
    if (!f || role != Qt::EditRole) return false;
    if (ds_->RecNo() != index.row() + 1) ds_->SetRecNo(index.row() + 1);
    if (ds_->State() == DataSetState::Browse) ds_->Edit();
    f->SetText(value.toString().toStdString());
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    if (section < 0 || section >= int(shown_.size())) return {};
    if (!shown_[section].title.isEmpty()) return shown_[section].title;
    if (Field* f = fieldAt(section)) return QString::fromStdString(f->DisplayName());
    return QString::fromStdString(shown_[section].field);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    Field* f = fieldAt(index.column());
    if (f && !ds_->ReadOnly && !f->ReadOnly && !shown_[index.column()].readOnly &&
        !f->IsCalculated() && !sameName(f->FieldName(), markField_))
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::sort(int column, Qt::SortOrder) {
    Field* f = fieldAt(column);
    if (!sortByTitle || !f || !ds_->Active()) return;
    ds_->SetIndexFieldNames(f->FieldName());
}

void DataSetModel::toggleMark(int row) {
    if (!ds_ || markField_.empty() || row < 0 || row >= rows()) return;
    if (ds_->RecNo() != row + 1) ds_->SetRecNo(row + 1);
    if (markAllowed && !markAllowed(*ds_)) return;
    Field& f = ds_->FieldByName(markField_);
    const bool marked = f.AsString() == "S";
    if (ds_->State() == DataSetState::Browse) ds_->Edit();
    f.SetAsString(marked ? "N" : "S");
    ds_->Post();
}

void DataSetModel::dataSetDestroyed(ClientDataSet&) {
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
        if (ds_->Active() && !ds_->IsEmpty()) emit cursorMoved(ds_->RecNo() - 1);
        break;
    case DataEvent::Scroll:
        emit cursorMoved(ds_->RecNo() - 1);
        break;
    case DataEvent::RecordChange:
    case DataEvent::State:
        if (ds_->Active() && !ds_->IsEmpty()) {
            const int r = ds_->RecNo() - 1;
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        }
        break;
    case DataEvent::UpdateRecord:
        break;
    }
}

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(nullptr, this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { model_->sort(section, Qt::AscendingOrder); });
    connect(model_, &DataSetModel::cursorMoved, this, [this](int row) {
        following_ = true;
        const int col = std::max(0, currentIndex().column());
        setCurrentIndex(model_->index(row, col));
        following_ = false;
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (Field* f = model_->fieldAt(i.column());
            f && !model_->markField().empty() && sameName(f->FieldName(), model_->markField()))
            model_->toggleMark(i.row());
    });
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !model_->markField().empty() && currentIndex().isValid() &&
        state() != QAbstractItemView::EditingState) {
        model_->toggleMark(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    ClientDataSet* ds = model_->dataSet();
    if (following_ || !ds || !ds->Active() || !current.isValid()) return;
    if (current.row() != ds->RecNo() - 1) ds->SetRecNo(current.row() + 1);
}

} // namespace valmo::data
