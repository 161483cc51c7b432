#pragma once
// What the report engine needs of a dataset: a cursor that walks the rows and the
// value of a field of the current row. Client datasets are bound through a thin
// adapter; MemoryDataSource serves small in-memory tables (parameter pages, tests).

#include "shared/Value.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace valmo::report {

class DataSource {
public:
    virtual ~DataSource() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    // Back one row; the engine uses it to print group footers with the values of the
    // group's last row.
    virtual void Prior() = 0;
    // True after Next() has passed the last row; the cursor then stays on that row.
    virtual bool Eof() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual Value FieldValue(const QString& name) const = 0;
    // The field's text as its dataset formats it; empty QString() when the source has
    // no formats of its own, so the engine formats the value.
    virtual QString DisplayText(const QString& /*name*/) const { return QString(); }
};

class MemoryDataSource : public DataSource {
public:
    MemoryDataSource() = default;
    explicit MemoryDataSource(QStringList fields) : fields_(std::move(fields)) {}

    void SetFields(QStringList fields) { fields_ = std::move(fields); }
    void AppendRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }
    void Clear() { rows_.clear(), pos_ = 0, eof_ = true; }
    int RecordCount() const { return int(rows_.size()); }
    int RecNo() const { return pos_ + 1; }

    void First() override { pos_ = 0, eof_ = rows_.empty(); }
    void Next() override {
        if (pos_ + 1 < int(rows_.size()))
            ++pos_, eof_ = false;
        else
            eof_ = true;
    }
    void Prior() override {
        if (pos_ > 0) --pos_;
        eof_ = rows_.empty();
    }
    bool Eof() const override { return eof_; }
    bool IsEmpty() const override { return rows_.empty(); }
    Value FieldValue(const QString& name) const override {
        const int i = IndexOf(name);
        if (i < 0 || rows_.empty() || i >= int(rows_[pos_].size())) return Value();
        return rows_[pos_][i];
    }

private:
    // Field names match without regard to case, as the dataset's FieldByName.
    int IndexOf(const QString& name) const {
        for (int i = 0; i < fields_.size(); ++i)
            if (fields_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    QStringList fields_;
    std::vector<std::vector<Value>> rows_;
    int pos_ = 0;
    bool eof_ = true;
};

} // namespace valmo::report
