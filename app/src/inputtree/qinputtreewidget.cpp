#include "qinputtreewidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QUrl>

#include <cmath>
#include <cstring>

#include "appsettings.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputconfrunner.h"
#include "inputfile.h"
#include "inputlinklabel.h"
#include "inputtreedrag.h"
#include "inputtreeitem.h"
#include "kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"
#include "modelutil.h"
#include "outputfile.h"
#include "project.h"
#include "kxprompt.h"

namespace {

constexpr int kNoDrag = -666;
const char* const kItemModelFormat = "application/x-qabstractitemmodeldatalist";

bool framerateOf(const Any& v, KxFramerate& out)
{
    if (v.type() == Any::Framerate) {
        out = v.asFramerate();
        return true;
    }
    if (v.isNumber() && v.asDouble() > 0) {
        out = KxFramerate(v.asDouble());
        return true;
    }
    return false;
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 0.0001;
}

QString ratioText(const Any& v, int maxDen)
{
    double x = 0;
    if (v.isNumber())
        x = v.asDouble();
    else if (v.type() == Any::Ratio)
        x = v.asRatio().toDouble();
    int num = 0, den = 0;
    KxUtil::ratio(x, num, den, maxDen, 0.001);
    return QString::asprintf("%d:%d", num, den);
}

QString fourccText(const Any& v)
{
    return InputLinkLabel::valueText("FOURCC", v);
}

bool isSettable(const AnyVector& settable, const char* key)
{
    for (const Any& k : settable)
        if (k == key)
            return true;
    return false;
}

int intOf(const Any& v, int fallback = 0)
{
    return v.isNumber() ? v.asInt() : fallback;
}

// The key texts handed to inputStreamChanged live for the whole run.
const char* stableKey(const char* key)
{
    static const char* const keys[] = {"duration", "FOURCC", "frameAspect", "framerate", "encoding"};
    for (const char* k : keys)
        if (key && std::strcmp(k, key) == 0)
            return k;
    return key;
}

QString fieldDominance(int code, bool afterOverride)
{
    switch (code) {
    case 1: return QStringLiteral("Top first");
    case 2: return afterOverride ? QStringLiteral("Bottom First") : QStringLiteral("Bottom first");
    default: return QStringLiteral("N/A");
    }
}

} // namespace

// ---- construction ------------------------------------------------------------------------

QInputTreeWidget::QInputTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    kxInitIcons();
    registerInputTree(this);
    setFont(QApplication::font("QMenu"));

    QPalette pal = palette();
    QLinearGradient base(0, 0, 0, 400);
    base.setColorAt(0, QColor(255, 255, 255));
    base.setColorAt(1, QColor(180, 180, 180));
    QLinearGradient alternate(0, 0, 0, 400);
    alternate.setColorAt(0, QColor(220, 220, 220));
    alternate.setColorAt(1, QColor(128, 128, 128));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setBrush(g, QPalette::Base, QBrush(base));
        pal.setBrush(g, QPalette::AlternateBase, QBrush(alternate));
    }
    setPalette(pal);
    resize(400, 300);

    setupHeader();
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    connect(this, &QTreeWidget::itemExpanded, this, &QInputTreeWidget::_onItemExpanded);
    connect(this, &QTreeWidget::itemChanged, this, &QInputTreeWidget::_onItemChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &QInputTreeWidget::_onItemDoubleClicked);
    if (EventMapper* hub = eventMapper())
        hub->connectTo(SIGNAL(outputStreamChecked(OutputStream*, bool)), this,
                       SLOT(_onOutputStreamChecked(OutputStream*, bool)));
}

void QInputTreeWidget::setupHeader()
{
    if (columnCount() != 3)
        setColumnCount(3);
    QTreeWidgetItem* item = headerItem();
    if (item->text(0).isEmpty() || item->text(0) == QLatin1String("1"))
        item->setText(0, QStringLiteral("Name"));
    if (item->text(1).isEmpty() || item->text(1) == QLatin1String("2"))
        item->setText(1, QStringLiteral("Value"));
    item->setText(2, QStringLiteral(" "));
    item->setIcon(2, QIcon(QStringLiteral(":/icons/images/eye2.png")));
    item->setToolTip(2, tr("Preview selected input stream"));
    QHeaderView* h = header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Interactive);
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    h->setSectionResizeMode(2, QHeaderView::Fixed);
    h->resizeSection(2, 24);
    h->setSectionsMovable(false);
}

bool QInputTreeWidget::hasOwnHeader() const
{
    return columnCount() == 3 && !headerItem()->icon(2).isNull();
}

QInputTreeWidget::~QInputTreeWidget()
{
    unregisterInputTree(this);
}

// ---- lookups -----------------------------------------------------------------------------

InputTreeItem* QInputTreeWidget::fileItem(int fileIndex) const
{
    QTreeWidgetItem* r = topLevelItem(fileIndex);
    return r && r->type() == InputTreeItem::FileRow ? static_cast<InputTreeItem*>(r) : nullptr;
}

int QInputTreeWidget::findFile(const Any& filename) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        KxDecodePipe* pipe = decodePipe(i);
        if (!pipe)
            continue;
        const Any name = pipe->getParam("filename");
        // Texts compare by their characters: a wide and a narrow text of one name are equal.
        const bool same = name.isText() && filename.isText() ? name.asString() == filename.asString()
                                                             : name == filename;
        if (same)
            return i;
    }
    return -1;
}

KxDecodePipe* QInputTreeWidget::decodePipe(int fileIndex) const
{
    InputTreeItem* r = fileItem(fileIndex);
    return r ? r->decodePipe() : nullptr;
}

void QInputTreeWidget::scrollToFile(int fileIndex)
{
    if (QTreeWidgetItem* r = topLevelItem(fileIndex))
        scrollToItem(r, QAbstractItemView::PositionAtTop);
}

InputTreeItem* QInputTreeWidget::findStreamItem(int fileIndex, int type, int number) const
{
    InputTreeItem* f = fileItem(fileIndex);
    if (!f)
        return nullptr;
    for (int i = 0; i < f->childCount(); ++i) {
        auto* c = static_cast<InputTreeItem*>(f->child(i));
        if (!c->isStreamRow())
            continue;
        const InputStream* s = c->stream();
        if (s && s->type() == type && s->number() == number)
            return c;
    }
    return nullptr;
}

InputTreeItem* QInputTreeWidget::findPropertyRow(QTreeWidgetItem* streamRow, const QString& text)
{
    if (!streamRow || !static_cast<InputTreeItem*>(streamRow)->isStreamRow()) {
        KX_MODEL_FAIL("QInputTreeWidget.findPropertyRow: not a stream row");
        return nullptr;
    }
    for (int i = 0; i < streamRow->childCount(); ++i)
        if (streamRow->child(i)->text(0).contains(text, Qt::CaseInsensitive))
            return static_cast<InputTreeItem*>(streamRow->child(i));
    return nullptr;
}

InputStream* QInputTreeWidget::activeVideoStream() const
{
    return m_activeVideo ? m_activeVideo->stream() : nullptr;
}

InputStream* QInputTreeWidget::activeTextSubtitleStream() const
{
    return m_activeText ? m_activeText->stream() : nullptr;
}

// ---- rows of a new file ------------------------------------------------------------------

void QInputTreeWidget::addFile(const AnyDict& fileDict, bool select)
{
    const Any& decoder = fileDict.get("decoder");
    KxDecodePipe* pipe = decoder.type() == Any::Pointer ? static_cast<KxDecodePipe*>(decoder.asPointer()) : nullptr;
    Project* p = project();
    InputFile* file = pipe && p ? p->inputFiles()->findByDecoder(pipe) : nullptr;
    if (!file) {
        KX_MODEL_FAIL("QInputTreeWidget.addFile: the decode pipe belongs to no input file of the project");
        return;
    }
    if (!hasOwnHeader())
        setupHeader();
    applyJ2kFramerate(file);
    InputTreeItem* fileRow = createFileItem(fileDict, file);
    if (!select)
        return;
    if (InputTreeItem* v = firstVideoRow(fileRow))
        setRowChecked(v, true);
    fitNameColumn(fileRow->text(0));
    emit removeEnabled(true);
}

InputTreeItem* QInputTreeWidget::createFileItem(const AnyDict& fileDict, InputFile* file)
{
    QScopedValueRollback<bool> updating(m_updating, true);
    KxDecodePipe* pipe = file->decodePipe();
    const QString fullName = anyToQString(fileDict.get("filename"));

    auto* fileRow = new InputTreeItem(file);
    fileRow->setText(0, QFileInfo(fullName).fileName());
    fileRow->setText(1, fileSummary(pipe));
    addTopLevelItem(fileRow);

    const Any info = pipe->getParam("fileInfo");
    QString tip;
    if (info.isText()) {
        tip = anyToQString(info);
    } else if (info.type() == Any::Vector) {
        QStringList lines;
        for (const Any& l : info.asVector())
            lines << (l.isText() ? anyToQString(l) : anyToText(l));
        tip = lines.join(QLatin1Char('\n'));
    } else {
        tip = fullName;
    }
    fileRow->setToolTip(0, tip);
    fileRow->setToolTip(1, tip);

    const Any ts = pipe->getParam("tsStructure");
    if (ts.type() == Any::Vector && ts.asVector().size() > 1) {
        for (const Any& prog : ts.asVector()) {
            if (prog.type() != Any::Dict)
                continue;
            const AnyDict& pd = prog.asDict();
            int programNumber = intOf(pd.get("program_number"));
            struct Kind {
                const char* key;
                void (QInputTreeWidget::*add)(int, InputTreeItem*, KxDecodePipe*, const AnyDict*, int);
            };
            const Kind kinds[] = {{"vids", &QInputTreeWidget::addVideoItem},
                                  {"auds", &QInputTreeWidget::addAudioItem},
                                  {"subs", &QInputTreeWidget::addSubtitleItem}};
            for (const Kind& k : kinds) {
                const Any& list = pd.get(k.key);
                if (list.type() != Any::Vector)
                    continue;
                for (const Any& sd : list.asVector()) {
                    if (sd.type() != Any::Dict)
                        continue;
                    (this->*k.add)(intOf(sd.asDict().get("nr")), fileRow, pipe, &sd.asDict(), programNumber);
                    programNumber = 0;
                }
            }
        }
    } else {
        auto isProxy = [pipe](int type, int n) { return pipe->streamParam(type, n, "proxy").asBool(); };
        const int nv = pipe->nrStreams(KX_STREAM_VIDEO), na = pipe->nrStreams(KX_STREAM_AUDIO), ns = pipe->nrStreams(KX_STREAM_SUBPIC);
        for (int i = 0; i < nv; ++i)
            if (!isProxy(KX_STREAM_VIDEO, i))
                addVideoItem(i, fileRow, pipe, nullptr, 0);
        for (int i = 0; i < na; ++i)
            if (!isProxy(KX_STREAM_AUDIO, i))
                addAudioItem(i, fileRow, pipe, nullptr, 0);
        for (int i = 0; i < ns; ++i)
            addSubtitleItem(i, fileRow, pipe, nullptr, 0);
        for (int i = 0; i < nv; ++i)
            if (isProxy(KX_STREAM_VIDEO, i))
                addVideoItem(i, fileRow, pipe, nullptr, 0);
        for (int i = 0; i < na; ++i)
            if (isProxy(KX_STREAM_AUDIO, i))
                addAudioItem(i, fileRow, pipe, nullptr, 0);
    }
    fileRow->setExpanded(true);
    return fileRow;
}

QString QInputTreeWidget::fileSummary(KxDecodePipe* pipe)
{
    QString s;
    if (!pipe)
        return s;
    const Any typeName = pipe->getParam("typeName");
    if (typeName.type() == Any::String)
        s += anyToQString(typeName) + QStringLiteral(", ");
    const Any size = pipe->getParam("filesize");
    const qint64 bytes = size.type() == Any::Int64 ? size.asInt64() : 0;
    if (pipe->nrStreams(KX_STREAM_VIDEO) > 0) {
        s += formatHms(secondsOf(pipe->getParam("video0/duration"))) + QStringLiteral(", ");
        KxFramerate fr;
        const bool hasRate = framerateOf(pipe->getParam("video0/framerate"), fr);
        const double d = hasRate ? fr.displayRate() : 0.0;
        s += near(d, 25) || near(d, 50) || near(d, 12.5) ? QStringLiteral("PAL, ") : QStringLiteral("NTSC, ");
        if (hasRate)
            s += QString::fromStdString(fr.desc(false, false));
        s += QStringLiteral(", ");
        const int w = intOf(pipe->getParam("video0/width"));
        const int h = intOf(pipe->getParam("video0/height"));
        const Any eh = pipe->getParam("video0/encodedHeight");
        if (eh.type() == Any::Int32 && eh.asInt() != h)
            s += QString::asprintf("%dx%d(%d), ", w, h, eh.asInt());
        else
            s += QString::asprintf("%dx%d, ", w, h);
        s += formatByteSize(bytes);
    } else if (pipe->nrStreams(KX_STREAM_AUDIO) > 0) {
        s += formatHms(secondsOf(pipe->getParam("audio0/duration"))) + QStringLiteral(", ");
        s += QString::asprintf("%dHz, %d channels, ", intOf(pipe->getParam("audio0/samplerate")),
                               intOf(pipe->getParam("audio0/channels")));
        s += formatByteSize(bytes);
    }
    return s;
}

void QInputTreeWidget::addVideoItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                                    int programNumber)
{
    InputStream* stream = fileRow->file() ? fileRow->file()->stream(KX_STREAM_VIDEO, number) : nullptr;
    if (!stream) {
        KX_MODEL_FAIL("QInputTreeWidget.addVideoItem: the file has no such video stream");
        return;
    }
    const Any infoAny = pipe->getParam(QString::asprintf("video%d", number).toLatin1().constData());
    const AnyDict info = infoAny.type() == Any::Dict ? infoAny.asDict() : AnyDict();

    QString label;
    if (tsStream) {
        label = QString::asprintf("video #%d, PID %d", number, intOf(tsStream->get("pid")));
        if (programNumber != 0)
            label += QString::asprintf(", program #%d", programNumber);
    } else if (info.get("proxy").asBool()) {
        label = QString::asprintf("proxy video #%d", number);
    } else {
        label = QString::asprintf("video #%d", number);
    }
    auto* row = new InputTreeItem(stream);
    fileRow->addChild(row);
    row->setText(0, label);
    row->setText(1, anyToText(info.get("videoCodec")) + QLatin1Char(' '));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setIcon(1, QIcon(QStringLiteral(":/icons/images/video.png")));
    row->setToolTip(2, tr("Select stream for preview."));
    const bool enabled = pipe->isStreamEnabled(KX_STREAM_VIDEO, number);
    row->setCheckState(2, enabled ? Qt::Checked : Qt::Unchecked);
    if (enabled)
        row->setExpanded(true);

    const AnyVector settable = pipe->settableStreamParams(KX_STREAM_VIDEO, number);
    auto linkOr = [&](const char* key) { return isSettable(settable, key) ? stream : nullptr; };
    KxFramerate fr;
    const bool hasRate = framerateOf(info.get("framerate"), fr);

    addPropertyRow(tr("Duration"), row, formatHmsAny(secondsOf(info.get("duration"))), linkOr("duration"), "duration");
    addPropertyRow(tr("Codec"), row, info.get("videoCodec"));
    addPropertyRow(tr("Type"), row, Any(hasRate && near(fr.displayRate(), 25) ? "PAL" : "NTSC"));
    if (info.isSet("FOURCC"))
        addPropertyRow(QStringLiteral("FourCC"), row, Any(fourccText(info.get("FOURCC")).toStdString()),
                       linkOr("FOURCC"), "FOURCC");
    addPropertyRow(tr("Width"), row, info.get("width"));
    addPropertyRow(tr("Height"), row, info.get("height"));
    if (info.isSet("vBitrate")) {
        const long long kbit = info.get("vBitrate").isNumber() ? info.get("vBitrate").asInt64() / 1000 : 0;
        addPropertyRow(tr("Bitrate(kbit/sec)"), row, kbit < 1 ? Any("N/A") : Any(kbit));
    }
    if (info.isSet("vbr"))
        addPropertyRow(QStringLiteral("Variable bitrate"), row, Any(info.get("vbr").asBool() ? "Yes" : "No"));
    const Any& n = info.get("N");
    const Any& m = info.get("M");
    if (n.type() == Any::Int32 && m.type() == Any::Int32 && n.asInt() > 0)
        addPropertyRow(QStringLiteral("GOP size"), row,
                       Any(QString::asprintf("N=%d, M=%d", n.asInt(), m.asInt()).toStdString()));
    const Any rateText(hasRate ? fr.desc(true, true) : std::string());
    if (isSettable(settable, "framerate"))
        addPropertyRow(QStringLiteral("Framerate"), row, rateText, stream, "framerate");
    else
        addPropertyRow(tr("Framerate"), row, rateText);
    addPropertyRow(QStringLiteral("Field dominance"), row,
                   Any(fieldDominance(hasRate ? fr.interlaced() : 0, false).toStdString()));
    addPropertyRow(tr("Frames"), row, info.get("frames"));
    addPropertyRow(QStringLiteral("Frame Aspect"), row, Any(ratioText(info.get("frameAspect"), 10000).toStdString()),
                   linkOr("frameAspect"), "frameAspect");
    addPropertyRow(tr("Pixel aspect"), row, Any(ratioText(info.get("pixelAspect"), 10000).toStdString()));
    const Any& params = info.get("codecParams");
    if (params.type() == Any::Dict)
        for (const auto& [key, value] : params.asDict())
            addPropertyRow(QString::fromStdString(key), row, value);
}

void QInputTreeWidget::addAudioItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                                    int programNumber)
{
    InputStream* stream = fileRow->file() ? fileRow->file()->stream(KX_STREAM_AUDIO, number) : nullptr;
    if (!stream) {
        KX_MODEL_FAIL("QInputTreeWidget.addAudioItem: the file has no such audio stream");
        return;
    }
    const Any infoAny = pipe->getParam(QString::asprintf("audio%d", number).toLatin1().constData());
    const AnyDict info = infoAny.type() == Any::Dict ? infoAny.asDict() : AnyDict();

    QString label;
    if (tsStream) {
        label = QString::asprintf("audio #%d, PID %d", number, intOf(tsStream->get("pid")));
        if (programNumber != 0)
            label += QString::asprintf(", program nr. %d", programNumber);
    } else if (info.get("proxy").asBool()) {
        label = QString::asprintf("proxy audio #%d", number);
    } else {
        label = QString::asprintf("audio #%d", number);
    }
    auto* row = new InputTreeItem(stream);
    fileRow->addChild(row);
    row->setText(0, label);
    row->setText(1, (info.isSet("codec") ? anyToText(info.get("codec")) : QString()) + QLatin1Char(' '));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setIcon(1, QIcon(QStringLiteral(":/icons/images/audio.png")));
    row->setData(2, Qt::CheckStateRole, QVariant());
    if (pipe->isStreamEnabled(KX_STREAM_AUDIO, number))
        row->setExpanded(true);

    const Any& duration = info.get("duration");
    if (duration.isValid() && secondsOf(duration) >= 0)
        addPropertyRow(tr("Duration"), row, formatHmsAny(secondsOf(duration)));
    const struct {
        const char* label;
        const char* key;
    } rows[] = {{QT_TR_NOOP("Samplerate"), "samplerate"},
                {QT_TR_NOOP("Samples"), "samples"},
                {QT_TR_NOOP("Channels"), "channels"},
                {QT_TR_NOOP("Bits/sample"), "bitsPerSample"},
                {QT_TR_NOOP("Bitrate (kbit/sec)"), "aBitrate"}};
    for (const auto& r : rows)
        if (info.isSet(r.key))
            addPropertyRow(tr(r.label), row, info.get(r.key));
    const Any& params = info.get("codecParams");
    if (params.type() == Any::Dict)
        for (const auto& [key, value] : params.asDict())
            addPropertyRow(QString::fromStdString(key), row, value);
}

void QInputTreeWidget::addSubtitleItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe,
                                       const AnyDict* tsStream, int programNumber)
{
    InputStream* stream = fileRow->file() ? fileRow->file()->stream(KX_STREAM_SUBPIC, number) : nullptr;
    if (!stream) {
        KX_MODEL_FAIL("QInputTreeWidget.addSubtitleItem: the file has no such subtitle stream");
        return;
    }
    AnyDict info;
    pipe->getStreamInfo(KX_STREAM_SUBPIC, number, info);
    const int type = intOf(info.get("type"));
    if (type == KX_SUBTITLE_TEXT) {
        auto* row = new InputTreeItem(stream);
        fileRow->addChild(row);
        row->setText(0, QStringLiteral("Subtitle"));
        row->setCheckState(2, Qt::Unchecked);
        row->setToolTip(2, tr("Select subtitle for preview."));
        const AnyVector settable = pipe->settableStreamParams(KX_STREAM_SUBPIC, number);
        addPropertyRow(QStringLiteral("Subtitle count"), row, info.get("count"));
        if (isSettable(settable, "framerate"))
            addPropertyRow(QStringLiteral("Framerate"), row, Any(), stream, "framerate");
        if (isSettable(settable, "encoding"))
            addPropertyRow(QStringLiteral("Encoding"), row, Any(KxText::encodingName(intOf(info.get("encoding")))),
                           stream, "encoding");
        addPropertyRow(QStringLiteral("First position"), row, info.get("first"));
        addPropertyRow(QStringLiteral("Last position"), row, info.get("last"));
        addPropertyRow(QStringLiteral("Duration"), row, info.get("duration"));
        const int format = intOf(info.get("format"));
        if (format == 2)
            fileRow->setText(1, QStringLiteral("MicroDVD .SUB"));
        else if (format == 1)
            fileRow->setText(1, QStringLiteral("SubRip .SRT"));
    } else if (type == KX_SUBTITLE_BITMAP) {
        auto* row = new InputTreeItem(stream);
        fileRow->addChild(row);
        if (tsStream)
            row->setText(0, QString::asprintf("subtitle #%d, program nr. %d, PID %d", number, programNumber,
                                              intOf(tsStream->get("pid"))));
        else
            row->setText(0, QStringLiteral("subtitle#%1").arg(number));
        row->setText(1, QStringLiteral("subpicture"));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setCheckState(2, Qt::Unchecked);
        row->setToolTip(2, tr("Select subtitle for preview."));
    }
}

InputTreeItem* QInputTreeWidget::addPropertyRow(const QString& label, QTreeWidgetItem* parent, const Any& value,
                                                InputStream* stream, const char* key)
{
    if (!parent) {
        // A property without its stream row would break the file-per-top-level-row order.
        KX_MODEL_FAIL("QInputTreeWidget.addPropertyRow: property row without a parent");
        return nullptr;
    }
    auto* row = new InputTreeItem();
    parent->addChild(row);
    row->setText(0, label);
    if (stream && key) {
        createLinkLabel(stream, key, row);
    } else {
        row->setText(1, anyToText(value) + QLatin1Char(' '));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    return row;
}

InputLinkLabel* QInputTreeWidget::createLinkLabel(InputStream* stream, const char* key, InputTreeItem* row)
{
    auto* label = new InputLinkLabel(stream, Any(key), row);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setToolTip(tr("Click to change"));
    label->refresh();
    connect(label, &InputLinkLabel::activated, this, &QInputTreeWidget::onOverride);
    setItemWidget(row, 1, label);
    return label;
}

void QInputTreeWidget::fitNameColumn(const QString& fileName)
{
    QTreeWidgetItem* first = topLevelItem(0);
    if (!first)
        return;
    const QFontMetrics fm(first->font(0));
    const int width = fm.horizontalAdvance(fileName);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (fm.horizontalAdvance(topLevelItem(i)->text(0)) > width)
            return;
    resizeColumnToContents(0);
}

void QInputTreeWidget::_onItemExpanded(QTreeWidgetItem*)
{
    resizeColumnToContents(0);
}

// ---- remembered frame rate of Motion JPEG 2000 inputs -------------------------------------

void QInputTreeWidget::applyJ2kFramerate(InputFile* file)
{
    KxDecodePipe* pipe = file ? file->decodePipe() : nullptr;
    if (!pipe || std::strcmp(pipe->name(), "mj2kdec") != 0 || !file->stream(KX_STREAM_VIDEO, 0))
        return;
    AnyDict record;
    Any root;
    if (restoreXmlDict(KxHalvexApp::rawImportSettingsFile(), record, root) != 0)
        record = AnyDict();
    const std::string key = KxUtil::md5Digest(pipe->getParam("filename"), 32);
    const Any& entry = record.get(key);
    if (entry.type() == Any::Dict && entry.asDict().get("fr").type() == Any::Framerate) {
        pipe->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", entry.asDict().get("fr"));
        return;
    }
    const double last = appSettings() ? appSettings()->lastJ2kFramerate() : 25.0;
    pipe->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(KxFramerate(last)));
}

void QInputTreeWidget::rememberJ2kFramerate(InputStream* stream, const char* key)
{
    KxDecodePipe* pipe = stream ? stream->decodePipe() : nullptr;
    if (!pipe || !key || std::strcmp(key, "framerate") != 0 || std::strcmp(pipe->name(), "mj2kdec") != 0)
        return;
    const Any fr = stream->param("framerate");
    if (fr.type() != Any::Framerate)
        return;
    if (appSettings())
        appSettings()->setLastJ2kFramerate(fr.asFramerate().fps());
    const QString path = KxHalvexApp::rawImportSettingsFile();
    AnyDict record;
    Any root;
    if (restoreXmlDict(path, record, root) != 0)
        record = AnyDict();
    record.set(KxUtil::md5Digest(pipe->getParam("filename"), 32), Any(AnyDict{{"fr", fr}}));
    storeXmlDict(path, record, "rawImport");
}

// ---- overrides ---------------------------------------------------------------------------

bool QInputTreeWidget::isUsedByTarget(const InputStream* stream) const
{
    const Project* p = project();
    if (!stream || !p || !p->target())
        return false;
    const InputStream* original = stream->original();
    for (OutputStream* os : *p->target()->streams()) {
        if (!os)
            continue;
        for (InputStream* src : os->sources())
            if (src && (src == stream || src->original() == original))
                return true;
    }
    return false;
}

void QInputTreeWidget::emitStreamChanged(InputStream* stream, int what, const char* key)
{
    if (EventMapper* hub = eventMapper())
        emit hub->inputStreamChanged(stream, what, const_cast<char*>(key));
}

void QInputTreeWidget::onOverride(InputLinkLabel* label)
{
    if (!label)
        return;
    InputStream* stream = label->stream();
    QTreeWidgetItem* row = label->row();
    const char* key = stableKey(label->paramName());
    if (!stream || !row || !row->parent())
        return;
    if (isUsedByTarget(stream)) {
        KxPrompt::information(this, tr("Configure stream"),
                              tr("It is not possible to change settings for this stream.\nIt is added to the current "
                                 "target.\nPlease remove it from the target first.\n"));
        return;
    }
    if (!runInputConf(key, stream, this))
        return;
    rememberJ2kFramerate(stream, key);
    label->refresh();

    QTreeWidgetItem* streamRow = row->parent();
    const int at = streamRow->indexOfChild(row);
    KxDecodePipe* pipe = stream->decodePipe();
    if (std::strcmp(key, "frameAspect") == 0) {
        if (QTreeWidgetItem* next = streamRow->child(at + 1))
            next->setText(1, ratioText(stream->param("pixelAspect"), 10000) + QLatin1Char(' '));
    }
    if (std::strcmp(key, "framerate") == 0 && stream->type() == KX_STREAM_VIDEO) {
        if (QTreeWidgetItem* fileRow = streamRow->parent())
            fileRow->setText(1, fileSummary(pipe));
        KxFramerate fr;
        const bool hasRate = framerateOf(stream->param("framerate"), fr);
        if (QTreeWidgetItem* next = streamRow->child(at + 1))
            next->setText(1, fieldDominance(hasRate ? fr.interlaced() : 0, true) + QLatin1Char(' '));
        if (QTreeWidgetItem* frames = streamRow->child(at + 2))
            frames->setText(1, QString::asprintf("%d ", pipe ? pipe->frameCount(stream->number()) : 0));
        if (QTreeWidgetItem* duration = streamRow->child(0)) {
            if (auto* link = qobject_cast<InputLinkLabel*>(itemWidget(duration, 1)))
                link->refresh();
            else
                duration->setText(1, formatHms(secondsOf(stream->param("duration"))) + QLatin1Char(' '));
        }
    }
    if (std::strcmp(key, "framerate") == 0 && stream->type() == KX_STREAM_SUBPIC) {
        AnyDict info;
        if (pipe)
            pipe->getStreamInfo(KX_STREAM_SUBPIC, stream->number(), info);
        const struct {
            const char* label;
            const char* key;
        } rows[] = {{"First position", "first"}, {"Last position", "last"}, {"Duration", "duration"}};
        for (const auto& r : rows)
            if (QTreeWidgetItem* pr = findPropertyRow(streamRow, QString::fromLatin1(r.label)))
                pr->setText(1, anyToText(info.get(r.key)) + QLatin1Char(' '));
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == stream) {
            m_activeVideo->stream()->setTextSubtitle(stream);
            emitStreamChanged(m_activeVideo->stream(), 1, "text_subpic_framerate");
        }
        return;
    }
    if (std::strcmp(key, "encoding") == 0 && stream->type() == KX_STREAM_SUBPIC) {
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == stream) {
            m_activeVideo->stream()->setTextSubtitle(stream);
            emitStreamChanged(m_activeVideo->stream(), 1, "text_subpic_encoding");
        }
        return;
    }
    if (std::strcmp(key, "duration") == 0 && pipe && std::strcmp(pipe->name(), "testgen") == 0) {
        if (InputTreeItem* frames = findPropertyRow(streamRow, QStringLiteral("frames")))
            frames->setText(1, QString::asprintf("%d ", intOf(stream->param("frames"))));
        QTreeWidgetItem* fileRow = streamRow->parent();
        for (int i = 0; fileRow && i < fileRow->childCount(); ++i) {
            auto* c = static_cast<InputTreeItem*>(fileRow->child(i));
            if (c->type() != InputTreeItem::AudioRow)
                continue;
            InputStream* audio = c->stream();
            if (InputTreeItem* samples = findPropertyRow(c, QStringLiteral("Samples"))) {
                const Any v = audio ? audio->param("samples") : Any();
                samples->setText(1, QString::asprintf("%lld ", v.isNumber() ? static_cast<long long>(v.asInt64()) : 0LL));
            }
            if (InputTreeItem* d = findPropertyRow(c, QStringLiteral("Duration")))
                d->setText(1, formatHms(secondsOf(audio ? audio->param("duration") : Any())) + QLatin1Char(' '));
            break;
        }
    }
    emitStreamChanged(stream, 0, key);
}

// ---- preview selection -------------------------------------------------------------------

InputTreeItem* QInputTreeWidget::firstVideoRow(QTreeWidgetItem* fileRow) const
{
    for (int i = 0; fileRow && i < fileRow->childCount(); ++i)
        if (fileRow->child(i)->type() == InputTreeItem::VideoRow)
            return static_cast<InputTreeItem*>(fileRow->child(i));
    return nullptr;
}

InputTreeItem* QInputTreeWidget::overlayRow(InputTreeItem* videoRow) const
{
    const InputStream* v = videoRow ? videoRow->stream() : nullptr;
    QTreeWidgetItem* fileRow = videoRow ? videoRow->parent() : nullptr;
    if (!v || !fileRow)
        return nullptr;
    const int index = v->subpicOverlay();
    if (index < 0)
        return nullptr;
    for (int i = 0; i < fileRow->childCount(); ++i) {
        auto* c = static_cast<InputTreeItem*>(fileRow->child(i));
        if (c->type() != InputTreeItem::SubtitleRow)
            continue;
        const InputStream* s = c->stream();
        if (s && s->number() == index && s->subtitleType() == KX_SUBTITLE_BITMAP)
            return c;
    }
    return nullptr;
}

void QInputTreeWidget::setRowChecked(QTreeWidgetItem* row, bool checked)
{
    if (row && row->data(2, Qt::CheckStateRole).isValid())
        row->setCheckState(2, checked ? Qt::Checked : Qt::Unchecked);
}

void QInputTreeWidget::_onItemChanged(QTreeWidgetItem* row, int column)
{
    if (m_updating || column != 2 || !row)
        return;
    auto* r = static_cast<InputTreeItem*>(row);
    if (!r->isStreamRow())
        return;
    onStreamCheckChanged(r, row->checkState(2) == Qt::Checked);
}

void QInputTreeWidget::onStreamCheckChanged(InputTreeItem* row, bool checked)
{
    InputStream* s = row ? row->stream() : nullptr;
    if (!s)
        return;
    EventMapper* hub = eventMapper();
    auto announce = [hub](InputStream* stream, bool on) {
        if (hub)
            emit hub->inputStreamChecked(stream, on);
    };
    const int type = row->type();
    if (type != InputTreeItem::VideoRow && type != InputTreeItem::SubtitleRow) {
        KX_MODEL_FAIL("QInputTreeWidget.onStreamCheckChanged: a check change on a row without a check box");
        return;
    }
    const int subType = type == InputTreeItem::SubtitleRow ? s->subtitleType() : 0;

    if (checked) {
        if (type == InputTreeItem::VideoRow) {
            if (row == m_activeVideo)
                return;
            QScopedValueRollback<bool> updating(m_updating, true);
            if (m_activeVideo) {
                InputTreeItem* previousOverlay = overlayRow(m_activeVideo);
                setRowChecked(m_activeVideo, false);
                setRowChecked(previousOverlay, false);
                if (m_activeText && m_activeVideo->stream())
                    m_activeVideo->stream()->setTextSubtitle(nullptr);
            }
            m_activeVideo = row;
            setRowChecked(overlayRow(row), true);
            s->setSubpicOverlay(s->subpicOverlay());
            if (m_activeText)
                s->setTextSubtitle(m_activeText->stream());
            if (KxDecodePipe* pipe = s->decodePipe())
                pipe->enableStream(KX_STREAM_VIDEO, s->number());
            announce(s, true);
            return;
        }
        if (subType == KX_SUBTITLE_TEXT) {
            if (row == m_activeText)
                return;
            QScopedValueRollback<bool> updating(m_updating, true);
            if (m_activeText)
                setRowChecked(m_activeText, false);
            m_activeText = row;
            if (m_activeVideo && m_activeVideo->stream())
                m_activeVideo->stream()->setTextSubtitle(s);
            announce(s, true);
            return;
        }
        if (subType == KX_SUBTITLE_BITMAP) {
            if (m_activeVideo && m_activeVideo->parent() == row->parent()) {
                QScopedValueRollback<bool> updating(m_updating, true);
                InputTreeItem* current = overlayRow(m_activeVideo);
                if (current != row)
                    setRowChecked(current, false);
                m_activeVideo->stream()->setSubpicOverlay(s->number());
                announce(s, true);
                return;
            }
            InputTreeItem* video = firstVideoRow(row->parent());
            if (!video || !video->stream())
                return;
            video->stream()->setSubpicOverlay(s->number());
            if (video->checkState(2) == Qt::Checked)
                onStreamCheckChanged(video, true); // built checked: the rule runs all the same
            else
                setRowChecked(video, true); // the check runs the video rule
            return;
        }
        QScopedValueRollback<bool> updating(m_updating, true);
        announce(s, true);
        return;
    }

    QScopedValueRollback<bool> updating(m_updating, true);
    if (type == InputTreeItem::VideoRow) {
        setRowChecked(overlayRow(row), false);
        if (row == m_activeVideo)
            m_activeVideo = nullptr;
        announce(s, false);
        return;
    }
    if (subType == KX_SUBTITLE_TEXT) {
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == s)
            m_activeVideo->stream()->setTextSubtitle(nullptr);
        if (row == m_activeText)
            m_activeText = nullptr;
        announce(s, false);
        return;
    }
    if (subType == KX_SUBTITLE_BITMAP) {
        if (!m_activeVideo)
            KX_MODEL_FAIL("QInputTreeWidget.onStreamCheckChanged: subpicture unchecked without a preview video");
        else if (m_activeVideo->parent() == row->parent() && m_activeVideo->stream())
            m_activeVideo->stream()->setSubpicOverlay(-1);
    }
    announce(s, false);
}

void QInputTreeWidget::_onOutputStreamChecked(OutputStream*, bool checked)
{
    if (!checked)
        return;
    EventMapper* hub = eventMapper();
    QScopedValueRollback<bool> updating(m_updating, true);
    if (InputTreeItem* video = m_activeVideo) {
        InputTreeItem* overlay = overlayRow(video);
        setRowChecked(video, false);
        setRowChecked(overlay, false);
        m_activeVideo = nullptr;
        if (hub)
            emit hub->inputStreamChecked(video->stream(), false);
    }
    if (InputTreeItem* text = m_activeText) {
        setRowChecked(text, false);
        m_activeText = nullptr;
        if (hub)
            emit hub->inputStreamChecked(text->stream(), false);
    }
}

void QInputTreeWidget::selectStream(int fileIndex, int type, int number)
{
    InputTreeItem* row = findStreamItem(fileIndex, type, number);
    if (!row) {
        KX_MODEL_FAIL("QInputTreeWidget.selectStream: no such stream row");
        return;
    }
    setRowChecked(row, true);
}

// ---- removal -----------------------------------------------------------------------------

void QInputTreeWidget::removeSelected()
{
    removeSelected(true);
}

void QInputTreeWidget::removeSelected(bool ask)
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QTreeWidgetItem* row = selected.isEmpty() ? topLevelItem(0) : selected.first();
    while (row && row->parent())
        row = row->parent();
    if (!row)
        return;
    removeFile(indexOfTopLevelItem(row), ask);
}

void QInputTreeWidget::forgetRowsOf(QTreeWidgetItem* fileRow)
{
    auto inside = [fileRow](QTreeWidgetItem* r) {
        for (; r; r = r->parent())
            if (r == fileRow)
                return true;
        return false;
    };
    if (inside(m_activeVideo))
        m_activeVideo = nullptr;
    if (inside(m_activeText))
        m_activeText = nullptr;
    if (inside(m_contextRow))
        m_contextRow = nullptr;
    if (QTreeWidgetItem* pressed = m_press.x() != kNoDrag ? itemAt(m_press) : nullptr; inside(pressed))
        m_press = QPoint(kNoDrag, 0);
}

void QInputTreeWidget::removeFile(int fileIndex, bool ask)
{
    InputTreeItem* fileRow = fileItem(fileIndex);
    if (!fileRow)
        return;
    const InputFile* file = fileRow->file();
    AppSettings* settings = appSettings();
    if (ask && file && !file->isUnreferenced() && settings && settings->warnCloseUsedFile() == 0) {
        QMessageBox box(QMessageBox::Warning, tr("Confirm file close..."),
                        tr("This file is used as source for current task. If you close it, it will be removed from "
                           "output task too. Do you wish to remove it?"),
                        QMessageBox::NoButton, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.addButton(QMessageBox::YesToAll)->setText(tr("Always yes"));
        box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        const int answer = KxPrompt::execDialog(&box, box.windowTitle());
        if (answer == QMessageBox::YesToAll)
            settings->setWarnCloseUsedFile(1);
        else if (answer != QMessageBox::Yes)
            return;
    }

    // Unchecking runs the preview rules, which announce every stream that leaves the preview.
    bool hadVideo = false;
    {
        QScopedValueRollback<bool> updating(m_updating, false);
        for (int i = 0; i < fileRow->childCount(); ++i) {
            QTreeWidgetItem* c = fileRow->child(i);
            if (c->data(2, Qt::CheckStateRole).isValid() && c->checkState(2) == Qt::Checked) {
                if (c->type() == InputTreeItem::VideoRow)
                    hadVideo = true;
                c->setCheckState(2, Qt::Unchecked);
            }
        }
    }
    forgetRowsOf(fileRow);
    if (m_contextFile == fileIndex)
        m_contextFile = -1;
    delete takeTopLevelItem(fileIndex);

    if (topLevelItemCount() == 0)
        emit removeEnabled(false);
    emit fileRemoved(fileIndex);

    if (hadVideo) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            const InputTreeItem* f = fileItem(i);
            if (!f)
                continue;
            for (int j = 0; j < f->childCount(); ++j) {
                auto* c = static_cast<InputTreeItem*>(f->child(j));
                if (c->type() == InputTreeItem::VideoRow && c->stream() && c->stream()->number() == 0) {
                    setRowChecked(c, true);
                    return;
                }
            }
        }
    }
}

// ---- context menu, double click, keys -----------------------------------------------------

void QInputTreeWidget::setContextMenu(QMenu* menu)
{
    delete m_closeAction.data();
    delete m_addAction.data();
    delete m_separator.data();
    m_menu = menu;
    if (!menu)
        return;
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    m_addAction = new QAction(tr("Add to output project"), menu);
    connect(m_addAction, &QAction::triggered, this, &QInputTreeWidget::_onAddToOutput);
    menu->insertAction(first, m_addAction);
    m_separator = menu->insertSeparator(first);
    m_closeAction = new QAction(QIcon(QStringLiteral(":/icons/images/minus videoaudio 2.png")), tr("Close"), menu);
    connect(m_closeAction, &QAction::triggered, this, &QInputTreeWidget::_onCloseAction);
    menu->addAction(m_closeAction);
}

void QInputTreeWidget::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_menu) {
        e->ignore();
        return;
    }
    auto* row = static_cast<InputTreeItem*>(itemAt(e->pos()));
    if (row) {
        InputTreeItem* stream = row->streamRow();
        InputTreeItem* file = row->fileRow();
        m_contextRow = stream ? stream : file;
        m_contextFile = file ? indexOfTopLevelItem(file) : -1;
    } else {
        m_contextRow = nullptr;
        m_contextFile = -1;
    }
    const bool over = m_contextRow != nullptr;
    if (m_closeAction)
        m_closeAction->setEnabled(over);
    if (m_addAction)
        m_addAction->setVisible(over);
    if (m_separator)
        m_separator->setVisible(over);
    m_menu->popup(e->globalPos());
    e->accept();
}

void QInputTreeWidget::_onAddToOutput()
{
    if (m_contextRow)
        _onItemDoubleClicked(m_contextRow, 0);
}

void QInputTreeWidget::_onCloseAction()
{
    if (m_contextFile >= 0)
        removeFile(m_contextFile, true);
    m_contextFile = -1;
}

void QInputTreeWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    const bool expands = expandsOnDoubleClick();
    setExpandsOnDoubleClick(false);
    QTreeWidget::mouseDoubleClickEvent(e);
    setExpandsOnDoubleClick(expands);
}

void QInputTreeWidget::_onItemDoubleClicked(QTreeWidgetItem* row, int)
{
    auto* r = static_cast<InputTreeItem*>(row);
    EventMapper* hub = eventMapper();
    if (!r || !hub)
        return;
    if (r->isFileRow())
        emit hub->addOutputStreamsFromFile(r->file());
    else if (r->isStreamRow())
        emit hub->addOutputStream(r->stream());
}

void QInputTreeWidget::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        removeSelected(true);
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

// ---- drag source -------------------------------------------------------------------------

void QInputTreeWidget::mousePressEvent(QMouseEvent* e)
{
    QTreeWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    auto* row = static_cast<InputTreeItem*>(itemAt(pos));
    if (row && (row->isFileRow() || row->isStreamRow()))
        m_press = pos;
    else
        m_press = QPoint(kNoDrag, 0);
}

void QInputTreeWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_press.x() == kNoDrag || !(e->buttons() & Qt::LeftButton))
        return;
    if ((e->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance())
        startDrag(Qt::CopyAction);
}

void QInputTreeWidget::dragEnterEvent(QDragEnterEvent* e)
{
    e->ignore();
}

namespace {

// What a file or stream row carries: video, audio, subtitles.
bool dragFacts(InputTreeItem* row, KxDecodePipe* pipe, bool& video, bool& audio, bool& subtitles)
{
    if (row->isFileRow()) {
        video = pipe->nrStreams(KX_STREAM_VIDEO) > 0;
        audio = pipe->nrStreams(KX_STREAM_AUDIO) > 0;
        subtitles = pipe->nrStreams(KX_STREAM_SUBPIC) > 0;
    } else {
        video = row->type() == InputTreeItem::VideoRow;
        audio = row->type() == InputTreeItem::AudioRow;
        subtitles = row->type() == InputTreeItem::SubtitleRow;
    }
    return video || audio || subtitles;
}

} // namespace

QString QInputTreeWidget::dragPictureFor(bool hasVideo, bool hasAudio)
{
    if (hasVideo && hasAudio)
        return QStringLiteral(":/icons/images/muxer.png");
    if (hasVideo)
        return QStringLiteral(":/icons/images/video.png");
    return QStringLiteral(":/icons/images/audio.png");
}

QMimeData* QInputTreeWidget::mimeDataForRow(QTreeWidgetItem* item) const
{
    auto* row = static_cast<InputTreeItem*>(item);
    if (!row || !(row->isFileRow() || row->isStreamRow()))
        return nullptr;
    KxDecodePipe* pipe = row->decodePipe();
    if (!pipe) {
        KX_MODEL_FAIL("QInputTreeWidget.mimeDataForRow: a dragged row without decode pipe");
        return nullptr;
    }
    bool video = false, audio = false, subtitles = false;
    if (!dragFacts(row, pipe, video, audio, subtitles))
        return nullptr;
    auto* data = new QMimeData;
    if (row->isStreamRow()) {
        data->setData(QString::fromLatin1(kxMimeInputStream), inputTreeDragNumber(row->stream()));
    } else {
        data->setUrls({QUrl::fromLocalFile(anyToQString(pipe->getParam("filename")))});
        data->setData(QString::fromLatin1(kxMimeDecoder), inputTreeDragNumber(pipe));
    }
    data->setData(QString::fromLatin1(kItemModelFormat), QByteArray());
    return data;
}

void QInputTreeWidget::startDrag(Qt::DropActions)
{
    auto* row = static_cast<InputTreeItem*>(m_press.x() != kNoDrag ? itemAt(m_press) : nullptr);
    m_press = QPoint(kNoDrag, 0);
    QMimeData* data = mimeDataForRow(row);
    if (!data)
        return;
    bool video = false, audio = false, subtitles = false;
    dragFacts(row, row->decodePipe(), video, audio, subtitles);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap(dragPictureFor(video, audio)));
    drag->exec(Qt::CopyAction);
}

#include "moc_qinputtreewidget.cpp"
