#pragma once
// The "Set output size" dialog: the user gives a wanted file size (in KB or MB) and the
// engine divides the matching total rate over the output's video and audio streams
// (KxUtil::targetBitrate). The dialog shows each stream's rate, the total and the size
// they give, and marks the size field when that size misses the wanted one by more than
// a factor of 1.1 either way. The caller writes the computed rates into the encoders
// after the dialog was accepted.
//
// Sizes: KB count 8192 bits, MB (any unit other than "kb") 8388608 bits; a text without a
// unit reads its last two characters as the unit. Rates are bit/s.
// GUI thread only; the encode pipe is not owned.

#include <QDialog>
#include <QPalette>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"

class KxEncodePipe;

namespace Ui {
class SetSizeClass;
}

class SetSize : public QDialog {
    Q_OBJECT

public:
    SetSize(const MediaTime& duration, KxEncodePipe* pipe, QWidget* parent = nullptr);
    ~SetSize() override;

    // The computed rates, one KxBitrate per video and per audio stream. False (and both
    // vectors empty) when there is nothing to write: no valid wanted size was computed or
    // the engine could not compute the rates for the last one.
    bool bitrates(AnyVector& video, AnyVector& audio) const;

    Ui::SetSizeClass* form() const { return ui.get(); }

public slots:
    void updateGui();
    void updateValues();

private:
    // The wanted size in bits; false when the text does not read as a size.
    bool wantedBits(double& bits) const;
    void markSize(bool valid);

    std::unique_ptr<Ui::SetSizeClass> ui;
    KxEncodePipe* m_pipe;
    MediaTime m_duration;
    AnyVector m_video;
    AnyVector m_audio;
    bool m_computed = false;
    QPalette m_normal;
    QPalette m_error;
    QString m_sizeTip;
};
