#include "batchedit.h"

#include <QKeyEvent>

#include "halvexapp/eventmapper.h"

BatchEdit::BatchEdit(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BatchEdit"));
    setWindowTitle(tr("Batch Jobs"));
}

BatchEdit::~BatchEdit() = default;

void BatchEdit::loadBatch(const QString&)
{
    if (!isVisible())
        show();
}

int BatchEdit::addTask(OutputFile*)
{
    return -1;
}

int BatchEdit::addSource(const InputStreamList&)
{
    return -1;
}

void BatchEdit::onStart() {}

void BatchEdit::onUpdateTask() {}

void BatchEdit::onBrowse() {}

void BatchEdit::onSave() {}

void BatchEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2) {
        hide();
        return;
    }
    EventMapper* hub = eventMapper();
    if (hub && hub->handleGlobalKey(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void BatchEdit::showEvent(QShowEvent* event)
{
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, true);
    QDialog::showEvent(event);
}

void BatchEdit::hideEvent(QHideEvent* event)
{
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, false);
    QDialog::hideEvent(event);
}
