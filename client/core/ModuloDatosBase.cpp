/*
 * Keeps one program-wide list of living data modules, which the constructor joins and the
 * destructor leaves, so CierraDataSets can walk their datasets without knowing the modules.
 */
#include "client/core/ModuloDatosBase.h"

#include <algorithm>

namespace valmo {

namespace {
// Built on the first call, so the list exists however early a module is created.
std::vector<TModuloDatosBase*>& lista() {
    static std::vector<TModuloDatosBase*> l;
    return l;
}
} // namespace

TModuloDatosBase::TModuloDatosBase(const QString& nombre, QObject* parent) : QObject(parent) {
    setObjectName(nombre);
    lista().push_back(this);
}

TModuloDatosBase::~TModuloDatosBase() {
    std::erase(lista(), this);
}

const std::vector<TModuloDatosBase*>& TModuloDatosBase::Modulos() {
    return lista();
}

void CierraDataSets() {
    for (TModuloDatosBase* m : TModuloDatosBase::Modulos())
        for (data::ClientDataSet* ds : m->DataSets())
            if (ds->Active()) ds->Close();
}

} // namespace valmo
