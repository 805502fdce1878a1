#pragma once
// The settings dialog of a video encoder plug-in on the shared encoder window: what the
// AVC, VC-1 and MPEG-4 dialogs do alike. Entry is the plug-in's KxPluginEntry, Settings
// its settings block, Form the window form the plug-in's build configures
// (kx_encoder_dialog_form), Basic and Advanced its tabs. The encoder library's defaults
// take (block, preset id, pal), its check (get_rc, block, checkMode, 0); without the
// library the defaults leave the block and the check passes. The pal argument comes from
// the block's frame rate by the descriptor's rule; loads and saves are the entry's.
//
// The plug-in's dialog derives from it, sets up ui in its constructor and calls build().

#include <memory>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/encoderdialog.h"
#include "kxdlg/pluginentry.h"
#include "kxdlg/statemapping.h"

template <class Entry, class Settings, class Form, class Basic, class Advanced, int checkMode>
class KxVideoEncoderDialogOf : public KxEncoderDialog {
public:
    using DefaultsFn = int (*)(Settings* settings, int videoType, int pal);
    using CheckFn = int (*)(void* (*getRc)(const char*), Settings* settings, int, int);

    Form* form() const { return ui.get(); }

protected:
    KxVideoEncoderDialogOf(const KxEncoderWindowSpec& spec, QWidget* parent)
        : KxEncoderDialog(spec, parent), ui(std::make_unique<Form>())
    {
    }

    Settings* block() { return reinterpret_cast<Settings*>(workingSettings()); }
    Basic* typedBasicPage() const { return static_cast<Basic*>(basicPage()); }
    Advanced* typedAdvancedPage() const { return static_cast<Advanced*>(advancedPage()); }

    KxConfigPage* makeBasicPage() override { return new Basic(this); }
    KxAdvancedPage* makeAdvancedPage() override { return new Advanced(this); }
    void applyDefaults(int videoType, int pal) override
    {
        if (DefaultsFn defaults = Entry::template boundDefaults<DefaultsFn>())
            defaults(block(), videoType, pal);
    }
    int runCheck() override
    {
        CheckFn check = Entry::template boundCheck<CheckFn>();
        return check ? check(reinterpret_cast<void* (*)(const char*)>(&get_rc), block(), checkMode, 0) : 0;
    }
    int palFlag() const override
    {
        const KxPluginDescriptor& d = Entry::descriptor();
        return d.palOf(kxBlockDouble(workingSettings(), d.frameRateOffset));
    }
    int loadParamSet(void* set, const char* path) override { return Entry::loadParamSet(set, path); }
    int saveParamSet(void* set, const char* path) override { return Entry::saveConfigFile(set, path); }

    std::unique_ptr<Form> ui;
};
