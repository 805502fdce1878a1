/*
 * Edits the crop box held by the engine filter behind _codec; the widgets are only a view of it. A
 * user edit writes one or two parameters, then readParams() loads the filter's answer into the
 * widgets and filterChanged tells the listeners. Because loading the widgets can raise the same
 * signals as a user edit, _updating is up meanwhile and the edit slots return at once.
 */
#include "cropper.h"

#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"
#include "ui_cropper.h"

namespace {

// The aspect list: text, "mode", and "cropAspect" (0: none sent).
struct AspectEntry {
    const char* text;
    bool translated;
    int mode;
    double cropAspect;
};
// The order is fixed: readParams() selects entries by literal index, so a new or moved row needs
// its switch changed too. Two rows share mode 2 and differ only in cropAspect.
const AspectEntry kAspects[] = {
    {QT_TRANSLATE_NOOP("Cropper", "Free"), true, 1, 0.0},
    {QT_TRANSLATE_NOOP("Cropper", "Keep aspect"), true, 3, 0.0},
    {"4:3", false, 2, 4.0 / 3.0},
    {"16:9", false, 2, 16.0 / 9.0},
    {"16:9 to 4:3 crop", false, 4, 0.0},
    {"16:9 to 4:3 pad", false, 5, 0.0},
};
constexpr int kAspectCount = static_cast<int>(sizeof kAspects / sizeof kAspects[0]);

} // namespace

Cropper::Cropper(QWidget* parent)
    : EngineFilterWidget("cropper", parent), ui(std::make_unique<Ui::CropperClass>())
{
    ui->setupUi(this);
    for (QSpinBox* box : {ui->top, ui->left, ui->width, ui->height}) {
        box->setSingleStep(8);
        // editingFinished comes on Enter or loss of focus, so typing 1280 does not send 1, 12 and
        // 128 to the filter on the way.
        connect(box, &QSpinBox::editingFinished, this, [this, box] {
            if (box == ui->top)
                _onChangeTop();
            else if (box == ui->left)
                _onChangeLeft();
            else if (box == ui->width)
                _onChangeWidth();
            else
                _onChangeHeight();
        });
    }
    connect(ui->aspect, &QComboBox::currentIndexChanged, this, &Cropper::_onChangeRatio);
    connect(ui->resetCrop, &QPushButton::clicked, this, &Cropper::_onReset);
    {
        // Filling the list raises its change signal: nothing may reach the filter yet.
        QSignalBlocker quiet(ui->aspect);
        for (int i = 0; i < kAspectCount; ++i)
            ui->aspect->addItem(kAspects[i].translated ? tr(kAspects[i].text) : QString::fromLatin1(kAspects[i].text),
                                i);
    }
    readParams();
}

Cropper::~Cropper() = default;

void Cropper::restore(const AnyDict& state)
{
    _codec.restore(state);
    readParams();
}

void Cropper::setInputSize(int w, int h, double inputFrameAspect)
{
    _codec.set("inputWidth", Any(w));
    _codec.set("inputHeight", Any(h));
    _codec.set("inputFrameAspect", Any(inputFrameAspect));
    // The spin box ranges come from the input size, so the refresh has to follow the writes above.
    readParams();
    _onStateChanged();
}

void Cropper::enable(bool enabled)
{
    _codec.setOn(enabled);
    _onStateChanged();
}

void Cropper::_onStateChanged()
{
    const bool on = _codec.isOn();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->resetCrop, ui->aspect, ui->top, ui->left, ui->width, ui->height})
        w->setEnabled(on);
    // Sent on every call, not just on a change: each readParams() ends up here, so listeners must
    // cope with repeats.
    emit filterOn(this, on);
}

void Cropper::readParams()
{
    _updating = true;
    const int w = _codec.get("inputWidth").asInt();
    const int h = _codec.get("inputHeight").asInt();
    // Ranges go before values, since a spin box clamps setValue() to the range it has at that
    // moment and would cut a box from a larger picture.
    ui->left->setRange(0, w);
    ui->width->setRange(0, w + 1);
    ui->top->setRange(0, h);
    ui->height->setRange(0, h + 1);
    const KxRect box = _codec.get("cropBox").asRect();
    ui->left->setValue(box.left);
    ui->top->setValue(box.top);
    ui->width->setValue(box.width());
    ui->height->setValue(box.height());
    switch (_codec.get("mode").asInt()) {
    case 1:
        ui->aspect->setCurrentIndex(0);
        break;
    case 2: {
        const float aspect = static_cast<float>(_codec.get("cropAspect").asDouble());
        // Mode 2 covers both fixed ratios. About 1.7778 selects 16:9; any other value shows as
        // 4:3. The float copy of 16/9 is not exactly the double, hence the 0.0001.
        ui->aspect->setCurrentIndex(KxUtil::equ(aspect, 16.0 / 9.0, 0.0001) ? 3 : 2);
        break;
    }
    case 3:
        ui->aspect->setCurrentIndex(1);
        break;
    case 4:
        ui->aspect->setCurrentIndex(4);
        break;
    case 5:
        ui->aspect->setCurrentIndex(5);
        break;
    default:
        kxAssertFail("src\\cropper(112)", nullptr);
        break;
    }
    _onStateChanged();
    // Lowered only after _onStateChanged(), so that signals raised while the widgets are enabled
    // or disabled are not taken for edits either.
    _updating = false;
}

// Moves the box along one axis and keeps its size when there is room. The other coordinate is
// taken from its own spin box, which still shows the filter's value or the user's entry.
void Cropper::moveBox(bool vertical)
{
    // The moved edge's new place, the box along that axis and the frame's size on it.
    const int to = vertical ? ui->top->value() : ui->left->value();
    const KxRect box = _codec.get("cropBox").asRect();
    const int from = vertical ? box.top : box.left;
    const int farEdge = vertical ? box.bottom : box.right;
    const int size = vertical ? box.height() : box.width();
    const int frame = _codec.get(vertical ? "inputHeight" : "inputWidth").asInt();
    // A box moved further than the room behind it is shortened first, so that it fits.
    if (to - from > frame - farEdge)
        _codec.set(vertical ? "cropHeight" : "cropWidth", Any(size - ((to - from) - (frame - farEdge))));
    _codec.set("moveCropBox", Any(vertical ? KxPoint(ui->left->value(), to) : KxPoint(to, ui->top->value())));
    readParams();
    emit filterChanged(this);
}

void Cropper::_onChangeTop()
{
    if (!_updating)
        moveBox(true);
}

void Cropper::_onChangeLeft()
{
    if (!_updating)
        moveBox(false);
}

void Cropper::resizeBox(const char* param, const QSpinBox* box)
{
    if (_updating)
        return;
    _codec.set(param, Any(box->value()));
    readParams();
    emit filterChanged(this);
}

void Cropper::_onChangeWidth()
{
    resizeBox("cropWidth", ui->width);
}

void Cropper::_onChangeHeight()
{
    resizeBox("cropHeight", ui->height);
}

void Cropper::_onChangeRatio()
{
    if (_updating)
        return;
    const int index = ui->aspect->currentIndex();
    // An empty selection reports index -1, which must not reach the table. The refresh below still
    // runs and puts the list back to the filter's mode.
    if (index < 0 || index >= kAspectCount) {
        kxAssertFail("src\\cropper(272)", nullptr);
    } else {
        _codec.set("mode", Any(kAspects[index].mode));
        // Rows with 0 leave the filter's cropAspect alone. "16:9" sends mode 2 and then 1.7778,
        // from which readParams() finds the same row again.
        if (kAspects[index].cropAspect > 0)
            _codec.set("cropAspect", Any(kAspects[index].cropAspect));
    }
    readParams();
    emit filterChanged(this);
}

void Cropper::_onReset()
{
    _codec.set("reset", Any(1));
    readParams();
}

#include "moc_cropper.cpp"
