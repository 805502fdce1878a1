#pragma once
// The command line of kxhalvex: one job, a batch list (.kbl), a project (.kpj) or a preset
// container (.kps) followed by a preset name, an input file and an output file, and the
// switches "transcode" (start at once) and "quit" (close the program when a transcode or
// a batch ends), written anywhere on the line, in any case, bare or after "-" or "/".
//
// Only reading the line lives here; the main window carries the job out.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True when a switch spelled `name` is among `args`: an argument matches when, in lower
// case and without one leading "-" or "/", it equals `name` in lower case. Every argument
// written exactly as the first match is then removed; the same switch written another way
// stays, as an operand. No match leaves `args` unchanged.
bool matchSwitch(const QString& name, QStringList& args);

struct CommandLine {
    enum Kind {
        None, // no arguments at all: nothing to do
        Batch,
        Project,
        Preset,
        Invalid, // a line that cannot be read: the usage box
    };
    Kind kind = None;
    bool quit = false;
    bool transcode = false;
    // The job file: relative names are taken in the working folder first; when no such
    // file exists, as written. Absolute for the three job kinds.
    QString jobFile;
    // Preset form: the operands as given (quotes left in, paths not made absolute).
    QString presetName;
    QString inputFile;
    QString outputFile;

    // Both switches: the job starts at once and the program ends after it, so nobody is
    // there to answer a question (also when the job itself cannot be read).
    bool unattended() const { return quit && transcode; }
};

// Reads the program's arguments (without the program path). The switches are taken out
// first; the job file must exist and end in "kbl", "kpj" or "kps" exactly (case counts);
// the preset form needs exactly three operands after the container. A line with only
// switches is invalid, and the switches keep their meaning.
CommandLine parseCommandLine(QStringList args, const QString& workingFolder);

// The program's arguments (`qtArgs`, as QCoreApplication gives them), each with the bytes
// it was given: an argument that is not UTF-8 (a Latin-1 file name) holds its stray bytes
// as kxutf::nameToUtf16 does, so that the file it names is the one opened or written.
// `cmdline` is the process's argument block ("/proc/self/cmdline": each argument ends with
// a NUL), in which each argument Qt kept is found in order (Qt takes its own options out);
// one not found there stays as Qt gave it.
QStringList losslessArguments(const QStringList& qtArgs, const QByteArray& cmdline);

// The text of the usage box, naming the program "kxhalvex".
QString commandLineUsage();

// The program's exit code after a run that the command line drove (when the event loop
// itself ends with 0): the job was done; it ran and failed (a transcode error or a stopped
// transcode, a batch with a failed or stopped task); it could not start (a preset that is
// not found or not usable, an input or project that does not open or load, nothing to
// transcode, a start that was refused or failed, a batch list that does not load).
enum CommandLineResult {
    CliDone = 0,
    CliFailed = 1,
    CliNotStarted = 2,
};
