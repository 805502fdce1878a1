#pragma once
// A settings section made of its form and a table. Each row of the table names a control
// of the form by its object name and the field it shows; a combo box's row also names the
// items it lists, translated in the table's context (the page's class name). The page
// registers and connects the rows' controls in table order (the KxConfigPage mechanism:
// every user change sends {field: value}), fills its combo boxes (fillLists: cleared,
// then the items appended) and keeps the rules the table names:
//
//   keepAspect   with the check box checked, a new width or height sends the other size
//                too (kxKeepAspect). After a state the check box is enabled only while
//                both sizes are; the ratio combo likewise, or, when it follows the check
//                box, exactly while the check box is checked (then also on a toggle).
//   ratePair     the target rate never above the maximum: moving one past the other
//                sends both.
//   modeRows     widgets shown (or enabled) only while the state's mode field holds the
//                text of one of the row's modes; a text of no mode: none.
//   valueLabels  after a state, each slider's value in its label ("0 (not used)" for 0),
//                the label enabled as its slider is.
//   alwaysOff    widgets disabled after every state.
//   hidden       widgets hidden once, when the page is built.
//   applied      the plug-in's own rule, run last after a state.
//
// A plug-in declares a page with KX_FORM_PAGE (or derives from KxFormPageOf<Form> when
// the page needs more) and defines its table with KX_FORM_TABLE(Form) = KxPageTable(...).
// GUI thread only.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <QStringList>

#include "kxdlg/configpage.h"
#include "kxdlg/statemapping.h"

class KxFormPage;
class QButtonGroup;
class QWidget;

// The items of a combo box: a choice list, a rate list, plain texts (a counted array, or
// up to a null entry: kxItemList) or a function giving them. A table row takes the list
// itself: {"framerateList", "Frame Rate", kAvcFrameRates}.
struct KxItems {
    KxItems() = default;
    template <std::size_t N>
    KxItems(const KxChoice (&list)[N]) : choices(list), count(int(N)) {}
    template <std::size_t N>
    KxItems(const KxRateChoice (&list)[N]) : rates(list), count(int(N)) {}
    template <std::size_t N>
    KxItems(const char* const (&list)[N]) : texts(list), count(int(N)) {}
    KxItems(QStringList (*makeList)()) : make(makeList) {}

    bool empty() const { return !choices && !rates && !texts && !make; }
    // The item texts in order (a choice list leaves out its empty texts).
    QStringList list() const;
    // The value of a choice whose text is text; -1 when none is (or no choice list).
    int valueOf(const QString& text) const;

    const KxChoice* choices = nullptr;
    const KxRateChoice* rates = nullptr;
    const char* const* texts = nullptr;
    int count = 0; // texts: -1 up to the null entry
    QStringList (*make)() = nullptr;
};

inline KxItems kxItemList(const char* const* nullTerminated)
{
    KxItems i;
    i.texts = nullTerminated;
    i.count = -1;
    return i;
}

// One control of a page. A button group's row names its buttons, separated by blanks;
// their ids are 0, 1, ... in that order.
struct KxPageRow {
    const char* object;
    const char* field; // null: a combo box that only lists items
    KxItems items = {};
    bool group = false;
};

inline KxPageRow kxGroupRow(const char* buttons, const char* field)
{
    return KxPageRow{buttons, field, {}, true};
}

// Widgets (object names separated by blanks) and the modes they belong to: bit v for the
// mode of value v (kxModeBit(v)).
struct KxModeRow {
    const char* widgets;
    unsigned modes;
};

// The bit of the mode of value v in KxModeRow::modes.
constexpr unsigned kxModeBit(int v)
{
    return 1u << v;
}

class KxPageTable {
public:
    KxPageTable(const char* context, std::vector<KxPageRow> rows);

    KxPageTable& keepAspect(const char* check, const char* ratio, const char* width, const char* height,
                            bool ratioFollowsCheck = false);
    KxPageTable& ratePair(const char* target, const char* maximum);
    // modes: the mode field's texts and their values; enable: the rows are enabled and
    // disabled instead of shown and hidden.
    KxPageTable& modeRows(const char* field, const KxItems& modes, bool enable, std::vector<KxModeRow> rows);
    KxPageTable& valueLabels(std::vector<std::pair<const char*, const char*>> sliderAndLabel);
    KxPageTable& alwaysOff(const char* widgets);
    KxPageTable& hidden(const char* widgets);
    KxPageTable& applied(void (*rule)(KxFormPage& page, const ConfigState& state));

    const char* context;
    std::vector<KxPageRow> rows;
    struct {
        const char* check = nullptr;
        const char* ratio = nullptr;
        const char* width = nullptr;
        const char* height = nullptr;
        bool ratioFollowsCheck = false;
    } aspect;
    const char* targetRate = nullptr;
    const char* maxRate = nullptr;
    const char* modeField = nullptr;
    KxItems modes;
    bool modesEnable = false;
    std::vector<KxModeRow> modeRowList;
    std::vector<std::pair<const char*, const char*>> labels;
    const char* offWidgets = nullptr;
    const char* hiddenWidgets = nullptr;
    void (*appliedRule)(KxFormPage& page, const ConfigState& state) = nullptr;
};

class KxFormPage : public KxConfigPage {
    Q_OBJECT
public:
    ~KxFormPage() override;

    void fillLists();
    // The controls (KxConfigPage), then the table's rules in the order listed above.
    void applyState(const ConfigState& state) override;

    const KxPageTable& table() const { return m_table; }
    // The table's button group (null: none).
    QButtonGroup* buttonGroup() const { return m_group; }

protected:
    KxFormPage(const KxPageTable& table, QWidget* parent);

    // After the form is set up: hides the table's hidden widgets, then registers and
    // connects every row's control.
    void bindTable();
    // The fields that follow a user's change of control, put into state before the change
    // is sent: the keep-aspect and rate rules.
    virtual void along(QObject* control, const QVariant& value, ConfigState& state);
    void userChange(QObject* control, const QVariant& value) override;

    // The form's object of that name (null, with a warning, when there is none).
    QObject* object(const char* name) const;
    template <class T>
    T* widget(const char* name) const
    {
        return qobject_cast<T*>(object(name));
    }
    // The widgets of blank-separated names.
    QList<QWidget*> widgets(const char* names) const;

private:
    void applyAspect();
    void applyModes(const ConfigState& state);

    const KxPageTable& m_table;
    QButtonGroup* m_group = nullptr;
};

// The table of a form's page; each plug-in defines it for its forms (KX_FORM_TABLE).
template <class Form>
struct KxPageTableOf {
    static const KxPageTable table;
};

template <class Form>
class KxFormPageOf : public KxFormPage {
public:
    explicit KxFormPageOf(QWidget* parent = nullptr)
        : KxFormPage(KxPageTableOf<Form>::table, parent), ui(std::make_unique<Form>())
    {
        ui->setupUi(this);
        bindTable();
    }

    Form* form() const { return ui.get(); }

protected:
    std::unique_ptr<Form> ui;
};

// The plug-in's table of Form: declared (before any page of Form is made) by
// KX_FORM_TABLE(Form); defined, once in the plug-in's sources, by
// KX_FORM_TABLE(Form) = KxPageTable(context, {rows...})...;
#define KX_FORM_TABLE(Form) template <> \
const KxPageTable KxPageTableOf<Form>::table

// Page: the section of Form built from its table.
#define KX_FORM_PAGE(Page, Form) \
    KX_FORM_TABLE(Form); \
    using Page = KxFormPageOf<Form>
