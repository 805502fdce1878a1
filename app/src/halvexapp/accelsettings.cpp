/*
 * Turns a folder of XML files into one dictionary of lists keyed by codec name. Control narrows
 * step by step from folder to file to VideoSettings element to child text, with the same result
 * dictionary passed down and filled in place. A file or entry that cannot be used is logged and
 * skipped, so that the others still count. Entries from different files can land in the same list,
 * so file order and the default flag together decide the final order.
 */
#include "accelsettings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QFileInfo>

#include "helpers.h"

int loadAccelerationSettings(const QString& folder, AnyDict& result)
{
    result.clear();
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QStringList() << QStringLiteral("*.kxas"));
    if (entries.isEmpty())
        qDebug() << "*** No .kxas files found in" << folder;
    for (const QFileInfo& fi : entries)
        readAccelerationSettingsFile(fi, result);
    return 0;
}

void readAccelerationSettingsFile(const QFileInfo& file, AnyDict& result)
{
    const QString path = file.absoluteFilePath();
    qDebug() << "Parsing" << path << "for acceleration settings.";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qDebug() << "***"
                 << "Can not open" << path << "for reading";
        return;
    }
    QDomDocument doc;
    if (!doc.setContent(&f)) {
        qDebug() << "***" << path << "is not a valid xml file.";
        f.close();
        return;
    }
    f.close();
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("AccelerationSettings")) {
        qDebug() << "***" << path
                 << "is not a valid acceleration xml file - root tag is not AccelerationSettings.";
        return;
    }
    // elementsByTagName finds VideoSettings elements at any depth below the root, not just its
    // direct children.
    const QDomNodeList list = root.elementsByTagName(QStringLiteral("VideoSettings"));
    for (int i = 0; i < list.count(); ++i)
        readVideoSettings(list.at(i), result);
}

void readVideoSettings(const QDomNode& videoSettings, AnyDict& result)
{
    const QString codec = childElementText(videoSettings, QStringLiteral("CodecName"));
    if (codec.isEmpty()) {
        qDebug() << "Missing 'CodecName' tag.";
        return;
    }
    // The entry is built apart from result, which stays untouched until all three texts are known
    // to be present; a skipped entry therefore leaves no empty list behind.
    AnyDict entry;
    const QString fileName = childElementText(videoSettings, QStringLiteral("FileName"));
    if (fileName.isEmpty()) {
        qDebug() << "Missing 'FileName' tag.";
        return;
    }
    entry.set("FileName", qStringToAny(fileName));
    const QString settingName = childElementText(videoSettings, QStringLiteral("SettingName"));
    if (settingName.isEmpty()) {
        qDebug() << "Missing 'SettingName' tag.";
        return;
    }
    entry.set("SettingName", qStringToAny(settingName));
    // Just the exact text \"True\" counts; \"true\", \"1\" or a missing tag gives 0.
    const bool isDefault =
        childElementText(videoSettings, QStringLiteral("Default")) == QLatin1String("True");
    entry.set("Default", Any(isDefault ? 1 : 0));

    // The codec's name as 8-bit text is the key.
    const std::string key = codec.toLocal8Bit().toStdString();
    Any& list = result[key];
    if (list.type() != Any::Vector)
        list = Any(AnyVector());
    AnyVector& vec = list.asVector();
    // A later default goes in front of an earlier one: A (plain), B (default), C (default) read in
    // that order end as C, B, A.
    if (isDefault)
        vec.insert(0, Any(entry));
    else
        vec.append(Any(entry));
}

QString childElementText(const QDomNode& node, const QString& name)
{
    const QDomElement child = node.firstChildElement(name);
    if (child.isNull())
        return QString();
    return child.text().trimmed();
}
