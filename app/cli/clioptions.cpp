#include "clioptions.h"

#include <QFileInfo>
#include <QTextStream>

#include <sys/stat.h>

#include "clitext.h"

namespace KxCli {

AnyDict parseArguments(const QStringList& args, QTextStream& err)
{
    AnyDict dict;
    if (args.size() < 2)
        return dict;

    if (args.contains(QStringLiteral("-help")) || args.contains(QStringLiteral("-h"))) {
        dict.set("help", Any(1));
        return dict;
    }
    if (args.contains(QStringLiteral("-modules"))) {
        dict.set("modules", Any(1));
        return dict;
    }

    // File names are taken as their bytes (clitext.h), never as the locale reads them.
    const QString first = args.at(1);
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

    if (suffix == QLatin1String("kbl")) {
        dict.set("batch", fileAny(first));
        return dict;
    }
    if (suffix == QLatin1String("kpj")) {
        dict.set("project", fileAny(first));
        return dict;
    }

    // A user preset file: with a preset name, an input and an output it transcodes,
    // otherwise it lists the presets. The switches do not count as arguments.
    QStringList rest = args;
    AnyDict user;
    if (rest.contains(QStringLiteral("-twopass"))) {
        user.set("twopass", Any(1));
        rest.removeAll(QStringLiteral("-twopass"));
    }
    if (rest.contains(QStringLiteral("-smart"))) {
        user.set("smart", Any(1));
        rest.removeAll(QStringLiteral("-smart"));
    }
    if (rest.size() > 4) {
        AnyDict u;
        u.set("presetFile", fileAny(rest.at(1)));
        u.set("presetName", toAny(rest.at(2)));
        u.set("inFile", fileAny(rest.at(3)));
        u.set("outFile", fileAny(rest.at(4)));
        u.update(user);
        dict.set("user", Any(u));
    } else {
        dict.set("listUser", fileAny(first));
    }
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
        "\t a user preset the engine cannot apply ends with the engine's own code.\n");
    text.replace(QStringLiteral("[APPNAME]"), QFileInfo(argument0).fileName());
    return text;
}

} // namespace KxCli
