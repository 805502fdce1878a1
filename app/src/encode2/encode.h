#pragma once
// The output settings page: preset row, output streams box, the tabs of the selected
// output stream (video, audio, filters, PID, subtitles; multiplexer and post-process for
// the target row), the output file name and the size estimate.
//
// The page keeps no copy of the output settings: every control writes straight into the
// project output's encode pipe (or one of its encoders) and every refresh (updateView)
// reads the controls back from it, so the engine alone decides what is valid. While a
// refresh fills the controls the updating flag is raised and the guarded slots return at
// once. Every format change ends with the same four steps (notifyFormatChanged): the
// streams box refreshes, fmtChanged(), EventMapper::outputFormatChanged(nullptr) and the
// size estimate.
//
// Presets: the preset menu holds the engine's extended presets, the application's user
// presets ("My Presets") and, after setCustomPresetfile, the presets of that container
// as one more read-only group. The page emits outputPresetChanged() and, from
// addUserPreset, userPresetsChanged() with its own-emission flag raised and ignores the
// echo meanwhile.
//
// The settings dialogs of the codecs come from the program's DialogPluginRegistry; a
// dialog object lives only for its edit() call. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/presets.h"

class AudioFilterHolder;
class BitrateController;
class DialogPluginRegistry;
class EncodePipeTreeItem;
class FilterHolder;
class InputFile;
class InputStream;
class KxCodec;
class KxEncodePipe;
class KxPreset;
class OutputFile;
class OutputStream;
class OutputStreamList;
class OutputStreamsBox;
class PpSettings;
class PresetMenu;
class QAction;
class QMenu;
class QMouseEvent;
class QStartStop;
class StreamSettings;

namespace Ui {
class EncodeClass;
}

class Encode : public QWidget {
    Q_OBJECT

public:
    explicit Encode(QWidget* parent = nullptr);
    ~Encode() override;

    // The project output's encode pipe, null when the project has none.
    KxEncodePipe* encodePipe() const;
    // The video filter holder of the "Filters" page (handed to the preview).
    FilterHolder* filterHolder() const;
    // Fills the dialog registry from the plug-in folder, then applies the menu's first
    // preset.
    void loadDialogPlugins(const QString& folder);
    // Adds a preset to the application's user presets and saves them: -1 (nothing done)
    // for an invalid preset or a name a built-in or user preset has, else 0.
    int addUserPreset(const KxPreset& preset);

    Ui::EncodeClass* form() const { return ui.get(); }
    PresetMenu* presetMenu() const;
    OutputStreamsBox* streamsBox() const { return _streamsBox; }
    QWidget* audioFiltersPage() const { return _tabAFilters; }
    AudioFilterHolder* audioFilterHolder() const { return _aFilterHolder; }
    StreamSettings* streamSettings() const { return _streamSettings; }
    PpSettings* ppSettings() const { return _ppSettings; }
    // The named container offered beside the user presets (empty without one).
    const QString& customPresetFile() const { return _customPresetFile; }
    // Activates the preset called `name` for a job started unattended: a preset of the
    // named container (setCustomPresetfile) before any other of that name, else (unless
    // containerOnly) the first of that name in menu order. 0 when the output took it; -1
    // when no preset has that name (nothing changes) or the output refused it (after the
    // page's box).
    int activatePreset(const QString& name, bool containerOnly = false);
    // Links an opened input into the output for such a start: the output's streams of
    // each type take the file's streams of that type in order, and no stream is added
    // (the preset decides the streams). The number of output streams that got a source.
    int linkPresetStreams(InputFile* file);

    // ---- output format controls (video, audio, bitrate, size, file naming) -------------
    // Whether the running job encodes in two passes (the main window's progress caption).
    bool isTwoPass();

signals:
    void detailsToggled(bool shown);
    void encodingEnabled(bool on);
    void fmtChanged();
    void filenameChanged();

public slots:
    void onPreset(const QString& name);
    void onUserPresetsChanged();
    void transcodingToggle(bool on);
    // True: the output name follows the first input that feeds the output. False (a
    // project saved or loaded, a batch task restored): the name stands while that input
    // feeds the output, or while none does, and follows the next other input linked as the
    // first source; a name the user typed or chose stays whatever feeds the output.
    void enableOutNameChange(bool on);
public:
    // Whether the output name follows the input (see enableOutNameChange).
    bool isOutNameChangeEnabled() const { return _autoName; }
public slots:
    void onBrowseOut();
    void onInOutPointsChanged(InputStream* stream, void* origin);
    void onRunPlayer();
    void onSetSize();
    void onCopyFormatStreams(const OutputStreamList* streams);
    void onTwoPass();
    void onAutoMatch(bool on);
    void onToggleDetails();
    void onShowDetails();
    void onHideDetails();
    void setFilename(QString name);
    void setCustomPresetfile(const QString& file);
    void markSources(bool on);
    void onAdvancedSettings();
    void onMultichannel();
    void onAudioBitrate();
    void onAudioBitsPerSample();
    void onVideoBitrate();
    void onTabChanged(int index);
    void onPreset(int index);
    void onNewPreset();
    void onDeletePreset();
    void onVideoCodec(int index);
    void onVideoMode(int index);
    void onAudioCodec(int index);
    void onMuxer(int index);
    void updateView(int flags);
    void updateView();
    void onVideoAdvanced();
    void onAudioAdvanced();
    void onMuxerAdvanced();
    void onSamplerate(int index);
    void onFramerate(int index);
    void onAspectRange();
    void onStereo(int index);
    void onAudioType(int index);
    void onHeight(int value);
    void onWidth(int value);
    void onCodecType(int index);
    void onWxHSelected(QAction* action);
    void onPerformanceCombo(int index);
    void onFolderStructure();
    void onEditFilename();
    void _estimateFileSize();
    void _onMuxerFocused();
    void onOutputStreamsChanged();
    void onOutputStreamSelected(OutputStream* os);
    void _onStartStopChange();
    void onCropViewToggled(bool on);
    void onProjectLoaded();
    void onPresetSelected(KxPreset* preset);
    void onSetMuxer(const char* name);
    void onSetCodec(OutputStream* os, const char* name);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // ---- page skeleton (encode.cpp) -----------------------------------------------------
    void buildPages();
    void connectControls();
    void subscribe();
    void _updateTabs();
    void addTab(QWidget* page, const QString& text, const QIcon& icon, const char* help);
    // Makes each list of the format tabs at least as wide as its widest item.
    void fitFormatLists();
    void logSettingsSummary();
    void logSourceLine();
    OutputFile* output() const;
    OutputStream* currentStream(int type) const;
    KxCodec* currentEncoder(int type) const;

    // ---- codecs, multiplexer and dialogs (encode_codecs.cpp) ----------------------------
    void updateCodecCombos();
    void updateCodecTypeCombo();
    void applyTsAdjust();
    void notifyFormatChanged();
    void updateOutputExtension();
    // Runs the codec's settings dialog (the dialog object lives only for the run).
    enum class DialogRun { NoDialog,
                           Unchanged,
                           Refresh };
    DialogRun editCodec(KxCodec* codec);

    // ---- presets (encode_presets.cpp) ---------------------------------------------------
    void _buildPresetMenu();
    void _getUserPresets();
    // Sets the own-emission flag around EventMapper's outputPresetChanged().
    void emitOutputPresetChanged();
    // Saves the application's user presets; a failure is reported in a box.
    void saveUserPresets();
    bool isNamedContainerPreset(const KxPreset* preset) const;
    // The menu marks the preset the output carries (by its name).
    void markOutputPreset();

    // ---- output format controls (encode_format.cpp) -------------------------------------
    void updateFrameSize(KxCodec* encoder);
    void bindVideoStreamTabs(OutputStream* videoStream);
    void bindAudioStreamTabs(OutputStream* audioStream);
    void updatePerformance(KxCodec* videoEncoder);
    void _setOutFname();
    // The input stream the output name is made from (the first source of the first video
    // stream, else of the first audio stream), null when none; and the name made from it.
    InputStream* nameSource() const;
    QString derivedOutName(InputStream* source) const;
    // The file name of the input the output name is made from, empty when none.
    QString nameSourceFile() const;
    // The user typed or chose the name: it stays.
    void takeUserName();
    void checkSameName();
    void updateFolderStructure();
    // The two bitrate controllers: made by the constructor, bound by every refresh.
    // Writes a control's value into the engine object (an invalid value writes nothing),
    // then refreshes the page and announces the format change.
    void writeAndAnnounce(KxCodec* codec, const char* name, const Any& value);
    void refreshAndAnnounce();
    void makeBitrateControllers();
    void bindBitrateController(int type, KxCodec* encoder);

    std::unique_ptr<Ui::EncodeClass> ui;
    DialogPluginRegistry* _dlgRegistry = nullptr;
    bool _audioCodecReselect = false;
    bool _updating = false;
    bool _ownPresetSignal = false;
    QStartStop* _startStop = nullptr;
    bool _autoName = true;
    // The name in the field is the user's own (typed, browsed for, or given when it was an
    // input's name).
    bool _userName = false;
    // With neither: the input file the standing name was kept for.
    QString _nameKeptFor;
    QMenu* _wxhMenu = nullptr;
    bool _keepWxhMenu = false;
    QWidget* _tabAFilters = nullptr;
    AudioFilterHolder* _aFilterHolder = nullptr;
    StreamSettings* _streamSettings = nullptr;
    PpSettings* _ppSettings = nullptr;
    OutputStreamsBox* _streamsBox = nullptr;
    BitrateController* _audioBitrate = nullptr;
    BitrateController* _videoBitrate = nullptr;

    EncodePipeTreeItem* _detailsItem = nullptr;
    // The named container of setCustomPresetfile and its presets (read only).
    QString _customPresetFile;
    KxUserPresets _customPresets;
    // True while the fallback to the first preset runs, so a failing first preset is
    // reported once.
    bool _inPresetFallback = false;
    // Result of the last preset applied to the output (0 taken).
    int _presetResult = 0;
};
