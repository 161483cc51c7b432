#pragma once
// A Qt item model over a client dataset, and the grid that shows it: one row per
// visible record, one column per field (or the columns chosen), sorting by a click
// on a column title, a mark column ('S'/'N') switched by a click or the space bar.

// moc cannot parse the standard library's concepts, which the value type pulls in.
#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>

namespace valmo::data {

class DataSetModel : public QAbstractTableModel, private DataLink {
    Q_OBJECT
public:
    struct Column {
        std::string field;
        QString title; // empty: the field's display name
        bool readOnly = false;
    };

    explicit DataSetModel(ClientDataSet* ds = nullptr, QObject* parent = nullptr);
    ~DataSetModel() override;

    void setDataSet(ClientDataSet* ds);
    ClientDataSet* dataSet() const { return ds_; }
    // Empty: every visible field.
    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return columns_; }
    Field* fieldAt(int column) const;
    int columnOf(std::string_view field) const;

    // The mark column: a click or the space bar switches it between 'S' and 'N'.
    void setMarkField(const std::string& field) { markField_ = field; }
    const std::string& markField() const { return markField_; }
    // When set, a row's mark switches only when this accepts the row (made current).
    std::function<bool(ClientDataSet&)> markAllowed;
    // Switches the mark of a row (moves the cursor there and posts).
    void toggleMark(int row);
    // Sorting by a column title sets the dataset's index to that column's field.
    bool sortByTitle = true;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    // Rows are the ones fetched so far; scrolling past them fetches the next packet.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The dataset's cursor moved to this row.
    void cursorMoved(int row);

private:
    void dataEvent(DataEvent ev, Field* field) override;
    void dataSetDestroyed(ClientDataSet&) override;
    std::vector<Column> effectiveColumns() const;

    ClientDataSet* ds_ = nullptr;
    std::vector<Column> columns_;
    std::vector<Column> shown_;
    std::string markField_;
    int rows() const;
    bool fetching_ = false;
    int shownRows_ = -1; // while rows fetched on demand are being announced
};

// The data-aware grid: follows the dataset's cursor and moves it. Rows are added as a
// database grid adds them: Insert inserts one before the current row, Down on the last row
// appends one, typing into an empty grid starts one; Up or Escape on a new row that holds
// nothing drops it, Escape outside a cell editor cancels the row's pending edit. A
// read-only grid (no edit triggers, or a read-only dataset) adds nothing.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    DataSetModel* model() const { return model_; }
    void setDataSet(ClientDataSet* ds) { model_->setDataSet(ds); }
    // Rows may be edited from the grid.
    bool canModify() const;
    // Rows may be added from the grid; off for lists whose rows come from elsewhere and
    // whose cells alone are edited.
    bool addsRows = true;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Adds a row (append or insert) and moves the grid's current cell onto it.
    void addRow(bool append);
    // Writes and closes an open cell editor.
    void commitEditor();
    // What Escape would cancel: an open cell editor or a pending row edit.
    bool escapeCancels() const;

    DataSetModel* model_;
    bool following_ = false;
};

} // namespace valmo::data
