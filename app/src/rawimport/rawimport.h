#pragma once
// The raw video import dialog: the user describes a headerless video file (pixel format,
// bytes to skip, picture size, frame rate, upside down, interlacing). Every change goes
// to a private raw decoder ("rawdec"), which shows one decoded frame, the frame count and
// the duration at once. OK remembers the description per file in the raw-import settings
// file, and the next dialog for the same file starts from it.
//
// The input panel runs the dialog through its raw-import hook: installRawImportDialog()
// plugs it in (the program does so once, when it builds its panels).

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "kxplugcore/any.h"

class KxDecodePipe;
class QLineEdit;
class QResizeEvent;
class QSlider;
class QWidget;

namespace Ui {
class rawimportClass;
}

class RawImport : public QDialog {
    Q_OBJECT

public:
    explicit RawImport(QWidget* parent = nullptr);
    ~RawImport() override;

    // Prepares the dialog for one file: a raw decoder opened on it, the built-in lists,
    // the remembered description of the file. False when no raw decoder can be made or it
    // cannot open the file; the dialog is then not to be shown.
    bool init(const QString& fileName);
    // The description for a new raw decoder of the file: the decoder's "video0"
    // dictionary with its "offset" and "extendedFOURCC". Empty before init.
    void getParams(AnyDict& params) const;

    // Set by "Other Importer" just before the dialog is rejected.
    bool otherImporterChosen = false;

    // The dialog's own decoder (null before init); it lives as long as the dialog.
    KxDecodePipe* decodePipe() const { return decoder; }
    Ui::rawimportClass& form() { return *ui; }

    // Shared with the input tree: the per-user file of raw-import settings (root
    // "rawImport"), keyed by the 32-digit MD5 of the file name.
    static const char* settingsRootTag();
    static std::string fileKey(const Any& fileName);
    // The whole dictionary; empty when the file is missing, damaged or not ours.
    static AnyDict readSettings();

protected:
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void onFourCC();
    void onOffset();
    void onInvert();
    void onInterlaced();
    void onFieldOrderFile();
    void onFramerate();
    void onCustomFramerate();
    void onWidth();
    void onHeight();
    void onWidthSlider();
    void onHeightSlider();
    void onCommon();
    void onSeek();
    void onCancelNoRaw();
    void onOk();

private:
    void fillLists();
    void restoreSettings(const QString& fileName);
    void connectSlots();
    void applyParams();
    void updatePreview();
    void sizeEdited(QLineEdit* edit, QSlider* slider);
    // Sets a decoder parameter; a refusal goes to the debug log.
    void setDecoderParam(const char* name, const Any& value);
    // Why the description cannot be taken, or empty when it can.
    QString descriptionProblem();
    void storeSettings();

    std::unique_ptr<Ui::rawimportClass> ui;
    KxDecodePipe* decoder = nullptr;
    bool syncing = false;
};

enum class RawImportResult;
// Runs the dialog for one file the way the input panel asks for it.
RawImportResult runRawImportDialog(QWidget* parent, const QString& fileName, AnyDict& params);
// Plugs the dialog into the input panel's raw-import hook.
void installRawImportDialog();
