// Presets on the output page: the preset menu, applying a preset to the output, new,
// deleted and added user presets, keeping the menu in step with the application's user
// presets, and the read-only presets of another container.

#include "encode.h"

#include <QDialog>
#include <QFileInfo>

#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "presetmenu/createpreset.h"
#include "presetmenu/presetmenu.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "kxprompt.h"
#include "ui_encode.h"

namespace {

QString presetName(const KxPreset* preset)
{
    // Goes through Any, so a name reads the same here as in the lookups that use
    // Any(preset->name()).
    return anyToQString(Any(preset->name()));
}

QStringList namesOf(const KxPresetList& presets)
{
    QStringList names;
    for (int i = 0; i < presets.count(); ++i)
        names << presetName(&presets.at(i));
    return names;
}

bool isExtendedName(const Any& name)
{
    // indexOf() gives a negative index for a name that is not among the extended presets, so index
    // 0 counts as found.
    return kxPresetMgr()->extendedPresets().indexOf(name) >= 0;
}

} // namespace

// Null when the button has no menu yet and also when its menu is of another class, so callers test
// the result before using it.
PresetMenu* Encode::presetMenu() const
{
    return qobject_cast<PresetMenu*>(ui->presetBtn->menu());
}

// ---- the menu -------------------------------------------------------------------------------

void Encode::_buildPresetMenu()
{
    // The old menu goes first; deleting null is harmless on the first build. The new menu gets
    // only the extended presets here: the user group comes from _getUserPresets() and the
    // container's group from setCustomPresetfile().
    delete ui->presetBtn->menu();
    auto* menu = new PresetMenu(ui->presetBtn, true);
    menu->setPresets(kxPresetMgr()->extendedPresets());
    ui->presetBtn->setMenu(menu);
    connect(menu, &PresetMenu::presetSelected, this, &Encode::onPresetSelected);
}

void Encode::_getUserPresets()
{
    PresetMenu* menu = presetMenu();
    if (!menu) {
        kxAssertFail("src\\encode2(733)", "Encode._getUserPresets: preset menu not initialized");
        return;
    }
    menu->setUserPresets(*app()->userPresets());
}

bool Encode::isNamedContainerPreset(const KxPreset* preset) const
{
    // The match is by name alone, so a preset the output carries counts as the container's when
    // the container has one of that name.
    return preset && _customPresets.contains(Any(preset->name()));
}

void Encode::markOutputPreset()
{
    PresetMenu* menu = presetMenu();
    OutputFile* out = output();
    // An output without a valid preset leaves the menu's mark where it was.
    if (menu && out && out->preset()->isValid())
        menu->setCurrentName(presetName(out->preset()));
}

void Encode::emitOutputPresetChanged()
{
    // Slots connected directly run inside the emit, while the flag is set: onPreset(const
    // QString&) and onUserPresetsChanged() then return at once, so the page does not react to its
    // own change.
    _ownPresetSignal = true;
    emit eventMapper()->outputPresetChanged();
    _ownPresetSignal = false;
}

void Encode::saveUserPresets()
{
    // Any result but 0 is a failure. It is only shown, not returned: callers carry on with the
    // list as it is in memory.
    if (app()->saveUserPresets() != 0)
        KxPrompt::critical(this, tr("Failed to save preset file"),
                           tr("Can not save preset file to %1, please check that it is writable.")
                               .arg(app()->userPresetFile()));
}

// ---- applying -------------------------------------------------------------------------------

void Encode::onPresetSelected(KxPreset* preset)
{
    if (!preset) {
        kxAssertFail("src\\encode2(884)", "Encode.onPresetSelected: preset is null.");
        return;
    }
    PresetMenu* menu = presetMenu();
    if (!menu) {
        kxAssertFail("src\\encode2(889)", "Encode.onPresetSelected: preset menu not initialized");
        return;
    }
    OutputFile* out = output();
    if (!out)
        return;
    // The other container's presets are applied as user presets are.
    const bool custom = preset->isCustom() || menu->isNamedPreset(preset);
    // An output that carries a preset (the user's work) is kept when the preset is refused;
    // only one that carries none yet (start-up) falls back to the first preset.
    const bool keepOutput = out->hasPreset();
    // A user or container preset is handed over whole, a built-in one only by its profile together
    // with the current mode. In both cases 0 means the output took it.
    const int rc = custom ? out->setUserPreset(preset, -1) : out->setBuiltinPreset(preset->profile(), appSettings()->mode());
    // The fallback to the first preset does not count as the asked preset taken.
    if (!_inPresetFallback)
        _presetResult = rc;
    if (rc != 0) {
        // The fallback to the first preset failed as well: its box was already shown.
        if (_inPresetFallback)
            return;
        // The pipe's error text is added as a second line when there is one; otherwise the box
        // holds the general message only.
        const QString why = QString::fromUtf8(out->encodePipe()->errorDesc());
        QString text = tr("Can not apply preset '%1', some of the necessary codecs are missing").arg(presetName(preset));
        if (!why.isEmpty())
            text += QStringLiteral("\n") + why;
        KxPrompt::critical(this, tr("Can not apply preset"), text);
        // Without the test against presetAt(0), a refused first preset would be tried a second
        // time. The flag ends the nested call after one failure. Example: an output without a
        // preset refuses the preset at index 3; _presetResult keeps that error code, onPreset(0)
        // comes back into this method, and whatever it returns there is not recorded.
        if (!keepOutput && menu->count() > 0 && menu->presetAt(0) != preset) {
            _inPresetFallback = true;
            onPreset(0);
            _inPresetFallback = false;
        }
        // The menu shows what the output carries.
        markOutputPreset();
        return;
    }
    // Only the user's own presets can be deleted: neither a built-in one nor one from the other
    // container enables the button.
    ui->deletePreset->setEnabled(!PresetMenu::isBuiltin(preset) && !menu->isNamedPreset(preset));
    applyTsAdjust();
    project()->validateSelection();
    emit eventMapper()->outputStreamsChanged();
    _estimateFileSize();
    if (!custom)
        onCopyFormatStreams(out->streams());
}

// Selects by name. While the page announces its own change the call is ignored, or the preset just
// set would be applied once more.
void Encode::onPreset(const QString& name)
{
    if (_ownPresetSignal)
        return;
    PresetMenu* menu = presetMenu();
    if (!menu) {
        kxAssertFail("src\\encode2(976)", "Encode.onOutputPresetSelected: preset menu not initialized");
        return;
    }
    // The name is checked before the mark moves, so currentPreset() below is the preset asked for
    // and not the one marked before.
    if (!menu->presetNames().contains(name)) {
        kx_dbg()->log(KX_DBG_ERROR, "Encode.onOutputPresetSelected: preset %s not found", name.toLocal8Bit().constData());
        return;
    }
    menu->setCurrentName(name);
    onPresetSelected(menu->currentPreset());
}

// Applies the preset of that name and returns 0 when the output took it, else -1. With
// containerOnly only the other container's presets are considered; without it they still come
// before the others of the same name.
int Encode::activatePreset(const QString& name, bool containerOnly)
{
    PresetMenu* menu = presetMenu();
    if (!menu || !output())
        return -1;
    const std::string wanted = qStringToAny(name).asString();
    int found = -1;
    for (int i = 0; i < menu->count(); ++i) {
        const KxPreset* p = menu->presetAt(i);
        if (!p || p->name() != wanted)
            continue;
        // A container preset ends the search, any other is only remembered. Example: the name
        // stands at index 2 as a user preset and at index 5 as a container preset; found is first
        // 2, then 5. With containerOnly index 2 is passed over.
        if (menu->isNamedPreset(p)) {
            found = i;
            break;
        }
        if (found < 0 && !containerOnly)
            found = i;
    }
    if (found < 0)
        return -1;
    // Several presets of the name in the container picked from: the first is used, and the
    // log says so.
    const KxPreset* chosen = menu->presetAt(found);
    // Counts the presets that share the chosen one's name and kind, the chosen one included, so 1
    // is the normal result. A user preset and a container preset of one name are different kinds
    // and cause no warning.
    int same = 0;
    for (int i = 0; i < menu->count(); ++i) {
        const KxPreset* p = menu->presetAt(i);
        same += p && p->name() == wanted && menu->isNamedPreset(p) == menu->isNamedPreset(chosen) &&
                        p->isCustom() == chosen->isCustom()
                    ? 1
                    : 0;
    }
    if (same > 1)
        kx_log()->warning("%d presets are named '%s': the first of them is used", same, wanted.c_str());
    // onPreset() returns nothing, so the outcome comes back through _presetResult. Starting at -1
    // makes a call that returns before the output is asked count as a failure. If the first preset
    // is applied as a fallback, the error of the preset asked for still stands here.
    _presetResult = -1;
    onPreset(found);
    return _presetResult == 0 ? 0 : -1;
}

void Encode::onPreset(int index)
{
    PresetMenu* menu = presetMenu();
    if (!menu) {
        kxAssertFail("src\\encode2(990)", "Encode.onPreset: preset menu not initialized");
        return;
    }
    // Valid indexes run from 0 to count() - 1, so an empty menu refuses every index.
    if (index < 0 || index >= menu->count()) {
        kxAssertFail("src\\encode2(994)", "Encode.onPreset: invalid preset index");
        return;
    }
    KxPreset* preset = menu->presetAt(index);
    if (!preset) {
        kxAssertFail("src\\encode2(999)", "Encode.onPreset: invalid preset index");
        return;
    }
    // The mark is set by index, which stays exact when several presets share a name. It is set
    // before the preset is applied; if the output refuses, onPresetSelected() marks the carried
    // preset again.
    menu->setCurrent(index);
    onPresetSelected(preset);
}

// ---- new, deleted and added user presets ----------------------------------------------------

void Encode::onNewPreset()
{
    PresetMenu* menu = presetMenu();
    OutputFile* out = output();
    // Stays null both without a menu and without a current preset, so the one test below covers
    // both.
    const KxPreset* current = menu ? menu->currentPreset() : nullptr;
    if (!current || !out)
        return;
    const QString suggested = presetName(current) + QStringLiteral("_custom");
    KxPreset preset(out->encodePipe(), qStringToAny(suggested), true);
    // A user preset derives from the profile the output runs, so the output can carry it.
    preset.setProfile(out->preset()->profile());
    // The dialog gets the addresses of both lists, so they are locals that live until it has
    // closed.
    const QStringList reserved = namesOf(kxPresetMgr()->extendedPresets());
    const QStringList userNames = namesOf(*app()->userPresets());
    CreatePreset dialog(suggested, anyToQString(preset.info()), &reserved, &userNames, this);
    if (KxPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.name();
    if (reserved.contains(name))
        kxAssertFail("src\\encode2(825)",
                     "Encode.onNewPreset: Builtin preset with that name already exists. CreatePreset should have "
                     "handled this");
    // The question is asked only when the name is taken; anything but Ok leaves the presets and
    // the output as they were.
    if (userNames.contains(name) &&
        KxPrompt::warning(this, tr("Preset name conflict..."),
                          tr("User preset with selected name already exists, overwrite it?"),
                          QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Has the same form as Any(preset.name()), which the other methods use to look presets up and
    // remove them.
    const Any key(qStringToAny(name).asString());
    preset.setName(key);
    preset.setInfo(qStringToAny(dialog.description()));
    app()->userPresets()->set(key, preset);
    saveUserPresets();
    // The menu must hold the new preset before setCurrentName() below can mark it by name.
    menu->setUserPresets(*app()->userPresets());
    emit eventMapper()->userPresetsChanged();
    out->switchToUser(preset);
    menu->setCurrentName(name);
    ui->deletePreset->setEnabled(true);
    emitOutputPresetChanged();
}

void Encode::onDeletePreset()
{
    PresetMenu* menu = presetMenu();
    OutputFile* out = output();
    const KxPreset* current = menu ? menu->currentPreset() : nullptr;
    // Container presets are excluded although they may be custom: they belong to the loaded file,
    // and the removal below works on the application's list.
    if (!current || !current->isCustom() || menu->isNamedPreset(current) || !out)
        return;
    const QString name = presetName(current);
    if (KxPrompt::question(this, tr("Confirm delete..."),
                           tr("Are you sure that you want to delete preset '%1'?").arg(name),
                           QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The entry goes with the preset: keep what is needed of it.
    const int profile = current->profile();
    app()->userPresets()->remove(Any(current->name()));
    saveUserPresets();
    menu->setUserPresets(*app()->userPresets());
    emit eventMapper()->userPresetsChanged();
    out->switchToBuiltin(profile);
    // The built-in preset now carried, not another user preset of its profile.
    markOutputPreset();
    ui->deletePreset->setEnabled(false);
    emitOutputPresetChanged();
}

// Adds a preset to the user's list without touching the output. Unlike onNewPreset() it never
// overwrites: an invalid preset, an extended preset's name or a name already in the list gives -1
// and changes nothing. A failed save shows its box, and the result is still 0 because the preset
// is in the list.
int Encode::addUserPreset(const KxPreset& preset)
{
    const Any name(preset.name());
    if (!preset.isValid() || isExtendedName(name) || app()->userPresets()->contains(name))
        return -1;
    app()->userPresets()->append(preset);
    saveUserPresets();
    _getUserPresets();
    // The menu was reloaded just above, so the flag keeps onUserPresetsChanged() from doing it
    // again and from switching the output.
    _ownPresetSignal = true;
    emit eventMapper()->userPresetsChanged();
    _ownPresetSignal = false;
    return 0;
}

// ---- keeping in step ------------------------------------------------------------------------

void Encode::onUserPresetsChanged()
{
    if (_ownPresetSignal)
        return;
    OutputFile* out = output();
    if (!out)
        return;
    // A copy of what the output carries, taken before the menu is reloaded and used to find its
    // place in the new lists.
    const KxPreset preset = *out->preset();
    _getUserPresets();
    PresetMenu* menu = presetMenu();
    const Any name(preset.name());
    // An extended preset does not depend on the user's list, so the output, the delete button and
    // the listeners are left alone.
    if (!menu || isExtendedName(name))
        return;
    // Three cases follow. A preset still in the user's list is marked and can be deleted; one
    // found only in the container is marked but cannot; one in neither is gone, and the output
    // goes back to a built-in preset.
    bool deletable = false;
    if (app()->userPresets()->contains(name)) {
        menu->setCurrentName(presetName(&preset));
        deletable = true;
    } else if (isNamedContainerPreset(&preset)) {
        menu->setCurrentName(presetName(&preset));
    } else {
        // A negative index means no preset has this profile, so there is nothing to go back to and
        // the output stays as it is.
        if (kxPresetMgr()->findByProfile(preset.profile()) < 0) {
            kxAssertFail("src\\encode2(764)", "Encode._getUserPresets: invalid condition");
            return;
        }
        out->switchToBuiltin(-1);
        markOutputPreset();
    }
    ui->deletePreset->setEnabled(deletable);
    emitOutputPresetChanged();
}

void Encode::setCustomPresetfile(const QString& file)
{
    _customPresetFile = file;
    PresetMenu* menu = presetMenu();
    // The menu points into the container: take the group down before replacing it.
    if (menu)
        menu->setNamedPresets(QString(), _customPresets);
    _customPresets.clear();
    // Loaded into a local first, so a file that cannot be read leaves the container empty and the
    // menu without the group, not half filled.
    KxUserPresets loaded;
    if (loaded.load(qStringToAny(file)) != 0) {
        KxPrompt::critical(this, tr("Can not read preset file"),
                           tr("Can not read presets from %1, the file is missing or damaged.").arg(file));
    } else {
        loaded.checkPresets();
        // The container is filled before the menu gets it, because the menu points into it.
        _customPresets = loaded;
        if (menu)
            menu->setNamedPresets(tr("Presets of %1").arg(QFileInfo(file).fileName()), _customPresets);
    }
    // Runs after a failed load too: an output carrying a preset of the replaced container may no
    // longer find it and must then go back to a built-in one.
    onUserPresetsChanged();
}
