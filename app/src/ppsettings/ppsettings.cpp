/*
 * Ties the text box to the project's post-process command in both directions, with m_updating
 * keeping a text set by the program from being stored as an edit.
 */
#include "ppsettings.h"

#include "halvexapp/eventmapper.h"
#include "halvexapp/helpers.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "ui_ppsettings.h"

PpSettings::PpSettings(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::PpSettingsClass>())
{
    ui->setupUi(this);
    m_updating = false;
    connect(ui->textEdit, &QTextEdit::textChanged, this, &PpSettings::_onEditingFinished);
    eventMapper()->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(onFmtChanged()));
}

PpSettings::~PpSettings() = default;

void PpSettings::onFmtChanged()
{
    // setPlainText() emits textChanged at once, which would run _onEditingFinished() and store the
    // command again while it is only being shown.
    m_updating = true;
    if (OutputFile* target = project()->target()) {
        const Any* command = target->postProcess();
        if (command && command->isText())
            ui->textEdit->setPlainText(anyToText(*command));
    }
    m_updating = false;
}

void PpSettings::_onEditingFinished()
{
    if (m_updating)
        return;
    // Without a project output the edit stays in the text box alone.
    if (OutputFile* target = project()->target())
        target->setPostProcess(qStringToAny(ui->textEdit->toPlainText().trimmed()));
}

#include "moc_ppsettings.cpp"
