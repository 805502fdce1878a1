#pragma once
// The three tabs' pages of the MPEG-1/2 dialog: tool boxes of sections. BasicPage holds
// "Video Format" and "Bitrate", MiscPage "Input Format" and "Stream Structure",
// AdvancedPage the profile and level combos above "GOP Structure", "Picture Coding
// Style", "Motion Estimation" and "Quantization Matrices".

#include <memory>

#include <QMap>

#include "bitratepage.h"
#include "gopstructurepage.h"
#include "kxdlg/basicpages.h"
#include "miscsections.h"
#include "motionestimationpage.h"
#include "picturecodingpage.h"
#include "quantmatrices.h"
#include "videoformatpage.h"

namespace Ui {
class IAdvancedPage;
class IMiscPage;
}

// The plug-in's pictures of an expanded and a collapsed section.
extern const KxSectionLook kMp2vSections;

using BasicPage = KxBasicVideoPage<VideoFormatPage, BitratePage, kMp2vSections>;

class MiscPage : public KxContainerPage {
public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;

    InputFormatPage* inputFormatPage() const { return section<InputFormatPage>(); }
    StreamStructurePage* streamStructurePage() const { return section<StreamStructurePage>(); }

private:
    std::unique_ptr<Ui::IMiscPage> ui;
};

class AdvancedPage : public KxContainerPage {
public:
    explicit AdvancedPage(QWidget* parent = nullptr);
    ~AdvancedPage() override;

    // Fills the profile and level combos with the maps' names in the maps' (text) order.
    void setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels);

    GOPStructurePage* gopStructurePage() const { return section<GOPStructurePage>(); }
    PictureCodingPage* pictureCodingPage() const { return section<PictureCodingPage>(); }
    MotionEstimationPage* motionEstimationPage() const { return section<MotionEstimationPage>(); }
    MatrixCollection* matrixCollection() const { return section<MatrixCollection>(); }
    Ui::IAdvancedPage* form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::IAdvancedPage> ui;
};
