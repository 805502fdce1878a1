/*
 * Builds a dialog of editors from a filter's own parameter description and, for video, passes one
 * held frame through the filter again after an edit. run drives it: the constructor takes the
 * frame, setFilter saves the filter's state and makes the editors, and the dialog ends in accept
 * or reject. The editors write straight into the live filter, so Cancel depends on the state saved
 * before the first write. _codec stays null until setFilter has succeeded, and the slots test it
 * before they touch the filter.
 */
#include "customfilterconfig.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "filterwidget/filterdialog.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/registry.h"
#include "previewframe/qpreviewframe.h"
#include "project/project.h"
#include "kxprompt.h"
#include "ui_customfilterconfig.h"

namespace {

// The preview's minimum width; its height follows the frame's aspect.
constexpr int kPreviewWidth = 320;

// Parameters that place or switch the filter: Reset never touches them.
bool isPlacement(const char* name)
{
    return std::strcmp(name, "_on") == 0 || std::strcmp(name, "_position") == 0 || std::strcmp(name, "_front") == 0;
}

} // namespace

CustomFilterConfig::CustomFilterConfig(QWidget* parent, KxDecodePipe* pipe, int audio)
    : QDialog(parent), ui(std::make_unique<Ui::CustomFilterConfigClass>()), _audio(audio)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CustomFilterConfig::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CustomFilterConfig::reject);
    ui->update->hide();
    connect(ui->reset, &QPushButton::clicked, this, &CustomFilterConfig::resetPreview);
    // An audio dialog leaves here without a frame, so _sourceFrame stays invalid and _frameAspect
    // 0.
    if (_audio == 1) {
        ui->preview->hide();
        return;
    }
    takeSourceFrame(pipe);
}

CustomFilterConfig::~CustomFilterConfig()
{
    // The view must not point at our frames while it goes.
    ui->preview->setFrame(nullptr, 0);
}

void CustomFilterConfig::takeSourceFrame(KxDecodePipe* pipe)
{
    if (!pipe || pipe->nrStreams(KX_STREAM_VIDEO) <= 0)
        return;
    const int n = 0; // the first video stream
    {
        // The pointer to the current frame is used only under the lock; from the assignment on,
        // the dialog works with its own _sourceFrame.
        std::lock_guard<std::mutex> lock(pipe->frameLock());
        const KxFrame* current = pipe->currentFrame(n);
        if (!current || !current->isValid())
            return;
        _sourceFrame = *current;
    }
    const Any aspect = pipe->videoParam(n, "frameAspect");
    // A missing, non-numeric or non-positive "frameAspect" falls back to the frame's own size, so
    // 1920 x 1080 gives about 1.78; the max keeps a height of 0 from dividing by zero.
    _frameAspect = aspect.isNumber() && aspect.asDouble() > 0
                       ? aspect.asDouble()
                       : static_cast<double>(_sourceFrame.width(0)) / std::max(1, _sourceFrame.height(0));
}

bool CustomFilterConfig::setFilter(KxCodec* filter)
{
    if (!filter)
        return false;
    // Saved before any editor can write to the filter, because reject restores exactly this state.
    filter->store(_savedState);
    const Any paramSet = filter->getParam("paramSet");
    if (paramSet.type() != Any::Vector)
        return false;
    setWindowTitle(_audio ? tr("Audio filter configuration dialog") : tr("Video filter configuration dialog"));
    const KxModule* module = filter->module();
    ui->filterName->setText(QString::fromUtf8(module ? module->desc() : filter->name()));

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->setHorizontalSpacing(4);
    grid->setContentsMargins(2, 2, 2, 2);
    ui->params->setLayout(grid);
    const AnyVector& descriptors = paramSet.asVector();
    for (int i = 0; i < descriptors.size(); ++i) {
        const Any& d = descriptors[i];
        // One descriptor that is no dictionary, or has no text as its name, fails the whole
        // dialog; the editors made so far are children of the dialog and go with it.
        if (d.type() != Any::Dict || d.asDict().get("name").type() != Any::String)
            return false;
        const AnyDict& descriptor = d.asDict();
        const std::string name = descriptor.get("name").asString();
        FilterParam* editor = createFilterParam(filter->getParam(name.c_str()), descriptor, this);
        if (!editor) {
            KxPrompt::critical(nullptr, FilterParam::boxTitle(),
                               QStringLiteral("Filter error. Filter \"%1\" Error for \"%2\"")
                                   .arg(QString::fromUtf8(filter->name()), QString::fromStdString(name)));
            return false;
        }
        const Any& description = descriptor.get("description");
        // The label shows the description when it is a text, otherwise the bare parameter name.
        auto* label = new QLabel(
            (description.type() == Any::String ? anyToQString(description) : QString::fromStdString(name)) +
                QStringLiteral(":"),
            this);
        grid->addWidget(label, i, 0, Qt::AlignLeft);
        grid->addWidget(editor, i, 1, Qt::AlignRight);
        _editors.append(editor);
        connect(editor, &FilterParam::valueChanged, this, &CustomFilterConfig::updatePreview);
    }
    grid->setColumnStretch(1, 100);
    // Set only after every editor exists. Until then updatePreview returns at once, so a
    // valueChanged during the set-up cannot write a half-built set of values.
    _codec = filter;

    if (!_audio) {
        // The height follows from the fixed width: an aspect of 2.0 gives 320 x 160. Without a
        // known aspect only the width is fixed.
        if (_frameAspect > 0)
            ui->preview->setMinimumSize(kPreviewWidth, static_cast<int>(kPreviewWidth / _frameAspect));
        else
            ui->preview->setMinimumWidth(kPreviewWidth);
        ui->preview->setZoom(0);
        ui->preview->setShowOverlays(false);
        updatePreview();
    }
    return true;
}

void CustomFilterConfig::updatePreview()
{
    // During a reset each changed editor may signal; _resetting swallows those calls and
    // resetPreview makes a single one at the end.
    if (_audio || _resetting || !_codec)
        return;
    if (!_sourceFrame.isValid()) {
        ui->preview->setFrame(nullptr, 0);
        return;
    }
    // Every editor is written, not just the one that changed, and before open, so the filter
    // starts with the complete set of values.
    for (FilterParam* editor : _editors)
        editor->applyTo(_codec);
    auto* filter = dynamic_cast<KxFilter*>(_codec);
    if (!filter || filter->open() != 0)
        return;
    if (filter->pushFrame(&_sourceFrame) != 0) {
        previewFailed("Write frame failed");
        return;
    }
    const KxFrame* out = filter->outputFrame();
    if (!out) {
        previewFailed("Can  not get output frame ptr");
        return;
    }
    // The output is taken into our own member before the filter is reset and closed. The view is
    // given a pointer to that member, which is why the destructor clears the view first.
    _filteredFrame = *out;
    filter->resetPipe();
    filter->close();
    ui->preview->setFrame(&_filteredFrame, _frameAspect);
}

void CustomFilterConfig::previewFailed(const char* text)
{
    // The filter is not left open with a frame in flight.
    if (auto* filter = dynamic_cast<KxFilter*>(_codec)) {
        filter->resetPipe();
        filter->close();
    }
    // The box comes after the filter has been closed, so the filter is not left open while the
    // user reads the message.
    KxPrompt::information(this, tr("Can not preview filter"), tr(text));
}

void CustomFilterConfig::resetPreview()
{
    if (!_codec)
        return;
    _resetting = true;
    const AnyDict* defaults = Project::currentDefaultFilters(_audio ? KX_STREAM_AUDIO : KX_STREAM_VIDEO);
    // Without project defaults the chain is built empty, and the lookup below then takes the same
    // path as for a filter the defaults do not name.
    const FiltersState chain = defaults ? FiltersState(*defaults) : FiltersState();
    const AnyDict& entry = chain.findFilter(_codec->name());
    if (entry.empty()) {
        kxAssertFail("src\\filterwidget(452)", nullptr);
        _resetting = false;
        return;
    }
    for (FilterParam* editor : _editors) {
        const Any* v = entry.find(editor->name());
        if (!v || isPlacement(editor->name()))
            continue;
        try {
            editor->setValue(*v);
        } catch (const KxException&) {
            // a default of another kind (a damaged project) leaves the editor as it is
        }
    }
    // Has to be cleared before the call below, which would otherwise return without filtering.
    _resetting = false;
    updatePreview();
}

void CustomFilterConfig::endPreviewMode()
{
    if (_audio || !_codec)
        return;
    try {
        _codec->setParam("_previewMode", Any(0));
    } catch (const KxException&) {
        // a filter without a preview mode has nothing to end
    }
}

void CustomFilterConfig::accept()
{
    if (_codec) {
        // Needed although the preview writes the values too: updatePreview returns before writing
        // for an audio filter and for a video dialog without a frame, so there this is the only
        // write.
        for (FilterParam* editor : _editors)
            editor->applyTo(_codec);
        endPreviewMode();
    }
    _closed = true;
    QDialog::accept();
}

void CustomFilterConfig::reject()
{
    if (_codec) {
        // Preview mode ends before the restore, so that the saved state is the last thing written
        // to the filter.
        endPreviewMode();
        _codec->restore(_savedState);
    }
    _closed = true;
    QDialog::reject();
}

// Returns Unsupported without showing anything when setFilter refuses the filter; otherwise maps
// the dialog's end to Accepted or Rejected. The dialog is deleted on every way out, while the
// filter stays with the caller.
int CustomFilterConfig::run(KxCodec* filter, QWidget* parent, KxDecodePipe* pipe, int audio)
{
    std::unique_ptr<CustomFilterConfig> dialog(new CustomFilterConfig(parent, pipe, audio));
    if (!dialog->setFilter(filter))
        return FilterDialog::Unsupported;
    int result = KxPrompt::execDialog(dialog.get());
    // _closed tells whether accept or reject has already run. If not, the matching one is called
    // here, since only they write the final values or restore the saved state; a bare result code
    // would leave the filter with whatever the preview wrote last.
    if (dialog->_closed)
        result = dialog->result();
    else if (result == QDialog::Accepted)
        dialog->accept();
    else
        dialog->reject();
    return result == QDialog::Accepted ? FilterDialog::Accepted : FilterDialog::Rejected;
}

void CustomFilterConfig::install()
{
    FilterDialog::setRunner(&CustomFilterConfig::run);
}

#include "moc_customfilterconfig.cpp"
