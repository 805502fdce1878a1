/*
 * Starts notification sounds by file path, making an effect on a file's first use and reusing it
 * on later calls.
 */
#include "soundplayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include "appsettings.h"
#include "kxplugcore/log.h"

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent)
{
}

SoundPlayer::~SoundPlayer() = default; // the effects are children

bool SoundPlayer::play(const QString& path, bool enabled)
{
    if (!enabled)
        return false;
    const QFileInfo info(path);
    if (!info.isFile()) {
        kx_dbg()->log(KX_DBG_VERBOSE, "HalvexApp: Can not find sound file %s",
                      path.toLocal8Bit().constData());
        return false;
    }
    // The absolute path is the key, so a relative and an absolute spelling of one file share an
    // effect. Links are not resolved: a link and its target get one each.
    const QString key = info.absoluteFilePath();
    QSoundEffect* effect = m_effects.value(key);
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(key));
        m_effects.insert(key, effect);
    }
    effect->play();
    return true;
}

bool SoundPlayer::play(const QString& path)
{
    return play(path, AppSettings().finishSound());
}

#include "moc_soundplayer.cpp"
