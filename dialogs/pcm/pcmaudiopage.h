#pragma once
// The PCM section of the "Basic Settings" tab: stream format, channels, bits per
// channel, emphasis and mute as combo boxes, the dynamic-range-control parts X and Y as
// spin boxes and the resulting gain as a label. It knows nothing of the settings block:
// each user change leaves as a one-field ConfigState, and applyState shows the dialog's
// whole state; the combo boxes take a state's text without regard to letter case.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IPCMAudioPage;
}

class PCMAudioPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit PCMAudioPage(QWidget* parent = nullptr);
    ~PCMAudioPage() override;
    Ui::IPCMAudioPage* form() const { return ui.get(); }

    // Fills the five combo boxes with the option texts.
    void fillLists();

public slots:
    void slotChangeLayer(const QString& text);
    void slotChangeMode(const QString& text);
    void slotChangeQuantization(const QString& text);
    void slotChangeEmphasis(const QString& text);
    void slotChangeMute(const QString& text);
    void slotChangeDRCX(int x);
    void slotChangeDRCY(int y);

protected:
    // The gain label: sunken panel, the state's text, enabled by its flag.
    void applyCustom(QObject* control, const ConfigValue& entry) override;

private:
    std::unique_ptr<Ui::IPCMAudioPage> ui;
};
