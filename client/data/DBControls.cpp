/*
 * Qt widgets that show and edit one field of a ClientDataSet through a FieldLink. Dataset events
 * arrive at dataEvent, which repaints the control with refresh or, before a record is saved, asks
 * it to flush. A user change first puts the dataset into edit through startEdit and then writes
 * the field: check box, combos and date write at once, while edit and memo only set dirty_ and
 * write in flush. writing_ is held during a control's own calls into the dataset so that the
 * events they raise do not repaint it. Write errors end in one shared handler.
 */
#include "client/data/DBControls.h"

#include <QDebug>

namespace valmo::data {

namespace {
std::function<void(const std::exception&)>& errorHandler() {
    static std::function<void(const std::exception&)> h;
    return h;
}

// Runs a write of a control; its errors go to the handler instead of the event loop.
template <class F> bool guarded(F&& f) {
    // EAbort counts as a failure but is not reported; other exceptions are reported first. Callers
    // use the false result to put the field's value back.
    try {
        f();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        ReportControlError(e);
        return false;
    }
}
} // namespace

void SetControlErrorHandler(std::function<void(const std::exception&)> handler) {
    errorHandler() = std::move(handler);
}

void ReportControlError(const std::exception& e) {
    if (errorHandler())
        errorHandler()(e);
    else
        qWarning("%s", e.what());
}

// Turns a Delphi-style edit mask into a Qt input mask. Example: "!99/99/0000;1;_" has the body
// "!99/99/0000" and the blank '_'; the '!' is dropped and the result is "00/00/9999;_".
QString qtInputMask(std::string_view mask) {
    // Only the mask part: the literal-saving flag and the blank follow after ';'.
    std::string_view body = mask;
    char blank = 0;
    if (const auto p = mask.find(';'); p != std::string_view::npos) {
        body = mask.substr(0, p);
        const auto q = mask.find(';', p + 1);
        // The blank is the character after the second ';'. With fewer parts it stays 0 and Qt's
        // own default applies.
        if (q != std::string_view::npos && q + 1 < mask.size()) blank = mask[q + 1];
    }
    QString out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
        // The digit codes swap meaning: '0' is a required digit here and an optional one in Qt,
        // and '9' the reverse.
        case '0':
            out += '9';
            break;
        case '9':
            out += '0';
            break;
        case '#':
            out += '#';
            break;
        case 'L':
            out += 'A';
            break;
        case 'l':
            out += 'a';
            break;
        case 'A':
            out += 'N';
            break;
        case 'a':
            out += 'n';
            break;
        case 'C':
            out += 'X';
            break;
        case 'c':
            out += 'x';
            break;
        case '>':
            out += '>';
            break;
        case '<':
            // "<>" ends case conversion, which Qt writes as '!'. Both characters are consumed.
            if (i + 1 < body.size() && body[i + 1] == '>') {
                out += '!';
                ++i;
            } else {
                out += '<';
            }
            break;
        // Dropped, because in Qt's mask it would switch case conversion off.
        case '!':
            break;
        case '\\':
            if (i + 1 < body.size()) {
                out += '\\';
                out += QChar(body[++i]);
            }
            break;
        default:
            // A literal that Qt would read as a mask code needs a backslash: 'D' becomes "\D",
            // while '/' passes unchanged.
            if (QString("AaNnXx90Dd#HhBb><!\\[]{}").contains(QChar(c))) out += '\\';
            out += QString::fromUtf8(&c, 1);
        }
    }
    if (blank && !out.isEmpty()) {
        out += ';';
        out += QChar(blank);
    }
    return out;
}

// ---------------------------------------------------------------- link

FieldLink::~FieldLink() {
    // The dataset must not keep a pointer to a dead link. ds_ is already null if the dataset went
    // first.
    if (ds_) ds_->RemoveDataLink(this);
}

void FieldLink::setDataSource(ClientDataSet* ds, const std::string& field) {
    if (ds_) ds_->RemoveDataLink(this);
    ds_ = ds;
    field_ = field;
    if (ds_) ds_->AddDataLink(this);
    refresh();
}

Field* FieldLink::field() const {
    // Looked up by name on each call, so no Field pointer is kept across changes of the dataset.
    // Null without a dataset, a field name or a match.
    return ds_ && !field_.empty() ? ds_->FindField(field_) : nullptr;
}

// True when the field may be written now. A dataset already in Edit or Insert is left as it is;
// otherwise Edit() is tried, and its error is reported and gives false.
bool FieldLink::startEdit() {
    Field* f = field();
    if (!f || !ds_->Active() || f->ReadOnly || ds_->ReadOnly) return false;
    if (ds_->State() == DataSetState::Edit || ds_->State() == DataSetState::Insert) return true;
    return guarded([&] { ds_->Edit(); });
}

void FieldLink::dataSetDestroyed(ClientDataSet&) {
    ds_ = nullptr;
    refresh();
}

void FieldLink::dataEvent(DataEvent ev, Field* f) {
    // Tested before writing_, so pending text reaches the field whenever the record is about to be
    // saved.
    if (ev == DataEvent::UpdateRecord) {
        flush();
        return;
    }
    if (writing_) return;
    // A change of another field is ignored; a RecordChange without a field concerns the whole
    // record and repaints.
    if (ev == DataEvent::RecordChange && f && f != field()) return;
    refresh();
}

// ---------------------------------------------------------------- edit

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Only the first keystroke starts the edit. Since dirty_ is still false then, writing_
        // must be held, or the events of Edit() would repaint the old value over the typed
        // character.
        if (!dirty_) {
            writing_ = true;
            const bool ok = startEdit();
            writing_ = false;
            if (!ok) {
                refresh();
                return;
            }
        }
        dirty_ = true;
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { flush(); });
}

void DBEdit::refresh() {
    // Unsaved typing wins over dataset events until flush clears dirty_.
    if (dirty_) return;
    Field* f = field();
    if (!f) {
        clear();
        return;
    }
    const QString mask = f->EditMask.empty() ? QString() : qtInputMask(f->EditMask);
    if (inputMask() != mask) setInputMask(mask);
    if (isTextType(f->DataType()) && f->Size() > 0) setMaxLength(f->Size());
    setReadOnly(f->ReadOnly || dataSet()->ReadOnly || f->IsCalculated());
    if (!dataSet()->Active()) {
        clear();
        return;
    }
    // With the focus the editable text is shown, otherwise the formatted one.
    setText(QString::fromStdString(hasFocus() ? f->Text() : f->DisplayText()));
}

void DBEdit::flush() {
    if (!dirty_) return;
    Field* f = field();
    // Cleared before the write so that the closing refresh takes effect: it shows the value as the
    // field holds it, or the former one if the write was refused.
    dirty_ = false;
    if (!f) return;
    writing_ = true;
    guarded([&] { f->SetText(text().toStdString()); });
    writing_ = false;
    refresh();
}

void DBEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    refresh();
}

void DBEdit::focusOutEvent(QFocusEvent* e) {
    // The typed text is written before the repaint below switches to the formatted display.
    flush();
    QLineEdit::focusOutEvent(e);
    refresh();
}

void DBText::refresh() {
    Field* f = field();
    setText(f && dataSet()->Active() ? QString::fromStdString(f->DisplayText()) : QString());
}

// ---------------------------------------------------------------- check box

DBCheckBox::DBCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // clicked comes from the user and not from setChecked, so refresh never writes back. startEdit
    // is evaluated first and fails without a field, which makes f valid inside the lambda.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        Field* f = field();
        writing_ = true;
        const bool ok = startEdit() && guarded([&] {
                            if (f->DataType() == FieldType::Boolean)
                                f->SetAsBoolean(on);
                            else
                                f->SetAsString(on ? ValueChecked : ValueUnchecked);
                        });
        writing_ = false;
        if (!ok) refresh();
    });
}

void DBCheckBox::refresh() {
    Field* f = field();
    if (!f || !dataSet()->Active()) {
        setChecked(false);
        return;
    }
    if (f->DataType() == FieldType::Boolean)
        setChecked(f->AsBoolean());
    else
        setChecked(f->AsString() == ValueChecked);
}

// ---------------------------------------------------------------- combo boxes

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        Field* f = field();
        writing_ = true;
        const bool ok = startEdit() && guarded([&] {
                            // values_ runs parallel to the items; an item beyond its end stores
                            // its own text.
                            const QString v = i < values_.size() ? values_[i] : itemText(i);
                            f->SetText(v.toStdString());
                        });
        writing_ = false;
        if (!ok) refresh();
    });
}

void DBComboBox::refresh() {
    Field* f = field();
    if (!f || !dataSet()->Active()) {
        setCurrentIndex(-1);
        return;
    }
    const QString v = QString::fromStdString(f->AsString());
    // A value that is not in the list gives -1, which leaves the combo without a selection.
    const int i = values_.isEmpty() ? findText(v) : int(values_.indexOf(v));
    setCurrentIndex(i);
}

// Second link of the lookup combo, watching the dataset that supplies the list; the inherited link
// watches the edited field. Moving through the list's records causes no reload.
struct DBLookupComboBox::ListLink : DataLink {
    DBLookupComboBox* owner;
    explicit ListLink(DBLookupComboBox* o) : owner(o) {}
    void dataEvent(DataEvent ev, Field*) override {
        if (ev == DataEvent::Active || ev == DataEvent::DataSetChange) owner->reload();
    }
    void dataSetDestroyed(ClientDataSet&) override {
        owner->list_ = nullptr;
        owner->reload();
    }
};

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        Field* f = field();
        if (i < 0 || i >= int(keys_.size())) return;
        writing_ = true;
        const bool ok = startEdit() && guarded([&] { f->SetValue(keys_[i]); });
        writing_ = false;
        if (!ok) refresh();
    });
}

DBLookupComboBox::~DBLookupComboBox() {
    if (list_) list_->RemoveDataLink(listLink_.get());
}

void DBLookupComboBox::setListSource(ClientDataSet* list, const std::string& keyField,
                                     const std::string& listField) {
    // Must precede the make_unique below, which destroys the old link while the old list would
    // still point to it.
    if (list_) list_->RemoveDataLink(listLink_.get());
    list_ = list;
    keyField_ = keyField;
    listField_ = listField;
    listLink_ = std::make_unique<ListLink>(this);
    if (list_) list_->AddDataLink(listLink_.get());
    reload();
}

// Fills keys_ and the items in step, so item i stands for keys_[i]. Clearing loses the selection,
// which the final refresh restores from the field.
void DBLookupComboBox::reload() {
    clear();
    keys_.clear();
    if (list_ && list_->Active()) {
        Field& key = list_->FieldByName(keyField_);
        Field& shown = list_->FieldByName(listField_);
        for (int p = 0; p < list_->RecordCount(); ++p) {
            keys_.push_back(list_->ValueAt(p, key));
            // DisplayText reads the current record, so it is called with record p made current for
            // the moment.
            list_->WithRecordAt(p, [&] { addItem(QString::fromStdString(shown.DisplayText())); });
        }
    }
    refresh();
}

void DBLookupComboBox::refresh() {
    Field* f = field();
    if (!f || !dataSet()->Active() || f->IsNull()) {
        setCurrentIndex(-1);
        return;
    }
    const Value v = f->AsValue();
    int found = -1;
    // Keys are compared as text, so a number matches its string form. Null keys never match and
    // the first duplicate wins: with keys 1, 3, 3 the value 3 selects index 1.
    for (std::size_t i = 0; i < keys_.size() && found < 0; ++i)
        if (!keys_[i].isNull() && v.asString() == keys_[i].asString()) found = int(i);
    setCurrentIndex(found);
}

// ---------------------------------------------------------------- memo and date

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for setPlainText, so changes made by refresh, or without the
        // focus, are not taken as typing.
        if (writing_ || !hasFocus()) return;
        if (!dirty_) {
            writing_ = true;
            const bool ok = startEdit();
            writing_ = false;
            if (!ok) return;
        }
        dirty_ = true;
    });
}

void DBMemo::refresh() {
    if (dirty_) return;
    Field* f = field();
    writing_ = true;
    setPlainText(f && dataSet()->Active() ? QString::fromStdString(f->AsString()) : QString());
    writing_ = false;
    setReadOnly(!f || f->ReadOnly || dataSet()->ReadOnly);
}

void DBMemo::flush() {
    if (!dirty_) return;
    dirty_ = false;
    Field* f = field();
    if (!f) return;
    writing_ = true;
    guarded([&] { f->SetAsString(toPlainText().toStdString()); });
    writing_ = false;
}

void DBMemo::focusOutEvent(QFocusEvent* e) {
    flush();
    QPlainTextEdit::focusOutEvent(e);
}

DBDateEdit::DBDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat("dd/MM/yyyy");
    // The minimum date stands for null: Qt shows the special text in its place, here a blank,
    // since an empty one would turn the feature off.
    setMinimumDate(QDate(1899, 12, 30));
    setSpecialValueText(" ");
    connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (writing_) return;
        Field* f = field();
        writing_ = true;
        const bool ok = startEdit() && guarded([&] {
                            // Choosing 30/12/1899 therefore clears the field instead of storing
                            // that date.
                            if (d == minimumDate())
                                f->Clear();
                            else
                                f->SetAsDateTime(DateTime{d.year(), d.month(), d.day()});
                        });
        writing_ = false;
        if (!ok) refresh();
    });
}

void DBDateEdit::refresh() {
    Field* f = field();
    // setDate emits dateChanged; without the flag, merely moving to another record would start an
    // edit and write the field.
    writing_ = true;
    if (!f || !dataSet()->Active() || f->IsNull()) {
        setDate(minimumDate());
    } else {
        const DateTime d = f->AsDateTime();
        setDate(QDate(d.year, d.month, d.day));
    }
    writing_ = false;
}

} // namespace valmo::data
