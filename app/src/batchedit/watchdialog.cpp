/*
 * Ties one processor to one settings widget: the constructor hands over the template, attaches the
 * widget and sets the folder. Closing and destruction both end in endProcessor(), which does
 * nothing the second time.
 */
#include "watchdialog.h"

#include "folderprocessor.h"
#include "ui_watchdialog.h"
#include "watchfoldersettings.h"

WatchDialog::WatchDialog(const QString& folder, const AnyDict* taskState, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::WatchDialogClass>()), m_folder(folder)
{
    ui->setupUi(this);
    connect(this, &QDialog::finished, this, &WatchDialog::onFinished);
    m_processor = new FolderProcessor(this);
    if (taskState) {
        m_template = *taskState;
        m_processor->setTaskState(m_template);
    }
    ui->widget->setProcessor(m_processor);
    m_processor->setFolder(folder);
    setWindowTitle(tr("Watch Folder Processing"));
}

WatchDialog::~WatchDialog()
{
    endProcessor();
}

WatchFolderSettings* WatchDialog::settings() const
{
    return ui->widget;
}

void WatchDialog::onFinished()
{
    emit imDone(this);
    endProcessor();
}

void WatchDialog::endProcessor()
{
    if (!m_processor)
        return;
    // The widget lets go first, so it keeps no dangling pointer and gets no signals while the
    // processor is being deleted.
    ui->widget->setProcessor(nullptr);
    // Deleting the processor stops its running job and waits for it.
    delete m_processor;
    m_processor = nullptr;
}

#include "moc_watchdialog.cpp"
