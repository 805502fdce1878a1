// The input tree widget: the rows of a new file, and the frame rate remembered for Motion
// JPEG 2000 inputs.

#include "qinputtreewidget.h"
#include "qinputtreewidget_p.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QScopedValueRollback>

#include <cmath>
#include <cstring>

#include "appsettings.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "inputlinklabel.h"
#include "inputtreeitem.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"
#include "modelutil.h"
#include "project.h"

namespace {

// Absolute tolerance for rates held in floating point: 25.00005 matches 25, while 24.975 does not.
bool near(double a, double b)
{
    return std::fabs(a - b) < 0.0001;
}

QString fourccText(const Any& v)
{
    return InputLinkLabel::valueText("FOURCC", v);
}

// Linear search through the parameter names the pipe lists as settable; an empty list gives false
// for every key.
bool isSettable(const AnyVector& settable, const char* key)
{
    for (const Any& k : settable)
        if (k == key)
            return true;
    return false;
}

} // namespace

// ---- rows of a new file ------------------------------------------------------------------

void QInputTreeWidget::addFile(const AnyDict& fileDict, bool select)
{
    const Any& decoder = fileDict.get("decoder");
    // The type tag is tested, but the cast cannot verify what the pointer leads to: the caller
    // must have stored a KxDecodePipe.
    KxDecodePipe* pipe = decoder.type() == Any::Pointer ? static_cast<KxDecodePipe*>(decoder.asPointer()) : nullptr;
    Project* p = project();
    // A missing pipe, project or list entry all end in the null test below, before the tree has
    // been touched.
    InputFile* file = pipe && p ? p->inputFiles()->findByDecoder(pipe) : nullptr;
    if (!file) {
        KX_MODEL_FAIL("QInputTreeWidget.addFile: the decode pipe belongs to no input file of the project");
        return;
    }
    if (!hasOwnHeader())
        setupHeader();
    // Must run before the rows are built: fileSummary and addVideoItem read the frame rate from
    // the pipe, so a rate set later would leave their texts outdated.
    applyJ2kFramerate(file);
    InputTreeItem* fileRow = createFileItem(fileDict, file);
    if (!select)
        return;
    // By now createFileItem has put m_updating back to its former value, so this check is no
    // longer covered by the building phase. A file without a video row has nothing to check.
    if (InputTreeItem* v = firstVideoRow(fileRow))
        setRowChecked(v, true);
    fitNameColumn(fileRow->text(0));
    emit removeEnabled(true);
}

// Builds the file row first and hangs the stream rows under it, taking them either program by
// program from the transport stream structure or by number from the pipe. The tree owns the
// returned row.
InputTreeItem* QInputTreeWidget::createFileItem(const AnyDict& fileDict, InputFile* file)
{
    // Setting check states makes the tree emit itemChanged. The flag marks those changes as made
    // while building, and the rollback restores its former value on each way out.
    QScopedValueRollback<bool> updating(m_updating, true);
    KxDecodePipe* pipe = file->decodePipe();
    const QString fullName = anyToQString(fileDict.get("filename"));

    auto* fileRow = new InputTreeItem(file);
    fileRow->setText(0, QFileInfo(fullName).fileName());
    fileRow->setText(1, fileSummary(pipe));
    // The row joins the tree before it gets children, because expanding a row and attaching a link
    // label both need an item the view already knows.
    addTopLevelItem(fileRow);

    // The tool tip takes the decoder's own description, as one text or a list of lines. With
    // neither it shows the full path, since column 0 has just the bare file name.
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

    // Grouping by program starts at two programs. With one or none, the streams are listed by
    // number and their labels carry no PID.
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
            // The table fixes the order inside a program as video, audio, subtitles, and pairs
            // each list of the program's dictionary with the method that adds its rows.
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
                    // Zero suppresses the program part of video and audio labels, so the number
                    // stands at the program's first stream. If program 3 holds one video and two
                    // audio streams, the video label ends in "program #3" and the audio labels
                    // stop after the PID.
                    programNumber = 0;
                }
            }
        }
    } else {
        // Proxy video and audio streams are held back and listed after the others and the
        // subtitles. Rows keep the decoder's numbers: if video 0 is a proxy and video 1 is not,
        // "video #1" comes first.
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

// Describes the first video stream or, without video, the first audio stream. A file with neither
// gets at most the type name, and a null pipe gives an empty text.
QString QInputTreeWidget::fileSummary(KxDecodePipe* pipe)
{
    QString s;
    if (!pipe)
        return s;
    const Any typeName = pipe->getParam("typeName");
    if (typeName.type() == Any::String)
        s += anyToQString(typeName) + QStringLiteral(", ");
    const Any size = pipe->getParam("filesize");
    // The size is taken from a 64-bit integer; a value of another type counts as 0 bytes.
    const qint64 bytes = size.type() == Any::Int64 ? size.asInt64() : 0;
    if (pipe->nrStreams(KX_STREAM_VIDEO) > 0) {
        s += formatHms(secondsOf(pipe->getParam("video0/duration"))) + QStringLiteral(", ");
        KxFramerate fr;
        const bool hasRate = framerateOf(pipe->getParam("video0/framerate"), fr);
        const double d = hasRate ? fr.displayRate() : 0.0;
        // Display rates of 25, 50 and 12.5 read PAL. Any other, 29.97 or 24 for example, reads
        // NTSC, and so does a missing rate.
        s += near(d, 25) || near(d, 50) || near(d, 12.5) ? QStringLiteral("PAL, ") : QStringLiteral("NTSC, ");
        if (hasRate)
            s += QString::fromStdString(fr.desc(false, false));
        s += QStringLiteral(", ");
        const int w = intOf(pipe->getParam("video0/width"));
        const int h = intOf(pipe->getParam("video0/height"));
        // The coded height is added in parentheses when it differs from the shown one: heights of
        // 1080 and 1088 give "1920x1080(1088)", equal ones plain "1920x1080".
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

// Looks up the model's stream first, since the row and its links refer to it; without one it
// reports the failure and adds nothing. tsStream supplies the PID for the label and is null
// outside the program listing.
void QInputTreeWidget::addVideoItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                                    int programNumber)
{
    InputStream* stream = fileRow->file() ? fileRow->file()->stream(KX_STREAM_VIDEO, number) : nullptr;
    if (!stream) {
        KX_MODEL_FAIL("QInputTreeWidget.addVideoItem: the file has no such video stream");
        return;
    }
    // The bare name, such as "video0", asks for the stream's parameters as one dictionary. Any
    // other result is replaced by an empty one, so the stream still gets its row.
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
    // The trailing space keeps the right-aligned text off the column's edge.
    row->setText(1, anyToText(info.get("videoCodec")) + QLatin1Char(' '));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setIcon(1, QIcon(QStringLiteral(":/icons/images/video.png")));
    row->setToolTip(2, tr("Select stream for preview."));
    // The check box starts from the pipe's own enabled state, and an enabled stream is opened to
    // show its properties.
    const bool enabled = pipe->isStreamEnabled(KX_STREAM_VIDEO, number);
    row->setCheckState(2, enabled ? Qt::Checked : Qt::Unchecked);
    if (enabled)
        row->setExpanded(true);

    const AnyVector settable = pipe->settableStreamParams(KX_STREAM_VIDEO, number);
    // A non-null stream is what turns a property row into a link, so this returns the stream for
    // parameters the pipe lets the user set and null for the rest.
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
        // Whole division drops the remainder: 1500000 gives 1500, while 900 gives 0 and shows
        // "N/A", as does a value that is not a number.
        const long long kbit = info.get("vBitrate").isNumber() ? info.get("vBitrate").asInt64() / 1000 : 0;
        addPropertyRow(tr("Bitrate(kbit/sec)"), row, kbit < 1 ? Any("N/A") : Any(kbit));
    }
    if (info.isSet("vbr"))
        addPropertyRow(QStringLiteral("Variable bitrate"), row, Any(info.get("vbr").asBool() ? "Yes" : "No"));
    // The row needs both values as 32-bit integers and a positive N: 12 and 3 appear as "N=12,
    // M=3", while an N of 0 adds no row.
    const Any& n = info.get("N");
    const Any& m = info.get("M");
    if (n.type() == Any::Int32 && m.type() == Any::Int32 && n.asInt() > 0)
        addPropertyRow(QStringLiteral("GOP size"), row,
                       Any(QString::asprintf("N=%d, M=%d", n.asInt(), m.asInt()).toStdString()));
    // Without a rate the text is empty, yet the row is still added, since it may be the link
    // through which the user sets one.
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
    // Codec parameters have no fixed set of names here: each entry becomes a plain row labelled
    // with its own key, untranslated.
    const Any& params = info.get("codecParams");
    if (params.type() == Any::Dict)
        for (const auto& [key, value] : params.asDict())
            addPropertyRow(QString::fromStdString(key), row, value);
}

// Follows the same course as addVideoItem, with two differences: the row offers no preview check,
// and its property rows are all plain text, since the pipe is not asked for settable parameters.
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
    // An empty variant removes the check box altogether; Qt::Unchecked would draw an empty box.
    row->setData(2, Qt::CheckStateRole, QVariant());
    if (pipe->isStreamEnabled(KX_STREAM_AUDIO, number))
        row->setExpanded(true);

    // A missing or negative duration gets no row, while zero is shown.
    const Any& duration = info.get("duration");
    if (duration.isValid() && secondsOf(duration) >= 0)
        addPropertyRow(tr("Duration"), row, formatHmsAny(secondsOf(duration)));
    // QT_TR_NOOP marks the labels for translation while the table holds plain literals, and tr in
    // the loop does the look-up. Rows follow the table's order, and keys the decoder left unset
    // are passed over.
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

// Chooses the row's form by subtitle type. Text subtitles get property rows, some of them possibly
// links; bitmap subtitles get a single row without properties; another type adds nothing.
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
        // Subtitle rows start unchecked whatever the pipe reports, unlike video rows, which take
        // over the enabled state.
        row->setCheckState(2, Qt::Unchecked);
        row->setToolTip(2, tr("Select subtitle for preview."));
        const AnyVector settable = pipe->settableStreamParams(KX_STREAM_SUBPIC, number);
        addPropertyRow(QStringLiteral("Subtitle count"), row, info.get("count"));
        // An empty value is enough here: with stream and key given the row becomes a link, and the
        // link label supplies the text.
        if (isSettable(settable, "framerate"))
            addPropertyRow(QStringLiteral("Framerate"), row, Any(), stream, "framerate");
        if (isSettable(settable, "encoding"))
            addPropertyRow(QStringLiteral("Encoding"), row, Any(KxText::encodingName(intOf(info.get("encoding")))),
                           stream, "encoding");
        addPropertyRow(QStringLiteral("First position"), row, info.get("first"));
        addPropertyRow(QStringLiteral("Last position"), row, info.get("last"));
        addPropertyRow(QStringLiteral("Duration"), row, info.get("duration"));
        // For these two formats the name replaces the summary createFileItem wrote into the file
        // row; with another format the summary stays.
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

// Makes a link when both stream and key are given, and plain text otherwise. The link case does
// not use value.
InputTreeItem* QInputTreeWidget::addPropertyRow(const QString& label, QTreeWidgetItem* parent, const Any& value,
                                                InputStream* stream, const char* key)
{
    if (!parent) {
        // A property without its stream row would break the file-per-top-level-row order.
        KX_MODEL_FAIL("QInputTreeWidget.addPropertyRow: property row without a parent");
        return nullptr;
    }
    auto* row = new InputTreeItem();
    // Has to come before the link label is made: setItemWidget finds the cell through the row's
    // place in the tree, and a detached row has none.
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

// Nothing here deletes the label, because setItemWidget hands its ownership to the tree. One slot,
// onOverride, serves the links of all rows and learns from its argument which one was activated.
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

// Resizes the column when the given name is at least as wide as each file name in the tree. Beside
// names of 120 and 90 pixels, a new one of 100 changes nothing and one of 130 resizes. The new row
// is already in the tree and meets itself in the loop, so the test must let equal widths pass.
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

// Child rows are indented and can be wider than the file names, so the column is fitted again once
// they come into view.
void QInputTreeWidget::_onItemExpanded(QTreeWidgetItem*)
{
    resizeColumnToContents(0);
}

// ---- remembered frame rate of Motion JPEG 2000 inputs -------------------------------------

void QInputTreeWidget::applyJ2kFramerate(InputFile* file)
{
    // Picks the rate in this order: the one recorded for this file, the last one used, or 25 when
    // there are no settings. Other decoders, and files without a video stream 0, are left as they
    // are.
    KxDecodePipe* pipe = file ? file->decodePipe() : nullptr;
    if (!pipe || std::strcmp(pipe->name(), "mj2kdec") != 0 || !file->stream(KX_STREAM_VIDEO, 0))
        return;
    AnyDict record;
    Any root;
    // A failed read drops whatever was filled in and goes on without entries, which leads to the
    // last used rate.
    if (restoreXmlDict(KxHalvexApp::rawImportSettingsFile(), record, root) != 0)
        record = AnyDict();
    // The key must be formed exactly as in rememberJ2kFramerate, or stored rates are not found
    // again. It covers the file's name and not its content, so a renamed file counts as new.
    const std::string key = KxUtil::md5Digest(pipe->getParam("filename"), 32);
    const Any& entry = record.get(key);
    if (entry.type() == Any::Dict && entry.asDict().get("fr").type() == Any::Framerate) {
        pipe->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", entry.asDict().get("fr"));
        return;
    }
    const double last = appSettings() ? appSettings()->lastJ2kFramerate() : 25.0;
    pipe->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(KxFramerate(last)));
}

// Counterpart of applyJ2kFramerate. It reacts to the "framerate" key of the same decoder alone and
// reads the rate back from the stream, so what is stored is what the stream now reports.
void QInputTreeWidget::rememberJ2kFramerate(InputStream* stream, const char* key)
{
    KxDecodePipe* pipe = stream ? stream->decodePipe() : nullptr;
    if (!pipe || !key || std::strcmp(key, "framerate") != 0 || std::strcmp(pipe->name(), "mj2kdec") != 0)
        return;
    const Any fr = stream->param("framerate");
    if (fr.type() != Any::Framerate)
        return;
    // The settings keep the bare number as the default for files not yet recorded; the record
    // keeps the complete frame rate value.
    if (appSettings())
        appSettings()->setLastJ2kFramerate(fr.asFramerate().fps());
    const QString path = KxHalvexApp::rawImportSettingsFile();
    // One record serves all such inputs, so it is read first and written back whole: storing the
    // new entry by itself would lose the others.
    AnyDict record;
    Any root;
    if (restoreXmlDict(path, record, root) != 0)
        record = AnyDict();
    record.set(KxUtil::md5Digest(pipe->getParam("filename"), 32), Any(AnyDict{{"fr", fr}}));
    storeXmlDict(path, record, "rawImport");
}
