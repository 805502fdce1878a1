#pragma once
// The sections of the VC-1 advanced tab: GOP structure, motion estimation and picture
// coding. Each reports one field per change and shows a state through the page
// mechanism; the GOP structure page then enables its scene-change controls by the check
// box and writes the slider's value, the picture coding page writes its sliders' value
// labels. fillLists fills the combos (nothing on a page without lists).

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IGOPStructurePage;
class IMotionEstimationPage;
class IPictureCodingPage;
}

class GOPStructurePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit GOPStructurePage(QWidget* parent = nullptr);
    ~GOPStructurePage() override;
    void fillLists() {}
    void applyState(const ConfigState& state) override;
    Ui::IGOPStructurePage* form() const { return ui.get(); }

public slots:
    void slotChangeMaxI(int v);
    void slotChangeMinI(int v);
    void slotChangeBCount(int v);
    void slotChangeSceneDetect(bool on);
    void slotChangeSceneSense(int v);
    void slotChangeClosedEntry(bool on);

private:
    std::unique_ptr<Ui::IGOPStructurePage> ui;
};

class MotionEstimationPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MotionEstimationPage(QWidget* parent = nullptr);
    ~MotionEstimationPage() override;
    void fillLists();
    Ui::IMotionEstimationPage* form() const { return ui.get(); }

public slots:
    void slotChangeMEMode(const QString& text);
    void slotChangeSubPelMode(const QString& text);
    void slotChangeMotionRange(int v);
    void slotChange4Vectros(bool on);
    void slotChangeIntensityCompensation(bool on);
    void slotChangeVariableTransform(bool on);

private:
    std::unique_ptr<Ui::IMotionEstimationPage> ui;
};

class PictureCodingPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit PictureCodingPage(QWidget* parent = nullptr);
    ~PictureCodingPage() override;
    void fillLists() {}
    void applyState(const ConfigState& state) override;
    Ui::IPictureCodingPage* form() const { return ui.get(); }

public slots:
    void slotChangeAdaptBrightness(int v);
    void slotChangeAdaptContrast(int v);
    void slotChangeAdaptComplexity(int v);

private:
    std::unique_ptr<Ui::IPictureCodingPage> ui;
};
