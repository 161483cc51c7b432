#pragma once
// Data-aware widgets: each shows one field of a dataset's current record, follows
// the cursor, and writes what the user enters through the dataset (putting it in
// edit state first). Typed text is written when the control is left or when the
// dataset posts.

// moc cannot parse the standard library's concepts, which the value type pulls in.
#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

namespace valmo::data {

// The platform's edit mask ("!99/99/0000;1;_") as a Qt input mask ("99/99/9999;_").
QString qtInputMask(std::string_view mask);

// Errors raised while a control writes to its field go here (the application installs
// its error handler; without one they are logged).
void SetControlErrorHandler(std::function<void(const std::exception&)> handler);
void ReportControlError(const std::exception& e);

class FieldLink : public DataLink {
public:
    virtual ~FieldLink();
    void setDataSource(ClientDataSet* ds, const std::string& field);
    ClientDataSet* dataSet() const { return ds_; }
    Field* field() const;

protected:
    // Shows the field's current value.
    virtual void refresh() = 0;
    // Writes a pending entry to the field.
    virtual void flush() {}
    // Puts the dataset in edit state; false when it cannot be edited.
    bool startEdit();
    bool writing_ = false;

private:
    void dataEvent(DataEvent ev, Field* f) override;
    void dataSetDestroyed(ClientDataSet&) override;
    ClientDataSet* ds_ = nullptr;
    std::string field_;
};

class DBEdit : public QLineEdit, public FieldLink {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void flush() override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool dirty_ = false;
};

class DBText : public QLabel, public FieldLink {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr) : QLabel(parent) {}

protected:
    void refresh() override;
};

class DBCheckBox : public QCheckBox, public FieldLink {
    Q_OBJECT
public:
    explicit DBCheckBox(const QString& text = {}, QWidget* parent = nullptr);
    std::string ValueChecked = "S";
    std::string ValueUnchecked = "N";

protected:
    void refresh() override;
};

// Items the user picks from; the field takes the item's text, or its entry in
// `values` when that list is set.
class DBComboBox : public QComboBox, public FieldLink {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    void setValues(const QStringList& values) { values_ = values; }

protected:
    void refresh() override;

private:
    QStringList values_;
};

// Picks a row of another dataset: shows its list field, stores its key field.
class DBLookupComboBox : public QComboBox, public FieldLink {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;
    void setListSource(ClientDataSet* list, const std::string& keyField,
                       const std::string& listField);

protected:
    void refresh() override;

private:
    void reload();
    struct ListLink;
    friend struct ListLink;
    std::unique_ptr<ListLink> listLink_;
    ClientDataSet* list_ = nullptr;
    std::string keyField_, listField_;
    std::vector<Value> keys_;
};

class DBMemo : public QPlainTextEdit, public FieldLink {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void flush() override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool dirty_ = false;
};

// A date with a calendar; an empty field shows blank.
class DBDateEdit : public QDateEdit, public FieldLink {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

protected:
    void refresh() override;
};

} // namespace valmo::data
