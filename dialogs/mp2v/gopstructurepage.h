#pragma once
// "GOP Structure" section: I-frame distance limits, P-frame distance, closed-GOP
// interval, leading B pictures and automatic GOP placement. No rules between its fields.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IGOPStructurePage;
}

class GOPStructurePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit GOPStructurePage(QWidget* parent = nullptr);
    ~GOPStructurePage() override;

    void fillLists();
    Ui::IGOPStructurePage* form() const { return ui.get(); }

public slots:
    void slotChangeMinIDistance(int frames);
    void slotChangeMaxIDistance(int frames);
    void slotChangeMaxPDistance(int frames);
    void slotChangeClosedGOP(int interval);
    void slotChangeLeadingBs(const QString& text);
    void slotChangeAutoGOPMode(const QString& text);

private:
    std::unique_ptr<Ui::IGOPStructurePage> ui;
};
