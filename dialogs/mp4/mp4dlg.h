#pragma once
// The MP4 multiplexer's settings dialog: edits its own copy of the 4,096-byte settings
// block and the title that Sony PSP files carry.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

#include "kxblocks/mp4mux_settings.h"

namespace Ui {
class Mp4DlgClass;
}

class Mp4Dlg : public QDialog {
    Q_OBJECT

public:
    // The longest title handed back, in characters.
    static constexpr int kMaxTitle = 128;

    explicit Mp4Dlg(QWidget* parent = nullptr);
    ~Mp4Dlg() override;

    // Takes a copy of the 4,096 bytes at `block` and sets the controls from them; with
    // `restrictedProfile` the compatibility cannot be changed. `title` fills the title
    // edit when the block asks for Sony PSP compatibility.
    void setSettings(const void* block, bool restrictedProfile, const QString& title);
    // Copies the edited block (4,096 bytes) to `out`. `title` receives the title as UTF-8,
    // at most kMaxTitle characters, for Sony PSP compatibility; otherwise it is emptied.
    void getSettings(void* out, QByteArray* title) const;
    // Disables the controls of block fields the multiplexer does not write
    // ("av_interleave"), saying why (kxdlg/unwritten.h).
    void disableUnapplied(const QStringList& fields);

    // True when the engine profile fixes the compatibility.
    static bool restrictedProfile(int profile);
    // The interleave picture: runs of n "V" and n "A", until 40 characters or more.
    static QString interleavePattern(int n);

private slots:
    void onAVI(int n);
    void onComp(bool checked);
    void onAtomOrder();

private:
    std::unique_ptr<Ui::Mp4DlgClass> ui;
    mp4mux_set_struct m_s;
};
