#include "folderprocessor.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "appsettings.h"
#include "helpers.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "kxprompt.h"
#include "halvexapp/qtranscoder.h"

namespace {

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

QString cleanAbsolute(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// The folder as one text per folder, also before it is made: the canonical path (links and
// ".." followed) of the deepest part of its path that exists, then the rest, cleaned.
QString folderIdentity(const QString& folder)
{
    QString head = QDir::fromNativeSeparators(folder);
    if (QDir::isRelativePath(head))
        head = QDir::currentPath() + QLatin1Char('/') + head;
    QStringList rest;
    for (;;) {
        const QString canonical = canonicalFileName(head);
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return cleanAbsolute(folder);
        rest.prepend(head.mid(slash + 1));
        head.truncate(slash);
    }
}

// A refusal's text with the folder it names on a line of its own.
QString naming(const QString& text, const QString& folder)
{
    return text + QLatin1Char('\n') + folder;
}

// Whether the file lies on a file system that other machines write to (network and
// user-space file systems), whose writers no open-file record of this machine shows.
bool onSharedFileSystem(const QString& path)
{
    struct statfs fs;
    if (::statfs(fileNameBytes(path).c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs, virtiofs, ...)
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
        return true;
    default:
        return false;
    }
}

// The wildcard as an anchored, case-blind expression: "*" any run of characters, "?" one
// character, everything else literally.
QRegularExpression wildcardExpression(const QString& pattern)
{
    QString rx;
    rx.reserve(pattern.size() * 2 + 4);
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            rx += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

// A name as the wildcard is matched against: the expression engine takes no text holding a
// lone surrogate (a stray byte of a name that is not UTF-8), so each is one U+FFFD there,
// which "?" and "*" match like any other character.
QString matchable(QString name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            name[i] = QChar::ReplacementCharacter;
    }
    return name;
}

} // namespace

// The regular files among `candidates` that some process this user can see holds open for
// writing, read from /proc once per poll: the descriptors are matched by device and inode
// first, and only a match has its open flags read. `complete` tells whether every
// process's records could be read (processes of other users may hide theirs).
struct FolderProcessor::WriterSnapshot {
    using Key = std::pair<dev_t, ino_t>;
    std::set<Key> candidates;
    std::set<Key> written;
    bool complete = true;

    static bool keyOf(const QString& path, Key& key)
    {
        struct stat st;
        if (::stat(fileNameBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        key = Key(st.st_dev, st.st_ino);
        return true;
    }

    void add(const QString& path)
    {
        Key k;
        if (keyOf(path, k))
            candidates.insert(k);
    }

    static bool openForWriting(const std::string& fdinfo)
    {
        FILE* f = std::fopen(fdinfo.c_str(), "re");
        if (!f)
            return false;
        char line[256];
        bool writing = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "flags:", 6) == 0) {
                const unsigned long flags = std::strtoul(line + 6, nullptr, 8);
                writing = (flags & O_ACCMODE) != O_RDONLY;
                break;
            }
        }
        std::fclose(f);
        return writing;
    }

    // hidden: read no record, as if none could be read.
    void take(bool hidden)
    {
        written.clear();
        complete = !hidden;
        if (candidates.empty() || hidden)
            return;
        DIR* proc = ::opendir("/proc");
        if (!proc) {
            complete = false;
            return;
        }
        while (dirent* p = ::readdir(proc)) {
            if (p->d_name[0] < '0' || p->d_name[0] > '9')
                continue;
            const std::string base = std::string("/proc/") + p->d_name;
            const std::string fdDir = base + "/fd";
            DIR* fds = ::opendir(fdDir.c_str());
            if (!fds) {
                // Gone meanwhile, or a process whose records this user may not read.
                if (errno == EACCES || errno == EPERM)
                    complete = false;
                continue;
            }
            while (dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.')
                    continue;
                struct stat st;
                if (::stat((fdDir + "/" + f->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const Key k(st.st_dev, st.st_ino);
                if (!candidates.count(k) || written.count(k))
                    continue;
                if (openForWriting(base + "/fdinfo/" + f->d_name))
                    written.insert(k);
            }
            ::closedir(fds);
        }
        ::closedir(proc);
    }

    bool isWritten(const QString& path) const
    {
        Key k;
        return keyOf(path, k) && written.count(k) != 0;
    }

    // Whether every process that could write the file is among those read.
    bool seesAllWriters(const QString& path) const { return complete && !onSharedFileSystem(path); }
};

namespace {

// The file opens for reading (a failure other than "access denied" is logged).
bool opensForReading(const QString& path)
{
    const int fd = ::open(fileNameBytes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EINVAL)
            kx_dbg()->log(KX_DBG_VERBOSE, "file can not be opened");
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

// ============================================================================== FolderProcessor

FolderProcessor::FolderProcessor(QObject* parent) : QObject(parent), m_wildcard("*.*")
{
    QTranscoder::registerTypes();
}

FolderProcessor::~FolderProcessor()
{
    // The engine jobs end before their objects go: deleting a transcoder stops its job.
    std::vector<QTranscoder*> all;
    {
        QMutexLocker t(&m_transcoderLock);
        if (m_transcoder)
            all.push_back(m_transcoder);
        all.insert(all.end(), m_retired.begin(), m_retired.end());
    }
    for (QTranscoder* tr : all)
        releaseTranscoder(tr);
    if (m_state != NoFolder) {
        delete m_timer;
        m_timer = nullptr;
        clearLists();
        m_state = NoFolder;
    }
}

void FolderProcessor::setTaskState(const AnyDict& state)
{
    m_template = state;
}

void FolderProcessor::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void FolderProcessor::setJobHook(std::function<void(QTranscoder*)> hook)
{
    m_jobHook = std::move(hook);
}

// ------------------------------------------------------------------------------ state

int FolderProcessor::state() const
{
    QMutexLocker q(&m_queueLock);
    return m_state;
}

void FolderProcessor::setState(int state)
{
    QMutexLocker q(&m_queueLock);
    const int old = m_state;
    m_state = state;
    emit stateChanged(state, old);
}

void FolderProcessor::clearLists()
{
    QMutexLocker q(&m_queueLock);
    m_queue.clear();
    m_done.clear();
}

int FolderProcessor::setFolder(const QString& folder)
{
    if (state() != NoFolder)
        return -1;
    if (folder.isEmpty() || !isFolder(folder)) {
        kx_dbg()->log(KX_DBG_ERROR, "WF:Failed to open watch folder %s. It does not exist.",
                      utf8(folder).constData());
        return -1;
    }
    m_folder = folder;
    if (!m_moveFolder.isText() || anyToQString(m_moveFolder).isEmpty())
        m_moveFolder = qStringToAny(QDir(folder).absoluteFilePath(QStringLiteral("Processed")));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &FolderProcessor::onTimer);
    scan();
    m_timer->start(1000);
    setState(Stopped);
    return 0;
}

void FolderProcessor::reset()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    QMutexLocker q(&m_queueLock);
    // A running job goes on; its report only releases it now.
    retireCurrent();
    clearLists();
    m_marks.clear();
    m_state = NoFolder;
}

int FolderProcessor::start()
{
    QMutexLocker q(&m_queueLock);
    if (m_state != Stopped) {
        kx_dbg()->log(KX_DBG_ERROR, "WatchFolder: Can not start, wrong state");
        return -1;
    }
    const QString out = outFolder();
    const QString move = m_moveFolder.isText() ? anyToQString(m_moveFolder) : QString();
    auto refuse = [](const QString& title, const QString& text) {
        kx_log()->error("%s", utf8(text).constData());
        KxPrompt::critical(nullptr, title, text);
        return -1;
    };
    const QString startTitle = QStringLiteral("Unable to start transcoding");
    // The same folder in other words ("dir/", "dir/./", a symbolic link to it) is the same
    // folder too: the outputs would be taken as new inputs.
    if (sameFolder(m_folder, out))
        return refuse(startTitle,
                      naming(QStringLiteral("WatchFolder: Can not start, input and output folders are the same"), out));
    if (m_action == Move) {
        // Checked here too: the panel checks each edit, but the action and the folders can
        // change after one another.
        if (const FolderClash clash = moveFolderClash(move, m_folder, out); clash != NoClash) {
            QString title, text;
            clashRefusal(clash, move, title, text);
            return refuse(title, text);
        }
    }
    if (!makeFolder(out))
        return refuse(startTitle, naming(QStringLiteral("WatchFolder: Can not start, can not create output folder."), out));
    // The move folder is made now, so that no processed input waits for a folder that
    // cannot be made.
    if (m_action == Move && !makeFolder(move))
        return refuse(startTitle, naming(QStringLiteral("WatchFolder: Can not start, can not create move folder."), move));
    if (!m_queue.empty())
        startNextJob();
    else
        setState(Waiting);
    return 0;
}

int FolderProcessor::setPaused(bool pause)
{
    QMutexLocker q(&m_queueLock);
    // Resuming a watch that was never started would bypass start()'s folder checks.
    if (m_state == NoFolder || m_state == Stopped)
        return -1;
    QMutexLocker t(&m_transcoderLock);
    const bool running = m_transcoder && m_transcoder->isTranscoding();
    if (pause) {
        if (running)
            m_transcoder->pause();
        setState(Paused);
    } else if (m_transcoder) {
        // A job that ended while paused still has its report on the way: that report
        // finishes it and starts the next one.
        if (running)
            m_transcoder->unpause();
        setState(Processing);
    } else if (m_queue.empty()) {
        setState(Waiting);
    } else {
        startNextJob();
    }
    return 0;
}

int FolderProcessor::stop()
{
    int old;
    {
        QMutexLocker q(&m_queueLock);
        old = m_state;
        if (old == NoFolder || old == Stopped)
            return old;
        m_state = Stopped;
    }
    {
        QMutexLocker t(&m_transcoderLock);
        if (m_transcoder) {
            m_transcoder->stop();
            retireCurrent();
        }
    }
    {
        QMutexLocker q(&m_queueLock);
        clearLists();
        emit stateChanged(Stopped, old);
    }
    return 0;
}

void FolderProcessor::retireCurrent()
{
    QMutexLocker t(&m_transcoderLock);
    if (!m_transcoder)
        return;
    // Its progress is no longer that of the processor's job.
    disconnect(m_transcoder, &QTranscoder::transcodeProgress, this, &FolderProcessor::onTranscoderProgress);
    m_retired.push_back(m_transcoder);
    m_transcoder = nullptr;
    m_currentFile.clear();
}

// ------------------------------------------------------------------------------ queries

int FolderProcessor::counts(int* pending, int* done, int* failed) const
{
    QMutexLocker q(&m_queueLock);
    int ok = 0, bad = 0;
    for (const Any& r : m_done) {
        if (r.type() == Any::Dict && r.asDict().get("status").asInt() != 0)
            ++bad;
        else
            ++ok;
    }
    if (pending)
        *pending = m_queue.size();
    if (done)
        *done = ok;
    if (failed)
        *failed = bad;
    return m_state;
}

void FolderProcessor::queuedFiles(AnyVector& out) const
{
    QMutexLocker q(&m_queueLock);
    out = m_queue;
}

void FolderProcessor::doneFiles(AnyVector& out) const
{
    QMutexLocker q(&m_queueLock);
    out = m_done;
}

int FolderProcessor::queueSize() const
{
    QMutexLocker q(&m_queueLock);
    return m_queue.size();
}

QString FolderProcessor::currentFileName() const
{
    QMutexLocker t(&m_transcoderLock);
    return m_transcoder ? m_currentFile : QString();
}

QString FolderProcessor::outFolder() const
{
    return outFolderFor(m_folder);
}

QString FolderProcessor::outFolderFor(const QString& watch) const
{
    const QString out = anyToQString(m_outFolder);
    if (m_outFolder.isText() && !out.isEmpty())
        return out;
    return QDir(watch).absoluteFilePath(QStringLiteral("out"));
}

void FolderProcessor::setOutFolder(const QString& folder)
{
    m_outFolder = qStringToAny(folder);
}

void FolderProcessor::setAfterAction(int action, const Any* moveFolder)
{
    m_action = action;
    if (moveFolder)
        m_moveFolder = *moveFolder;
}

int FolderProcessor::afterAction(Any& moveFolder) const
{
    moveFolder = m_moveFolder;
    return m_action;
}

// ------------------------------------------------------------------------------ polling

void FolderProcessor::onDirChanged(const QString&)
{
    scan();
}

void FolderProcessor::onFileChanged(const QString& path)
{
    if (canOpenExclusively(path))
        scan();
}

void FolderProcessor::onTimer()
{
    scan();
}

bool FolderProcessor::canOpenExclusively(const QString& path)
{
    if (!opensForReading(path))
        return false;
    WriterSnapshot s;
    s.add(path);
    s.take(false);
    return !s.isWritten(path);
}

bool FolderProcessor::sameFolder(const QString& a, const QString& b)
{
    return a == b || folderIdentity(a) == folderIdentity(b);
}

FolderProcessor::FolderClash FolderProcessor::moveFolderClash(const QString& moveFolder, const QString& watch,
                                                              const QString& out)
{
    if (moveFolder.trimmed().isEmpty())
        return NoClash;
    if (!watch.isEmpty() && sameFolder(moveFolder, watch))
        return MoveIsWatchFolder;
    if (!out.isEmpty() && sameFolder(moveFolder, out))
        return MoveIsOutFolder;
    return NoClash;
}

void FolderProcessor::clashRefusal(FolderClash clash, const QString& folder, QString& title, QString& text)
{
    if (clash == MoveIsOutFolder) {
        title = tr("Output and move folders are same");
        text = naming(tr("Please select folder different from output folder."), folder);
    } else {
        title = tr("Input and move folders are same");
        text = naming(tr("Please select folder different from input folder."), folder);
    }
}

bool FolderProcessor::makeFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    return isFolder(folder) || makeFolderPath(folder);
}

bool FolderProcessor::markOf(const QString& path, FileMark& mark)
{
    struct stat st;
    if (::stat(fileNameBytes(path).c_str(), &st) != 0)
        return false;
    mark.size = st.st_size;
    mark.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool FolderProcessor::ready(const QString& path) const
{
    if (!m_snapshot)
        return canOpenExclusively(path);
    if (!opensForReading(path) || m_snapshot->isWritten(path))
        return false;
    if (m_snapshot->seesAllWriters(path))
        return true;
    // A writer may be out of sight: the file is taken once it stayed the same for a poll.
    const auto before = m_marks.constFind(path);
    const auto now = m_newMarks.constFind(path);
    return before != m_marks.cend() && now != m_newMarks.cend() && *before == *now;
}

void FolderProcessor::scan()
{
    QMutexLocker q(&m_queueLock);
    // Nothing is polled while no folder is watched (the timer exists exactly then).
    if (!m_timer || m_folder.isEmpty())
        return;
    // Listed as bytes: a name that is not UTF-8 (of the folder or of a file in it) stays
    // the name of its file.
    QFileInfoList entries;
    for (const QString& f : readableFilesIn(m_folder))
        entries.append(QFileInfo(f));
    const QString pattern = anyToQString(m_wildcard).trimmed();
    if (!m_wildcard.isText() || pattern.isEmpty()) {
        // every file
    } else {
        const QRegularExpression rx = wildcardExpression(pattern);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const QFileInfo& fi) { return !rx.match(matchable(fi.fileName())).hasMatch(); }),
                      entries.end());
    }
    // Held-back files are looked at again; one that went away is forgotten.
    for (int i = m_heldBack.size() - 1; i >= 0; --i) {
        const QFileInfo fi(m_heldBack.at(i));
        if (!fileExists(m_heldBack.at(i))) {
            m_heldBack.removeAt(i);
            continue;
        }
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const QFileInfo& e) {
            return e.absoluteFilePath() == fi.absoluteFilePath();
        });
        if (!listed)
            entries.append(fi);
    }

    WriterSnapshot snapshot;
    m_newMarks.clear();
    for (const QFileInfo& fi : entries) {
        const QString path = fi.absoluteFilePath();
        snapshot.add(path);
        FileMark mark;
        if (markOf(path, mark))
            m_newMarks.insert(path, mark);
    }
    snapshot.take(m_writersHidden);
    m_snapshot = &snapshot;

    bool changed = false;
    for (const QFileInfo& fi : entries) {
        if (isNewReadyFile(fi)) {
            enqueue(fi.absoluteFilePath());
            changed = true;
        }
    }
    m_snapshot = nullptr;
    m_marks.swap(m_newMarks);
    m_newMarks.clear();

    // The record of the running job stays even when its input went: its completion is
    // applied to the head of the queue.
    bool jobRuns;
    {
        QMutexLocker t(&m_transcoderLock);
        jobRuns = m_transcoder != nullptr;
    }
    for (int i = m_queue.size() - 1; i >= (jobRuns ? 1 : 0); --i) {
        if (!fileExists(anyToQString(m_queue.at(i).asDict().get("filename")))) {
            m_queue.remove(i);
            changed = true;
        }
    }
    for (int i = m_done.size() - 1; i >= 0; --i)
        if (!fileExists(anyToQString(m_done.at(i).asDict().get("filename"))))
            m_done.remove(i);
    if (changed)
        emit folderChanged();
    if (m_state == Waiting && !m_queue.empty())
        startNextJob();
}

bool FolderProcessor::isNewReadyFile(const QFileInfo& file)
{
    QMutexLocker q(&m_queueLock);
    const QString path = file.absoluteFilePath();
    if (!ready(path)) {
        if (!m_heldBack.contains(path))
            m_heldBack.append(path);
        return false;
    }
    m_heldBack.removeAll(path);
    auto listed = [&](const AnyVector& records) {
        for (const Any& r : records)
            if (anyToQString(r.asDict().get("filename")) == path)
                return true;
        return false;
    };
    return !listed(m_queue) && !listed(m_done);
}

void FolderProcessor::enqueue(const QString& absolutePath)
{
    QMutexLocker q(&m_queueLock);
    AnyDict r;
    r.set("filename", qStringToAny(absolutePath));
    m_queue.append(Any(r));
}

// ------------------------------------------------------------------------------ jobs

int FolderProcessor::startNextJob()
{
    QMutexLocker q(&m_queueLock);
    if (m_queue.empty()) {
        kx_dbg()->log(KX_DBG_ERROR, "FP:no jobs on queue");
        return -1;
    }
    {
        // One job at a time: the queue head is the running job's file.
        QMutexLocker t(&m_transcoderLock);
        if (m_transcoder) {
            kx_dbg()->log(KX_DBG_ERROR, "FP:a job is running already");
            return -1;
        }
    }
    const QString input = anyToQString(m_queue.at(0).asDict().get("filename"));
    int r = startTranscoder(input, m_template);
    if (r != 0) {
        finishCurrent(StatusNotStarted);
        setState(Waiting);
        return r;
    }
    {
        QMutexLocker t(&m_transcoderLock);
        KxEncodePipe* enc = m_transcoder->encoder();
        const QString out = makeOutputName(input, enc);
        m_queue[0].asDict().set("outFilename", qStringToAny(out));
        if (enc)
            enc->setParam("filename", qStringToAny(out));
        r = m_transcoder->transcode(false);
        if (r == KxTranscoder::StartedWithWarning) {
            kx_log()->warning("%s", m_transcoder->errorDesc());
        } else if (r != 0) {
            kx_log()->error("%s", m_transcoder->errorDesc());
            // A run that never started sends no completion report: it is freed here.
            releaseTranscoder(m_transcoder);
            finishCurrent(StatusNotStarted);
            setState(Waiting);
            return r;
        }
    }
    setState(Processing);
    emit newJobStarted();
    return 0;
}

int FolderProcessor::startTranscoder(const QString& file, const KxTaskState& tmpl)
{
    KxDecodePipe* pipe = KxDecFactory::decodePipe(qStringToAny(file));
    if (!pipe) {
        const std::string why = KxDecFactory::lastError();
        kx_dbg()->log(KX_DBG_ERROR, "FP:cannot open %s: %s", utf8(file).constData(), why.c_str());
        return -1;
    }
    if (std::strcmp(pipe->name(), "mj2kdec") == 0) {
        const KxFramerate rate(AppSettings().lastJ2kFramerate(), KxFramerate::Progressive, false);
        pipe->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(rate));
    }
    KxTask* task = KxTask::fromStateWithSource(tmpl, pipe, 3);
    if (!task) {
        const std::string why = KxTask::lastError();
        kx_dbg()->log(KX_DBG_ERROR, "FP:cannot make a job for %s: %s", utf8(file).constData(), why.c_str());
        delete pipe;
        return -1;
    }
    QMutexLocker t(&m_transcoderLock);
    m_transcoder = new QTranscoder(task, this);
    m_currentFile = file;
    connect(m_transcoder, &QTranscoder::transcodeDone, this, &FolderProcessor::onTranscoderDone,
            Qt::QueuedConnection);
    connect(m_transcoder, &QTranscoder::transcodeProgress, this, &FolderProcessor::onTranscoderProgress,
            Qt::QueuedConnection);
    if (m_jobHook)
        m_jobHook(m_transcoder);
    return 0;
}

QString FolderProcessor::makeOutputName(const QString& input, KxEncodePipe* pipe) const
{
    const QDir out(outFolder());
    const QString base = QFileInfo(input).completeBaseName();
    const QString ext = pipe ? anyToQString(pipe->getParam("extension")) : QString();
    const QString suffix = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    auto taken = [pipe](const QString& path) {
        return !KxOutputFiles::existing(fileNameBytes(path), pipe).empty();
    };
    QString path = out.absoluteFilePath(base + suffix);
    for (int n = 1; taken(path); ++n)
        path = out.absoluteFilePath(base + QString::number(n) + suffix);
    return path;
}

void FolderProcessor::onTranscoderProgress(double percent)
{
    emit progressCurrent(percent);
}

void FolderProcessor::onTranscoderDone(QTranscoder* transcoder, int result)
{
    QMutexLocker q(&m_queueLock);
    bool current, known;
    {
        QMutexLocker t(&m_transcoderLock);
        current = transcoder && transcoder == m_transcoder;
        known = current || std::find(m_retired.begin(), m_retired.end(), transcoder) != m_retired.end();
    }
    if (!known)
        return;
    if (current && result != 0) {
        const QString file = currentFileName();
        kx_log()->error("Watch folder: %s failed: %s", utf8(file).constData(),
                        utf8(transcoder->errorText()).constData());
    }
    releaseTranscoder(transcoder);
    // A stopped or abandoned job's report only frees it: the queue head is another file.
    if (current) {
        finishCurrent(result != 0 ? StatusFailed : StatusDone);
        if (m_state == Processing) {
            if (m_queue.empty())
                setState(Waiting);
            else
                startNextJob();
        }
    }
    emit progressCurrent(0.0);
}

void FolderProcessor::releaseTranscoder(QTranscoder* transcoder)
{
    if (!transcoder)
        return;
    {
        QMutexLocker t(&m_transcoderLock);
        if (m_transcoder == transcoder) {
            m_transcoder = nullptr;
            m_currentFile.clear();
        }
        m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), transcoder), m_retired.end());
    }
    disconnect(transcoder, nullptr, this, nullptr);
    KxTask* task = transcoder->task();
    // The pipes opened here; a clone a link made for itself belongs to the task.
    std::vector<KxDecodePipe*> pipes;
    if (task) {
        pipes = task->decodePipes();
        for (int i = 0; i < task->nrLinks(); ++i) {
            const KxLink& l = task->linkAt(i);
            if (l.own)
                pipes.erase(std::remove(pipes.begin(), pipes.end(), l.own.get()), pipes.end());
        }
    }
    transcoder->stop();
    transcoder->unlink();
    delete transcoder;
    delete task; // with the encode pipe it made
    for (KxDecodePipe* p : pipes)
        delete p;
}

void FolderProcessor::finishCurrent(int status)
{
    QMutexLocker q(&m_queueLock);
    if (m_queue.empty())
        return;
    AnyDict head = m_queue.at(0).asDict();
    head.set("status", Any(status));
    m_done.append(Any(head));
    m_queue.remove(0);
    afterProcessing(head, status);
}

void FolderProcessor::afterProcessing(const AnyDict& record, int status)
{
    if (status != StatusDone)
        return;
    const QString input = anyToQString(record.get("filename"));
    switch (m_action) {
    case Leave:
        break;
    case Move: {
        const QString folder = anyToQString(m_moveFolder);
        if (!makeFolder(folder)) {
            kx_log()->error("Watch folder: cannot create the folder %s", utf8(folder).constData());
            break;
        }
        const QFileInfo fi(input);
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        QString name = fi.completeBaseName() + QStringLiteral("_") +
                       now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
        if (!fi.suffix().isEmpty())
            name += QStringLiteral(".") + fi.suffix();
        const QString target = QDir(folder).absoluteFilePath(name);
        // An existing file of that name is never replaced: the input then stays.
        if (fileExists(target) || ::rename(fileNameBytes(input).c_str(), fileNameBytes(target).c_str()) != 0)
            kx_log()->error("Watch folder: cannot move %s to %s", utf8(input).constData(),
                            utf8(target).constData());
        break;
    }
    case Delete:
        if (::unlink(fileNameBytes(input).c_str()) != 0)
            kx_log()->error("Watch folder: cannot delete %s", utf8(input).constData());
        break;
    default:
        kxAssertFail("FolderProcessor::afterProcessing", "unknown after-processing action");
        break;
    }
}

#include "moc_folderprocessor.cpp"
