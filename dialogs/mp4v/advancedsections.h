#pragma once
// The sections of the MPEG-4 advanced tab: "GOP Structure" (I-frame interval, B-VOP
// count, adaptive B-VOPs, scene-change detection), "Picture Coding Style" (quantization
// type, adaptive quantization) and "Motion Estimation" (four vectors, sub-pixel mode,
// motion-vector range, rounding, predictors, speed optimization). No control is ever
// disabled by a section itself.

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
    // This section has no lists.
    void fillLists() {}
    Ui::IGOPStructurePage* form() const { return ui.get(); }

public slots:
    void slotChangeBCount(int v);
    void slotChangeICount(int v);
    void slotChangeAdaptiveB(bool on);
    void slotChangeSceneDetect(bool on);

private:
    std::unique_ptr<Ui::IGOPStructurePage> ui;
};

class PictureCodingPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit PictureCodingPage(QWidget* parent = nullptr);
    ~PictureCodingPage() override;
    void fillLists();
    Ui::IPictureCodingPage* form() const { return ui.get(); }

public slots:
    void slotChangeQuantType(const QString& text);
    void slotChangeAdaptQuant(bool on);

private:
    std::unique_ptr<Ui::IPictureCodingPage> ui;
};

class MotionEstimationPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MotionEstimationPage(QWidget* parent = nullptr);
    ~MotionEstimationPage() override;
    void fillLists();
    Ui::IMotionEstimationPage* form() const { return ui.get(); }

public slots:
    void slotChange4Vectros(bool on);
    void slotChangeSubPelMode(const QString& text);
    void slotChangeMotionRange(const QString& text);
    void slotChangeRounding(const QString& text);
    void slotChangePredictors(const QString& text);
    void slotChangeSpeedOptimization(bool on);

private:
    std::unique_ptr<Ui::IMotionEstimationPage> ui;
};
