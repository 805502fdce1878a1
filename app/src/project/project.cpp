/*
 * Ties the output target, the input file list, the default filter chains and the stream selection
 * together, and turns them into a dictionary and back. Loading clears the target and then the
 * input files, reopens the files, and only then restores the target, because its sources are
 * looked up among the open files. The checks on a dictionary are static, so it can be judged
 * before any project is changed. The selection holds plain pointers into the target's stream list
 * and has to be validated after that list changes.
 */
#include "project.h"

#include <algorithm>
#include <vector>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/readcheck.h"
#include "kxplugcore/task.h"
#include "modelutil.h"

namespace {

// The projects that exist, oldest first. New input and output streams take the defaults of
// the newest one (the program has exactly one).
std::vector<Project*>& liveProjects()
{
    static std::vector<Project*> list;
    return list;
}

bool chainIsEmpty(const AnyDict& chain)
{
    for (const auto& [k, v] : chain) {
        if (k == "customFilters" && (v.type() != Any::Vector || v.asVector().empty()))
            continue;
        // Any other key counts as content whatever its value; only a "customFilters" that is empty
        // or no vector is passed over.
        return false;
    }
    return true;
}

} // namespace

Project::Project()
{
    // Registered before the target is built, so a lookup through currentDefaultFilters during that
    // construction already finds this project.
    liveProjects().push_back(this);
    m_target = new OutputFile();
    validateSelection();
    m_inputFiles = new InputFileList(true);
}

Project::~Project()
{
    // The target goes first because its output streams hold links to streams of the input files
    // and release them when they are deleted.
    delete m_target;
    m_target = nullptr;
    delete m_inputFiles;
    m_inputFiles = nullptr;
    auto& live = liveProjects();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void Project::setDefaultFilters(int type, const AnyDict& filters)
{
    switch (type) {
    case 1: m_defaultVideo = filters; break;
    case 2: m_defaultAudio = filters; break;
    case 4: m_defaultSubtitle = filters; break;
    default: break;
    }
}

const AnyDict* Project::defaultFilters(int type) const
{
    const FiltersState* f = type == KX_STREAM_VIDEO ? &m_defaultVideo : type == KX_STREAM_AUDIO ? &m_defaultAudio
                                                                    : type == KX_STREAM_SUBPIC  ? &m_defaultSubtitle
                                                                                                : nullptr;
    // The pointer leads into this project, so a later setDefaultFilters changes what the caller
    // sees through it.
    return f && !chainIsEmpty(*f) ? f : nullptr;
}

const AnyDict* Project::currentDefaultFilters(int type)
{
    const auto& live = liveProjects();
    return live.empty() ? nullptr : live.back()->defaultFilters(type);
}

bool Project::validateSelection()
{
    bool changed = false;
    const OutputStreamList* list = m_target ? m_target->streams() : nullptr;
    // The pointers tested here may belong to streams already deleted, so they are looked up in the
    // list by value and not dereferenced.
    auto listed = [list](OutputStream* os) { return list && list->contains(os); };
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        OutputStream*& cur = m_selection.current.at(type);
        if (!cur || !listed(cur)) {
            OutputStream* first = m_target ? m_target->stream(type, 0) : nullptr;
            // A type without streams puts null over null, which does not count as a change.
            if (cur != first)
                changed = true;
            cur = first;
        }
        OutputStream*& chk = m_selection.checked.at(type);
        // A stale check mark falls back to the current stream settled just above, so the order of
        // the two steps matters. A null mark stays null.
        if (chk && !listed(chk)) {
            chk = cur;
            changed = true;
        }
    }
    if (m_selection.selected && !listed(m_selection.selected)) {
        m_selection.selected = nullptr;
        changed = true;
    }
    return changed;
}

void Project::save(AnyDict& dict) const
{
    AnyVector files;
    m_inputFiles->save(files);
    dict.set("inputFiles", Any(std::move(files)));
    AnyDict task;
    // With flags 0 and no limits, streams without sources keep a record too, so the stream records
    // match the encoder's streams one to one.
    m_target->save(task, 0, nullptr);
    dict.set("target", Any(std::move(task)));
    const KxPreset* p = m_target->preset();
    // A built-in preset needs no entry of its own: restoring the target finds it again from the
    // profile in the encoder state.
    if (m_target->hasPreset() && p && p->isCustom() && p->isValid())
        dict.set("userPreset", Any(p->toDict()));
    dict.set("__class__", Any("HalvexProject"));
    dict.set("__version__", Any("2.0"));
}

ProjectDictForm Project::dictForm(const AnyDict& dict, const std::string& rootTag, std::string* why)
{
    std::string reason;
    ProjectDictForm form = ProjectDictForm::Invalid;
    if (rootTag == "KxProject") {
        if (dict.isSet("inputFiles"))
            form = ProjectDictForm::InputsOnly;
        else
            reason = "It has no \"inputFiles\" entry.";
    } else if (rootTag == "HalvexProject") {
        if (!dict.isSet("target"))
            reason = "It has no \"target\" task.";
        else if (dict.isSet("inputFiles") || !inputFileRecords(dict, rootTag).empty())
            form = ProjectDictForm::Full;
        else
            reason = "It names no input file: it has no \"inputFiles\" entry, and no stream of its \"target\" "
                     "task has a source file.";
    } else if (rootTag.empty()) {
        reason = "No XML dictionary could be read from it.";
    } else {
        reason = "Its root element is \"" + rootTag + "\", not \"HalvexProject\".";
    }
    // Written for accepted forms as well, so a text left over from an earlier call is replaced by
    // an empty one.
    if (why)
        *why = reason;
    return form;
}

AnyVector Project::inputFileRecords(const AnyDict& dict, const std::string& rootTag)
{
    const Any& files = dict.get("inputFiles");
    AnyVector records = files.type() == Any::Vector ? files.asVector() : AnyVector();
    const Any& target = dict.get("target");
    if (rootTag != "HalvexProject" || target.type() != Any::Dict)
        return records;
    auto listed = [&records](const Any& name) {
        for (const Any& r : records) {
            // An entry that is no dictionary matches no name, yet it stays in the records.
            const Any& n = r.type() == Any::Dict ? r.asDict().get("filename") : Any();
            // A narrow and a wide text of one name are one file.
            if (n.isText() && name.isText() && n.asString() == name.asString())
                return true;
        }
        return false;
    };
    // Each appended record is searched by the next listed call, so a file that feeds both video
    // and audio is added once.
    for (const Any& record : KxTaskState(target.asDict()).sourceFileRecords(-1))
        if (!listed(record.asDict().get("filename")))
            records.append(record);
    return records;
}

bool Project::restoresTarget(const AnyDict& dict, const std::string& rootTag)
{
    return dict.get("__class__").isText() || dictForm(dict, rootTag) == ProjectDictForm::Full;
}

int Project::savedUserPreset(const AnyDict& dict, KxPreset& preset, std::string* error)
{
    const Any& up = dict.get("userPreset");
    if (up.type() != Any::Dict)
        return 0;
    KxReadCheck check("project");
    check.setContext("userPreset");
    KxPreset read;
    // Everything is read into a local preset, so a failure of either step leaves the caller's
    // preset untouched. When checkDict gave no text, the general one is used.
    if (!KxPreset::checkDict(up.asDict(), check) || !read.fromDict(up.asDict())) {
        if (error)
            *error = check.error().empty() ? std::string("project: userPreset: not a preset") : check.error();
        return -1;
    }
    preset = read;
    return 1;
}

int Project::load(const AnyDict& dict, const std::string& rootTag)
{
    if (dictForm(dict, rootTag) == ProjectDictForm::Invalid)
        return -1;
    // The current content goes first, as the panels do it on aboutToLoadProject.
    m_target->clearStreams();
    // Drops the pointers to the streams just cleared before anything else can use the selection.
    validateSelection();
    m_inputFiles->clearAll();
    m_inputFiles->restoreMissing(inputFileRecords(dict, rootTag));
    m_inputFiles->takeRestoredFiles();
    int rc = 0;
    if (restoresTarget(dict, rootTag)) {
        const Any& target = dict.get("target");
        // dictForm only asks that "target" is set, so a value that is no dictionary gets this far
        // and ends as -13.
        rc = target.type() == Any::Dict ? m_target->restore(target.asDict(), 0, m_inputFiles) : -13;
        // A damaged preset is not switched to; the target stays as restored.
        KxPreset preset;
        std::string error;
        const int saved = savedUserPreset(dict, preset, &error);
        if (saved < 0) {
            const int bad = m_target->setError(-13, "%s", error.c_str());
            // An earlier failure of the target keeps its return code; the preset's code counts
            // only while rc is still 0.
            rc = rc ? rc : bad;
        } else if (saved > 0) {
            // Has to follow the restore, which puts the built-in preset of the stored profile in
            // place.
            m_target->switchToUser(preset);
        }
    } else {
        m_target->ensureFreeStreams();
    }
    validateSelection();
    return rc;
}
