#pragma once
// The "Basic Settings" tab of the MPEG audio dialog: a tool box with the one section
// "Audio Format" holding the MPEG audio page, whose stateChanged leaves as the tab's own.

#include <memory>

#include "kxdlg/containerpage.h"

class MPEGAudioPage;

namespace Ui {
class IBasicPage;
}

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    MPEGAudioPage* audioPage() const { return m_page; }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
    MPEGAudioPage* m_page = nullptr;
};
