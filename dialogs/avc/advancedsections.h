#pragma once
// The sections of the AVC advanced tab: GOP structure, motion estimation, rate
// distortion and miscellaneous. Each reports one field per change and shows a state
// through the page mechanism; the rate-distortion page also writes its sliders' value
// labels when a state is applied.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IGOPStructurePage;
class IMiscPage;
class IMotionEstimationPage;
class IRateDistortionPage;
}

class GOPStructurePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit GOPStructurePage(QWidget* parent = nullptr);
    ~GOPStructurePage() override;
    Ui::IGOPStructurePage* form() const { return ui.get(); }

public slots:
    void slotChangeSceneDetect(bool on);
    void slotChangeIInterval(int v);
    void slotChangeIForce(int v);
    void slotChangeIDR(int v);
    void slotChangeAdaptiveB(bool on);
    void slotChangePiramydB(bool on);
    void slotChangeBBetween(int v);
    void slotChangeReferenceB(bool on);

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
    void slotChangeMacroblockSearch(const QString& text);
    void slotChangeSubpixelSearch(const QString& text);
    void slotChangeNumReference(int v);
    void slotChangeMotionSearch(int v);
    void slotChangeWeightedP(bool on);
    void slotChangeFastReference(bool on);
    void slotChangeFastSubblock(bool on);

private:
    std::unique_ptr<Ui::IMotionEstimationPage> ui;
};

class RateDistortionPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit RateDistortionPage(QWidget* parent = nullptr);
    ~RateDistortionPage() override;
    // Sets the controls, then the three value labels ("0 (not used)" for 0).
    void applyState(const ConfigState& state) override;
    Ui::IRateDistortionPage* form() const { return ui.get(); }

public slots:
    void slotChangeIntra(bool on);
    void slotChangeInter(bool on);
    void slotChangeRD(bool on);
    void slotChangeHadamard(bool on);
    void slotChangeBrightness(int v);
    void slotChangeContrast(int v);
    void slotChangeComplexity(int v);

private:
    std::unique_ptr<Ui::IRateDistortionPage> ui;
};

class MiscPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;
    // Appends the entropy items (the form's combo starts empty).
    void fillLists();
    Ui::IMiscPage* form() const { return ui.get(); }

public slots:
    void slotChangeDeblocking(bool on);
    void slotChangeEntropy(const QString& text);
    void slotChangeSlices(int v);
    void slotChangeThreads(int v);

private:
    std::unique_ptr<Ui::IMiscPage> ui;
};
