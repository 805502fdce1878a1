/*
 * Turns the argument list into a job description, and gives arguments back the bytes lost when
 * they were decoded. parseCommandLine works on its own copy of the list: it takes the switches out
 * first and then reads the operands by position, so a switch between two operands does not shift
 * them. The job file is only looked up and sorted by suffix here, not opened.
 */
#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <string>

#include "halvexapp/helpers.h"
#include "kxutil/kxutf.h"

bool matchSwitch(const QString& name, QStringList& args)
{
    const QString wanted = name.toLower();
    for (const QString& s : args) {
        QString t = s.toLower();
        // One leading character is removed at most: "-quit" matches "quit", while "--quit" becomes
        // "-quit" and does not.
        if (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('-')))
            t.remove(0, 1);
        if (t == wanted) {
            const QString written = s; // s refers into args
            args.removeAll(written);
            // The loop must end here, because removeAll has changed the list it walks over.
            return true;
        }
    }
    return false;
}

CommandLine parseCommandLine(QStringList args, const QString& workingFolder)
{
    CommandLine line;
    if (args.isEmpty())
        return line;
    line.quit = matchSwitch(QStringLiteral("quit"), args);
    line.transcode = matchSwitch(QStringLiteral("transcode"), args);
    // Set before the checks, so each early return below reports an invalid line. Only a known
    // suffix, for "kps" together with exactly three operands, replaces it.
    line.kind = CommandLine::Invalid;
    if (args.isEmpty())
        return line;

    // The name is looked up as its bytes (a Latin-1 name is that file, never the one a
    // text reading of it would name); only the texts of the names are worked on here.
    const QString job = args.takeFirst();
    QString found = QDir(workingFolder).absoluteFilePath(job);
    if (!fileExists(found))
        found = QDir::current().absoluteFilePath(job);
    if (!fileExists(found))
        return line;
    line.jobFile = QDir::cleanPath(found);
    const QString suffix = QFileInfo(found).suffix();
    if (suffix == QLatin1String("kbl")) {
        line.kind = CommandLine::Batch;
    } else if (suffix == QLatin1String("kpj")) {
        line.kind = CommandLine::Project;
    } else if (suffix == QLatin1String("kps") && args.size() == 3) {
        line.kind = CommandLine::Preset;
        line.presetName = args.at(0);
        line.inputFile = args.at(1);
        line.outputFile = args.at(2);
    }
    return line;
}

QStringList losslessArguments(const QStringList& qtArgs, const QByteArray& cmdline)
{
    // Each argument ends with a NUL, so the split leaves one empty piece at the end. Only that one
    // is dropped; an argument that is itself empty stays.
    QList<QByteArray> given = cmdline.split('\0');
    if (!given.isEmpty() && given.last().isEmpty())
        given.removeLast();
    QStringList out;
    qsizetype next = 0;
    for (const QString& a : qtArgs) {
        // The search runs forward from the last match. With the block "app", "-style", "fusion",
        // "a.kpj" and the Qt list "app", "a.kpj", the second name is found at index 3. A miss
        // leaves next alone, so later arguments can still be found.
        qsizetype at = next;
        while (at < given.size() && QString::fromLocal8Bit(given[at]) != a)
            ++at;
        if (at == given.size()) {
            out << a;
            continue;
        }
        const std::u16string w = kxutf::nameToUtf16(given[at].toStdString());
        out << QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
        next = at + 1;
    }
    return out;
}

QString commandLineUsage()
{
    return QCoreApplication::translate(
               "TranscoderMain",
               "Usage: \n\n"
               "%1 BatchJobFile.kbl [-transcode] [-quit]\n"
               "    Opens specified batch job file on startup.\n\n"
               "%1 ProjectFile.kpj [-transcode] [-quit]\n"
               "    Opens specified project file at startup.\n\n"
               "%1 PresetFile.kps presetname infile outfile [-transcode] [-quit]\n"
               "    Opens specified preset file, input file and activates preset with \n"
               "    specified name. Output name is set to outputname.\n\n"
               "Options:\n"
               "    -transcode   Start transcoding after startup.\n"
               "    -quit        Exit after transcoding.\n")
        .arg(QStringLiteral("kxhalvex"));
}
