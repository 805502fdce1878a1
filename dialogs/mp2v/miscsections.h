#pragma once
// The two sections of the "Miscellaneous" tab: how the encoder takes its incoming frames
// (InputFormatPage) and which optional elements it writes into the stream
// (StreamStructurePage). No rules of their own.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IInputFormatPage;
class IStreamStructurePage;
}

class InputFormatPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit InputFormatPage(QWidget* parent = nullptr);
    ~InputFormatPage() override;

    void fillLists();
    Ui::IInputFormatPage* form() const { return ui.get(); }

public slots:
    void slotToggleIncomingFieldOrder(bool on);
    void slotChangeIncomingFieldOrder(const QString& text);
    void slotToggleInverseColorRange(bool on);

private:
    std::unique_ptr<Ui::IInputFormatPage> ui;
};

class StreamStructurePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit StreamStructurePage(QWidget* parent = nullptr);
    ~StreamStructurePage() override;

    void fillLists() {}
    Ui::IStreamStructurePage* form() const { return ui.get(); }

public slots:
    void slotToggleSMPTE328M(bool on);
    void slotTogglePDE(bool on);
    void slotToggleSDE(bool on);
    void slotToggleSeqHdr(bool on);
    void slotToggleSEC(bool on);

private:
    std::unique_ptr<Ui::IStreamStructurePage> ui;
};
