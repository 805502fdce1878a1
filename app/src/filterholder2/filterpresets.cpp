// The preset row of a filter chain holder: named chains kept in the per-user preset file
// of the holder's type.
//
// The file is an XML dictionary file: root "videoFilterPresets" (video holders) or
// "audioFilterPresets", version "2.0", and "presets": a vector of {"name": 8-bit text,
// "preset": the chain without hidden panels}, in combo order. Names are UTF-8 and are
// compared byte for byte. A missing or damaged file is an empty list (a damaged one gives
// what of it can be read); before the first save a damaged file is moved aside, so that
// nothing of it is lost, and the user log says where. An unwritable file is reported and
// the list keeps the change in memory. The combo has one item per preset in the same
// order; with no item current it shows "<custom>".

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

#include "filterholder2.h"
#include "filterlist.h"
#include "filternamepicker.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/xmlparser.h"
#include "kxprompt.h"

namespace {

// A preset's name as the combo shows it.
QString shownName(const Any& name)
{
    return name.type() == Any::String ? QString::fromStdString(name.asString()) : anyToQString(name);
}

bool isPreset(const Any& element)
{
    return element.type() == Any::Dict && element.asDict().get("name").isText() && element.asDict().get("preset").type() == Any::Dict;
}

} // namespace

QString FilterHolder::presetFile()
{
    if (!app())
        return QString();
    return type() == KX_STREAM_VIDEO ? app()->videoFiltersPresetFile() : app()->audioFiltersPresetFile();
}

const char* FilterHolder::presetRootTag()
{
    return type() == KX_STREAM_VIDEO ? "videoFilterPresets" : "audioFilterPresets";
}

QString FilterHolder::currentPresetName() const
{
    return ui->presets->currentIndex() < 0 ? QString() : ui->presets->currentText();
}

const AnyDict* FilterHolder::findPreset(const std::string& name) const
{
    for (const Any& element : _presets)
        if (element.asDict().get("name").asString() == name)
            return &element.asDict().get("preset").asDict();
    return nullptr;
}

void FilterHolder::appendPreset(const std::string& name, const AnyDict& state)
{
    _presets.append(Any(AnyDict{{"name", Any(name)}, {"preset", Any(state)}}));
}

void FilterHolder::putPreset(const std::string& name, const AnyDict& state)
{
    for (int i = 0; i < _presets.size(); ++i) {
        if (_presets[i].asDict().get("name").asString() == name) {
            _presets[i] = Any(AnyDict{{"name", Any(name)}, {"preset", Any(state)}});
            return;
        }
    }
    appendPreset(name, state);
}

void FilterHolder::removePreset(const std::string& name)
{
    for (int i = 0; i < _presets.size(); ++i) {
        if (_presets[i].asDict().get("name").asString() == name) {
            _presets.remove(i);
            return;
        }
    }
}

void FilterHolder::loadPresets()
{
    _presets = AnyVector();
    _presetFileUnread = false;
    const QString path = presetFile();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return; // no file yet: nothing to keep
    // Until the whole file has been read, it counts as one to keep.
    _presetFileUnread = true;
    AnyDict file;
    Any rootTag;
    Any version;
    try {
        if (XmlParser::restoreDict(qStringToAny(path), file, rootTag, version) != 0)
            return;
    } catch (...) {
        return; // a damaged file is an empty list, whatever the reader does about it
    }
    const Any& presets = file.get("presets");
    if (presets.type() != Any::Vector)
        return;
    bool whole = true;
    for (const Any& element : presets.asVector()) {
        if (isPreset(element))
            _presets.append(element);
        else
            whole = false;
    }
    _presetFileUnread = !whole;
}

bool FilterHolder::keepUnreadPresetFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        _presetFileUnread = false; // gone meanwhile: nothing to keep
        return true;
    }
    const QString aside = freeAsideName(path);
    if (aside.isEmpty() || !QFile::rename(path, aside)) {
        kx_log()->error("The filter preset file %s could not be read, and it could not be kept aside either; the "
                        "presets were not saved.",
                        path.toUtf8().constData());
        return false;
    }
    _presetFileUnread = false;
    kx_log()->warning("The filter preset file %s could not be read; it was kept as %s before the presets were "
                      "saved anew.",
                      path.toUtf8().constData(), aside.toUtf8().constData());
    return true;
}

void FilterHolder::savePresets()
{
    const QString path = presetFile();
    const AnyDict file{{"presets", Any(_presets)}};
    if (path.isEmpty() || (_presetFileUnread && !keepUnreadPresetFile(path)) ||
        XmlParser::storeDict(qStringToAny(path), file, presetRootTag(), Any("2.0")) != 0)
        KxPrompt::critical(this, tr("Failed to save preset file"),
                           tr("Can not save filter preset file to %1, please check that it is writable.").arg(path),
                           QMessageBox::Ok);
}

void FilterHolder::reloadPresets()
{
    ui->presets->clear();
    loadPresets();
    for (const Any& element : _presets)
        ui->presets->addItem(shownName(element.asDict().get("name")));
    showCustomPreset();
    ui->createPreset->setEnabled(true);
    ui->deletePreset->setEnabled(false);
}

void FilterHolder::showCustomPreset()
{
    ui->presets->setCurrentIndex(-1);
    ui->presets->setEditText(QStringLiteral("<custom>"));
}

void FilterHolder::onPresetIndexChanged(int index)
{
    ui->createPreset->setEnabled(index == -1);
    ui->deletePreset->setEnabled(index >= 0);
}

void FilterHolder::onNewPreset()
{
    QStringList names;
    for (FilterWidget* panel : listedFilters())
        names << QString::fromUtf8(panel->filterName());
    if (names.isEmpty()) {
        KxPrompt::critical(this, tr("No filters active"), tr("Please add filters to be a part of the preset."),
                           QMessageBox::Ok);
        return;
    }
    auto* picker = new FilternamePicker(names.join(QLatin1Char(':')), this);
    const int result = KxPrompt::execDialog(picker, picker->windowTitle());
    const QString typed = picker->presetName();
    delete picker;
    if (result != QDialog::Accepted)
        return;
    const std::string name = typed.toStdString();
    if (name.empty())
        return;
    int item = -1;
    const bool exists = findPreset(name) != nullptr;
    if (exists) {
        if (KxPrompt::question(this, tr("Overwrite preset"), tr("Preset with that name already exists. Overwrite?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
            return;
        item = ui->presets->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    FiltersState state;
    getState(state, false);
    if (exists)
        putPreset(name, state);
    else
        appendPreset(name, state);
    if (item < 0) {
        ui->presets->addItem(QString::fromStdString(name));
        item = ui->presets->count() - 1;
    }
    ui->presets->setCurrentIndex(item);
    savePresets();
}

void FilterHolder::onDeletePreset()
{
    const std::string name = currentPresetName().toStdString();
    if (!findPreset(name))
        kxAssertFail("src\\filterholder2(1351)", nullptr);
    const int item = ui->presets->currentIndex();
    if (item < 0)
        kxAssertFail("src\\filterholder2(1354)", nullptr);
    else
        ui->presets->removeItem(item);
    showCustomPreset();
    removePreset(name);
    savePresets();
}

void FilterHolder::onPresetActivated()
{
    const AnyDict* found = findPreset(currentPresetName().toStdString());
    if (!found)
        return;
    const FiltersState preset(*found);
    QStringList missing;
    for (const Any& name : preset.names(false))
        if (!findFilter(name.asString().c_str()))
            missing << QString::fromStdString(name.asString());
    if (!missing.isEmpty())
        KxPrompt::warning(this, tr("Missing filters"),
                          tr("Some of the filters listed in preset are not loaded: <b>%1</b>. Preset will be incomplete")
                              .arg(missing.join(QStringLiteral(", "))),
                          QMessageBox::Ok);
    _applyingPreset = true;
    // The chain is stored into the stream before it is announced, so that listeners read
    // the new chain.
    const bool wasQuiet = setQuiet(true);
    setFilterState(preset);
    _quiet = wasQuiet;
    storeState();
    announceFilters();
    _applyingPreset = false;
}

void FilterHolder::selectMatchingPreset()
{
    FiltersState current;
    getState(current, false);
    for (const Any& element : _presets) {
        if (element.asDict().get("preset").asDict() != current)
            continue;
        const int item = ui->presets->findText(shownName(element.asDict().get("name")),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (item < 0)
            kxAssertFail("src\\filterholder2(876)", nullptr);
        else
            ui->presets->setCurrentIndex(item);
    }
}
