#pragma once
// The notification sounds ("finished.wav", "error.wav"). One sound effect per file, kept
// for the player's life: an effect stops when it is destroyed, so the owner (the
// application object) keeps the player until the end.

#include <QHash>
#include <QObject>
#include <QString>

class QSoundEffect;

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Plays the file when enabled (the "action/finishSound" setting). A missing file
    // writes "HalvexApp: Can not find sound file <path>" to the debug log (level 32).
    // True when the sound was started.
    bool play(const QString& path, bool enabled);
    // The same, gated by "action/finishSound" of the settings store.
    bool play(const QString& path);

    // Number of sound effects kept (one per file played).
    int effectCount() const { return static_cast<int>(m_effects.size()); }

private:
    QHash<QString, QSoundEffect*> m_effects;
};
