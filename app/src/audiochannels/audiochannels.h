#pragma once
// The modal "Audio Channel Mapping" dialog of an audio output stream: how many channels
// the encoder writes and which channels of the stream's source feed each of them. The
// mapping lives in the engine's AudioMuxer held here; the dialog starts from the mapping
// the source stored for this encoder and these channel counts, else from the engine's
// default. The dialog writes nothing into the project: after acceptance the caller takes
// channelMap(), stores it with the source and sets the encoder's "channels".
//
// Channel names come from the engine through "channelName": output channel i of n from
// the encoder with the key (n << 8) | i, input channel i from the source's decode pipe
// with the key (stream number << 8) | i.
//
// Use: construct, setOutputStream, run modally, read channelMap when accepted, delete.
// GUI thread only; the streams are not owned.

#include <QDialog>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/audiomux.h"

class InputStream;
class KxCodec;
class OutputStream;
class QListWidgetItem;

namespace Ui {
class AudioChannels;
}

class AudioChannels : public QDialog {
    Q_OBJECT

public:
    explicit AudioChannels(QWidget* parent = nullptr);
    ~AudioChannels() override;

    // Loads the dialog for an audio output stream with a source.
    void setOutputStream(OutputStream* stream);
    // The mapping: one entry per output channel (see kxplugcore/audiomux.h).
    AnyVector channelMap() const;

    Ui::AudioChannels* form() const { return ui.get(); }

public slots:
    void onOk();
    void onDefault();
    void onNrOutChannels();
    void onCurentOutChannel(QListWidgetItem* item);
    void onInputChecked();

private:
    KxCodec* encoder() const;
    QString outputChannelName(int count, int channel) const;
    void initMuxer(bool reset);
    void updateSummary();
    // "Ok" takes only a mapping for a chosen channel count.
    void updateOk();

    std::unique_ptr<Ui::AudioChannels> ui;
    AnyDict m_maps;
    InputStream* m_source = nullptr;
    OutputStream* m_stream = nullptr;
    bool m_updating = false;
    AudioMuxer m_muxer;
};
