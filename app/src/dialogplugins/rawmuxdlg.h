#pragma once
// The "Elementary Stream Settings" dialog of RawMuxSettings (form "RawMuxSettingsClass").

#include <QDialog>

#include <memory>

class KxCodec;
namespace Ui {
class RawMuxSettingsClass;
}

class RawMuxDlg : public QDialog {
    Q_OBJECT
public:
    explicit RawMuxDlg(QWidget* parent = nullptr);
    ~RawMuxDlg() override;

    // Reads the options and what is available from the muxer (kept, not owned).
    void load(KxCodec* muxer);

public slots:
    // Writes all three options from the boxes' checked states.
    void apply();
    // With PNG compression available, the PNG box is enabled exactly while video is split.
    void onVideoSplit(bool on);

private:
    std::unique_ptr<Ui::RawMuxSettingsClass> ui;
    KxCodec* m_muxer = nullptr;
    bool m_audioSplitAvailable = false;
    bool m_videoSplitAvailable = false;
    bool m_pngAvailable = false;
};
