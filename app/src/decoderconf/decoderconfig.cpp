/*
 * Edits a module's attributes in place, with a snapshot for the way back. init() has to succeed
 * first: it finds the module, saves its attributes in savedAttrs and lets loadValues() fill the
 * widgets from the live module. onDefaults() writes to the module at once, while the other widgets
 * reach it only in accept(); reject() returns the module to the snapshot. The snapshot also
 * decides, through has(), which options are shown, compared and written, so the set of options
 * stays the same while the dialog is open.
 */
#include "decoderconfig.h"

#include <QPushButton>

#include <cmath>
#include <string>

#include "helpers.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"
#include "moduleoverrides.h"
#include "ui_decoderconfig.h"

namespace {

const int kStreamDecoder = 2;

bool isOn(const Any& v)
{
    // A missing attribute or one that is not a number counts as off.
    return v.isNumber() && v.asInt64() != 0;
}

// The values differ in the sense of the defaults check; gamma values compare as doubles.
bool differs(const Any& current, const Any& def, bool asDouble)
{
    // Needs a number on both sides; if one is missing or of another type, the plain comparison
    // below decides.
    if (asDouble && current.isNumber() && def.isNumber())
        return current.asDouble() != def.asDouble();
    return current != def;
}

} // namespace

const QStringList& DecoderConfig::sampleFormatNames()
{
    static const QStringList names = {QStringLiteral("Default"), QStringLiteral("16-bit"),
                                      QStringLiteral("24-bit")};
    return names;
}

const QList<int>& DecoderConfig::sampleFormatValues()
{
    // Paired by index with the names above: "24-bit" at index 2 is stored as 7. loadValues() goes
    // from code to index and accept() from index to code, so both lists must change together.
    static const QList<int> values = {0, 3, 7};
    return values;
}

DecoderConfig::DecoderConfig(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::DecoderConfigClass>())
{
    ui->setupUi(this);
    ui->priority->setRange(1, 100);
    ui->sampleFormat->addItems(sampleFormatNames());
    connect(ui->ok, &QPushButton::clicked, this, &DecoderConfig::accept);
    connect(ui->cancel, &QPushButton::clicked, this, &DecoderConfig::reject);
    connect(ui->defaults, &QPushButton::clicked, this, &DecoderConfig::onDefaults);
}

DecoderConfig::~DecoderConfig() = default;

bool DecoderConfig::has(const char* attr) const
{
    // The options are those the module had when the dialog was prepared.
    return savedAttrs.get(attr).isValid();
}

bool DecoderConfig::init(const char* moduleName)
{
    module = moduleName ? kx_registry()->module(moduleName) : nullptr;
    if (!module)
        return false;
    const Any type = module->getAttr("type");
    if (!type.isNumber() || type.asInt() != kStreamDecoder) {
        // With the pointer cleared, the other slots see that nothing is configured and leave the
        // refused module alone.
        module = nullptr;
        return false;
    }

    setWindowTitle(tr("Configure import module %1").arg(QString::fromUtf8(module->name())));

    ui->gamma->setRange(-100, 100);
    // Unique connections let init() run again for another module without each click or slider move
    // being handled twice.
    connect(ui->gamma, &QSlider::valueChanged, this, &DecoderConfig::onGamma, Qt::UniqueConnection);
    connect(ui->gammaMac, &QPushButton::clicked, this, &DecoderConfig::onGammaMac, Qt::UniqueConnection);
    connect(ui->gammaReset, &QPushButton::clicked, this, &DecoderConfig::onGammaReset, Qt::UniqueConnection);
    ui->gammaMac->setText(QStringLiteral("Estimate"));

    // Must come before loadValues() and the checks below, because has() looks only at this
    // snapshot.
    module->getAttrs(savedAttrs);
    loadValues();

    const bool joinMono = has("joinMonoStreams");
    const bool sampleFormat = has("preferredSampleFormat");
    const bool blanking = has("removeIMXTopBlanking");
    const bool gamma = has("gammaCorrection");
    ui->joinMono->setHidden(!joinMono);
    ui->preferredSampleFormat->setHidden(!sampleFormat);
    // A group disappears as a whole when none of its options is offered, so no empty frame is
    // left.
    ui->audioOptions->setHidden(!joinMono && !sampleFormat);
    ui->removeBlanking->setHidden(!blanking);
    for (QWidget* w : {static_cast<QWidget*>(ui->gammaLabel), static_cast<QWidget*>(ui->gamma),
                       static_cast<QWidget*>(ui->gammaReset), static_cast<QWidget*>(ui->gammaMac),
                       static_cast<QWidget*>(ui->gammaText)})
        w->setHidden(!gamma);
    ui->videoOptions->setHidden(!gamma && !blanking);
    return true;
}

void DecoderConfig::loadValues()
{
    if (!module)
        return;
    AnyDict current;
    module->getAttrs(current);
    const AnyDict defaults = kx_registry()->moduleDefaults(module->name());
    // Off until one of the comparisons at the end finds an attribute that differs from its
    // default.
    ui->defaults->setEnabled(false);

    const Any& exts = current.get("exts");
    QStringList extTexts;
    // The extensions may be a list or a single text; both end up as one comma-separated line.
    if (exts.type() == Any::Vector) {
        for (const Any& e : exts.asVector())
            extTexts << anyToQString(e);
    } else if (exts.isText()) {
        extTexts << anyToQString(exts);
    }
    ui->extensions->setPlainText(extTexts.join(QLatin1Char(',')));

    const Any& prio = current.get("priority");
    // A missing, non-numeric or non-positive priority is shown as 1, the low end of the range.
    ui->priority->setValue(prio.isNumber() && prio.asInt() > 0 ? prio.asInt() : 1);

    if (has("joinMonoStreams"))
        ui->joinMono->setChecked(isOn(current.get("joinMonoStreams")));
    if (has("removeIMXTopBlanking"))
        ui->removeBlanking->setChecked(isOn(current.get("removeIMXTopBlanking")));
    if (has("preferredSampleFormat")) {
        const Any& fmt = current.get("preferredSampleFormat");
        // An unlisted code gives index -1, so the box shows no choice, and accept() then leaves
        // the stored code untouched.
        ui->sampleFormat->setCurrentIndex(fmt.isNumber() ? sampleFormatValues().indexOf(fmt.asInt()) : -1);
    }
    if (has("gammaCorrection")) {
        const Any& g = current.get("gammaCorrection");
        double hundredths = g.isNumber() ? g.asDouble() * 100.0 : 0.0;
        // Infinity and NaN have no int value, so the cast below must not see them.
        if (!std::isfinite(hundredths))
            hundredths = 0.0;
        // Towards zero, but a value stored in hundredths (0.29 is 28.999... x 100) keeps
        // its own step.
        const int steps = static_cast<int>(std::trunc(hundredths + std::copysign(1e-6, hundredths)));
        ui->gamma->setValue(steps); // the slider keeps it in -100..100
        // setValue() emits nothing when the slider already stands at that value, so the text is
        // refreshed directly.
        onGamma();
    }

    struct Check {
        const char* name;
        bool shown;
        bool asDouble;
    };
    const Check checks[] = {
        {"exts", true, false},
        {"priority", true, false},
        {"joinMonoStreams", has("joinMonoStreams"), false},
        {"preferredSampleFormat", has("preferredSampleFormat"), false},
        {"removeIMXTopBlanking", has("removeIMXTopBlanking"), false},
        {"gammaCorrection", has("gammaCorrection"), true},
    };
    // Options the module does not offer are skipped; otherwise an option with a default but no
    // widget could enable the button.
    for (const Check& c : checks)
        if (c.shown && differs(current.get(c.name), defaults.get(c.name), c.asDouble))
            ui->defaults->setEnabled(true);
}

void DecoderConfig::onGamma()
{
    ui->gammaText->setText(QString::asprintf("%5.2f", ui->gamma->value() / 100.0));
}

void DecoderConfig::onGammaReset()
{
    ui->gamma->setValue(0);
}

void DecoderConfig::onGammaMac()
{
    if (!module)
        return;
    const double g = KxProcessUtil::getGammaCorrection(module->name(), KxProcessUtil::PreviewColourPath);
    // lround() has no meaningful result for infinity or NaN. An estimate of 0.456 becomes step 46,
    // and the slider limits it to its own range.
    if (std::isfinite(g))
        ui->gamma->setValue(static_cast<int>(std::lround(g * 100.0)));
}

void DecoderConfig::onDefaults()
{
    if (!module)
        return;
    const AnyDict defaults = kx_registry()->moduleDefaults(module->name());
    // Takes effect in the registry straight away, before OK. savedAttrs is not touched, so Cancel
    // can still undo it.
    module->setAttrs(defaults);
    // An override attribute the module did not have at first goes away again.
    for (const std::string& key : KxRegistry::overrideKeys())
        if (!defaults.get(key).isValid())
            module->setAttr(key.c_str(), Any());
    loadValues();
}

void DecoderConfig::accept()
{
    if (!module) {
        QDialog::accept();
        return;
    }
    AnyDict attrs;
    // Starting from the current attributes carries along those that have no widget here.
    module->getAttrs(attrs);

    bool ok = false;
    const int prio = ui->priority->text().trimmed().toInt(&ok, 10);
    // A text that is no number, or one outside 1 to 100, leaves the priority as it was.
    if (ok && prio >= 1 && prio <= 100)
        attrs.set("priority", Any(prio));

    AnyVector exts;
    const QStringList parts = ui->extensions->toPlainText().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // "MOV, mp4,,mov" becomes mov and mp4: lower case, trimmed, without empty parts or
        // repeats, in the order typed.
        const QString ext = part.toLower().trimmed();
        if (ext.isEmpty())
            continue;
        const Any a = qStringToAny(ext);
        if (!exts.contains(a))
            exts.append(a);
    }
    // An emptied field keeps the module's previous extensions instead of leaving it with none.
    if (!exts.empty())
        attrs.set("exts", Any(exts));

    // Only attributes the module had at the start are written, so no option is added that it never
    // offered.
    if (has("joinMonoStreams"))
        attrs.set("joinMonoStreams", Any(ui->joinMono->isChecked() ? 1 : 0));
    if (has("removeIMXTopBlanking"))
        attrs.set("removeIMXTopBlanking", Any(ui->removeBlanking->isChecked() ? 1 : 0));
    if (has("preferredSampleFormat")) {
        // With no format chosen (the module held none of the listed codes) it stays as it was.
        const int index = ui->sampleFormat->currentIndex();
        if (index >= 0 && index < sampleFormatValues().size())
            attrs.set("preferredSampleFormat", Any(sampleFormatValues().at(index)));
    }
    if (has("gammaCorrection"))
        attrs.set("gammaCorrection", Any(ui->gamma->value() / 100.0));

    module->setAttrs(attrs);
    // Comes after setAttrs(), because it stores what the registry holds at that moment. Its result
    // is not used: it reports failures to the user itself, and the dialog closes as accepted
    // either way.
    storeModuleOverrides(this);
    QDialog::accept();
}

// Escape and the window's close button arrive here as well, as in any QDialog, so they undo an
// applied onDefaults() too.
void DecoderConfig::reject()
{
    if (module) {
        module->setAttrs(savedAttrs);
        // Override keys that the snapshot lacks can have been added since init(); each is set to
        // an invalid value, which is what has() treats as absent.
        for (const std::string& key : KxRegistry::overrideKeys())
            if (!savedAttrs.get(key).isValid())
                module->setAttr(key.c_str(), Any());
    }
    QDialog::reject();
}

#include "moc_decoderconfig.cpp"
