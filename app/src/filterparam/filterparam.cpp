/*
 * Builds an editor widget for one filter parameter from its descriptor and moves values between
 * control, Any and filter. createFilterParam() checks the descriptor and picks the class by
 * "guiControl"; the base class keeps the descriptor and its "type", which decides how the editors
 * other than the check box show a value and read it back. Constructors fill the control before
 * they connect its signals, so building an editor emits no valueChanged(). That signal carries no
 * value: a receiver asks value() or calls applyTo(), which reports a refusal itself.
 */
#include "filterparam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>

#include <cmath>

#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/process.h"
#include "kxprompt.h"

namespace {

// The steps of a slider over a real-valued parameter.
constexpr int kRealSteps = 500;

// The numbers are those of "guiControl" in a descriptor. They run without a gap, so the factory
// can reject an unknown control by testing the two ends.
enum Control { EditBox = 1,
               Slider = 2,
               CheckBox = 3,
               OpenFile = 4,
               SaveFile = 5,
               DropDown = 6 };

// Fixes the translation context for all editors; tr() inside FilterParamFileBrowse would look in
// that class's own context instead.
QString trParam(const char* text)
{
    return QCoreApplication::translate("FilterParam", text);
}

// A number of the value; `fallback` for a value that is no number (no current value).
int intOf(const Any& v, int fallback = 0)
{
    return v.isNumber() ? v.asInt() : fallback;
}

double doubleOf(const Any& v, double fallback = 0)
{
    return v.isNumber() ? v.asDouble() : fallback;
}

// The text of a value of a parameter type: 0 "%d", 1 "%f", 2 and 3 the text. `assertAt`
// is reported for another type. An invalid value (no current value) gives "".
QString textOf(int type, const Any& v, const char* assertAt)
{
    switch (type) {
    case 0:
        return v.isValid() ? QString::number(v.asInt()) : QString();
    case 1:
        // "%f" gives six decimals: 0.1234567 is shown as 0.123457, and an edit box then reads back
        // that shorter number.
        return v.isValid() ? QString::asprintf("%f", v.asDouble()) : QString();
    case 2:
    case 3:
        return v.isValid() ? anyToQString(v) : QString();
    default:
        kxAssertFail(assertAt, nullptr);
        return QString();
    }
}

// A 1 x 1 spacer that may grow.
void addSpacer(QHBoxLayout* row)
{
    row->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Minimum));
}

} // namespace

// ---- FilterParam

FilterParam::FilterParam(const AnyDict& descriptor, QWidget* parent)
    : QWidget(parent), _descriptor(descriptor), _row(new QHBoxLayout(this))
{
    _row->setContentsMargins(2, 2, 2, 2);
    const Any& type = _descriptor.get("type");
    // -1 matches no parameter type, so the switches over _type take their default branch.
    _type = type.isNumber() ? type.asInt() : -1;
    const Any& name = _descriptor.get("name");
    _name = name.isText() ? name.asString() : std::string();
}

FilterParam::~FilterParam() = default;

QString FilterParam::boxTitle()
{
    return trParam("Invalid param spec");
}

// A KxException becomes -1 and so joins the negative results: one box serves both ways of
// refusing. value() is read inside the try, so a KxException from the conversion counts as a
// refusal too.
bool FilterParam::applyTo(KxCodec* filter)
{
    if (!filter)
        return false;
    int rc = -1;
    try {
        rc = filter->setParam(name(), value());
    } catch (const KxException&) {
        rc = -1;
    }
    if (rc >= 0)
        return true;
    KxPrompt::critical(nullptr, boxTitle(),
                       QStringLiteral("Filter error. Filter \"%1\" can not accept param \"%2\"")
                           .arg(QString::fromUtf8(filter->name()), QString::fromUtf8(name())));
    return false;
}

// ---- FilterParamEditBox

FilterParamEditBox::FilterParamEditBox(const AnyDict& descriptor, const Any& value, QWidget* parent)
    : FilterParam(descriptor, parent), _edit(new QLineEdit(textOf(_type, value, "src\\filterparam(103)"), this))
{
    row()->addWidget(_edit);
    connect(_edit, &QLineEdit::editingFinished, this, &FilterParam::valueChanged);
}

// The whole text has to convert. For type 0, "12" gives 12, while "12.5" or an empty field gives
// an invalid Any rather than 0.
Any FilterParamEditBox::value()
{
    const QString text = _edit->text();
    bool ok = false;
    switch (_type) {
    case 0: {
        const int v = text.toInt(&ok, 10);
        return ok ? Any(v) : Any();
    }
    case 1: {
        const double v = text.toDouble(&ok);
        return ok ? Any(v) : Any();
    }
    case 2:
        return Any(qStringToAny(text).asString());
    case 3:
        return Any(text.toStdU16String());
    default:
        return Any();
    }
}

// QLineEdit does not emit editingFinished for setText(), so no valueChanged() follows.
void FilterParamEditBox::setValue(const Any& value)
{
    _edit->setText(textOf(_type, value, "src\\filterparam(103)"));
}

// ---- FilterParamSlider

FilterParamSlider::FilterParamSlider(const AnyDict& descriptor, const Any& value, QWidget* parent)
    : FilterParam(descriptor, parent), _slider(new QSlider(Qt::Horizontal, this)), _label(new QLabel(this))
{
    const Any& rangeAny = _descriptor.get("range");
    const AnyDict& range = rangeAny.type() == Any::Dict ? rangeAny.asDict() : AnyDict::null();
    if (_type == 0) {
        // The range has to come before the value, because QSlider clamps a value to the range it
        // has at that moment. Without a current value the slider starts at its minimum.
        _slider->setRange(intOf(range.get("min")), intOf(range.get("max")));
        _slider->setValue(intOf(value, _slider->minimum()));
    } else if (_type == 1) {
        _min = doubleOf(range.get("min"));
        _max = doubleOf(range.get("max"));
        _slider->setRange(0, kRealSteps);
        _slider->setValue(stepOf(doubleOf(value, _min)));
    } else {
        kxAssertFail("src\\filterparam(211)", nullptr);
    }
    _slider->setMinimumSize(250, _slider->sizeHint().height());
    _label->setMinimumWidth(45);
    _label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row()->addWidget(_label);
    row()->addWidget(_slider);
    // "this->" is needed because the constructor's parameter hides the method. The label shows
    // what the slider position stands for, which for a real value may differ slightly from the
    // value passed in.
    _label->setText(anyToText(this->value()));
    connect(_slider, &QSlider::valueChanged, this, &FilterParamSlider::onValueChanged);
    connect(_slider, &QSlider::sliderReleased, this, &FilterParam::valueChanged);
}

// With min 0 and max 10, v = 2.513 gives floor(125.65 + 0.5) = 126, which value() turns back into
// 2.52. A v outside the range gives a step outside 0..500, which QSlider clamps.
int FilterParamSlider::stepOf(double v) const
{
    // An empty range would otherwise divide by zero.
    if (_max == _min)
        return 0;
    return static_cast<int>(std::floor(kRealSteps * (v - _min) / (_max - _min) + 0.5));
}

Any FilterParamSlider::value()
{
    switch (_type) {
    case 0:
        return Any(_slider->value());
    case 1:
        return Any(_min + (_max - _min) / kRealSteps * _slider->value());
    default:
        return Any();
    }
}

// A value that is no number leaves an int32 slider where it is, but moves a real-valued one to its
// minimum.
void FilterParamSlider::setValue(const Any& value)
{
    if (_type == 0)
        _slider->setValue(intOf(value, _slider->value()));
    else
        _slider->setValue(stepOf(doubleOf(value, _min)));
}

// During a drag only the label follows; sliderReleased then emits valueChanged() once, so a
// receiver is not called for each step on the way.
void FilterParamSlider::onValueChanged()
{
    _label->setText(anyToText(value()));
    if (!_slider->isSliderDown())
        emit valueChanged();
}

// ---- FilterParamCheckBox

FilterParamCheckBox::FilterParamCheckBox(const AnyDict& descriptor, const Any& value, QWidget* parent)
    : FilterParam(descriptor, parent), _check(new QCheckBox(this))
{
    addSpacer(row());
    _check->setChecked(value.asBool());
    row()->addWidget(_check);
    connect(_check, &QCheckBox::stateChanged, this, &FilterParam::valueChanged);
}

Any FilterParamCheckBox::value()
{
    return Any(_check->isChecked() ? 1 : 0);
}

// stateChanged comes only with a real change, so setting the state already shown emits nothing.
void FilterParamCheckBox::setValue(const Any& value)
{
    _check->setChecked(value.asBool());
}

// ---- FilterParamFileBrowse

FilterParamFileBrowse::FilterParamFileBrowse(const AnyDict& descriptor, const Any& value, QWidget* parent)
    : FilterParamEditBox(descriptor, value, parent), _button(new QPushButton(this))
{
    const Any& control = _descriptor.get("guiControl");
    _saveMode = control.isNumber() && control.asInt() == SaveFile;
    kxInitIcons();
    _button->setIcon(QIcon(QStringLiteral(":/icons/images/open_batch_16x16.png")));
    // The base constructor has already put the line edit into the row, so the button comes after
    // it.
    row()->addWidget(_button);
    _edit->setMinimumSize(230, _edit->sizeHint().height());
    _button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    if (_saveMode) {
        connect(_button, &QPushButton::clicked, this, &FilterParamFileBrowse::onBrowseSave);
        _button->setToolTip(trParam("Browse for output file"));
    } else {
        connect(_button, &QPushButton::clicked, this, &FilterParamFileBrowse::onBrowseLoad);
        _button->setToolTip(trParam("Browse for input file"));
    }
}

void FilterParamFileBrowse::onBrowseSave()
{
    const QString name = KxPrompt::getSaveFileName(this, trParam("Select output file name for parameter"), _edit->text());
    // An empty name leaves the text as it was.
    if (!name.isEmpty())
        _edit->setText(name);
}

void FilterParamFileBrowse::onBrowseLoad()
{
    const QString name = KxPrompt::getOpenFileName(this, trParam("Select input file name for parameter"), _edit->text());
    if (!name.isEmpty())
        _edit->setText(name);
}

// ---- FilterParamDropDown

FilterParamDropDown::FilterParamDropDown(const AnyDict& descriptor, const Any& value, QWidget* parent)
    : FilterParam(descriptor, parent), _combo(new QComboBox(this))
{
    addSpacer(row());
    row()->addWidget(_combo);
    int selected = -1;
    const AnyVector& items = allowed();
    for (int i = 0; i < items.size(); ++i) {
        // Each allowed value gets an entry, even one without text: value() uses the list index
        // directly as the index into allowed().
        _combo->addItem(_type == 0 || _type == 1 || _type == 2 ? textOf(_type, items[i], nullptr) : QString());
        if (_type == 3)
            kxAssertFail("src\\filterparam(306)", nullptr);
        // The loop runs on after a match. With allowed values 1, 2, 1 and the value 1, index 2 is
        // selected here, while setValue() would select index 0.
        if (items[i] == value)
            selected = i;
    }
    // QComboBox selects the first entry added to an empty list by itself, so -1 has to be set
    // explicitly when the value is not among the allowed ones.
    _combo->setCurrentIndex(selected);
    connect(_combo, &QComboBox::currentIndexChanged, this, &FilterParam::valueChanged);
}

const AnyVector& FilterParamDropDown::allowed() const
{
    const Any& v = _descriptor.get("allowed");
    return v.type() == Any::Vector ? v.asVector() : AnyVector::null();
}

Any FilterParamDropDown::value()
{
    const int i = _combo->currentIndex();
    const AnyVector& items = allowed();
    return i >= 0 && i < items.size() ? items[i] : Any();
}

// A value that is not allowed keeps the present selection, whereas at construction it leaves none.
void FilterParamDropDown::setValue(const Any& value)
{
    const int i = allowed().indexOf(value);
    if (i >= 0)
        _combo->setCurrentIndex(i);
}

// ---- the factory

FilterParam* createFilterParam(const Any& value, const AnyDict& descriptor, QWidget* parent)
{
    // A control this program has no editor for (a newer filter's, say) is no fault of
    // the descriptor: no editor, and nothing to tell.
    const Any& controlAny = descriptor.get("guiControl");
    // A missing "guiControl" or one that is no int32 becomes 0, which falls below EditBox and ends
    // without a message.
    const int control = controlAny.type() == Any::Int32 ? controlAny.asInt() : 0;
    if (control < EditBox || control > DropDown)
        return nullptr;

    Any error;
    if (!KxProcessUtil::checkParamDesc(descriptor, &error)) {
        KxPrompt::critical(nullptr, FilterParam::boxTitle(), anyToQString(error));
        return nullptr;
    }
    // Only a warning: the constructors accept an invalid value. It comes after the descriptor
    // check, so a refused descriptor shows one box, not two.
    if (!value.isValid()) {
        KxPrompt::warning(nullptr, FilterParam::boxTitle(),
                          QStringLiteral("Filter error. Initial value for \"%1\" not specified.")
                              .arg(anyToQString(descriptor.get("name"))));
    }
    try {
        switch (control) {
        case EditBox:
            return new FilterParamEditBox(descriptor, value, parent);
        case Slider:
            return new FilterParamSlider(descriptor, value, parent);
        case CheckBox:
            return new FilterParamCheckBox(descriptor, value, parent);
        case OpenFile:
        case SaveFile:
            return new FilterParamFileBrowse(descriptor, value, parent);
        // Only DropDown can arrive here, since the test against EditBox and DropDown has excluded
        // other numbers.
        default:
            return new FilterParamDropDown(descriptor, value, parent);
        }
    } catch (const KxException&) {
        // C++ destroys the finished parts of an object whose constructor throws, so nothing is
        // left to delete; the caller has to test for null.
        return nullptr;
    }
}

#include "moc_filterparam.cpp"
