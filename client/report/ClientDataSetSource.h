#pragma once
// Binds a client dataset to the report engine: the report walks the dataset's own
// cursor (so a form's callbacks reading FieldByName see the row being printed), and
// fields print with the dataset's display formats.

#include "client/report/DataSource.h"

namespace valmo::data {
class ClientDataSet;
}

namespace valmo::report {

class ClientDataSetSource : public DataSource {
public:
    explicit ClientDataSetSource(data::ClientDataSet& ds) : ds_(ds) {}
    void First() override;
    void Next() override;
    void Prior() override;
    bool Eof() const override;
    bool IsEmpty() const override;
    Value FieldValue(const QString& name) const override;
    QString DisplayText(const QString& name) const override;
    data::ClientDataSet& DataSet() const { return ds_; }

private:
    data::ClientDataSet& ds_;
};

} // namespace valmo::report
