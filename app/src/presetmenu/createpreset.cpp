#include "createpreset.h"

#include <QPalette>
#include <QPushButton>

#include "ui_createpreset.h"

namespace {

// The colour of the text in every colour group.
void setTextColor(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setBrush(QPalette::Text, QBrush(colour, Qt::SolidPattern));
    w->setPalette(pal);
}

} // namespace

CreatePreset::CreatePreset(const QString& name, const QString& description,
                           const QStringList* reservedNames, const QStringList* userNames,
                           QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CreatePreset>()), m_reservedNames(reservedNames), m_userNames(userNames)
{
    ui->setupUi(this);
    ui->description->setAcceptRichText(false);
    ui->presetName->setText(name);
    // The proposal is selected and has the focus: the user's first key replaces it (a name of
    // their own), or an arrow key keeps it to be extended.
    ui->presetName->selectAll();
    ui->presetName->setFocus();
    ui->description->setText(description);
    connect(ui->presetName, SIGNAL(textEdited(const QString&)), this, SLOT(_onPresetName(const QString&)));
    ui->shortcutLbl->hide();
    ui->shortcut->hide();
}

CreatePreset::~CreatePreset() = default;

QString CreatePreset::name() const
{
    return ui->presetName->text();
}

QString CreatePreset::description() const
{
    return ui->description->toPlainText();
}

void CreatePreset::_onPresetName(const QString& text)
{
    if (!m_reservedNames && !m_userNames)
        return;
    const QString name = text.trimmed();
    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    Qt::GlobalColor colour = Qt::black;
    bool enabled = true;
    if (m_reservedNames && m_reservedNames->contains(name, Qt::CaseSensitive)) {
        colour = Qt::red;
        enabled = false;
    } else if (m_userNames && m_userNames->contains(name, Qt::CaseSensitive)) {
        colour = Qt::darkYellow;
    }
    if (ok)
        ok->setEnabled(enabled);
    setTextColor(ui->presetName, colour);
}

#include "moc_createpreset.cpp"
