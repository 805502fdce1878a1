/*
 * Turns stored task data into the texts, icons and check marks of a two-level tree.
 * BatchTaskItem::initFrom() drives the fill: it writes the task row from the encoder state, then
 * makes one BatchSourceItem per segment, which builds its own text from the segment's source
 * records through the free functions. Check marks and the enabled flags in KxTaskState hold the
 * same state twice; applyToChildren() carries it down to the segments and syncFromChildren() back
 * up to the task. Both work by child position, so the children must stay in segment order. The
 * rows do not delete the KxTaskState they point to.
 */
#include "batchtreeitem.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>

#include <cmath>

#include "helpers.h"
#include "kxicons.h"
#include "kxplugcore/task.h"
#include "kxplugcore/transcoder.h"
#include "kxutil/kxcontainers.h"

namespace {

// The icons of the "Process" column, made on first use and kept.
struct StatusIcons {
    QIcon running, done, failed;
    static const StatusIcons& get()
    {
        static const StatusIcons icons = [] {
            kxInitIcons();
            StatusIcons i;
            i.running = QIcon(QStringLiteral(":/icons/images/misc.png"));
            i.done = QIcon(QStringLiteral(":/icons/images/batch_success.png"));
            i.failed = QIcon(QStringLiteral(":/icons/images/batch_fail.png"));
            return i;
        }();
        return icons;
    }
};

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// "h:mm:ss.mmm" of a time in seconds (milliseconds rounded).
QString hmsms(double seconds)
{
    // Rounding comes before the split into fields, so a carry reaches the higher ones: 59.9996 s
    // becomes 60000 ms and shows as 0:01:00.000, not as 60 seconds. Negative times show as zero,
    // and the hours are not wrapped at 24.
    long long ms = std::llround(seconds * 1000.0);
    if (ms < 0)
        ms = 0;
    return QString::asprintf("%d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                             int(ms / 1000 % 60), int(ms % 1000));
}

QString valueText(const Any& v)
{
    if (v.type() == Any::Framerate)
        return QString::fromStdString(v.asFramerate().desc());
    if (v.type() == Any::Bitrate)
        return QString::fromStdString(v.asBitrate().desc());
    return anyToText(v);
}

} // namespace

// ---- texts --------------------------------------------------------------------------------

const char* streamTypeName(int type)
{
    // Any type other than 1 and 2 gets the subpicture name, not just 4.
    switch (type) {
    case 1: return "video";
    case 2: return "audio";
    default: return "subpic";
    }
}

QString codecNameText(const QString& name)
{
    // Only the first character decides: "mpeg2video" becomes "MPEG2VIDEO", while a name starting
    // with a capital or a digit stays as it is.
    if (!name.isEmpty() && name.at(0) > QLatin1Char('Z'))
        return name.toUpper();
    return name;
}

QString bitrateText(double bitsPerSecond)
{
    // The casts cut off instead of rounding: 9999999 bit/s gives "9999 kbps", 10000000 gives "10
    // Mbps" and 15900000 gives "15 Mbps".
    const long long kbps = static_cast<long long>(bitsPerSecond / 1000.0);
    if (kbps < 10000)
        return QStringLiteral("%1 kbps").arg(kbps);
    return QStringLiteral("%1 Mbps").arg(static_cast<long long>(bitsPerSecond / 1000000.0));
}

QStringList streamDescription(const KxEncodePipeStreamState& stream)
{
    QStringList parts;
    if (stream.empty())
        return parts;
    const AnyDict info = stream.codecInfo();
    if (info.empty()) {
        parts << QString::fromStdString(stream.codecName());
        return parts;
    }
    parts << QString::fromStdString(stream.codecDisplayName());
    const Any bitrate = stream.bitrate();
    if (stream.type() == KX_STREAM_VIDEO) {
        // A width of -1 means that no size is set; the height is not tested separately. The sample
        // rate below uses the same mark.
        if (stream.width() != -1)
            parts << QStringLiteral("%1x%2").arg(stream.width()).arg(stream.height());
        const Any rate = stream.framerate();
        if (rate.type() == Any::Framerate)
            parts << valueText(rate);
    } else if (stream.type() == KX_STREAM_AUDIO) {
        if (stream.samplerate() != -1)
            parts << QStringLiteral("%1Hz").arg(stream.samplerate());
        const int ch = stream.channels();
        if (ch == 1)
            parts << QStringLiteral("mono");
        else if (ch == 2)
            parts << QStringLiteral("stereo");
        else if (ch > 2)
            parts << QStringLiteral("%1ch.").arg(ch);
    }
    // Stands outside the type branches, so the bitrate comes last for video and audio alike and is
    // also shown for other stream types.
    if (bitrate.type() == Any::Bitrate)
        parts << valueText(bitrate);
    return parts;
}

QStringList sourceDescription(const AnyDict& source)
{
    const KxTaskState::Source src(source);
    const AnyDict& info = src.info();
    QStringList format;
    const Any& codec = info.get("codecName");
    if (codec.isText())
        format << codecNameText(anyToQString(codec));
    if (src.type() == KX_STREAM_VIDEO) {
        const Any& res = info.get("resolution");
        if (res.type() == Any::Pair)
            format << QStringLiteral("%1x%2").arg(res.asPair().first).arg(res.asPair().second);
        const Any& rate = info.get("framerate");
        // A plain number is accepted as well as a Framerate; valueText() then falls through to
        // anyToText() for it.
        if (rate.type() == Any::Framerate || rate.isNumber())
            format << valueText(rate);
    } else if (src.type() == KX_STREAM_AUDIO) {
        const Any& sr = info.get("samplerate");
        if (sr.isNumber())
            format << QStringLiteral("%1Hz").arg(sr.asInt());
        const Any& ch = info.get("channels");
        if (ch.isNumber())
            format << QStringLiteral("%1ch").arg(ch.asInt());
    }
    const Any& bitrate = info.get("bitrate");
    // Only a Double is read as bits per second; a bitrate held as another type adds nothing to the
    // line.
    if (bitrate.type() == Any::Double)
        format << bitrateText(bitrate.asDouble());

    QStringList lines;
    if (!format.isEmpty())
        lines << format.join(QStringLiteral(", "));
    const ProcessParams process = src.process();
    if (process.hasFilters()) {
        const AnyVector active = process.filters().names(true);
        // Filters can be present while the list of names comes back empty; the test avoids a bare
        // "Filters: " line.
        if (!active.empty()) {
            QStringList names;
            for (const Any& n : active)
                names << anyToQString(n);
            lines << QStringLiteral("Filters: ") + names.join(QStringLiteral(", "));
        }
    }
    return lines;
}

QString sourceInOutText(const AnyDict& source)
{
    const ProcessParams process = KxTaskState::Source(source).process();
    if (!process.hasInOutPoints())
        return QString();
    const InOutPoints points = process.inOutPoints();
    if (points.isEmpty())
        return QString();
    QString text = QStringLiteral("In: ") + hmsms(points.inPoint().seconds());
    // The out point is optional: with an in point at 5 s and no out point the text is just "In:
    // 0:00:05.000".
    if (points.hasOutPoint())
        text += QStringLiteral(" Out: ") + hmsms(points.outPoint().seconds());
    return text;
}

// ---- rows ---------------------------------------------------------------------------------

BatchTreeItem::BatchTreeItem(int type, const QFont& font)
    : QTreeWidgetItem(type), m_font(font), m_boldFont(font)
{
    m_boldFont.setWeight(QFont::Bold);
}

BatchTreeItem::~BatchTreeItem() = default;

void BatchTreeItem::setStatus(int code)
{
    // Stored before the lookup, so status() returns even a code that the switch below does not
    // know.
    m_status = code;
    const StatusIcons& icons = StatusIcons::get();
    struct Look {
        const QIcon* icon;
        const char* text;
    };
    Look look{nullptr, nullptr};
    bool known = true;
    switch (code) {
    // An empty text and a null icon are still a known look: they wipe what an earlier status left
    // in the column.
    case BatchStatusNone: look = {nullptr, ""}; break;
    case BatchStatusRunning: look = {&icons.running, ""}; break;
    case BatchStatusDone: look = {&icons.done, "Done"}; break;
    case BatchStatusFailed: look = {&icons.failed, "Failed"}; break;
    case BatchStatusSkipped: look = {nullptr, "Skip"}; break;
    case BatchStatusAborted: look = {&icons.failed, "Aborted"}; break;
    case BatchStatusReady: look = {&icons.running, ""}; break;
    default: known = false; break;
    }
    if (known) {
        setIcon(BatchColumnProcess, look.icon ? *look.icon : QIcon());
        setText(BatchColumnProcess, QString::fromLatin1(look.text));
    }
    // Runs for unknown codes too: every code but Running deselects the row. Ready shares the icon
    // of Running but is not selected.
    setSelected(code == BatchStatusRunning);
}

BatchTaskItem::BatchTaskItem(KxTaskState* task, const QFont& font)
    : BatchTreeItem(TaskType, font), m_task(task)
{
    // Qt::ItemIsAutoTristate is left out, so Qt does not link the check marks of parent and
    // children; applyToChildren() and syncFromChildren() do that and update the task's flags as
    // well. Without the drag flag, rows cannot be dragged out of segment order.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
}

void BatchTaskItem::setTask(KxTaskState* task)
{
    m_task = task;
    // The segment rows hold their own copy of the task pointer, so they have to be moved along
    // with the task row. The cast relies on the children being BatchSourceItem objects, as
    // initFrom() makes them.
    for (int i = 0; i < childCount(); ++i)
        static_cast<BatchSourceItem*>(child(i))->setTask(task);
}

BatchSourceItem* BatchTaskItem::segmentRow(int s) const
{
    return s >= 0 && s < childCount() ? static_cast<BatchSourceItem*>(child(s)) : nullptr;
}

void BatchTaskItem::initFrom()
{
    const QString path = anyToQString(m_task->outputFilename());
    const QString name = fileNameOf(path);
    setText(BatchColumnTask, name);
    setFont(BatchColumnTask, m_boldFont);
    setToolTip(BatchColumnTask, path);
    const QFontMetrics fm(m_boldFont);
    // Measured with the bold font because the name is drawn in it; the plain font would give too
    // small a width.
    setSizeHint(BatchColumnTask, QSize(fm.horizontalAdvance(name) + 64, fm.height() + 4));

    const KxEncodePipeState encoder = m_task->encoderState();
    QStringList parts;
    const std::string preset = encoder.presetName();
    if (!preset.empty() && preset != "None")
        parts << QStringLiteral("Preset: %1").arg(QString::fromStdString(preset));
    const std::string muxer = encoder.muxerDisplayName();
    if (!muxer.empty())
        parts << QString::fromStdString(muxer);
    KxAVS3plet<int> counts;
    m_task->nrStreams(&counts);
    struct Kind {
        int type;
        const char* noInfo;
        const char* none;
    };
    // Just the first video and the first audio stream are described; subpictures are not
    // mentioned. A stream that exists but yields no description gets the "no ... info" text, which
    // keeps it apart from a missing stream.
    for (const Kind& k : {Kind{1, "no video info", "no video"}, Kind{2, "no audio info", "no audio"}}) {
        if (counts.get(k.type) > 0) {
            const QString d = streamDescription(encoder.stream(k.type, 0)).join(QStringLiteral(", "));
            parts << (d.isEmpty() ? QString::fromLatin1(k.noInfo) : d);
        } else {
            parts << QString::fromLatin1(k.none);
        }
    }
    setText(BatchColumnDescription, parts.join(QStringLiteral("; ")));
    setToolTip(BatchColumnDescription, parts.join(QStringLiteral("\n")));
    setStatus(BatchStatusNone);

    // takeChildren() detaches the old rows before they are deleted. Pointers obtained earlier from
    // segmentRow() or child() dangle after this.
    qDeleteAll(takeChildren());
    for (int s = 0; s < m_task->nrSegments(); ++s) {
        auto* row = new BatchSourceItem(m_task, m_font);
        addChild(row);
        row->initFrom(s);
    }
    // Read before the rows are applied, because syncFromChildren() writes the flag again. For an
    // enabled task whose second of three segments is off, the rows come out checked, unchecked,
    // checked, and the task row ends up partially checked with the task still enabled.
    const bool enabled = m_task->isEnabled();
    setCheckState(BatchColumnTask, enabled ? Qt::Checked : Qt::Unchecked);
    applyToChildren(enabled);
    syncFromChildren();
}

void BatchTaskItem::applyToChildren(bool enabled)
{
    const int n = childCount();
    if (!enabled) {
        for (int j = 0; j < n; ++j) {
            BatchSourceItem* row = segmentRow(j);
            // The state has to be saved before the next line unchecks the row, or there would be
            // nothing to restore when the task is switched on again.
            row->setRememberedState(row->checkState(BatchColumnTask));
            row->setCheckState(BatchColumnTask, Qt::Unchecked);
            m_task->setSegmentEnabled(j, false);
        }
        return;
    }
    // If no row remembers a check, restoring would leave the task without an active segment, so
    // all rows are checked instead. With remembered states checked, unchecked, checked, exactly
    // those come back.
    bool anyRemembered = false;
    for (int j = 0; j < n; ++j)
        anyRemembered = anyRemembered || segmentRow(j)->rememberedState() != Qt::Unchecked;
    for (int j = 0; j < n; ++j) {
        BatchSourceItem* row = segmentRow(j);
        const Qt::CheckState st = anyRemembered ? row->rememberedState() : Qt::Checked;
        row->setCheckState(BatchColumnTask, st);
        m_task->setSegmentEnabled(j, st != Qt::Unchecked);
    }
}

void BatchTaskItem::syncFromChildren()
{
    int checked = 0;
    for (int j = 0; j < childCount(); ++j)
        checked += segmentRow(j)->checkState(BatchColumnTask) == Qt::Checked ? 1 : 0;
    // Also taken by a task without segments, which is therefore unchecked and disabled. The
    // setCheckState() calls make the tree emit itemChanged when the value changes, so a slot that
    // calls these methods has to cope with being entered again.
    if (checked == 0) {
        setCheckState(BatchColumnTask, Qt::Unchecked);
        m_task->setEnabled(false);
        return;
    }
    setCheckState(BatchColumnTask, checked == childCount() ? Qt::Checked : Qt::PartiallyChecked);
    m_task->setEnabled(true);
}

BatchSourceItem::BatchSourceItem(KxTaskState* task, const QFont& font)
    : BatchTreeItem(SourceType, font), m_task(task)
{
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
}

void BatchSourceItem::initFrom(int s)
{
    const AnyDict segment = m_task->getSegment(s);
    const Any& streams = segment.get("streams");
    QStringList names, tips, descriptions;
    KxAVS3plet<int> running;
    if (streams.type() == Any::Vector) {
        for (const Any& rec : streams.asVector()) {
            if (rec.type() != Any::Dict)
                continue;
            const KxTaskState::Source src(rec.asDict());
            // A type that isType() rejects is counted as 4, so that it stays a valid index for
            // `running` below.
            const int type = KxAVS3plet<int>::isType(src.type()) ? src.type() : 4;
            const QString path = anyToQString(src.file());
            const QString tname = QString::fromLatin1(streamTypeName(type));
            const QString number = QString::number(src.number());
            names << QStringLiteral("%1 %2 #%3").arg(fileNameOf(path), tname, number);
            // The strings are passed in one arg() call, which replaces all places at once; with
            // chained calls, a "%1" inside a path would be replaced too. The first number is the
            // record's position among those of its type in this segment, the second the stream
            // number within its file.
            tips << QStringLiteral("%1 #%2: %3 %1 #%4").arg(tname, QString::number(running.get(type)), path, number);
            running.at(type) += 1;
            QStringList line = sourceDescription(src);
            const QString inOut = sourceInOutText(src);
            if (!inOut.isEmpty())
                line << inOut;
            // Appended even when the line is empty, so that the n-th description line stays beside
            // the n-th file name in the task column.
            descriptions << line.join(QStringLiteral("; "));
        }
    }
    setText(BatchColumnTask, names.join(QStringLiteral("\n")));
    setToolTip(BatchColumnTask, tips.join(QStringLiteral("\n")));
    setText(BatchColumnDescription, descriptions.join(QStringLiteral("\n")));
    setFont(BatchColumnTask, m_font);
    const QFontMetrics fm(m_font);
    int width = 0;
    for (const QString& n : names)
        width = std::max(width, fm.horizontalAdvance(n));
    // The cell needs one text line per source: with a font height of 16, three sources give (16 +
    // 2) * 3 = 54 pixels. A segment without sources still gets the height of one line.
    setSizeHint(BatchColumnTask, QSize(width + 64, (fm.height() + 2) * std::max<int>(1, names.size())));
    setStatus(BatchStatusNone);
    const Qt::CheckState st = m_task->isSegmentEnabled(s) ? Qt::Checked : Qt::Unchecked;
    setCheckState(BatchColumnTask, st);
    // BatchTaskItem::initFrom() calls applyToChildren() next, which restores from this value; left
    // at its default of Checked, a disabled segment of an enabled task would be switched on.
    m_remembered = st;
}
