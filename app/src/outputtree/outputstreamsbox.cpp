/*
 * Connects the tool buttons to the output streams tree and keeps their enabled state in step with
 * the project's output file. Clicks arrive as button ids in _onButton(), which passes them to the
 * tree. The enabled state is worked out again after updateView() and when the event mapper
 * announces changed streams. Visibility is separate: enableStreamButtons() alone shows the video
 * and audio buttons.
 */
#include "outputstreamsbox.h"

#include <QButtonGroup>

#include "eventmapper.h"
#include "outputfile.h"
#include "outputtree.h"
#include "project.h"
#include "ui_outputstreamsbox.h"

namespace {

// The video, audio and subtitle values also go to addSlot() and canAddStreams() as they are, so
// they cannot be renumbered here alone.
enum ButtonId { AddVideo = 1,
                AddAudio = 2,
                AddSubtitle = 4,
                AddProgram = 5,
                RemoveCurrent = 666 };

} // namespace

OutputStreamsBox::OutputStreamsBox(QWidget* parent) : QFrame(parent), ui(std::make_unique<Ui::OutputStreamsBox>())
{
    ui->setupUi(this);
    ui->outputTree->setupColumns();
    ui->statusFrame->setStyleSheet(
        QStringLiteral("QFrame#statusFrame {border: 1px solid gray;  border-top: 0px; background: white; }"));
    ui->buttonFrame->setStyleSheet(QStringLiteral(
        "QToolButton{font-size: -1;border: 1px solid #7f7f81;border-radius: 3px;background-color: "
        "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 #f6f7fa, stop: 1 #dadbde);}"));
    _buttons = new QButtonGroup(this);
    _buttons->addButton(ui->addVidBtn, AddVideo);
    _buttons->addButton(ui->addAudBtn, AddAudio);
    _buttons->addButton(ui->addPrgBtn, AddProgram);
    _buttons->addButton(ui->removeBtn, RemoveCurrent);
    // The subtitle button is hidden and not in the group, so no click on it reaches _onButton().
    ui->addSubBtn->hide();
    ui->addVidBtn->hide();
    ui->addAudBtn->hide();
    ui->outputTree->setBox(this, ui->status);
    connect(_buttons, &QButtonGroup::idClicked, this, &OutputStreamsBox::_onButton);
    if (EventMapper* hub = eventMapper())
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(_onOutputStreamsChanged()));
}

OutputStreamsBox::~OutputStreamsBox() = default;

OutputTree* OutputStreamsBox::tree() const
{
    return ui->outputTree;
}

void OutputStreamsBox::updateView()
{
    ui->outputTree->updateView();
    // Called directly, so the buttons are right even if no announcement comes.
    _onOutputStreamsChanged();
}

void OutputStreamsBox::enableStreamButtons(bool on)
{
    ui->addVidBtn->setVisible(on);
    ui->addAudBtn->setVisible(on);
}

void OutputStreamsBox::markSources(bool on)
{
    ui->outputTree->markSources(on);
}

void OutputStreamsBox::_onButton(int id)
{
    switch (id) {
    case AddVideo:
    case AddAudio:
    case AddSubtitle:
        ui->outputTree->addSlot(id);
        break;
    case AddProgram:
        ui->outputTree->addProgram();
        break;
    case RemoveCurrent:
        ui->outputTree->removeCurrent();
        break;
    default:
        break;
    }
}

void OutputStreamsBox::_onOutputStreamsChanged()
{
    Project* p = project();
    OutputFile* out = p ? p->target() : nullptr;
    for (int id : {AddVideo, AddAudio, AddSubtitle})
        if (QAbstractButton* b = _buttons->button(id))
            b->setEnabled(out && out->canAddStreams(id) > 0);
    ui->addPrgBtn->setEnabled(out && out->hasPrograms());
}

#include "moc_outputstreamsbox.cpp"
