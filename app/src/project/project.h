#pragma once
// The single current transcoding project: the opened input files, the output target,
// the default filter chains for new streams and which output stream per type the output
// side shows. Saved as the "HalvexProject" dictionary (the content of a .kpj file).

#include <QObject>

#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/filters.h"
#include "inputfile.h"
#include "kxutil/kxcontainers.h"
#include "outputfile.h"

// The project's modification state, kept for the main window (window title, questions).
enum ProjectState {
    ProjectNone = 1,
    ProjectModified = 2,
    ProjectSaved = 3,
};

// What a project dictionary read from a file can give back.
enum class ProjectDictForm {
    Invalid,    // not a project: refused as a whole
    InputsOnly, // an older "KxProject" with "inputFiles": only its input files reopen
    Full,       // a "HalvexProject" with a "target" and the input files it reads
};

// The output streams the output tree selected and checked.
struct StreamSelection {
    KxAVS3plet<OutputStream*> current;
    KxAVS3plet<OutputStream*> checked;
    OutputStream* selected = nullptr;
};

class Project : public QObject {
public:
    // Creates the target (and its encode pipe), checks the selection, then creates the
    // owning input file list.
    Project();
    // Deletes the target (its output streams and encode pipe), then the input files.
    ~Project() override;

    InputFileList* inputFiles() const { return m_inputFiles; }
    OutputFile* target() const { return m_target; }

    int state() const { return m_state; }
    void setState(int s) { m_state = s; }

    StreamSelection& selection() { return m_selection; }
    const StreamSelection& selection() const { return m_selection; }

    // Default filter chains for new video (1), audio (2) and subtitle (4) streams; other
    // types are ignored. defaultFilters is null for an empty chain or another type.
    void setDefaultFilters(int type, const AnyDict& filters);
    const AnyDict* defaultFilters(int type) const;
    // The defaults of the project that new streams start from (null when no project exists).
    static const AnyDict* currentDefaultFilters(int type);

    // Brings the selection in line with the target's streams; true when anything changed.
    bool validateSelection();

    // Writes "inputFiles", "target", "userPreset" (a valid custom preset only),
    // "__class__" and "__version__" into dict (other keys are kept).
    void save(AnyDict& dict) const;

    // The form of a dictionary read under rootTag: root "HalvexProject" needs a "target"
    // and input files, in "inputFiles" or named by the target's sources (a project written
    // by hand for the console transcoder may leave "inputFiles" out); an older "KxProject"
    // needs "inputFiles"; anything else is invalid, and `why` (when given) says what is
    // missing.
    static ProjectDictForm dictForm(const AnyDict& dict, const std::string& rootTag, std::string* why = nullptr);

    // The input files a dictionary of that form reopens, as file records ({"filename",
    // "decoder"}), in order: the entries of "inputFiles" as they stand, then each file the
    // target's sources name that they do not hold (the files the console transcoder opens
    // for the target, KxTaskState::sourceFileRecords), so the target's sources are open
    // when it is restored. An older "KxProject" gives its "inputFiles" alone.
    static AnyVector inputFileRecords(const AnyDict& dict, const std::string& rootTag);

    // Whether the output target of such a dictionary is restored: every project the program
    // saves ("__class__"), and every "HalvexProject" of the full form, also one written by
    // hand without that entry (its target is what the console transcoder runs).
    static bool restoresTarget(const AnyDict& dict, const std::string& rootTag);

    // The saved user preset of a project dictionary ("userPreset"): 0 none, 1 read into
    // preset, -1 damaged (error says why; preset is left alone).
    static int savedUserPreset(const AnyDict& dict, KxPreset& preset, std::string* error);

    // Loads a project dictionary in one go, without the input panel's background opening
    // (the project fuzz target and tests use it), of the forms dictForm accepts; an older
    // "KxProject" reopens only its input files. The input files (inputFileRecords) are
    // opened from their saved decoder states (by name where a record keeps none), then the
    // target is restored
    // with flags 0 and a saved user preset is switched to. 0 ok, -1 refused (nothing
    // changed), else the target's restore result, or -13 when the saved user preset is
    // damaged (it is not switched to). The target's errorText says what failed.
    int load(const AnyDict& dict, const std::string& rootTag);

private:
    InputFileList* m_inputFiles = nullptr;
    OutputFile* m_target = nullptr;
    int m_state = ProjectNone;
    StreamSelection m_selection;
    FiltersState m_defaultVideo;
    FiltersState m_defaultAudio;
    FiltersState m_defaultSubtitle;
};

// The application's project, created on the first call when the application object has
// none yet (null without an application object). Defined by the application core
// (halvexapp), which owns the project; the model itself needs no application object.
Project* project();
