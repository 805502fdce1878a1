/*
 * Edits a private copy of the multiplexer's settings block through radio buttons, a spin box and a
 * title edit. setSettings copies the block in and moves the controls; the slots write each
 * control's value back into m_s at once, so getSettings only has to copy the block out and add the
 * title. Block fields without a control pass through unchanged. setSettings must come before exec,
 * as until then the block is all zeros.
 */
#include "mp4dlg.h"

#include <cstring>
#include <initializer_list>

#include "kxdlg/titlefit.h"
#include "kxdlg/unwrittenwidgets.h"
#include "ui_mp4dlg.h"

// Both ends of a span are included: 0x2010006 matches the first one, 0x2010007 matches none.
// Profile 0, which the caller passes when it cannot read one, is in no span and leaves the
// compatibility free.
bool Mp4Dlg::restrictedProfile(int profile)
{
    struct Span {
        int first;
        int last;
    };
    static const std::initializer_list<Span> kSpans = {
        {0x2010001, 0x2010006},
        {0x2020001, 0x2020004},
        {0x20a0001, 0x20a0004},
        {0x1000015, 0x1000015},
        {0x100001f, 0x100001f},
        {0x1000020, 0x1000020},
        {0x1000024, 0x1000027},
        {0x1000048, 0x100004a},
        {0x2110001, 0x2110003},
        {0x2130001, 0x2130002},
        {0x2160011, 0x2160011},
    };
    for (const Span& s : kSpans)
        if (profile >= s.first && profile <= s.last)
            return true;
    return false;
}

QString Mp4Dlg::interleavePattern(int n)
{
    // A run of length zero would add nothing and the loop below would never end.
    if (n < 1)
        n = 1;
    QString pattern;
    bool video = true;
    // The length is tested only between runs, so a run is never cut: n = 3 gives 14 runs, 42
    // characters, starting VVVAAA.
    while (pattern.size() < 40) {
        pattern += QString(n, video ? QLatin1Char('V') : QLatin1Char('A'));
        video = !video;
    }
    return pattern;
}

Mp4Dlg::Mp4Dlg(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Mp4DlgClass>())
{
    std::memset(&m_s, 0, sizeof m_s);
    ui->setupUi(this);
    ui->avinterleave->setRange(1, 10);
    connect(ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    // toggled fires for the button going off as well as the one going on, so onComp ignores its
    // argument and reads the buttons.
    for (QRadioButton* b : {ui->cStandard, ui->cSony, ui->cApple, ui->cISMA, ui->cQT,
                            ui->cXDCAM})
        connect(b, &QRadioButton::toggled, this, &Mp4Dlg::onComp);
    connect(ui->avinterleave, &QSpinBox::valueChanged, this, &Mp4Dlg::onAVI);
    for (QRadioButton* b : {ui->mdatFirst, ui->moovFirst})
        connect(b, &QRadioButton::toggled, this, &Mp4Dlg::onAtomOrder);
    setWindowTitle(tr("Corvanta MP4 Multiplexer Settings"));
    // Wide enough for the whole title in a window manager's title bar.
    kxFitTitle(this);
}

Mp4Dlg::~Mp4Dlg() = default;

void Mp4Dlg::disableUnapplied(const QStringList& fields)
{
    kxShowUnwritten(this, "mp4", fields);
}

void Mp4Dlg::setSettings(const void* block, bool restricted, const QString& title)
{
    std::memcpy(&m_s, block, sizeof m_s);
    ui->title->setEnabled(false);

    QRadioButton* comp = ui->cStandard;
    // These codes mirror the ones onComp stores, so change both together. An unknown code such as
    // 9 selects Standard and is then stored as 0.
    switch (m_s.compatibility) {
    case 1: comp = ui->cSony; break;
    case 2: comp = ui->cApple; break;
    case 3: comp = ui->cISMA; break;
    case 4: comp = ui->cQT; break;
    case 5: comp = ui->cXDCAM; break;
    default: break;
    }
    comp->setChecked(true);
    // The button's signal stores the value; a button that was checked already sends none.
    onComp(true);
    if (comp == ui->cSony) {
        ui->title->setEnabled(true);
        if (!title.isEmpty())
            ui->title->setText(title);
    }
    if (restricted) {
        for (QRadioButton* b : {ui->cStandard, ui->cSony, ui->cApple, ui->cISMA, ui->cQT,
                                ui->cXDCAM})
            b->setEnabled(false);
    }

    ui->avinterleave->setValue(m_s.av_interleave); // held to 1..10 by the box
    // setValue sends no signal when the value is unchanged, so the slot is called directly. It
    // also stores the held value: a block with 0 ends up with 1.
    onAVI(ui->avinterleave->value());

    // Any order other than 1 counts as mdat first, and onAtomOrder below stores it as 0.
    const bool moovFirst = m_s.atom_order == 1;
    ui->moovFirst->setChecked(moovFirst);
    ui->mdatFirst->setChecked(!moovFirst);
    onAtomOrder();
}

void Mp4Dlg::getSettings(void* out, QByteArray* title) const
{
    std::memcpy(out, &m_s, sizeof m_s);
    if (!title)
        return;
    title->clear();
    if (m_s.compatibility != 1)
        return;
    QString text = ui->title->text();
    // Lengths are in UTF-16 units. A title cut to 128 units that ends in the first half of a
    // surrogate pair drops to 127; the UTF-8 result can take up to three bytes per unit.
    if (text.size() > kMaxTitle) {
        text.truncate(kMaxTitle);
        if (text.back().isHighSurrogate()) // never half a character
            text.chop(1);
    }
    *title = text.toUtf8();
}

void Mp4Dlg::onAVI(int n)
{
    m_s.av_interleave = n;
    ui->avlabel->setText(interleavePattern(n));
}

void Mp4Dlg::onComp(bool)
{
    if (ui->cStandard->isChecked())
        m_s.compatibility = 0;
    else if (ui->cApple->isChecked())
        m_s.compatibility = 2;
    else if (ui->cXDCAM->isChecked())
        m_s.compatibility = 5;
    else if (ui->cISMA->isChecked())
        m_s.compatibility = 3;
    else if (ui->cQT->isChecked())
        m_s.compatibility = 4;
    else
        m_s.compatibility = 1;
    // The text stays in the disabled edit, so going back to Sony shows it again; getSettings
    // leaves it out for the other codes.
    ui->title->setEnabled(m_s.compatibility == 1);
}

void Mp4Dlg::onAtomOrder()
{
    m_s.atom_order = ui->moovFirst->isChecked() ? 1 : 0;
}

#include "moc_mp4dlg.cpp"
