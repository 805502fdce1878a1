#pragma once
// The settings dialog of "templatevenc": the framework's encoder window on a
// template_param_set, with the "Video Type" presets in its preset row and one tab holding
// the bit rate. Where each field lives in the block is the field table; the encoder
// library gives a preset's defaults and checks the block.

#include <memory>

#include "kxdlg/configpage.h"
#include "kxdlg/encoderdialog.h"
#include "templatesettings.h"
#include "ui_itemplateencoderdlg.h"

// Where each field lives in template_v_settings and which page shows it.
extern const KxFieldTable kTemplateFields;

// The "Basic Settings" tab: the bit rate.
class TemplateBasicPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit TemplateBasicPage(QWidget* parent = nullptr);
};

class TemplateEncoderDlg : public KxEncoderDialog {
    Q_OBJECT
public:
    TemplateEncoderDlg(template_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~TemplateEncoderDlg() override;

protected:
    void fillNameTables() override;
    KxConfigPage* makeBasicPage() override;
    KxAdvancedPage* makeAdvancedPage() override;
    void applyDefaults(int videoType, int pal) override;
    int runCheck() override;
    int loadParamSet(void* set, const char* path) override;
    int saveParamSet(void* set, const char* path) override;

private:
    template_v_settings* block() { return reinterpret_cast<template_v_settings*>(workingSettings()); }

    std::unique_ptr<Ui::ITemplateEncoderDlg> ui;
};
