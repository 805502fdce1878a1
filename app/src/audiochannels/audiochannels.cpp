/*
 * Lets the user choose how many channels the encoder gets and which input channels feed each of
 * them. setOutputStream comes first: it fills the input list and the count box, and choosing a
 * count runs onNrOutChannels, which rebuilds the output list and calls initMuxer. The mapping
 * itself lives in m_muxer. The check marks show only the connections of the selected output
 * channel, and a change to them is written back to the muxer. After the dialog is accepted,
 * channelMap gives the result.
 */
#include "audiochannels.h"

#include <QListWidget>

#include "inputfile.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/muxer.h"
#include "outputfile.h"
#include "ui_audiochannels.h"

namespace {

// The name a channel gets when the engine gives none.
QString fallbackChannelName(int count, int channel)
{
    if (count == 1)
        return QStringLiteral("mono");
    if (count == 2 && (channel == 0 || channel == 1))
        return channel == 0 ? QStringLiteral("left") : QStringLiteral("right");
    // Channels count from 0 in the code and from 1 in the text: channel 0 of 6 is "channel 1".
    return QString::asprintf("channel %d", channel + 1);
}

// The engine object's name for the channel of `key`, empty when it gives none.
QString askChannelName(KxCodec* codec, int key)
{
    if (!codec)
        return QString();
    // The same variable carries the key in and the name out. If it still holds a number
    // afterwards, no name was given.
    Any v(key);
    codec->getParam("channelName", v);
    return v.type() == Any::String ? QString::fromStdString(v.asString()) : QString();
}

} // namespace

AudioChannels::AudioChannels(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AudioChannels>())
{
    ui->setupUi(this);
    ui->outputChannels->setSelectionMode(QAbstractItemView::SingleSelection);
    setWindowTitle(QStringLiteral("Audio Channel Mapping"));
    connect(ui->ok, &QPushButton::clicked, this, &AudioChannels::onOk);
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->setDefault, &QPushButton::clicked, this, &AudioChannels::onDefault);
    connect(ui->outputChannels, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) { onCurentOutChannel(item); });
    connect(ui->inputChannels, &QListWidget::itemChanged, this, &AudioChannels::onInputChecked);
    updateOk();
}

AudioChannels::~AudioChannels() = default;

KxCodec* AudioChannels::encoder() const
{
    return m_stream ? m_stream->encoder() : nullptr;
}

QString AudioChannels::outputChannelName(int count, int channel) const
{
    // The key packs the count above the low byte and the channel into it: channel 2 of 6 is (6 <<
    // 8) | 2 = 1538. For an input channel the stream number takes the place of the count.
    const QString name = askChannelName(encoder(), (count << 8) | channel);
    return name.isEmpty() ? fallbackChannelName(count, channel) : name;
}

void AudioChannels::setOutputStream(OutputStream* stream)
{
    if (!stream) {
        kxAssertFail("src\\audiochannels(33)", nullptr);
        return;
    }
    m_updating = false;
    m_stream = stream;
    // Only the first source of the output stream is mapped; without one the input list stays
    // empty.
    m_source = stream->nrSources() > 0 ? stream->source(0) : nullptr;
    KxCodec* enc = encoder();
    const Any channels = enc ? enc->getParam("channels") : Any();
    // -1 stands for no known count, so that normally no entry is found for it below.
    const int current = channels.type() == Any::Int32 ? channels.asInt() : -1;
    m_maps = m_source && m_source->audioChannelMaps() ? *m_source->audioChannelMaps() : AnyDict();

    ui->inputChannels->clear();
    const int inCount = m_source ? m_source->channels() : 0;
    KxDecodePipe* pipe = m_source ? m_source->decodePipe() : nullptr;
    for (int i = 0; i < inCount; ++i) {
        QString name = askChannelName(pipe, (m_source->number() << 8) | i);
        if (name.isEmpty())
            name = fallbackChannelName(inCount, i);
        auto* item = new QListWidgetItem(name, ui->inputChannels);
        // The row carries its channel number, which the handlers read back to address the muxer.
        item->setData(Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    // The counts the encoder offers; plain counts stand for themselves.
    ui->channels->clear();
    // Described counts are preferred: an entry with value 6 and name "5.1" shows "5.1" and carries
    // 6. The plain range is asked for only when there is no such list. Entries of any other kind
    // are left out.
    Any counts = enc ? enc->getParam("channelsRangeDesc") : Any();
    if (counts.type() != Any::Vector && enc)
        counts = enc->getParam("channelsRange");
    if (counts.type() == Any::Vector)
        for (const Any& e : counts.asVector()) {
            if (e.type() == Any::Dict) {
                const Any& value = e.asDict().get("value");
                const Any& name = e.asDict().get("name");
                if (value.type() == Any::Int32)
                    ui->channels->addItem(name.isText() ? QString::fromStdString(name.asString())
                                                        : QString::number(value.asInt()),
                                          value.asInt());
            } else if (e.type() == Any::Int32) {
                ui->channels->addItem(QString::number(e.asInt()), e.asInt());
            }
        }
    // Qt makes the first item added to an empty box current. Going back to -1 makes the choice
    // below a real change, even for index 0, so that onNrOutChannels runs.
    ui->channels->setCurrentIndex(-1);
    // The unique connection keeps the slot from running twice for each change when setOutputStream
    // is called again.
    connect(ui->channels, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioChannels::onNrOutChannels, Qt::UniqueConnection);
    // Choosing the encoder's count loads the mapping; without one nothing is chosen.
    const int chosen = ui->channels->findData(current);
    if (chosen >= 0)
        ui->channels->setCurrentIndex(chosen);
    updateOk();
}

void AudioChannels::onNrOutChannels()
{
    // With no count chosen, n is 0: the output list is emptied and the muxer is set up with no
    // output channels.
    const QVariant data = ui->channels->currentData();
    const int n = data.isValid() ? data.toInt() : 0;
    ui->outputChannels->clear();
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem(outputChannelName(n, i), ui->outputChannels);
        item->setData(Qt::UserRole, i);
    }
    initMuxer(false);
}

void AudioChannels::initMuxer(bool reset)
{
    const QVariant data = ui->channels->currentData();
    const int n = data.isValid() ? data.toInt() : 0;
    KxCodec* enc = encoder();
    // The map is looked up by encoder name and both channel counts, so the output list must be
    // filled before this. An empty result means that none is stored, and init then gets null, as
    // it does on a reset.
    const AnyVector& stored = lookupChannelMap(m_maps, enc ? enc->name() : "", ui->outputChannels->count(),
                                               ui->inputChannels->count());
    // The source's own stream gives the input count, for a stored map as well: another
    // audio stream of the file may have another count.
    KxDecodePipe* pipe = m_source ? m_source->decodePipe() : nullptr;
    const int stream = m_source ? m_source->number() : 0;
    m_muxer.init(pipe, enc, n, !stored.empty() && !reset ? &stored : nullptr, stream);
    ui->outputChannels->setCurrentRow(0);
    // Called directly as well, because setCurrentRow sends no signal when row 0 is current
    // already, and the marks must follow the new mapping. An empty list gives null, which is
    // ignored.
    onCurentOutChannel(ui->outputChannels->currentItem());
    updateSummary();
    updateOk();
}

void AudioChannels::onDefault()
{
    ui->outputChannels->setCurrentItem(nullptr);
    // Starts over without the stored map, which stays in m_maps.
    initMuxer(true);
}

void AudioChannels::onCurentOutChannel(QListWidgetItem* item)
{
    if (!item)
        return;
    const int out = item->data(Qt::UserRole).toInt();
    // Each setCheckState below can fire itemChanged. Without this flag, going from output 0 to
    // output 1 would make onInputChecked write marks still belonging to output 0 into output 1.
    m_updating = true;
    for (int i = 0; i < ui->inputChannels->count(); ++i) {
        QListWidgetItem* in = ui->inputChannels->item(i);
        in->setCheckState(m_muxer.isConnected(in->data(Qt::UserRole).toInt(), out) ? Qt::Checked : Qt::Unchecked);
    }
    m_updating = false;
}

void AudioChannels::onInputChecked()
{
    if (m_updating)
        return;
    // With no output channel selected, the marks belong to nothing and are not stored.
    const QList<QListWidgetItem*> selected = ui->outputChannels->selectedItems();
    if (selected.size() != 1)
        return;
    const int out = selected.first()->data(Qt::UserRole).toInt();
    // The slot is not told which mark changed, so all inputs of this output are written again.
    for (int i = 0; i < ui->inputChannels->count(); ++i) {
        QListWidgetItem* in = ui->inputChannels->item(i);
        const int input = in->data(Qt::UserRole).toInt();
        if (in->checkState() == Qt::Checked)
            m_muxer.connect(input, out);
        else
            m_muxer.disconnect(input, out);
    }
    updateSummary();
}

void AudioChannels::updateSummary()
{
    // One line for each output channel, such as "left <- left + right", or "MUTE" after the arrow
    // when nothing feeds it.
    QString text;
    const int n = m_muxer.nrOutChannels();
    for (int i = 0; i < n; ++i) {
        QStringList inputs;
        for (const Any& in : m_muxer.connectedTo(i)) {
            // The input number serves as the row, since setOutputStream adds the rows in channel
            // order. Anything but an Int32 becomes -1 and is skipped.
            const int index = in.type() == Any::Int32 ? in.asInt() : -1;
            if (QListWidgetItem* item = index >= 0 ? ui->inputChannels->item(index) : nullptr)
                inputs << item->text();
        }
        text += outputChannelName(n, i) + QStringLiteral(" <- ") +
                (inputs.isEmpty() ? QStringLiteral("MUTE") : inputs.join(QStringLiteral(" + "))) +
                QLatin1Char('\n');
    }
    ui->text->setText(text);
}

void AudioChannels::updateOk()
{
    ui->ok->setEnabled(ui->channels->currentIndex() >= 0 && m_muxer.nrOutChannels() > 0);
}

void AudioChannels::onOk()
{
    // The same condition as in updateOk, so the dialog is accepted only with a count chosen and at
    // least one output channel.
    if (ui->channels->currentIndex() < 0 || m_muxer.nrOutChannels() <= 0)
        return;
    accept();
}

AnyVector AudioChannels::channelMap() const
{
    return m_muxer.channelMap();
}

#include "moc_audiochannels.cpp"
