#pragma once
// The "Basic Settings" tab of the PCM dialog: a tool box with the one section
// "Audio Format" holding the PCM audio page, whose stateChanged leaves as the tab's own.

#include <memory>

#include "kxdlg/containerpage.h"

class PCMAudioPage;

namespace Ui {
class IBasicPage;
}

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    PCMAudioPage* audioPage() const { return m_page; }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
    PCMAudioPage* m_page = nullptr;
};
