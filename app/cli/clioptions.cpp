#include "clioptions.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

#include <sys/stat.h>

#include "clitext.h"

namespace KxCli {

namespace {

const QString kTwoPass = QStringLiteral("-twopass");
const QString kSmart = QStringLiteral("-smart");
const QString kModules = QStringLiteral("-modules");

bool isHelp(const QString& a)
{
    return a == QLatin1String("-help") || a == QLatin1String("-h");
}

// A switch is a word that starts with "-" and has more after it ("-" alone is a name).
bool isSwitch(const QString& a)
{
    return a.size() > 1 && a.startsWith(QLatin1Char('-'));
}

bool isKnownSwitch(const QString& a)
{
    return isHelp(a) || a == kModules || a == kTwoPass || a == kSmart;
}

// Writes one refusal line; the caller then sets no key, so the usage follows.
AnyDict refused(QTextStream& err, const QString& text)
{
    err << "Error: " << text << "\n";
    err.flush();
    return AnyDict();
}

} // namespace

AnyDict parseArguments(const QStringList& args, QTextStream& err)
{
    AnyDict dict;
    if (args.size() < 2)
        return dict;
    const QStringList given = args.mid(1);

    if (std::any_of(given.begin(), given.end(), isHelp)) {
        dict.set("help", Any(1));
        return dict;
    }
    // Nothing the user typed is passed over: a switch the program does not know, or one
    // that has no effect on what is asked, refuses the command line.
    for (const QString& a : given)
        if (isSwitch(a) && !isKnownSwitch(a))
            return refused(err, QStringLiteral("unknown switch ") + a);
    if (given.contains(kModules)) {
        for (const QString& a : given)
            if (a != kModules)
                return refused(err, QStringLiteral("-modules takes no other argument, but ") + a + " was given");
        dict.set("modules", Any(1));
        return dict;
    }

    // The switches may stand anywhere; the other arguments are the operands, in order.
    const bool twopass = given.contains(kTwoPass);
    const bool smart = given.contains(kSmart);
    QStringList operands;
    for (const QString& a : given)
        if (a != kTwoPass && a != kSmart)
            operands << a;
    const QString theSwitch = twopass ? kTwoPass : kSmart;
    const QString onlyForTranscode =
        theSwitch + QStringLiteral(" is used only with a user preset file, a preset name, an input and an output file");
    if (operands.isEmpty())
        return refused(err, onlyForTranscode);

    // File names are taken as their bytes (clitext.h), never as the locale reads them.
    const QString first = operands.first();
    struct stat st;
    if (::stat(nameBytes(first).constData(), &st) != 0) {
        err << "Error: " << displayName(first) << " does not exist\n";
        err.flush();
        return dict;
    }
    // The text after the last dot of the file name, compared as written.
    const QString suffix = QFileInfo(first).suffix();
    if (suffix != QLatin1String("kps") && suffix != QLatin1String("kbl") &&
        suffix != QLatin1String("kpj")) {
        err << "Error: " << displayName(first) << " does not have valid extension\n";
        err.flush();
        return dict;
    }

    if (suffix == QLatin1String("kbl") || suffix == QLatin1String("kpj")) {
        if (operands.size() > 1)
            return refused(err, QStringLiteral("unexpected argument ") + displayName(operands.at(1)));
        if (twopass || smart)
            return refused(err, onlyForTranscode);
        dict.set(suffix == QLatin1String("kbl") ? "batch" : "project", fileAny(first));
        return dict;
    }

    // A user preset file: with a preset name, an input and an output it transcodes,
    // otherwise it lists the presets. The switches are taken out before the operands are
    // counted, so a line short of an output lists the presets with them as without.
    if (operands.size() > 4)
        return refused(err, QStringLiteral("unexpected argument ") + displayName(operands.at(4)));
    if (twopass && smart)
        return refused(err, QStringLiteral("-twopass and -smart cannot be used together"));
    if (operands.size() < 4) {
        dict.set("listUser", fileAny(first));
        return dict;
    }
    AnyDict u;
    u.set("presetFile", fileAny(operands.at(0)));
    // A preset's name is matched as the bytes given, like a file name: a stored name that is
    // not UTF-8 can be picked too.
    u.set("presetName", fileAny(operands.at(1)));
    u.set("inFile", fileAny(operands.at(2)));
    u.set("outFile", fileAny(operands.at(3)));
    if (twopass)
        u.set("twopass", Any(1));
    if (smart)
        u.set("smart", Any(1));
    dict.set("user", Any(u));
    return dict;
}

QString usageText(const QString& argument0)
{
    QString text = QStringLiteral(
        "\n\nUsage : [APPNAME] BatchJob.kbl|Project.kpj|\n"
        "\t(UserPreset.kps ['preset_name' Infile Outfile [-twopass|-smart]])|\n"
        "\t-modules|-help\n\n"
        "Command line transcoder, can transcode batch process, user preset, or project created by the halvex app.\n\n"
        "[APPNAME] BatchJob.kbl - Transcodes batch job created in Halvex app and saved as BatchJob.kbl.\n\n"
        "[APPNAME] Project.kpj - Transcodes current target from the Halvex project Project.kpj.\n\n"
        "[APPNAME] UserPreset.kps 'preset_name' Infile Outfile [-twopass|-smart] \n"
        "\t Transcodes input file to output file using user created preset.\n"
        "\t UserPreset.kps is the user preset filename defined in Halvex\n"
        "\t preset_name is the name of the one of the presets in the UserPreset.kps\n"
        "\t Infile is the name of input file that will be transcoded.\n"
        "\t Outfile is the name of the output file file that will be created.\n"
        "\t -twopass sets two pass encoding (if supported by encoder).\n"
        "\t -smart sets smart rendering (if supported by encoder and decoder).\n"
        "\t -smart and -twopass are mutually exclusive.\n\n"
        "[APPNAME] UserPreset.kps - Lists preset names from UserPreset.kps.\n\n"
        "[APPNAME] -modules - Lists loaded halvex modules.\n\n"
        "[APPNAME] -help - Prints this message.\n\n"
        "Exit codes: 0 done, 1 failed, 2 stopped, 255 could not start;\n"
        "\t a user preset the engine cannot apply ends with the engine's own code.\n"
        "\t SIGINT, SIGTERM and SIGHUP stop the program at any time (2). An unknown switch,\n"
        "\t an unexpected argument, -twopass with -smart, -twopass or -smart with a batch list or\n"
        "\t a project, a file that cannot be read and a refused output name end it before any\n"
        "\t work (255).\n");
    text.replace(QStringLiteral("[APPNAME]"), QFileInfo(argument0).fileName());
    return text;
}

} // namespace KxCli
