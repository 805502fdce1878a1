/*
 * Converts between Qt strings, engine Any values and raw file name bytes, and builds file, text,
 * XML, window and desktop helpers on those conversions. The POSIX calls work on bytes from
 * fileNameBytes, and names they return come back through fileNameText, so names that are not valid
 * UTF-8 can be handled too. Most failures are reported as an empty string, false or -1 and not by
 * an exception. Two values persist between calls: the replaceable desktop opener and the
 * remembered main window.
 */
#include "helpers.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/xmlparser.h"
#include "kxprompt.h"
#include "kxutil/kxutf.h"

// ---- values ----------------------------------------------------------------------------

QString anyToQString(const Any& value)
{
    // Only the two string types carry text here; numbers and times give "N/A", and anyToText is
    // the function that formats those. Text ends at the first NUL in both string cases, matching
    // the cut that qStringToAny makes.
    switch (value.type()) {
    case Any::WString: {
        const std::u16string w = value.asWString();
        const size_t end = w.find(u'\0');
        const qsizetype n = static_cast<qsizetype>(end == std::u16string::npos ? w.size() : end);
        return QString::fromUtf16(w.data(), n);
    }
    case Any::String: {
        // A name that is not UTF-8 keeps its bytes (kxutf::nameToUtf16).
        const std::string bytes(value.asString().c_str());
        if (kxutf::isValidUtf8(bytes))
            return QString::fromLocal8Bit(bytes.c_str());
        const std::u16string w = kxutf::nameToUtf16(bytes);
        return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
    }
    default:
        return QStringLiteral("N/A");
    }
}

Any qStringToAny(const QString& text)
{
    // Text after an embedded NUL is dropped, so "ab", NUL, "c" becomes "ab".
    qsizetype len = text.indexOf(QChar(0));
    if (len < 0)
        len = text.size();
    const QString t = text.left(len);
    // The bytes of a name that is not UTF-8 go back as they came.
    const auto* w = reinterpret_cast<const char16_t*>(t.utf16());
    // This test has to come before the width choice: such a name must leave as its original bytes,
    // not as UTF-16 units.
    if (kxutf::holdsStrayBytes(w, static_cast<size_t>(t.size())))
        return Any(kxutf::nameFromUtf16(w, static_cast<size_t>(t.size())));
    // Pure ASCII becomes a byte string and anything else a UTF-16 one: "clip.mp4" is stored
    // narrow, while a name with an accented letter is stored wide. Code that checks the Any's type
    // must therefore accept both.
    bool narrow = true;
    for (QChar c : t) {
        if (c.unicode() > 127) {
            narrow = false;
            break;
        }
    }
    if (narrow) {
        const QByteArray a = t.toLatin1();
        return Any(std::string(a.constData(), static_cast<size_t>(a.size())));
    }
    return Any(std::u16string(reinterpret_cast<const char16_t*>(t.utf16()),
                              static_cast<size_t>(t.size())));
}

// ---- file names --------------------------------------------------------------------------

std::string fileNameBytes(const QString& name)
{
    return kxutf::nameFromUtf16(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<size_t>(name.size()));
}

QString fileNameText(const std::string& bytes)
{
    const std::u16string w = kxutf::nameToUtf16(bytes);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

QString outputFilesText(const std::vector<KxOutputFiles::Present>& files)
{
    QStringList names;
    // A single file is shown by its name, and a numbered group as one range, for example "a_001.ts
    // to a_003.ts (3 files)".
    for (const KxOutputFiles::Present& f : files)
        names << (f.count == 1 ? fileNameText(f.first)
                               : QCoreApplication::translate("OutputFiles", "%1 to %2 (%3 files)")
                                     .arg(fileNameText(f.first), fileNameText(f.last))
                                     .arg(f.count));
    return names.join(QStringLiteral(", "));
}

bool fileExists(const QString& name)
{
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as missing. Folders count
    // as existing too; isFolder tells them apart.
    return !name.isEmpty() && ::stat(fileNameBytes(name).c_str(), &st) == 0;
}

bool isFolder(const QString& name)
{
    struct stat st;
    return !name.isEmpty() && ::stat(fileNameBytes(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolderPath(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const std::string path = fileNameBytes(folder);
    // Creates each level in turn, since mkdir makes only one: "/a/b/c" gives "/a", "/a/b",
    // "/a/b/c". The search starts at index 1 so the leading slash does not produce an empty first
    // part. Errors from mkdir are ignored on purpose of the final isFolder check, which decides
    // the result whether the folders are new or were already there.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string head = at == std::string::npos ? path : path.substr(0, at);
        if (!head.empty())
            ::mkdir(head.c_str(), 0777); // an existing one is checked below
        if (at == std::string::npos)
            break;
    }
    return isFolder(folder);
}

QString canonicalFileName(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // realpath resolves links and dot parts but needs the path to exist, so a name for a file yet
    // to be written gives an empty string. With a null buffer it allocates the result, which must
    // be released with free.
    char* resolved = ::realpath(fileNameBytes(name).c_str(), nullptr);
    if (!resolved)
        return QString();
    const std::string bytes(resolved);
    std::free(resolved);
    return fileNameText(bytes);
}

QStringList readableFilesIn(const QString& folder)
{
    QStringList out;
    // The folder is made absolute so that the returned names are full paths. They come in the
    // order readdir delivers them, unsorted, and a folder that cannot be opened gives an empty
    // list.
    const std::string dir = fileNameBytes(QDir(folder).absolutePath());
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        // The root folder already ends in a slash, so it is replaced by an empty string to get
        // "/name" and not "//name".
        const std::string path = (dir == "/" ? std::string() : dir) + "/" + e->d_name;
        struct stat st;
        // Keeps regular files this process may read. Because stat follows links, a link to such a
        // file is kept under the link's own name.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
            continue;
        out << fileNameText(path);
    }
    ::closedir(d);
    return out;
}

QString anyToText(const Any& value)
{
    switch (value.type()) {
    case Any::Int32:
        return QString::asprintf("%d", value.asInt());
    case Any::Double: {
        const double x = value.asDouble();
        // The rounding step is the single-precision 0.00001 (9.999999747378752e-06).
        const double step = static_cast<double>(0.00001f);
        // Adding the step before truncation lets a value just below a whole number reach it:
        // 29.999995 becomes 30.000005, truncates to 30 and is shown as "30". For 29.97 the
        // truncated 29 is too far away, so the text is "29.970".
        const double shifted = x + step;
        // Values outside the int range (and NaN) have no whole-number form: they are
        // shown with three decimals instead of being truncated out of range.
        if (std::isfinite(shifted) && shifted > -2147483648.0 && shifted < 2147483648.0) {
            const int n = static_cast<int>(shifted);
            if (std::fabs(n - x) < 0.00002)
                return QString::asprintf("%d", n);
        }
        return QString::asprintf("%.3f", x);
    }
    case Any::String:
    case Any::WString:
        return anyToQString(value);
    case Any::Int64:
        return QString::asprintf("%lld", static_cast<long long>(value.asInt64()));
    case Any::Time: {
        int h = 0, m = 0, s = 0, ms = 0;
        value.asMediaTime().time(h, m, s, ms);
        // The precision pads with zeros, so 1 h, 2 min, 5 s and 40 ms read "1:02:05:040"; hours
        // are not padded.
        return QString::asprintf("%d:%2.2d:%2.2d:%3.3d", h, m, s, ms);
    }
    default:
        return QString::asprintf("Invalid (%s)", Any::typeName(value.type()));
    }
}

QString formatByteSize(qint64 bytes)
{
    // Units step at powers of 1024, and sizes below 1 MB are shown in KB, even very small ones:
    // 1536 bytes give "1.5 KB" and 1048576 give "1.0 MB".
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", static_cast<double>(bytes) / 1024.0);
    if (bytes < 1073741824)
        return QString::asprintf("%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return QString::asprintf("%.2f GB", static_cast<double>(bytes) / 1073741824.0);
}

static int64_t wholeSeconds(double seconds)
{
    // Adding half a second and truncating rounds to the nearest second for positive times: 3725.4
    // becomes 3725, which formatHms shows as "1:02:05", and 59.5 becomes 60, shown as "0:01:00".
    const double r = seconds + 0.5;
    // NaN and values beyond the 64-bit range count as 0 rather than overflowing.
    if (!std::isfinite(r) || std::fabs(r) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(r);
}

QString formatHms(double seconds)
{
    int h = 0, m = 0, s = 0;
    KxUtil::sec2hms(wholeSeconds(seconds), h, m, s);
    return QString::asprintf("%d:%.2d:%.2d", h, m, s);
}

Any formatHmsAny(double seconds)
{
    return Any(formatHms(seconds).toStdString());
}

// ---- XML dictionary files ---------------------------------------------------------------

int storeXmlDict(const QString& path, const AnyDict& dict, const char* rootTag)
{
    // An XML file needs a root element name, so a missing or empty tag is refused before anything
    // is written.
    if (!rootTag || !*rootTag)
        return -1;
    return XmlParser::storeDict(qStringToAny(path), dict, rootTag, Any(3));
}

int restoreXmlDict(const QString& path, AnyDict& dict, Any& rootTag)
{
    XmlParser parser;
    Any version;
    try {
        // The version read from the file is discarded. Only a KxFileException becomes -1; other
        // exceptions reach the caller.
        return parser.restoreDict(qStringToAny(path), dict, rootTag, version);
    } catch (const KxFileException&) {
        return -1;
    }
}

QString freeAsideName(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged");
    if (!QFileInfo::exists(base))
        return base;
    // Tries "x.damaged", then "x.damaged2" up to "x.damaged9999", and returns an empty string when
    // all are taken, which the caller must check. The name is not reserved, so it is free only as
    // of this moment.
    for (int i = 2; i < 10000; ++i) {
        const QString candidate = base + QString::number(i);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// ---- window geometry --------------------------------------------------------------------

void restoreWidgetGeometry(const char* key, QWidget* widget)
{
    if (!key || !widget)
        return;
    QSettings settings;
    const QVariant v = settings.value(QLatin1String(key));
    // A key that was never saved, or holds something other than a byte array, leaves the widget's
    // geometry unchanged.
    if (v.isValid() && v.typeId() == QMetaType::QByteArray)
        widget->restoreGeometry(v.toByteArray());
}

void saveWidgetGeometry(const char* key, QWidget* widget)
{
    if (!key || !widget)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(key), widget->saveGeometry());
}

bool widgetContainsGlobalPos(const QPoint& globalPos, QWidget* widget)
{
    if (!widget)
        return false;
    const QRect local = widget->rect();
    // Both corners are mapped to screen coordinates, which also works for child widgets. QRect's
    // bottom right is inclusive: a 100 by 50 widget at (200, 300) covers up to (299, 349).
    const QRect global(widget->mapToGlobal(local.topLeft()),
                       widget->mapToGlobal(local.bottomRight()));
    return global.contains(globalPos);
}

// ---- desktop hand-offs -------------------------------------------------------------------

static KxDesktopOpener& desktopOpener()
{
    // A function-local static is built on first use, so an opener can be set even during the
    // start-up of other static objects.
    static KxDesktopOpener opener;
    return opener;
}

KxDesktopOpener setDesktopOpener(KxDesktopOpener opener)
{
    // The previous opener is handed back so the caller can reinstall it later. Setting an empty
    // one returns openUrl to QDesktopServices.
    KxDesktopOpener old = std::move(desktopOpener());
    desktopOpener() = std::move(opener);
    return old;
}

static bool openUrl(const QUrl& url)
{
    if (desktopOpener())
        return desktopOpener()(url);
    return QDesktopServices::openUrl(url);
}

static bool openLocal(const QString& path)
{
    return openUrl(QUrl::fromLocalFile(path));
}

// The file manager on the folder that holds path.
static bool showFolderOf(const QString& path)
{
    return openLocal(QFileInfo(path).absolutePath());
}

int openPdfFile(const QString& path, QWidget* parent)
{
    Q_UNUSED(parent);
    if (!QFileInfo::exists(path))
        return -1;
    // When no viewer starts, the user is told and the folder holding the file is opened instead.
    // The result is still 0; -1 is kept for a file that does not exist.
    if (!openLocal(path)) {
        KxPrompt::question(nullptr, QObject::tr("Open failed"),
                           QObject::tr("Can not start external pdf viever, are associations ok?"),
                           QMessageBox::Ok);
        showFolderOf(path);
    }
    return 0;
}

int openWithAssociatedProgram(const QString& path, QWidget* parent)
{
    Q_UNUSED(parent);
    if (!QFileInfo::exists(path))
        return -1;
    const QString native = QDir::toNativeSeparators(path);
    if (!openLocal(native)) {
        // The desktop does not tell why an open failed: every failure counts as a file
        // type without an associated program.
        QString msg = QStringLiteral("Can not start external viewer for '%1'.").arg(native);
        msg += QStringLiteral("\nNo program associated with this type of file?");
        kx_dbg()->write(KX_DBG_WARNING, msg.toStdString());
        showFolderOf(native);
    }
    return 0;
}

int showInExplorer(const QString& path, QWidget* parent)
{
    Q_UNUSED(parent);
    // The path is made absolute first, so a relative name leads to the right folder. Whether the
    // file manager opened is not reported.
    showFolderOf(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

int shellOpen(const QString& target, QWidget* parent)
{
    Q_UNUSED(parent);
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A web address or mail link goes as it is; anything else is a local file (a
    // one-letter scheme would be a drive letter).
    if (url.isValid() && scheme.size() > 1)
        openUrl(url);
    else
        openLocal(target);
    return 0;
}

// ---- other -------------------------------------------------------------------------------

QString browseForFolder(QWidget* parent, const QString& caption, const QString& startDir)
{
    return KxPrompt::getExistingDirectory(parent, caption, startDir);
}

QString shortenPath(const QString& path, int maxLength)
{
    qDebug() << "fullPath:" << path << "|" << path.length();
    if (path.length() <= maxLength)
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QStringList parts = info.absoluteFilePath().split(QLatin1Char('/'));
    if (parts.size() < 2)
        return path;
    // An absolute path splits with an empty first part, so "/srv/media/a/b.mkv" gives the prefix
    // "/srv/.../". If that leaves too little room for the name, the shorter "/.../" is used.
    QString prefix = parts[0] + QLatin1Char('/') + parts[1] + QLatin1String("/.../");
    if (prefix.length() + name.length() + parts.last().length() > maxLength)
        prefix = parts[0] + QLatin1String("/.../");
    QString tail = name;
    // Folders are added from the file outwards, so the ones nearest to the name are kept. Indexes
    // 0 and 1 are left out because they belong to the prefix.
    for (int i = static_cast<int>(parts.size()) - 2; i >= 2; --i) {
        tail = parts[i] + QLatin1Char('/') + tail;
        if (prefix.length() + tail.length() > maxLength)
            break;
    }
    return prefix + tail;
}

void loadExtendedPresetFolder(const QString& folder, QStringList* loadedFiles)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // Subfolders and hidden files are searched too. The suffix only has to contain "kps" in
        // any letter case, so "a.KPS" and "a.kps2" both qualify.
        if (!fi.isFile() || !fi.suffix().contains(QLatin1String("kps"), Qt::CaseInsensitive))
            continue;
        const QString abs = fi.absoluteFilePath();
        int rc = -1;
        try {
            rc = kxPresetMgr()->loadOemPresets(qStringToAny(abs));
        } catch (const KxException& e) {
            // A damaged file is skipped like one the engine refuses.
            kx_dbg()->log(KX_DBG_WARNING, "Skipping preset file %s - %s",
                          abs.toUtf8().constData(), e.what());
        }
        // Only files the engine accepted are listed; a null list just loads them.
        if (rc == 0 && loadedFiles)
            loadedFiles->append(abs);
    }
}

QWidget* findMainWindow()
{
    // QPointer turns null when the widget is destroyed, so a deleted window is never returned and
    // the next call searches again. Failed searches are not remembered, which lets this be called
    // before the window is built.
    static QPointer<QWidget> mainWindow;
    if (mainWindow)
        return mainWindow;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget* w : all) {
        if (w->objectName() == QLatin1String("transcoderClass")) {
            mainWindow = w;
            return w;
        }
    }
    return nullptr;
}
