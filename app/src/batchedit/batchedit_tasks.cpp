// The batch window's task editing: tasks made from the project's output, a task updated
// from it, the project's sources added as a further segment, and a task handed back to
// the main window.
#include <QDebug>
#include <QFileInfo>

#include <set>

#include "batchedit.h"
#include "batchtree.h"
#include "batchtreeitem.h"
#include "helpers.h"
#include "inputfile.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "project.h"
#include "selectstreams.h"

namespace {


QString duplicateNameText(const Any& name)
{
    return QStringLiteral("There already exists a job with this output file name (%1). Please select different output file.")
        .arg(anyToQString(name));
}

// Whether segment k of the old task reads the same file and stream as the fresh task's
// segment 0 for every stream below the needed counts.
bool segmentMatches(const KxTaskState& fresh, const KxTaskState& old, int k, const KxAVS3plet<int>& need)
{
    // Streams are compared by position: needs of 1 video and 2 audio give three pairs, and the
    // same two audio streams in swapped order do not match. A stream without a valid source on
    // either side also counts as a difference, so two empty places are not equal.
    for (int type : KX_STREAM_TYPES) {
        for (int i = 0; i < need.get(type); ++i) {
            const KxTaskState::Source a = fresh.source(type, i, 0);
            const KxTaskState::Source b = old.source(type, i, k);
            if (!a.isValid() || !b.isValid())
                return false;
            if (a.file() != b.file() || a.number() != b.number())
                return false;
        }
    }
    return true;
}

} // namespace

int BatchEdit::addTask(OutputFile* output)
{
    // With neither an argument nor a project there is nothing to add, and the method returns -1
    // without a box.
    if (!output)
        output = project() ? project()->target() : nullptr;
    if (!output)
        return -1;
    const Any name = output->filename();
    // Both faults are collected before the box appears, so a user with a duplicate name and no
    // sources learns of both at once.
    QStringList refusals;
    if (batchList().hasOutputFile(name, -1))
        refusals << duplicateNameText(name);
    if (output->nrLinkedStreams(nullptr, nullptr) < 1) {
        // One arg() fills both places of %1, so with several streams the text reads "Sources not
        // specified, please define sources first."
        const QString s = output->nrStreams(255) > 1 ? QStringLiteral("s") : QString();
        refusals << QStringLiteral("Source%1 not specified, please define source%1 first.").arg(s);
    }
    if (!refusals.isEmpty()) {
        KxPrompt::warning(this, QStringLiteral("Cannot add job..."), refusals.join(QStringLiteral("\n\n")));
        return -1;
    }
    KxTaskState task;
    // Streams without a source are left out of a new task. onUpdateTask saves without this flag,
    // because it counts such streams itself.
    output->save(task, OutputFile::SaveInfo | OutputFile::SaveSkipEmptyStreams, nullptr);
    return tree()->addTask(task);
}

void BatchEdit::updateOutputOnly(int t, KxTaskState& task, const KxTaskState& fresh)
{
    // The task lives in the tree's list, so the change takes effect at once; the tree is told
    // afterwards, with -1 for "no particular segment".
    task.updateOutput(fresh);
    tree()->taskUpdated(t, -1);
    onModified();
}

// Builds a fresh task from the project's output and carries it over to the selected task.
// Depending on the sources it updates the output and one segment, or the output alone. The stored
// task is first written to after the checks for stream counts and file name, so a refusal leaves
// it as it was.
void BatchEdit::onUpdateTask()
{
    int t, s;
    if (!tree()->selectedIndexes(t, s)) {
        KxPrompt::warning(this, QStringLiteral("Cannot update..."),
                          QStringLiteral("No task is selected - select the task you want to update first."));
        return;
    }
    kx_dbg()->log(KX_DBG_VERBOSE, "BatchEdit: updating task %d...", t);
    OutputFile* output = project()->target();
    KxTaskState& task = batchList().at(t);
    KxAVS3plet<int> need, have;
    task.nrStreams(&need);
    output->nrStreamsPerType(&have);
    for (int type : KX_STREAM_TYPES) {
        if (have.get(type) >= need.get(type))
            continue;
        // An output with some streams of a type, but too few, ends the update: 1 audio stream
        // cannot serve a task with 2. A surplus is no obstacle, since the save below is given the
        // needed counts.
        if (have.get(type) > 0) {
            kx_dbg()->log(KX_DBG_ERROR, "BatchEdit: cannot update task, different output stream configuration.");
            KxPrompt::warning(this, QStringLiteral("Cannot update job..."),
                              QStringLiteral("The job selected for update has different configuration of output streams. "),
                              QMessageBox::Cancel);
            return;
        }
        break;
    }

    KxTaskState fresh;
    output->save(fresh, OutputFile::SaveInfo, &need);
    Any name = output->filename();
    // An output without a name keeps the task's old folder and base name and takes the project's
    // extension. With the extension "mkv", "/out/film.v2.ts" becomes "/out/film.v2.mkv", as only
    // the part after the last dot is replaced.
    if (anyToQString(name).isEmpty()) {
        const QFileInfo old(anyToQString(task.outputFilename()));
        name = qStringToAny(old.path() + QLatin1Char('/') + old.completeBaseName() + QLatin1Char('.') +
                            anyToQString(output->extension()));
    }
    // Passing t leaves the task itself out of the search; otherwise an update that keeps its file
    // name would be refused as a duplicate.
    if (batchList().hasOutputFile(name, t)) {
        KxPrompt::warning(this, QStringLiteral("Cannot update job..."), duplicateNameText(name));
        return;
    }
    fresh.setOutputFilename(name);

    int withoutSource = 0;
    const int nrFresh = fresh.nrStreams();
    for (int i = 0; i < nrFresh; ++i)
        withoutSource += fresh.sourceAt(i, 0).isValid() ? 0 : 1;
    if (withoutSource > 0) {
        // The warning appears only when a segment was selected, since then the user expected its
        // sources to change. With the whole task selected, the output is updated without a box.
        if (s != -1) {
            const QString what = withoutSource == nrFresh
                                     ? QStringLiteral("source%1 not defined").arg(nrFresh > 1 ? QStringLiteral("s are") : QStringLiteral(" is"))
                                     : QStringLiteral("some streams don't have sources defined");
            KxPrompt::warning(this, QStringLiteral("Cannot update source..."),
                              QStringLiteral("Cannot update source settings, %1.\n Only output settings will be updated now.").arg(what));
        }
        kx_dbg()->log(KX_DBG_PROGRESS, "BatchEdit: can't match sources -> updated output settings only.");
        updateOutputOnly(t, task, fresh);
        return;
    }

    std::vector<int> matching;
    for (int k = 0; k < task.nrSegments(); ++k)
        if (segmentMatches(fresh, task, k, need))
            matching.push_back(k);
    kx_dbg()->log(KX_DBG_VERBOSE, "BatchEdit: update task - found %d matching input segment(s)",
                  static_cast<int>(matching.size()));

    // v is the segment to write, while s keeps what the user selected and goes to the tree at the
    // end.
    int v = s;
    if (s == -1) {
        // With the whole task selected, a segment must be found for it. Of three segments, one
        // match at index 2 gives v = 2; no match, or matches at 0 and 2, leave the choice open and
        // only the output is updated. A task with a single segment uses 0 even without a match,
        // which leads to the question below.
        if (task.nrSegments() > 1 && matching.size() != 1) {
            KxPrompt::warning(this, QStringLiteral("Please select source..."),
                              QStringLiteral("Cannot determine which source in selected batch job to update. Please select the source "
                                             "you wish to update before pressing Update button.\nOnly output settings will be updated now."));
            updateOutputOnly(t, task, fresh);
            return;
        }
        v = task.nrSegments() > 1 ? matching.front() : 0;
    }
    const bool vMatches = std::find(matching.begin(), matching.end(), v) != matching.end();
    bool replace = vMatches;
    if (!vMatches) {
        const QMessageBox::StandardButton answer = KxPrompt::messageBox(KxPrompt::Kind::Question, this,
                                                                        QStringLiteral("Replace source?"),
                                                                        QStringLiteral("Cannot update source settings - source streams are different. Do you wish to replace "
                                                                                       "selected source streams in the batch job?"),
                                                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                                        {{QMessageBox::Yes, QStringLiteral("Yes, replace sources")},
                                                                         {QMessageBox::No, QStringLiteral("No, just update output settings")}});
        // "No" still updates the output, "Yes" goes on to replace the segment, and any other
        // answer returns with the task unchanged.
        if (answer == QMessageBox::No) {
            kx_dbg()->log(KX_DBG_PROGRESS, "BatchEdit: updated output settings only.");
            task.updateOutput(fresh);
        } else if (answer != QMessageBox::Yes) {
            return;
        }
        replace = answer == QMessageBox::Yes;
    }
    if (replace) {
        kx_dbg()->log(KX_DBG_PROGRESS, "BatchEdit: updated output and segment %d settings", v);
        task.update(fresh, v);
    }
    tree()->taskUpdated(t, s);
    onModified();
}

int BatchEdit::pickStreams(const InputStreamList& selection, const KxAVS3plet<int>& required,
                           InputStreamList& picked, QWidget* parent)
{
    KxAVS3plet<int> have;
    selection.nrStreamsPerType(&have);
    QStringList missing;
    bool surplus = false;
    // Types that are not required never count as surplus. With 1 video and 2 audio streams
    // required, a selection of 1 video, 3 audio and 4 subpicture streams opens the choice because
    // of the audio alone.
    for (int type : KX_STREAM_TYPES) {
        if (have.get(type) < required.get(type))
            missing << QStringLiteral("%1 %2 stream(s) required, selection contains %3")
                           .arg(QString::number(required.get(type)), QString::fromLatin1(streamTypeName(type)),
                                QString::number(have.get(type)));
        else if (required.get(type) > 0 && have.get(type) > required.get(type))
            surplus = true;
    }
    if (!missing.isEmpty()) {
        KxPrompt::critical(parent, QStringLiteral("Cannot perform action..."),
                           QStringLiteral("Selection does not contain enough streams:\n%1.").arg(missing.join(QStringLiteral(",\n"))));
        return -1;
    }

    // chosen[i]: indexes among the selected streams of type KX_STREAM_TYPES[i].
    QList<int> chosen[3];
    // Without surplus, each required type has exactly the needed number, so the first ones are all
    // of them: 2 audio streams give the indexes 0 and 1. With surplus the loop adds nothing, and
    // the dialog's answer fills the lists.
    for (int i = 0; i < 3; ++i)
        for (int n = 0; n < (surplus ? 0 : required.get(KX_STREAM_TYPES[i])); ++n)
            chosen[i] << n;
    if (surplus) {
        QStringList names[3];
        const QStringList* offered[3] = {nullptr, nullptr, nullptr};
        int counts[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const int type = KX_STREAM_TYPES[i];
            if (required.get(type) == 0)
                continue;
            // A type that has exactly enough is offered too once the dialog is needed for another.
            // The number n runs over the whole selection, not per file, because it is later used
            // as the index into that selection.
            for (int n = 0; n < have.get(type); ++n) {
                const InputStream* st = selection.stream(type, n);
                names[i] << QStringLiteral("%1 %2 #%3").arg(QFileInfo(anyToQString(st->filename())).fileName(), QString::fromLatin1(streamTypeName(type)), QString::number(n));
            }
            offered[i] = &names[i];
            counts[i] = required.get(type);
        }
        SelectStreams dialog(offered, counts, parent);
        if (KxPrompt::execDialog(&dialog, QStringLiteral("Select streams...")) != 1)
            return -1;
        QList<int> flat;
        dialog.selection(flat);
        // The dialog lists video, then audio, then subpicture choices, each type's own count.
        int at = 0;
        // Cuts the flat answer back into types. With counts of 1, 2 and 0, the answer 0, 0, 2
        // gives video 0 and audio 0 and 2. The size test keeps a shorter answer from being read
        // past its end.
        for (int i = 0; i < 3; ++i)
            for (int n = 0; n < counts[i] && at < flat.size(); ++n)
                chosen[i] << flat.at(at++);
    }
    // Streams are appended, so the caller has to pass an empty `picked`; it stays untouched when
    // the method returns -1.
    for (int i = 0; i < 3; ++i)
        for (int n : chosen[i])
            if (InputStream* st = selection.stream(KX_STREAM_TYPES[i], n))
                picked.append(st);
    return 0;
}

int BatchEdit::addSource(const InputStreamList& selection)
{
    KxTaskState* task = tree()->selectedTask();
    if (!task) {
        KxPrompt::critical(this, QStringLiteral("Cannot add input..."), QStringLiteral("No task is selected in batch list."));
        return -1;
    }
    KxAVS3plet<int> required;
    task->nrStreams(&required);
    InputStreamList picked;
    // pickStreams has already shown its box, or the user cancelled, so nothing more is said here.
    if (pickStreams(selection, required, picked, this) != 0)
        return -1;

    // The picked streams in the task's output stream order.
    AnyVector streams, files;
    KxAVS3plet<int> next;
    std::set<const InputFile*> seen;
    for (int i = 0; i < task->nrStreams(); ++i) {
        const int type = task->streamType(i);
        if (!KxAVS3plet<int>::isType(type))
            return -1;
        // A counter per type hands out the streams in turn: for a task ordered audio, video, audio
        // this takes audio 0, video 0 and audio 1. The early returns in this loop leave the list
        // unchanged, since the segment is added only after it.
        InputStream* st = picked.stream(type, next.get(type));
        next.at(type) += 1;
        if (!st)
            return -1;
        AnyDict record;
        st->save(record, OutputFile::SaveInfo);
        streams.append(record);
        // Files are told apart by their root, so two streams from one file give two stream records
        // but a single file record.
        const InputFile* file = st->file()->root();
        if (seen.insert(file).second) {
            AnyDict fileRecord;
            file->save(fileRecord);
            files.append(fileRecord);
        }
    }
    return tree()->addSegment(AnyDict{{"streams", streams}, {"files", files}});
}

void BatchEdit::onCopy()
{
    int t, s;
    if (!tree()->selectedIndexes(t, s)) {
        qDebug() << "*** BatchEdit::onCopy - No selected task, action should be disabled";
        return;
    }
    KxTaskState& task = batchList().at(t);
    // Tells the receiver which segment to use. If the task itself is selected, s is negative and
    // the first segment is taken.
    task.set("#activeSegment", Any(s < 0 ? 0 : s));
    // The pointer leads into the batch list itself, so a receiver should not hold on to it beyond
    // the next change of the list.
    emit copyTaskToGui(&task);
}
