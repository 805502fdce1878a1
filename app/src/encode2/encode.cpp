// The output settings page: construction, the tab rule, the view refresh, the reactions
// to the project, the settings summary of a starting transcode and the details area.

#include "encode.h"

#include <algorithm>

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSettings>

#include "anytree/anytreedlg.h"
#include "dialogplugins/dialogpluginregistry.h"
#include "encode_format.h"
#include "filterholder2/filterholder2.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "outputtree/outputstreamsbox.h"
#include "outputtree/outputtree.h"
#include "ppsettings/ppsettings.h"
#include "presetmenu/presetmenu.h"
#include "halvexapp/codectreeitem.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "qstartstop/qstartstop.h"
#include "streamsettings/streamsettings.h"
#include "textsubtitles/mpegsubtitles.h"
#include "textsubtitles/textsubtitles.h"
#include "ui_encode.h"

namespace {

// Keeps a widget at least `least` wide and never narrower than its contents ask: its
// least width follows its minimum size hint each time its layout changes (an explicit
// least width alone would let the layout squeeze the contents below theirs).
class LeastWidth : public QObject {
public:
    // The filter object is a child of the widget it watches, so it is deleted with it and the
    // caller need not keep the pointer.
    LeastWidth(QWidget* widget, int least) : QObject(widget), m_widget(widget), m_least(least)
    {
        widget->installEventFilter(this);
        apply();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            apply();
        // False lets the widget handle the event itself; this filter only listens.
        return false;
    }

private:
    void apply()
    {
        // The larger of the two wins: with a least width of 550, contents asking for 612 give 612,
        // and contents asking for 400 give 550.
        const int width = std::max(m_least, m_widget->minimumSizeHint().width());
        // Setting a minimum width can trigger another layout request, which comes back to
        // eventFilter; writing only a changed value ends that round trip.
        if (m_widget->minimumWidth() != width)
            m_widget->setMinimumWidth(width);
    }

    QWidget* m_widget;
    int m_least;
};

// The property holding a format list's least width of the form.
const char* const kLeastWidth = "kxLeastWidth";

// Makes a format list at least as wide as its current text (with its icon) asks, and never
// narrower than its form's least width (kLeastWidth): the text is shown whole.
void fitToCurrentText(QComboBox* combo)
{
    // The option is filled by hand with what the style needs to add its frame and arrow to the
    // bare text size, so the width follows the current style.
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    opt.currentText = combo->currentText();
    opt.currentIcon = combo->itemIcon(combo->currentIndex());
    opt.iconSize = combo->iconSize();
    const QFontMetrics fm = combo->fontMetrics();
    QSize contents(fm.horizontalAdvance(opt.currentText), fm.height());
    // The icon is drawn beside the text, so its width and a gap of 4 pixels are added before the
    // style adds its own parts.
    if (!opt.currentIcon.isNull())
        contents.rwidth() += opt.iconSize.width() + 4;
    const int text = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, combo).width();
    // A combo without the property yields 0 here, so its text alone decides. As the stored form
    // width is compared and not the present minimum, the list shrinks again after a long text
    // gives way to a short one.
    const int width = std::max(combo->property(kLeastWidth).toInt(), text);
    if (combo->minimumWidth() != width)
        combo->setMinimumWidth(width);
}

// The menu arrow sits at the left edge: 2 pixels in and 15 wide, it ends at 17, so the left
// padding of 22 keeps the text 5 pixels clear of it.
const char* const kPresetButtonStyle =
    "QPushButton::menu-indicator {image: url(:/icons/images/down_arrow.png);subcontrol-origin: padding;"
    "subcontrol-position: center left;position: relative; left: 2px;width: 15px; height: 14px;"
    "/*border: 1px solid #dadbde;*//*border-radius: 8px*/;background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1,    stop: 0 #f6f7fa, stop: 1 #dadbde);}QPushButton {border: 1px solid darkgrey; "
    "text-align: left; /*border-radius: 2px;*/ background: white; min-height: 18px; padding-left: 22px; }";

// The what's-this texts of the tabs.
const char* const kHelpVideo = QT_TRANSLATE_NOOP(
    "Encode",
    "<h4>Video tab.</h4> Here you can select the desired codecs and adjust some of the most important video "
    "settings.");
const char* const kHelpAudio = QT_TRANSLATE_NOOP(
    "Encode",
    "<h4>Audio tab.</h4> Here you can select the desired codecs and adjust some of the most important audio "
    "settings.");
const char* const kHelpStream = QT_TRANSLATE_NOOP(
    "Encode",
    "<h4>Stream tab.</h4>Here you can select the desired stream type and adjust some of the most important "
    "muxer settings.");
const char* const kHelpFilters = QT_TRANSLATE_NOOP(
    "Encode",
    "<h4>Filters tab.</h4> Here you can enable/disable various filters and adjust their settings, such as for "
    "de-interlacing, cropping, flipping the picture as well as defining start and stop frames for encoding.");
const char* const kHelpPostProcess = QT_TRANSLATE_NOOP(
    "Encode",
    "<h4>Post process command</h4> Command to be executed after output file processing finishes.<br/>Use "
    "<b>%o</b> as placeholder for output file name, and <b>%i</b> for input filename.<br/>If multiple input "
    "files are used, for instance one for video and one for audio input, <b>%i1</b>, <b>%i2</b>... can be used "
    "for those input file names. In this case <b>%i</b> will be substituted for all input file names separated "
    "by spaces.<br/>If multiple output files will be produced, for instance in case of multiple output "
    "elementary streams <b>%o1</b>, <b>%o2</b>... can be used for those output file names. In this case "
    "<b>%o</b> will be substituted for all output file names separated by spaces.<br/><b>%op</b> will be "
    "substituted for output file folder and <b>%ob</b> for output file name. <br/>If output file name is "
    "<i>/out/path/file.mpg</i>, <b>%op</b> will be substituted with <i>/out/path</i>, and <b>%ob</b> with "
    "<i>file</i>.");

// The four tab icons, made on first use and shared for the rest of the run.
enum TabIcon { FiltersIcon,
               VideoIcon,
               AudioIcon,
               MuxerIcon };
const QIcon& tabIcon(TabIcon which)
{
    // The array is indexed by TabIcon without a range check, so both must keep the same order.
    // Being a function-local static, it is built on the first call, when the page is under
    // construction and the application object that icons need exists.
    static const QIcon icons[] = {
        QIcon(QStringLiteral(":/icons/images/filters.png")),
        QIcon(QStringLiteral(":/icons/images/video.png")),
        QIcon(QStringLiteral(":/icons/images/audio.png")),
        QIcon(QStringLiteral(":/icons/images/muxer.png")),
    };
    return icons[which];
}

// Decides by module name whether the PID tab can be used; without a muxer the answer is no.
bool isTransportStreamMuxer(const KxMuxer* muxer)
{
    if (!muxer)
        return false;
    const std::string name = muxer->name();
    return name == "mptsmux" || name == "mpegtsmux";
}

// A codec's name as the user knows it: its module's display name, else the module name.
std::string displayNameOf(KxCodec* codec)
{
    KxModule* m = codec->module() ? codec->module() : kx_registry()->module(codec->name());
    return m ? m->displayName() : codec->name();
}

// Adds the key to the tool tip as text only; no shortcut is bound here. "Ctrl+a" comes out as
// "Ctrl+A", and the portable form reads the same on each platform and in each language.
QString appendShortcut(const QString& toolTip, const char* keys)
{
    return toolTip + QLatin1Char(' ') + QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::PortableText);
}

// Texts of the settings summary.
std::string framerateText(const Any& value, KxCodec* encoder)
{
    // A value of another type gives an empty text, so the summary line goes on without a frame
    // rate.
    if (value.type() != Any::Framerate)
        return std::string();
    const KxFramerate& rate = value.asFramerate();
    const char* letter = encoder->getParam("interlaced").asBool() ? "i" : "p";
    char text[128];
    // The second figure appears only when the two rates differ: a display rate of 29.97 with
    // 23.976 fps, interlaced, reads "29.970i(23.976)fps", while equal rates of 25 read "25.000p
    // fps" without the space.
    if (rate.displayRate() != rate.fps())
        std::snprintf(text, sizeof text, "<b>%.3f%s</b>(<b>%.3f</b>)fps", rate.displayRate(), letter, rate.fps());
    else
        std::snprintf(text, sizeof text, "<b>%.3f%s</b>fps", rate.fps(), letter);
    return text;
}

// Converts bits to whole kilobits per second, dropping the rest: 1150000 gives 1150 and 1999 gives
// 1. A value that is no number counts as 0.
int kbps(const Any& bitsPerSecond)
{
    return bitsPerSecond.isNumber() ? static_cast<int>(bitsPerSecond.asDouble() / 1000) : 0;
}

// An encoder that has a Bitrate value describes itself. For others the text is put together from
// the "vbr" mode and the separate rate parameters, which are in bits per second and pass through
// kbps().
std::string videoBitrateText(KxCodec* encoder)
{
    const Any bitrate = encoder->getParam("bitrate");
    if (bitrate.type() == Any::Bitrate)
        return bitrate.asBitrate().desc();
    char text[160];
    const Any vbr = encoder->getParam("vbr");
    // A missing or non-numeric mode counts as 0, which ends in the last branch, the plain single
    // rate.
    const int mode = vbr.isNumber() ? vbr.asInt() : 0;
    if (mode == 1)
        std::snprintf(text, sizeof text, "<b>VBR</b>, min = <b>%d</b>kbps, average =<b>%d</b>kbps, max=<b>%d</b> kbps",
                      kbps(encoder->getParam("minVBitrate")), kbps(encoder->getParam("vBitrate")),
                      kbps(encoder->getParam("maxVBitrate")));
    else if (mode == 2)
        std::snprintf(text, sizeof text, "<b>Constant quantization mode</b>");
    else
        std::snprintf(text, sizeof text, "<b>%d</b>kbps", kbps(encoder->getParam("vBitrate")));
    return text;
}

std::string videoLine(KxCodec* encoder)
{
    char line[512];
    // The temporary strings behind the c_str() calls live until the end of this full expression,
    // so they must stay inside the call. The output is cut to the buffer, at most 511 characters.
    std::snprintf(line, sizeof line, "<i>VIDEO</i>: <b>%s</b>, <b>%s</b>, <b>%d</b>x<b>%d</b>pixels, %s, %s<br/>",
                  displayNameOf(encoder).c_str(), intParam(encoder, "pal") ? "PAL" : "NTSC",
                  intParam(encoder, "width"), intParam(encoder, "height"),
                  framerateText(encoder->getParam("framerate"), encoder).c_str(), videoBitrateText(encoder).c_str());
    return line;
}

std::string audioLine(KxCodec* encoder)
{
    char line[512];
    const std::string name = displayNameOf(encoder);
    const Any vbr = encoder->getParam("vbr");
    // With variable bit rate the average is printed and the function ends here; "aBitrate" is read
    // only for a constant rate. "vbrAvgRate" is printed as it comes, not divided by 1000 as the
    // video rates are.
    if (vbr.isNumber() && vbr.asInt() != 0) {
        std::snprintf(line, sizeof line,
                      "<i fg=00ff00 bg=ff00ff>AUDIO</i>: <b>%s</b>, <b>%d</b> channels, <b>%d</b>Hz, vbr "
                      "<b>%d</b>kbps avg<br/>",
                      name.c_str(), intParam(encoder, "channels"), intParam(encoder, "samplerate"),
                      intParam(encoder, "vbrAvgRate"));
        return line;
    }
    // Starts empty, so an encoder without a numeric "aBitrate" still gets a valid line that simply
    // lacks the rate.
    char rate[64] = "";
    const Any bitrate = encoder->getParam("aBitrate");
    // Doubles are tested before numbers in general, so that a rate of 127.5 prints as "127.50" and
    // keeps its fraction.
    if (bitrate.type() == Any::Double)
        std::snprintf(rate, sizeof rate, "<b>%5.2f</b>kbps", bitrate.asDouble());
    else if (bitrate.isNumber())
        std::snprintf(rate, sizeof rate, "<b>%d</b>kbps", bitrate.asInt());
    std::snprintf(line, sizeof line, "<i fg=00ff00 bg=ff00ff>AUDIO</i>: <b>%s</b>, <b>%d</b> channels, <b>%d</b>Hz, %s<br/>",
                  name.c_str(), intParam(encoder, "channels"), intParam(encoder, "samplerate"), rate);
    return line;
}

// Looks only at the first source; a missing stream, an empty source list or a null first source
// all give null.
KxDecodePipe* firstSourcePipe(OutputStream* os)
{
    return os && os->nrSources() > 0 && os->source(0) ? os->source(0)->decodePipe() : nullptr;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------

Encode::Encode(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::EncodeClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    ui->outputAspect->setCustomEdit(ui->outputCustomAspect);
    ui->videoBitrateMode->hide();
    ui->splitFileFrame->hide();
    ui->performance->hide();
    _dlgRegistry = dialogPluginRegistry();

    // The filters have to be created before findFilter can hand them out below. _startStop is null
    // if the filter is absent or of another class, which connectControls() allows for.
    ui->filterHolder->createVideoFilters();
    _startStop = qobject_cast<QStartStop*>(ui->filterHolder->findFilter("startstop"));
    // Makes the audio filter, PID and post-process pages that _updateTabs() puts into the tab
    // widget by pointer, so it must come before that call at the end of the constructor.
    buildPages();
    ui->textSubtitles->setFilter(ui->filterHolder->findFilter("subtitle"));
    ui->tabWidget->setCurrentIndex(0);
    _autoName = true;

    QPalette white = ui->outputFile->palette();
    // All three colour groups are set, so the field stays white while the window is inactive or
    // the page is disabled during a transcode.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        white.setColor(group, QPalette::Window, Qt::white);
    ui->outputFile->setPalette(white);
    ui->outputFile->setAutoFillBackground(true);
    // Minimum and maximum height are both 180, which fixes the height; only the width can move.
    ui->tabWidget->setMinimumSize(550, 180);
    ui->tabWidget->setMaximumSize(1000, 180);
    // The format tabs' lists show their chosen item whole: each list is at least as wide as
    // its current text (with its icon) asks, whatever the page chooses or refills, and the
    // tabs at least as wide as their lists ask (550 pixels or more).
    for (QWidget* tab : {ui->tabVideo, ui->tabAudio, ui->tabMuxer}) {
        for (QComboBox* combo : tab->findChildren<QComboBox*>()) {
            combo->setMaximumWidth(QWIDGETSIZE_MAX);
            // The form's own minimum is saved before the first fitToCurrentText() overwrites it.
            // Saved any later, a width made for a long text would become the floor for good.
            combo->setProperty(kLeastWidth, combo->minimumWidth());
            connect(combo, &QComboBox::currentIndexChanged, this, [combo] { fitToCurrentText(combo); });
        }
    }
    ui->tabAudio->layout()->setContentsMargins(4, 4, 4, 4);
    // Tight rows, so that a long profile name fits beside the preview on a 1024-pixel screen
    // (the spacer columns part the fields wherever there is room).
    ui->gridLayout->setHorizontalSpacing(0);
    ui->gridLayout1->setHorizontalSpacing(2);
    for (QBoxLayout* row : {ui->hboxLayout1, ui->hboxLayout2, ui->hboxLayout3})
        row->setSpacing(2);
    // Watches the tab widget from here on and raises its minimum above 550 when the pages need
    // more; the tab widget owns the object.
    new LeastWidth(ui->tabWidget, 550);
    // The casts give the list one element type, since the buttons need not share a class that the
    // compiler could deduce.
    for (QWidget* button : {static_cast<QWidget*>(ui->newPreset), static_cast<QWidget*>(ui->deletePreset),
                            static_cast<QWidget*>(ui->videoAdvanced), static_cast<QWidget*>(ui->audioAdvanced),
                            static_cast<QWidget*>(ui->multichannel), static_cast<QWidget*>(ui->muxerAdvanced),
                            static_cast<QWidget*>(ui->outputBrowse), static_cast<QWidget*>(ui->performance)})
        button->setFixedSize(28, 24);
    ui->presetBtn->setStyleSheet(QString::fromLatin1(kPresetButtonStyle));
    // Must exist before connectControls(), which connects to the signals of its tree.
    _streamsBox = new OutputStreamsBox(this);
    ui->vboxLayout->insertWidget(1, _streamsBox);

    connectControls();
    subscribe();
    _buildPresetMenu();
    _getUserPresets();

    // The item data is the encoder's "pal" value, 1 or 0. updateView() refills the list with what
    // the preset and encoder allow, again with PAL first.
    ui->videoMode->addItem(tr("PAL"), 1);
    ui->videoMode->addItem(tr("NTSC"), 0);
    // Has to be made before the updateView() call below, which hands the pipe to this item without
    // a null check.
    _detailsItem = new EncodePipeTreeItem(ui->treeDetails);
    _detailsItem->setCodec(encodePipe());
    onHideDetails();
    QSizePolicy policy = ui->treeDetails->sizePolicy();
    policy.setHorizontalStretch(1);
    ui->treeDetails->setSizePolicy(policy);
    // A step of 2 holds until updateView() sets the step of the actual video encoder.
    for (DiscreteSpinbox* spin : {ui->width, ui->height}) {
        spin->setValueCheck(true);
        spin->setMultiple(2);
    }
    ui->toggleDetails->hide();
    for (QWidget* button : {static_cast<QWidget*>(ui->videoAdvanced), static_cast<QWidget*>(ui->audioAdvanced),
                            static_cast<QWidget*>(ui->muxerAdvanced)})
        button->setToolTip(appendShortcut(button->toolTip(), "Ctrl+a"));
    ui->outputBrowse->setToolTip(appendShortcut(ui->outputBrowse->toolTip(), "Ctrl+t"));
    ui->multichannel->setToolTip(appendShortcut(ui->multichannel->toolTip(), "Ctrl+m"));
    // The tabs are arranged first, then the controls on them are filled. The value 15 leaves out
    // bit 16, so the stream-bound tabs are not attached yet.
    _updateTabs();
    updateView(15);
}

Encode::~Encode()
{
    // A field that holds the focus reports its last edit as it loses it (the file name,
    // a spin box): it loses it now, while the page can still take the report, rather than
    // in the widget's teardown after this destructor.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    delete _wxhMenu;
}

// Builds, once, the pages that the form does not contain. The places they get here are
// provisional: _updateTabs() empties the tab widget and adds the pages fitting the selected
// stream.
void Encode::buildPages()
{
    // The acceleration page has no function in this program; the form leaves it out.
    _tabAFilters = new QWidget(this);
    _tabAFilters->setObjectName(QStringLiteral("tabAFilters"));
    _tabAFilters->setWindowIcon(tabIcon(FiltersIcon));
    auto* layout = new QHBoxLayout(_tabAFilters);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    _aFilterHolder = new AudioFilterHolder(_tabAFilters);
    _aFilterHolder->setObjectName(QStringLiteral("AFilterHolder"));
    layout->addWidget(_aFilterHolder);
    // QTabWidget appends a page when the index lies beyond the last tab, so 10 means "at the end"
    // while there are fewer tabs.
    ui->tabWidget->insertTab(10, _tabAFilters, tr("Audio Filters"));
    _aFilterHolder->createAudioFilters();

    _streamSettings = new StreamSettings();
    // _updateTabs() reads this window icon back each time it adds the PID tab.
    _streamSettings->setWindowIcon(tabIcon(MuxerIcon));
    ui->tabWidget->addTab(_streamSettings, tr("PID"));
    _ppSettings = new PpSettings();
    ui->tabWidget->addTab(_ppSettings, tr("Post process."));
}

// Ties the controls to their handlers. The codec, format and muxer lists use activated, which Qt
// emits only for a choice by the user, so refilling them in updateView() does not run the
// handlers. Needs _startStop and _streamsBox to be set up.
void Encode::connectControls()
{
    connect(ui->outputBrowse, &QToolButton::clicked, this, &Encode::onBrowseOut);
    connect(ui->newPreset, &QToolButton::clicked, this, &Encode::onNewPreset);
    connect(ui->deletePreset, &QToolButton::clicked, this, &Encode::onDeletePreset);
    connect(ui->videoCodec, &QComboBox::activated, this, &Encode::onVideoCodec);
    connect(ui->videoMode, &QComboBox::activated, this, &Encode::onVideoMode);
    connect(ui->codecType, &QComboBox::activated, this, &Encode::onCodecType);
    connect(ui->muxer, &QComboBox::activated, this, &Encode::onMuxer);
    connect(ui->audioCodec, &QComboBox::activated, this, &Encode::onAudioCodec);
    connect(ui->videoAdvanced, &QToolButton::clicked, this, &Encode::onVideoAdvanced);
    connect(ui->audioAdvanced, &QToolButton::clicked, this, &Encode::onAudioAdvanced);
    connect(ui->muxerAdvanced, &QToolButton::clicked, this, &Encode::onMuxerAdvanced);
    connect(ui->samplerate, &QComboBox::activated, this, &Encode::onSamplerate);
    connect(ui->stereo, &QComboBox::activated, this, &Encode::onStereo);
    connect(ui->dolbyChannels, &QToolButton::clicked, this, &Encode::onAudioAdvanced);
    connect(ui->audioType, &QComboBox::activated, this, &Encode::onAudioType);
    // Unlike activated, valueChanged also fires when code sets the number, for instance during a
    // refresh, when updateView() has _updating raised.
    connect(ui->width, &QSpinBox::valueChanged, this, &Encode::onWidth);
    connect(ui->height, &QSpinBox::valueChanged, this, &Encode::onHeight);
    connect(ui->framerate, &QComboBox::activated, this, &Encode::onFramerate);
    connect(ui->outputAspect, &AspectRateCombo::valueChanged, this, &Encode::onAspectRange);
    connect(ui->toggleDetails, &QToolButton::clicked, this, &Encode::onToggleDetails);
    connect(ui->multichannel, &QToolButton::clicked, this, &Encode::onMultichannel);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &Encode::onTabChanged);
    connect(ui->twoPass, &QCheckBox::stateChanged, this, &Encode::onTwoPass);
    makeBitrateControllers();
    connect(ui->audioBitsPerSample, &BitsPerSampleCombo::valueChanged, this, &Encode::onAudioBitsPerSample);
    // Both a new range and switching the filter on or off lead to the same slot. Without the
    // filter there is nothing to connect.
    if (_startStop) {
        connect(_startStop, &QStartStop::startStopChanged, this, &Encode::_onStartStopChange);
        connect(_startStop, &QStartStop::startStopOn, this, &Encode::_onStartStopChange);
    }
    // The page expects the project and its output to exist before it is constructed.
    if (!encodePipe())
        kxAssertFail("src\\encode2(531)", "[Encode] encodePipe is 0, project not initialized?");
    OutputTree* tree = _streamsBox->tree();
    connect(tree, &OutputTree::muxerItemFocused, this, &Encode::_onMuxerFocused);
    connect(tree, &OutputTree::setMuxer, this, &Encode::onSetMuxer);
    connect(tree, &OutputTree::setCodec, this, &Encode::onSetCodec);
    connect(ui->performanceCombo, &QComboBox::activated, this, &Encode::onPerformanceCombo);
    connect(ui->folderStructure, &QCheckBox::toggled, this, &Encode::onFolderStructure);
    connect(ui->outputFile, &QFilenameEdit::textEdited, this, &Encode::onEditFilename);
    ui->dolbyChannels->hide();
}

// Connects the page to the application-wide event hub. As this object is the receiver, Qt drops
// the connections when the page is destroyed.
void Encode::subscribe()
{
    EventMapper* hub = eventMapper();
    connect(hub, &EventMapper::outputStreamsChanged, this, &Encode::onOutputStreamsChanged);
    connect(hub, &EventMapper::projectLoaded, this, &Encode::onProjectLoaded);
    connect(hub, &EventMapper::outputStreamSelected, this, &Encode::onOutputStreamSelected);
    connect(hub, &EventMapper::cropViewToggled, this, &Encode::onCropViewToggled);
    // onPreset is overloaded, so the variant taking the string has to be named.
    connect(hub, &EventMapper::changeOutputPreset, this, qOverload<const QString&>(&Encode::onPreset));
    connect(hub, &EventMapper::inOutPointsChanged, this, &Encode::onInOutPointsChanged);
    connect(hub, &EventMapper::outputStreamInputsChanged, this, &Encode::onCopyFormatStreams);
    connect(hub, &EventMapper::userPresetsChanged, this, &Encode::onUserPresetsChanged);
}

// ---- model access ---------------------------------------------------------------------------

OutputFile* Encode::output() const
{
    // The target is read from the project at each call and not kept in the page. Without a project
    // the result is null, which encodePipe() passes on; callers have to test for it.
    Project* p = project();
    return p ? p->target() : nullptr;
}

KxEncodePipe* Encode::encodePipe() const
{
    OutputFile* out = output();
    return out ? out->encodePipe() : nullptr;
}

FilterHolder* Encode::filterHolder() const
{
    return ui->filterHolder;
}

// Gives the project's current stream of one type, 1 for video and 2 for audio. This is not the
// same as the selected stream, which decides the tabs: with an audio stream selected there can
// still be a current video stream.
OutputStream* Encode::currentStream(int type) const
{
    Project* p = project();
    return p ? p->selection().current.get(type) : nullptr;
}

// Null both when there is no current stream of the type and when that stream has no encoder.
KxCodec* Encode::currentEncoder(int type) const
{
    OutputStream* os = currentStream(type);
    return os ? os->encoder() : nullptr;
}

void Encode::markSources(bool on)
{
    _streamsBox->tree()->markSources(on);
}

int Encode::linkPresetStreams(InputFile* file)
{
    return _streamsBox->tree()->linkStreamsFromFile(file);
}

// ---- tab rule -------------------------------------------------------------------------------

void Encode::addTab(QWidget* page, const QString& text, const QIcon& icon, const char* help)
{
    // The help text is translated here, at display time. tr() searches the context "Encode", the
    // one the QT_TRANSLATE_NOOP marks name, so a new help text needs the same mark to be found.
    const int index = ui->tabWidget->addTab(page, icon, text);
    if (help)
        ui->tabWidget->widget(index)->setWhatsThis(tr(help));
}

// Rebuilds the tab row for the selected stream: format, filters and PID for video or audio, with
// subtitles added for video; the multiplexer alone for a subpicture stream; multiplexer and
// post-process when nothing is selected. The page that was open is kept where the new row has a
// counterpart. Settings inside the pages are not refreshed here; updateView() does that.
void Encode::_updateTabs()
{
    QElapsedTimer timer;
    timer.start();
    Project* p = project();
    OutputStream* selected = p ? p->selection().selected : nullptr;
    const int type = selected ? selected->type() : 0;
    // Type 0 stands for "no stream selected". An unknown type returns before the row is cleared,
    // so the old tabs stay.
    if (type != 0 && type != KX_STREAM_VIDEO && type != KX_STREAM_AUDIO && type != KX_STREAM_SUBPIC) {
        kxAssertFail("src\\encode2(2960)", "Encode._updateTabs: unknown stream type");
        return;
    }
    QTabWidget* tabs = ui->tabWidget;
    // Read before clear(), after which the tab widget no longer has a current page.
    QWidget* remembered = tabs->currentWidget();
    // Takes the pages out without deleting them, so the same widgets can be added again below and
    // keep their state.
    tabs->clear();
    const bool pidUsable = isTransportStreamMuxer(encodePipe() ? encodePipe()->muxer() : nullptr);
    if (type == KX_STREAM_VIDEO || type == KX_STREAM_AUDIO) {
        const bool video = type == KX_STREAM_VIDEO;
        if (video && selected != currentStream(1))
            kxAssertFail("src\\encode2(2867)", nullptr);
        OutputStream* current = currentStream(type);
        QWidget* formatPage = video ? ui->tabVideo : ui->tabAudio;
        QWidget* filtersPage = video ? ui->tabFilters : _tabAFilters;
        QWidget* otherFilters = video ? _tabAFilters : ui->tabFilters;
        addTab(formatPage, video ? tr("Video") : tr("Audio"), tabIcon(video ? VideoIcon : AudioIcon),
               video ? kHelpVideo : kHelpAudio);
        addTab(filtersPage, tr("Filters"), tabIcon(FiltersIcon), kHelpFilters);
        addTab(_streamSettings, tr("PID"), _streamSettings->windowIcon(), nullptr);
        if (video)
            addTab(ui->tabSubtitles, tr("Subtitle"), tabIcon(FiltersIcon), nullptr);
        // indexOf() finds only pages that are already in the row, so tabs are enabled or disabled
        // after all of them were added. Filters need a stream with at least one source.
        tabs->setTabEnabled(tabs->indexOf(filtersPage), current && current->nrSources() > 0);
        tabs->setTabEnabled(tabs->indexOf(_streamSettings), pidUsable);
        if (video)
            tabs->setTabEnabled(tabs->indexOf(ui->tabSubtitles), current && current->nrOverlays() > 0);

        // Picks the page to open. Going from the video filters to an audio stream opens the audio
        // filters, since either filter page counts as "Filters". PID is kept only while the muxer
        // supports it; anything without a match falls back to the format page.
        QWidget* next = formatPage;
        if (remembered == otherFilters || remembered == filtersPage)
            next = filtersPage;
        else if (remembered == _streamSettings && pidUsable)
            next = _streamSettings;
        else if (video && remembered == ui->tabSubtitles)
            next = ui->tabSubtitles;
        tabs->setCurrentWidget(next);
    } else if (type == KX_STREAM_SUBPIC) {
        addTab(ui->tabMuxer, tr("Multiplexer"), tabIcon(MuxerIcon), nullptr);
    } else {
        addTab(ui->tabMuxer, tr("Multiplexer"), tabIcon(MuxerIcon), kHelpStream);
        addTab(_ppSettings, tr("Post Process"), tabIcon(MuxerIcon), kHelpPostProcess);
        tabs->setCurrentWidget(ui->tabMuxer);
    }
    qDebug() << "Encode::_updateTabs" << timer.elapsed() / 1000.0;
}

// ---- view refresh ---------------------------------------------------------------------------

void Encode::updateView()
{
    updateView(15);
}

void Encode::fitFormatLists()
{
    // Covers the same three tabs as the constructor loop, so each list met here has its form width
    // stored.
    for (QWidget* tab : {ui->tabVideo, ui->tabAudio, ui->tabMuxer})
        for (QComboBox* combo : tab->findChildren<QComboBox*>())
            fitToCurrentText(combo);
}

// Fills the page from the model. Bit 1 refreshes the video controls, bit 2 the audio controls, and
// bit 16 also binds the stream-specific tabs for whichever of the two is refreshed; file name
// extension, preset, muxer and details are done on each call. Example: 18 is 2 + 16, audio with
// its stream tabs.
void Encode::updateView(int flags)
{
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    // Without a project or pipe the page is left as it is; nothing has been changed up to here.
    if (!out || !pipe)
        return;
    updateCodecCombos();
    _estimateFileSize();
    // Raised while the controls are being set and lowered near the end. There is no return in
    // between; one added later would have to lower it first, or the page would stay marked as
    // updating.
    _updating = true;
    updateFolderStructure();

    // Until a preset is chosen (at start-up, before the first one) the output has none to
    // show.
    const KxPreset* preset = out->preset();
    if (out->hasPreset() && preset->isValid()) {
        const Any name(preset->name());
        const bool user = app()->userPresets()->contains(name);
        // A preset is accepted if it is one of the user's, is in the extended list, or is a named
        // container preset. Only the user's own can be deleted, hence the state of the delete
        // button.
        const bool known = user || kxPresetMgr()->extendedPresets().indexOf(name) >= 0 ||
                           isNamedContainerPreset(preset);
        if (known) {
            presetMenu()->setCurrentName(anyToQString(name));
            ui->deletePreset->setEnabled(user);
        } else {
            // An unknown preset is logged and the menu keeps the name it showed before.
            kx_dbg()->log(KX_DBG_ERROR, "Encode.updateView: invalid preset %s", preset->name().c_str());
            kxAssertFail("src\\encode2(2490)", nullptr);
        }
    }

    const Any twoPass = pipe->getParam("twoPass");
    // Off to begin with; the video branch enables it again if the encoder reports that two passes
    // are possible. The check mark follows the pipe either way.
    ui->twoPass->setEnabled(false);
    ui->twoPass->setChecked(twoPass.type() == Any::Int32 && twoPass.asInt() != 0);

    // A null encoder skips the whole video branch, whether the flag is missing or there is no
    // current video encoder.
    KxCodec* video = (flags & 1) ? currentEncoder(1) : nullptr;
    if (video) {
        int wStep = 2;
        int hStep = 2;
        const Any sizeRange = video->getParam("sizeRange");
        if (sizeRange.type() == Any::Dict) {
            const Any& step = sizeRange.asDict().get("dimensionsStep");
            if (step.type() == Any::Dict) {
                // Width and height are taken independently: an encoder that gives a width step of
                // 16 and no height step ends up with 16 and 2.
                wStep = step.asDict().get("width").isNumber() ? step.asDict().get("width").asInt() : wStep;
                hStep = step.asDict().get("height").isNumber() ? step.asDict().get("height").asInt() : hStep;
            }
        }
        // The steps are set before updateFrameSize() below, so the encoder's size meets the right
        // step.
        ui->width->setMultiple(wStep);
        ui->height->setMultiple(hStep);

        ui->videoMode->clear();
        const Any palRange = presetPalRange(preset, video);
        // Only a vector restricts the choice; any other type means that both modes are allowed.
        if (palRange.type() != Any::Vector) {
            ui->videoMode->addItem(tr("PAL"), 1);
            ui->videoMode->addItem(tr("NTSC"), 0);
        } else {
            if (palRange.asVector().contains(Any(1)))
                ui->videoMode->addItem(tr("PAL"), 1);
            if (palRange.asVector().contains(Any(0)))
                ui->videoMode->addItem(tr("NTSC"), 0);
        }
        if (ui->videoMode->count() > 1) {
            ui->videoMode->setEnabled(true);
            // With both modes present PAL is item 0 and NTSC item 1, the reverse of the "pal"
            // value: pal 1 gives index 0, pal 0 gives index 1. Changing the order of the addItem
            // calls would break this.
            ui->videoMode->setCurrentIndex(1 - intParam(video, "pal"));
        } else {
            // With one mode there is nothing to choose, so it is shown and locked. An empty list
            // ends here too and stays without a current item.
            ui->videoMode->setEnabled(false);
            ui->videoMode->setCurrentIndex(0);
        }
        updateCodecTypeCombo();
        bindBitrateController(1, video);
        updateFramerateCombo(video, ui->framerate);
        updateFrameSize(video);
        ui->outputAspect->setCodec(video);
        // The button works only if a plug-in dialog serves this encoder; the audio and muxer
        // buttons follow the same rule.
        ui->videoAdvanced->setEnabled(_dlgRegistry->hasDialog(video->name()));
        const Any possible = video->getParam("twoPassPossible");
        if (possible.isNumber() && possible.asInt() != 0)
            ui->twoPass->setEnabled(true);
        updatePerformance(video);
        // Bound only when asked for, on a selection or a change of the streams; a plain refresh
        // with 15 leaves the existing binding alone.
        if (flags & 16)
            bindVideoStreamTabs(currentStream(1));
    }

    KxCodec* audio = (flags & 2) ? currentEncoder(2) : nullptr;
    if (audio) {
        fillValueCombo("samplerate", audio, ui->samplerate, "%d Hz");
        updateChannelsCombo(audio, ui->stereo);
        updateAacProfiles(audio, ui->audioType, ui->atypeLabel);
        const bool dolby = isDolbyProCodec(audio);
        // The two controls exclude each other: Dolby Pro codecs get a button that opens the
        // advanced dialog in place of the channel list.
        ui->stereo->setVisible(!dolby);
        ui->dolbyChannels->setVisible(dolby);
        bindBitrateController(2, audio);
        ui->audioBitsPerSample->setCodec(audio);
        ui->audioAdvanced->setEnabled(_dlgRegistry->hasDialog(audio->name()));
        if (flags & 16)
            bindAudioStreamTabs(currentStream(2));
    }

    KxMuxer* muxer = pipe->muxer();
    // The null test comes first, as a pipe may have no muxer to ask for its name.
    ui->muxerAdvanced->setEnabled(muxer && _dlgRegistry->hasDialog(muxer->name()));
    _detailsItem->setCodec(pipe);
    updateOutputExtension();
    _updating = false;
    // Fits the lists once more after filling, because the index signal does not report a text that
    // changed under an unchanged index.
    fitFormatLists();
}

// ---- reactions to the project ---------------------------------------------------------------

void Encode::onOutputStreamsChanged()
{
    // The row of tabs is rebuilt before the refresh, which uses 255 to set each bit that
    // updateView() tests, including 16, since the streams behind the tabs may have been replaced.
    _updateTabs();
    updateView(255);
    _setOutFname();
    _estimateFileSize();
}

void Encode::onOutputStreamSelected(OutputStream* os)
{
    if (!os)
        return;
    QElapsedTimer timer;
    timer.start();
    qDebug() << "-> Encode::outputStreamSelected";
    _updateTabs();
    // The stream type doubles as the refresh bit, so a video stream gives 1 + 16 = 17: only the
    // video controls are refreshed, and their tabs are bound to the new stream. The current
    // streams of other types are not touched.
    updateView(os->type() + 16);
    qDebug() << "<- Encode::outputStreamSelected out" << timer.elapsed() / 1000.0;
}

void Encode::_onMuxerFocused()
{
    // Only the tabs change with the focus; the values shown on the muxer page were filled by the
    // last updateView().
    _updateTabs();
}

void Encode::onProjectLoaded()
{
    OutputFile* out = output();
    const Any name = out ? out->filename() : Any();
    // Without an output, or with a name that is not text, the field is emptied and the rest is
    // skipped, so the flags about who chose the name stay as they were.
    if (!name.isText()) {
        setFilename(QString());
        return;
    }
    const QString text = anyToQString(name);
    setFilename(text);
    if (text.isEmpty())
        return;
    // The project's name stands. One the page would have made from the project's input
    // follows the next other input, as after a save; any other is the user's own.
    if (text == derivedOutName(nameSource())) {
        // Marks the name as the page's own, so that it may be replaced when the input changes.
        _userName = false;
        enableOutNameChange(false);
    } else {
        takeUserName();
    }
}

void Encode::onCropViewToggled(bool on)
{
    // The Filters page is in the row only while a video stream is selected. With an audio stream
    // or nothing selected the event has no effect here, and neither does switching the crop view
    // off.
    if (!on || ui->tabWidget->indexOf(ui->tabFilters) < 0)
        return;
    ui->tabWidget->setCurrentWidget(ui->tabFilters);
    ui->filterHolder->selectFilter("cropper");
}

void Encode::onAutoMatch(bool on)
{
    // The choice is stored first. Turning it on also applies matching at once to the streams that
    // already exist, by the same slot that later handles changed inputs; turning it off undoes
    // nothing.
    appSettings()->setAutomatch(on ? 1 : 0);
    if (on && output())
        onCopyFormatStreams(output()->streams());
}

// Each tab's page keeps itself up to date; turning to another tab changes no setting.
void Encode::onTabChanged(int) {}

// ---- transcoding toggle and settings summary ------------------------------------------------

void Encode::transcodingToggle(bool on)
{
    // The whole page is locked while a transcode runs and released when it ends; the summary is
    // written only at the start.
    setEnabled(!on);
    if (on)
        logSettingsSummary();
}

// Logs where the current video and audio streams come from. A stream without a source is left out,
// so there may be no line at all.
void Encode::logSourceLine()
{
    KxDecodePipe* video = firstSourcePipe(currentStream(1));
    KxDecodePipe* audio = firstSourcePipe(currentStream(2));
    // Needs a non-null pipe; each call below is made only after testing it.
    auto line = [](const char* label, KxDecodePipe* pipe) {
        const std::string file = anyToQString(pipe->getParam("filename")).toStdString();
        kx_log()->log(KX_LOG_INFO, "%s: %s (%s)", label, file.c_str(), displayNameOf(pipe).c_str());
    };
    // The pipes are compared by address: one pipe feeding both streams gives a single "Source"
    // line, while two separate pipes give two lines even if they read the same file.
    if (video && video == audio) {
        line("Source", video);
        return;
    }
    if (video)
        line("Video source", video);
    if (audio)
        line("Audio source", audio);
}

// Writes the input and output settings to the log when a transcode starts. The stream lines are
// gathered into one marked-up text and logged in one piece; parts that do not exist, such as audio
// in a silent output, are left out.
void Encode::logSettingsSummary()
{
    KxLogBuffer* log = kx_log();
    log->header("Input:");
    log->info("---------------------");
    logSourceLine();
    log->header("Output settings:");
    log->info("---------------------");
    KxEncodePipe* pipe = encodePipe();
    // Without a pipe the log ends after the output header.
    if (!pipe)
        return;
    const std::string file = anyToQString(pipe->getParam("filename")).toStdString();
    log->log(KX_LOG_INFO, "Filename: %s", file.c_str());
    std::string text;
    if (KxCodec* video = currentEncoder(1))
        text += videoLine(video);
    if (KxCodec* audio = currentEncoder(2))
        text += audioLine(audio);
    if (KxMuxer* muxer = pipe->muxer())
        text += "multiplexing: <b>" + displayNameOf(muxer) + "</b>";
    text += "<br/>---------------------";
    log->logs(KX_LOG_INFO, text);
}

// ---- details area and double click ----------------------------------------------------------

void Encode::onShowDetails()
{
    // Sent before the tree is shown, whereas onHideDetails() sends it after hiding, so on opening
    // and closing alike the listeners act while the tree is hidden.
    emit detailsToggled(true);
    ui->toggleDetails->setText(tr("Hide details"));
    ui->treeDetails->show();
    QSettings().setValue(QStringLiteral("output/showDetails"), 1);
}

void Encode::onHideDetails()
{
    ui->toggleDetails->setText(tr("Show details"));
    ui->treeDetails->hide();
    // The constructor also passes through here, so each newly made page stores 0.
    QSettings().setValue(QStringLiteral("output/showDetails"), 0);
    emit detailsToggled(false);
}

void Encode::onToggleDetails()
{
    OutputFile* out = output();
    if (!out || !out->encodePipe())
        return;
    // The dialog shows a saved copy of the output's settings, not the live objects. The dictionary
    // is local and lasts for as long as the modal call runs.
    AnyDict task;
    out->save(task, 0, nullptr);
    AnyTreeDlg::showModal(task, this);
}

void Encode::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // geometry() is relative to a widget's parent and the click position to this page, so the test
    // relies on both fields lying directly on the page. Clicks elsewhere go on to the base class.
    if (ui->estimatedSize->geometry().contains(at))
        onSetSize();
    else if (ui->outputFile->geometry().contains(at))
        onBrowseOut();
    else
        QWidget::mouseDoubleClickEvent(event);
}

#include "moc_encode.cpp"
