/*
 * Offers the deinterlace methods in a list and keeps the filter's "deinterlace" value in step with
 * the selection. The list index is also the index into kMethods, in both directions: onChange
 * turns it into a value and restore looks the value up again. setFilterOn and restore also enable
 * the list according to the filter's switch.
 */
#include "deinterlacer.h"
#include "ui_deinterlacer.h"

namespace {

// The methods in list order, with their values of "deinterlace".
struct Method {
    const char* text;
    const char* value;
};
const Method kMethods[] = {
    {QT_TRANSLATE_NOOP("Deinterlacer", "Keep top field"), "top"},
    {QT_TRANSLATE_NOOP("Deinterlacer", "Keep bottom field"), "bottom"},
    {QT_TRANSLATE_NOOP("Deinterlacer", "Reverse fields"), "reverse"},
    {QT_TRANSLATE_NOOP("Deinterlacer", "Bob and merge"), "bob"},
};
constexpr int kMethodCount = static_cast<int>(sizeof kMethods / sizeof kMethods[0]);

} // namespace

Deinterlacer::Deinterlacer(QWidget* parent)
    : EngineFilterWidget("deinterlace", parent), ui(std::make_unique<Ui::DeinterlacerClass>())
{
    ui->setupUi(this);
    // tr finds these texts because the table marks them with this class's name as their context.
    for (const Method& m : kMethods)
        ui->type->addItem(tr(m.text));
    ui->type->setCurrentIndex(0);
    _codec.set("deinterlace", Any("top"));
    ui->type->setEnabled(false);
    connect(ui->type, &QComboBox::currentIndexChanged, this, &Deinterlacer::onChange);
}

Deinterlacer::~Deinterlacer() = default;

void Deinterlacer::onChange()
{
    if (_updating)
        return;
    const int index = ui->type->currentIndex();
    // An empty selection has the index -1; the stored method is then left alone.
    if (index >= 0 && index < kMethodCount)
        _codec.set("deinterlace", Any(kMethods[index].value));
    emit filterChanged(this);
}

void Deinterlacer::setFilterOn(bool on)
{
    _codec.setOn(on);
    ui->type->setEnabled(on);
    emit filterChanged(this);
}

void Deinterlacer::restore(const AnyDict& state)
{
    // Holds back the list's own signal, which comes only if the index really changes. The explicit
    // onChange at the end then announces every restore exactly once; "bob", for example, selects
    // index 3 and is written back.
    _updating = true;
    _codec.restore(state);
    const Any method = _codec.get("deinterlace");
    int index = 0;
    for (int i = 0; i < kMethodCount; ++i)
        if (method == kMethods[i].value)
            index = i;
    ui->type->setCurrentIndex(index);
    ui->type->setEnabled(_codec.isOn());
    _updating = false;
    onChange();
}

#include "moc_deinterlacer.cpp"
