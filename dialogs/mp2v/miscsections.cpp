#include "miscsections.h"

#include "mp2vlabels.h"
#include "ui_inputformatpage.h"
#include "ui_streamstructurepage.h"

InputFormatPage::InputFormatPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IInputFormatPage>())
{
    ui->setupUi(this);
    registerControl(ui->inverseColorRangeCheck, "Inverse Color Range");
    registerControl(ui->incomingFieldOrderCheck, "Use Incoming Field Order");
    registerControl(ui->incomingFieldOrderList, "Incoming Field Order");

    connect(ui->incomingFieldOrderCheck, &QCheckBox::toggled, this, &InputFormatPage::slotToggleIncomingFieldOrder);
    connect(ui->incomingFieldOrderList, &QComboBox::textActivated, this, &InputFormatPage::slotChangeIncomingFieldOrder);
    connect(ui->inverseColorRangeCheck, &QCheckBox::toggled, this, &InputFormatPage::slotToggleInverseColorRange);
}

InputFormatPage::~InputFormatPage() = default;

void InputFormatPage::fillLists()
{
    mp2vFillCombo(ui->incomingFieldOrderList, fieldOrderLabels, "InputFormatPage");
}

void InputFormatPage::slotToggleIncomingFieldOrder(bool on) { emitChange(ui->incomingFieldOrderCheck, on); }
void InputFormatPage::slotChangeIncomingFieldOrder(const QString& t) { emitChange(ui->incomingFieldOrderList, t); }
void InputFormatPage::slotToggleInverseColorRange(bool on) { emitChange(ui->inverseColorRangeCheck, on); }

StreamStructurePage::StreamStructurePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IStreamStructurePage>())
{
    ui->setupUi(this);
    registerControl(ui->writeSMPTE328MCheck, "Write SMPTE 328M Timecode");
    registerControl(ui->writePDECheck, "Write Picture Display Extension");
    registerControl(ui->writeSDECheck, "Write Sequence Display Extension");
    registerControl(ui->writeSeqHdrCheck, "Write Sequence Header Every GOP");
    registerControl(ui->writeSECCheck, "Write Sequence End Code");

    connect(ui->writeSMPTE328MCheck, &QCheckBox::toggled, this, &StreamStructurePage::slotToggleSMPTE328M);
    connect(ui->writePDECheck, &QCheckBox::toggled, this, &StreamStructurePage::slotTogglePDE);
    connect(ui->writeSDECheck, &QCheckBox::toggled, this, &StreamStructurePage::slotToggleSDE);
    connect(ui->writeSeqHdrCheck, &QCheckBox::toggled, this, &StreamStructurePage::slotToggleSeqHdr);
    connect(ui->writeSECCheck, &QCheckBox::toggled, this, &StreamStructurePage::slotToggleSEC);
}

StreamStructurePage::~StreamStructurePage() = default;

void StreamStructurePage::slotToggleSMPTE328M(bool on) { emitChange(ui->writeSMPTE328MCheck, on); }
void StreamStructurePage::slotTogglePDE(bool on) { emitChange(ui->writePDECheck, on); }
void StreamStructurePage::slotToggleSDE(bool on) { emitChange(ui->writeSDECheck, on); }
void StreamStructurePage::slotToggleSeqHdr(bool on) { emitChange(ui->writeSeqHdrCheck, on); }
void StreamStructurePage::slotToggleSEC(bool on) { emitChange(ui->writeSECCheck, on); }

#include "moc_miscsections.cpp"
