/*
 * Passes the report's cursor moves and field reads on to a client dataset, which it refers to but
 * does not own. The dataset must therefore outlive it.
 */
#include "client/report/ClientDataSetSource.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"

namespace valmo::report {

// A closed dataset reads as an empty one.
void ClientDataSetSource::First() {
    if (ds_.Active()) ds_.First();
}
void ClientDataSetSource::Next() {
    if (ds_.Active()) ds_.Next();
}
void ClientDataSetSource::Prior() {
    if (ds_.Active()) ds_.Prior();
}
bool ClientDataSetSource::Eof() const {
    return !ds_.Active() || ds_.Eof();
}
bool ClientDataSetSource::IsEmpty() const {
    return !ds_.Active() || ds_.IsEmpty();
}

Value ClientDataSetSource::FieldValue(const QString& name) const {
    // A closed dataset or an unknown field gives a null Value instead of an error.
    const data::Field* f = ds_.Active() ? ds_.FindField(name.toStdString()) : nullptr;
    return f ? f->AsValue() : Value();
}

QString ClientDataSetSource::DisplayText(const QString& name) const {
    // The fallback is an empty but non-null text: a null QString would tell the engine to format
    // the value itself.
    const data::Field* f = ds_.Active() ? ds_.FindField(name.toStdString()) : nullptr;
    // An unknown field prints empty, as a null one.
    return f ? QString::fromStdString(f->DisplayText()) : QString(QLatin1String(""));
}

} // namespace valmo::report
