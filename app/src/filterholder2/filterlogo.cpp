/*
 * Couples the logo form to the engine filter's parameters in both directions. User edits go
 * through onGuiChanged, which writes all four position values and then announces the change;
 * readParams goes the other way and fills the form from the filter. The _updating flag keeps the
 * second path from setting off the first.
 */
#include "filterlogo.h"

#include <QFileInfo>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxprompt.h"
#include "ui_filterlogo.h"

namespace {

const char* const kLogoFolderKey = "path/logopng";

} // namespace

FilterLogo::FilterLogo(QWidget* parent)
    : EngineFilterWidget("logo", parent), ui(std::make_unique<Ui::FilterLogo>())
{
    ui->setupUi(this);
    ui->right->addItems({QStringLiteral("left"), QStringLiteral("right")});
    ui->bottom->addItems({QStringLiteral("top"), QStringLiteral("bottom")});
    ui->right->setCurrentIndex(0);
    ui->bottom->setCurrentIndex(0);
    // Runs before the signals are connected, so the first fill writes nothing back.
    readParams();
    connect(ui->right, &QComboBox::currentIndexChanged, this, &FilterLogo::onGuiChanged);
    connect(ui->bottom, &QComboBox::currentIndexChanged, this, &FilterLogo::onGuiChanged);
    connect(ui->x, &QLineEdit::textEdited, this, &FilterLogo::onGuiChanged);
    connect(ui->y, &QLineEdit::textEdited, this, &FilterLogo::onGuiChanged);
    connect(ui->browse, &QPushButton::clicked, this, &FilterLogo::onBrowse);
    connect(ui->reset, &QPushButton::clicked, this, &FilterLogo::onReset);
}

FilterLogo::~FilterLogo() = default;

void FilterLogo::setFilterOn(bool on)
{
    if (_codec.isOn() != on)
        _codec.setOn(on);
    emit filterOn(this, on);
}

QString FilterLogo::sizedToolTip(const QString& path)
{
    return path + QString::asprintf("(%dx%d)", _codec.get("w").asInt(), _codec.get("h").asInt());
}

void FilterLogo::readParams()
{
    // setCurrentIndex emits currentIndexChanged even when called from code. Unguarded, a change of
    // the left/right list would write the old top/bottom choice into the filter before "bottom" is
    // read below.
    _updating = true;
    ui->x->setText(QString::asprintf("%d", _codec.get("xpos").asInt()));
    ui->y->setText(QString::asprintf("%d", _codec.get("ypos").asInt()));
    ui->right->setCurrentIndex(_codec.get("right").asBool() ? 1 : 0);
    ui->bottom->setCurrentIndex(_codec.get("bottom").asBool() ? 1 : 0);
    const Any file = _codec.get("filename");
    const QString path = file.isValid() ? anyToQString(file) : QString();
    ui->filename->setText(QFileInfo(path).fileName());
    ui->filename->setToolTip(sizedToolTip(path));
    _updating = false;
}

void FilterLogo::onGuiChanged()
{
    if (_updating)
        return;
    _codec.set("xpos", Any(numberOf(ui->x->text())));
    _codec.set("ypos", Any(numberOf(ui->y->text())));
    // The list index is the value: 0 is left, 1 is right, which readParams reads back as a bool.
    _codec.set("right", Any(ui->right->currentIndex()));
    _codec.set("bottom", Any(ui->bottom->currentIndex()));
    emit filterChanged(this);
}

void FilterLogo::onBrowse()
{
    const QString folder = appSettings()->value(QLatin1String(kLogoFolderKey)).toString();
    const QString file = KxPrompt::getOpenFileName(this, QStringLiteral("Select png file to be used as logo"), folder,
                                                   QStringLiteral("Png files (*.png)"));
    // A cancelled dialog gives an empty string and ends here, with the stored folder unchanged.
    if (file.size() < 3)
        return;
    appSettings()->setValue(QLatin1String(kLogoFolderKey), QFileInfo(file).absolutePath());
    // Set before the tooltip is built, since sizedToolTip asks the filter for the picture's "w"
    // and "h".
    const int rc = _codec.set("filename", qStringToAny(file));
    ui->filename->setText(QFileInfo(file).fileName());
    ui->filename->setToolTip(sizedToolTip(file));
    if (rc == 0)
        onGuiChanged();
}

void FilterLogo::onReset()
{
    _codec.set("reset", Any(0));
    // The form must follow the reset values, or the next edit would write the old position back.
    // The refresh is silent, hence the explicit signal after it.
    readParams();
    emit filterChanged(this);
}

#include "moc_filterlogo.cpp"
