#pragma once
// A data module: a named holder of client datasets. Every module registers itself so
// that the dataset list and CierraDataSets can walk all of them.

// moc cannot parse the C++20 library headers the data layer pulls in.
#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "shared/Protocol.h"
#endif

#include <QObject>
#include <QString>
#include <vector>

namespace valmo {

class TModuloDatosBase : public QObject {
    Q_OBJECT
public:
    explicit TModuloDatosBase(const QString& nombre, QObject* parent = nullptr);
    ~TModuloDatosBase() override;

    // The module's client datasets, in declaration order.
    const std::vector<data::ClientDataSet*>& DataSets() const { return dataSets_; }
    // Every data module alive, in order of creation.
    static const std::vector<TModuloDatosBase*>& Modulos();

protected:
    // Adds a dataset (its Name must be set).
    void Registra(data::ClientDataSet& ds) { dataSets_.push_back(&ds); }

private:
    std::vector<data::ClientDataSet*> dataSets_;
};

// Closes every open client dataset of every data module.
void CierraDataSets();

} // namespace valmo
