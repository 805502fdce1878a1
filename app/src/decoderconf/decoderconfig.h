#pragma once
// Configuration of one engine import module (a stream decoder): its priority among the
// modules that claim the same extension, the extensions it claims and the import options
// it offers. Works on the module's attributes in the engine registry: OK keeps them and
// stores the registry's module overrides; Cancel puts back what the module had when the
// dialog was prepared.

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>

#include "kxplugcore/any.h"

namespace Ui {
class DecoderConfigClass;
}
class KxModule;

class DecoderConfig : public QDialog {
    Q_OBJECT
public:
    explicit DecoderConfig(QWidget* parent = nullptr);
    ~DecoderConfig() override;

    // Prepares the dialog for the named module; false when there is no such module or it
    // is not a stream decoder (the dialog must not be shown then).
    bool init(const char* moduleName);

    // The sample-format choices: texts and the codes stored for them, index by index.
    static const QStringList& sampleFormatNames();
    static const QList<int>& sampleFormatValues();

    Ui::DecoderConfigClass* form() const { return ui.get(); }
    KxModule* configuredModule() const { return module; }

public slots:
    void accept() override;
    void reject() override;
    void onDefaults();
    void onGamma();
    void onGammaReset();
    void onGammaMac();

private:
    void loadValues();
    bool has(const char* attr) const;

    std::unique_ptr<Ui::DecoderConfigClass> ui;
    KxModule* module = nullptr; // owned by the engine registry
    AnyDict savedAttrs;
};
