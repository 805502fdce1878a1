/*
 * Runs one engine filter module behind a generic panel. The filter itself holds the on state and
 * the place as parameters, and the two lists only mirror the place. Changes by the user go through
 * setPanelParam(), which turns a refusal into a message box, and then out as filterOn or
 * filterChanged. _updating is true during construction and while restore() moves the lists, so
 * those selections are not written back. setPanelParam() and showParamError() need a filter; their
 * callers test _codec first, because construction may end without one.
 */
#include "customfilterwidget.h"

#include <cstring>

#include "filterdialog.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "ui_customfilterwidget.h"

namespace {

// The list entry at index i stands for position i + 1; showPlace() relies on this.
constexpr int kPositions = 19;

} // namespace

CustomFilterWidget::CustomFilterWidget(const char* module, bool front, int position, QWidget* parent, int audio)
    : FilterWidget(parent), _module(QString::fromUtf8(module ? module : "")), _audio(audio), ui(std::make_unique<Ui::CustomFilterWidgetClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    _codec.reset(module ? kx_registry()->newCodec(module) : nullptr);
    // A null module name ends here too. The lists then stay empty and unconnected.
    if (!_codec) {
        kxAssertFail("src\\filterwidget(92)", nullptr);
        return;
    }
    // The panel's own parameters, in this order; after a refusal the rest stay unset.
    (void)(setPanelParam("_on", 0) && (_audio || setPanelParam("_previewMode", 1)) &&
           setPanelParam("_position", position) && setPanelParam("_front", front ? 1 : 0));

    const KxModule* m = _codec->module();
    ui->description->setText(anyToQString(Any(m ? m->desc() : "")) +
                             QStringLiteral("\n\nPlease use wrench icon on the right \nto open filter configure dialog."));
    connect(ui->configure, &QPushButton::clicked, this, &CustomFilterWidget::onConfigure);
    ui->front->addItem(QStringLiteral("Before"), 1);
    ui->front->addItem(QStringLiteral("After"), 0);
    for (int i = 1; i <= kPositions; ++i)
        ui->position->addItem(QString::number(i), i);
    // Runs before the lists are connected, so a position that has no entry stays in the filter
    // untouched.
    showPlace(front, position);
    connect(ui->front, &QComboBox::currentIndexChanged, this, &CustomFilterWidget::onFilterPosition);
    connect(ui->position, &QComboBox::currentIndexChanged, this, &CustomFilterWidget::onFilterPosition);
    ui->positionGroup->hide();
    _updating = false;
}

CustomFilterWidget::~CustomFilterWidget() = default;

QString CustomFilterWidget::displayName()
{
    const KxModule* m = _codec ? _codec->module() : nullptr;
    if (!m)
        return _module;
    const char* shown = m->displayName();
    if (!shown || std::strcmp(shown, m->name()) == 0)
        shown = m->desc();
    return QString::fromUtf8(shown);
}

bool CustomFilterWidget::isFilterOn()
{
    return _codec && _codec->getParam("_on").asBool();
}

void CustomFilterWidget::store(AnyDict& state)
{
    if (_codec)
        _codec->store(state);
}

const char* CustomFilterWidget::filterName()
{
    return kxFilterNameOf(_codec.get());
}

void CustomFilterWidget::restore(const AnyDict& state)
{
    if (!_codec)
        return;
    _codec->restore(state);
    // The place now shown is the fallback for a parameter the filter does not give as an int32.
    int front = ui->front->currentData().toInt();
    int position = ui->position->currentData().toInt();
    const Any f = _codec->getParam("_front");
    if (f.type() == Any::Int32)
        front = f.asInt();
    const Any p = _codec->getParam("_position");
    if (p.type() == Any::Int32)
        position = p.asInt();
    // Without the guard, a change of the front list would make onFilterPosition() write the old
    // entry of the position list over the restored position. A restored 25, which has no entry of
    // its own, would then be lost.
    _updating = true;
    showPlace(front != 0, position);
    _updating = false;
    emit filterChanged(this);
}

void CustomFilterWidget::showPlace(bool front, int position)
{
    ui->front->setCurrentIndex(front ? 0 : 1);
    // Position 7 selects index 6; 0 or 25 selects nothing.
    ui->position->setCurrentIndex(position >= 1 && position <= kPositions ? position - 1 : -1);
}

// A panel without a filter is treated like a filter that can not be configured. Results other than
// Accepted and Unsupported end silently.
void CustomFilterWidget::onConfigure()
{
    const int result =
        _codec ? FilterDialog::run(_codec.get(), this, _decodePipe, _audio) : int(FilterDialog::Unsupported);
    if (result == FilterDialog::Accepted)
        emit filterChanged(this);
    else if (result == FilterDialog::Unsupported)
        KxPrompt::information(this, tr("Can not configure filter"),
                              QStringLiteral("Filter does not support configuration interface"));
}

void CustomFilterWidget::onFilterPosition()
{
    if (_updating || !_codec)
        return;
    // A list without a selection keeps the filter's own value (a place outside 1..19).
    const QVariant position = ui->position->currentData();
    // The two writes below form a chain: if the filter refuses the position, the front value is
    // not written.
    const QVariant front = ui->front->currentData();
    (void)((!position.isValid() || setPanelParam("_position", position.toInt())) &&
           (!front.isValid() || setPanelParam("_front", front.toInt())));
    if (isFilterOn())
        emit filterChanged(this);
}

// filterOn follows only when the filter has accepted the change; after a refusal the filter's
// state decides what isFilterOn() reports.
void CustomFilterWidget::setFilterOn(bool on)
{
    if (!_codec || isFilterOn() == on)
        return;
    if (setPanelParam("_on", on ? 1 : 0))
        emit filterOn(this, on);
}

bool CustomFilterWidget::setPanelParam(const char* name, int value)
{
    try {
        if (_codec->setParam(name, Any(value)) >= 0)
            return true;
        // A negative result takes its reason from the filter, an exception brings its own.
        showParamError(QString::fromUtf8(_codec->errorDesc()));
    } catch (const KxException& e) {
        showParamError(QString::fromUtf8(e.what()));
    }
    return false;
}

void CustomFilterWidget::showParamError(const QString& message)
{
    // Both texts are cut, never the box: a refusal is always reported.
    KxPrompt::information(this, tr("Invalid custom filter"),
                          QStringLiteral("Error in filter %1, %2")
                              .arg(QString::fromUtf8(_codec->name()).left(512), message.left(1024)));
}

#include "moc_customfilterwidget.cpp"
