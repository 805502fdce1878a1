/*
 * Copies the settings into the controls when the dialog is built and writes them back only on
 * accept(), so cancelling leaves them as they were. Each row of answers is a button group whose
 * button ids are the stored values. The match options are bit masks, and load() and store() share
 * two tables that tie each bit to its check box.
 */
#include "preferencesdlg.h"

#include <QButtonGroup>

#include <iterator>

#include "appsettings.h"
#include "halvexapp.h"
#include "kxplugcore/formatmatch.h"
#include "ui_preferences.h"

namespace {

// The box is a pointer to a member of the form, so the tables can be constant and are applied to
// the dialog's own form with ->*.
struct MatchBox {
    QCheckBox* Ui::Preferences::*box;
    int bit;
};

const MatchBox kVideoBoxes[] = {
    {&Ui::Preferences::matchPal, KxFormatMatcher::Pal},
    {&Ui::Preferences::matchDimensions, KxFormatMatcher::Dimensions},
    {&Ui::Preferences::matchFramerate, KxFormatMatcher::Framerate},
    {&Ui::Preferences::matchVideoBitrate, KxFormatMatcher::VideoBitrate},
    {&Ui::Preferences::matchAspect, KxFormatMatcher::Aspect},
};

const MatchBox kAudioBoxes[] = {
    {&Ui::Preferences::matchChannels, KxFormatMatcher::Channels},
    {&Ui::Preferences::matchSamplerate, KxFormatMatcher::Samplerate},
    {&Ui::Preferences::matchAudioBitrate, KxFormatMatcher::AudioBitrate},
    {&Ui::Preferences::matchQuantization, KxFormatMatcher::BitsPerSample},
};

// Checks the button whose id is the stored value; a value without a button leaves the
// row with no choice.
void checkById(QButtonGroup* group, int id)
{
    QAbstractButton* b = group->button(id);
    if (b) {
        b->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are cleared.
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    for (QAbstractButton* other : group->buttons())
        other->setChecked(false);
    group->setExclusive(exclusive);
}

// A check box set from a raw settings value, only when the key is stored.
void loadStoredBool(AppSettings* s, const char* key, QCheckBox* box)
{
    // Without a stored value the box keeps the state the form gave it.
    const QVariant v = s->value(QString::fromLatin1(key));
    if (v.isValid())
        box->setChecked(v.toBool());
}

// Changes only the bits that have a box. For example, take 9 with a cleared box for bit 1 and a
// checked box for bit 2: 9 becomes 8, then 10, and bit 8, which has no box here, survives.
int applyBits(int value, Ui::Preferences* ui, const MatchBox* boxes, int n)
{
    for (int i = 0; i < n; ++i) {
        if ((ui->*(boxes[i].box))->isChecked())
            value |= boxes[i].bit;
        else
            value &= ~boxes[i].bit;
    }
    return value;
}

} // namespace

PreferencesDlg::PreferencesDlg(QWidget* parent)
    : QDialog(parent), m_settings(app()->settings()), ui(std::make_unique<Ui::Preferences>())
{
    ui->setupUi(this);

    // The ids are the stored numbers: 1 for yes, 2 for no, 0 for ask. Changing one changes the
    // meaning of settings already saved.
    m_p2Group = new QButtonGroup(this);
    m_p2Group->addButton(ui->p2Yes, 1);
    m_p2Group->addButton(ui->p2No, 2);
    m_p2Group->addButton(ui->p2Ask, 0);
    m_ifoGroup = new QButtonGroup(this);
    m_ifoGroup->addButton(ui->ifoYes, 1);
    m_ifoGroup->addButton(ui->ifoNo, 2);
    m_ifoGroup->addButton(ui->ifoAsk, 0);
    // This row has no button for 2, so a stored 2 leaves it without a choice.
    m_refsGroup = new QButtonGroup(this);
    m_refsGroup->addButton(ui->chkRefsYes, 1);
    m_refsGroup->addButton(ui->chkRefsAsk, 0);

    // Must come after the groups are filled, since load() finds the buttons by id.
    load();
}

PreferencesDlg::~PreferencesDlg() = default;

void PreferencesDlg::load()
{
    AppSettings* s = m_settings;
    loadStoredBool(s, "action/writeLogfile", ui->writeLogfile);
    loadStoredBool(s, "action/finishSound", ui->finishSound);
    ui->checkUpdates->setChecked(s->checkUpdateOnStart());

    // A mode other than 1 is shown as NTSC and is stored as 0 on accept.
    if (s->mode() == 1)
        ui->modePal->setChecked(true);
    else
        ui->modeNtsc->setChecked(true);
    // Any value except 0 selects the folder button and is stored as 1 on accept.
    if (s->outFolder() == 0)
        ui->outAppend->setChecked(true);
    else
        ui->outFolder->setChecked(true);
    ui->disableTSAdjust->setChecked(s->disableTSAdjust() != 0);
    checkById(m_p2Group, s->warnOpenP2());
    checkById(m_ifoGroup, s->warnOpenIFO());
    checkById(m_refsGroup, s->warnCloseUsedFile());

    const int video = s->matchVideo();
    for (const MatchBox& m : kVideoBoxes)
        (ui.get()->*(m.box))->setChecked((video & m.bit) != 0);
    const int audio = s->matchAudio();
    for (const MatchBox& m : kAudioBoxes)
        (ui.get()->*(m.box))->setChecked((audio & m.bit) != 0);
}

void PreferencesDlg::store()
{
    AppSettings* s = m_settings;
    s->setValue(QStringLiteral("action/writeLogfile"), ui->writeLogfile->isChecked());
    s->setValue(QStringLiteral("action/finishSound"), ui->finishSound->isChecked());
    s->sync();

    s->setMode(ui->modePal->isChecked() ? 1 : 0);
    s->setCheckUpdateOnStart(ui->checkUpdates->isChecked());
    // A row left without a choice (a stored value no button stands for) keeps its value.
    if (m_p2Group->checkedId() >= 0)
        s->setWarnOpenP2(m_p2Group->checkedId());
    s->setDisableTSAdjust(ui->disableTSAdjust->isChecked() ? 1 : 0);
    // checkedId() is -1 when no button is checked, which is never a stored answer.
    if (m_ifoGroup->checkedId() >= 0)
        s->setWarnOpenIFO(m_ifoGroup->checkedId());
    if (m_refsGroup->checkedId() >= 0)
        s->setWarnCloseUsedFile(m_refsGroup->checkedId());

    // Starts from the stored masks, not from 0, so that applyBits() can keep the bits without a
    // box.
    s->setMatchVideo(applyBits(s->matchVideo(), ui.get(), kVideoBoxes, std::size(kVideoBoxes)));
    s->setMatchAudio(applyBits(s->matchAudio(), ui.get(), kAudioBoxes, std::size(kAudioBoxes)));

    s->setOutFolder(ui->outFolder->isChecked() ? 1 : 0);
}

void PreferencesDlg::accept()
{
    // The settings are written before the base class closes the dialog, so code running after
    // exec() reads the new values.
    store();
    QDialog::accept();
}

#include "moc_preferencesdlg.cpp"
