#pragma once
// The three tabs' pages of the MPEG-1/2 dialog: tool boxes of sections. BasicPage holds
// "Video Format" and "Bitrate", MiscPage "Input Format" and "Stream Structure",
// AdvancedPage the profile and level combos above "GOP Structure", "Picture Coding
// Style", "Motion Estimation" and "Quantization Matrices".

#include <memory>

#include <QMap>

#include "kxdlg/containerpage.h"

class BitratePage;
class GOPStructurePage;
class InputFormatPage;
class MatrixCollection;
class MotionEstimationPage;
class PictureCodingPage;
class StreamStructurePage;
class VideoFormatPage;

namespace Ui {
class IAdvancedPage;
class IBasicPage;
class IMiscPage;
}

// The plug-in's pictures of an expanded and a collapsed section.
extern const char* const kMp2vSectionOpenIcon;
extern const char* const kMp2vSectionClosedIcon;

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    VideoFormatPage* videoFormatPage() const { return m_videoFormat; }
    BitratePage* bitratePage() const { return m_bitrate; }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
    VideoFormatPage* m_videoFormat = nullptr;
    BitratePage* m_bitrate = nullptr;
};

class MiscPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;

    InputFormatPage* inputFormatPage() const { return m_inputFormat; }
    StreamStructurePage* streamStructurePage() const { return m_streamStructure; }

private:
    std::unique_ptr<Ui::IMiscPage> ui;
    InputFormatPage* m_inputFormat = nullptr;
    StreamStructurePage* m_streamStructure = nullptr;
};

class AdvancedPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit AdvancedPage(QWidget* parent = nullptr);
    ~AdvancedPage() override;

    // Fills the profile and level combos with the maps' names in the maps' (text) order.
    void setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels);

    GOPStructurePage* gopStructurePage() const { return m_gop; }
    PictureCodingPage* pictureCodingPage() const { return m_pictureCoding; }
    MotionEstimationPage* motionEstimationPage() const { return m_motion; }
    MatrixCollection* matrixCollection() const { return m_matrices; }
    Ui::IAdvancedPage* form() const { return ui.get(); }

public slots:
    void slotChangeProfile(const QString& text);
    void slotChangeLevel(const QString& text);

private:
    std::unique_ptr<Ui::IAdvancedPage> ui;
    GOPStructurePage* m_gop = nullptr;
    PictureCodingPage* m_pictureCoding = nullptr;
    MotionEstimationPage* m_motion = nullptr;
    MatrixCollection* m_matrices = nullptr;
};
