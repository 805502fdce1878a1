#pragma once
// "Picture Coding Style" section: chroma format, DC precision, prediction/DCT, quantiser
// scale, intra VLC table and scanning order, each a combo box of its label list.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IPictureCodingPage;
}

class PictureCodingPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit PictureCodingPage(QWidget* parent = nullptr);
    ~PictureCodingPage() override;

    void fillLists();
    Ui::IPictureCodingPage* form() const { return ui.get(); }

public slots:
    void slotChangeChromaFormat(const QString& text);
    void slotChangeDCPrecision(const QString& text);
    void slotChangePredictionDCT(const QString& text);
    void slotChangeQuantizationScale(const QString& text);
    void slotChangeVLCFormat(const QString& text);
    void slotChangeScanningOrder(const QString& text);

private:
    std::unique_ptr<Ui::IPictureCodingPage> ui;
};
