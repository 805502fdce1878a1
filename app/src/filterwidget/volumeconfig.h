#pragma once
// The volume panel of the audio filter chain over the engine "avol" filter: "volume"
// (double, dB; the slider offers -24.0 .. +6.0 in tenths of a dB, single step 0.2 dB,
// any position accepted) and "mute" (int32 0/1). Each change goes into the filter at once
// and is announced with filterParamsChanged, so that a running preview applies it
// without building the chain again; a value restored from outside the slider's range
// stays in the filter while the slider shows the nearest end. "..." opens the generic
// parameter dialog for the filter's other parameters (no preview). Its state goes among
// the custom filters of a FiltersState. GUI thread only.

#include <memory>

#include "enginefilterwidget.h"

namespace Ui {
class AudioVolumeConfigClass;
}

class VolumeConfig : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit VolumeConfig(QWidget* parent = nullptr);
    ~VolumeConfig() override;

    QString displayName() override { return QStringLiteral("Audio Volume"); }
    bool isBuiltin() override { return false; }

    const Ui::AudioVolumeConfigClass& form() const { return *ui; }

public slots:
    void onChangeVolume();
    void onMute();
    // The parameter dialog; on OK the panel shows the filter's values and emits
    // filterChanged.
    void onAdvanced();

private:
    void readParams() override;
    void showVolumeText();
    // The slider and its text are usable exactly while the sound is not muted.
    void enableVolume(bool on);

    bool _updating = false;
    std::unique_ptr<Ui::AudioVolumeConfigClass> ui;
};
