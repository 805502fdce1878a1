#pragma once
// The edit run of a Dolby Digital plug-in's entry object: the codec's "settings" block goes
// into the dialog, and back to the codec only after OK.

#include <QDialog>
#include <QPointer>

#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

namespace kxdolby {

enum class BlockSize {
    Exactly, // the block must have exactly the dialog's size
    AtLeast, // a longer block is read as far as the dialog's size
};

// Runs `Dlg` modally over the codec's "settings" block of `size` bytes. The dialog is
// parented to `parent` and copies the block in setSettings; on OK getSettings writes
// `size` bytes that go back to the codec as one block; Cancel or closing the window
// leaves the codec untouched. Returns 0 after the dialog ran, -1 (no dialog, nothing
// written) for a null codec or a "settings" that is no block of a fitting size.
template <class Dlg>
int editSettingsBlock(KxCodec* codec, QWidget* parent, int size, BlockSize rule)
{
    if (!codec)
        return -1;
    Any current;
    codec->getParam("settings", current);
    const bool fits = rule == BlockSize::Exactly ? current.size() == size : current.size() >= size;
    if (current.type() != Any::Block || !fits || !current.asGeneric()) {
        const char* name = codec->name();
        kx_dbg()->log(KX_DBG_ERROR, "%s: no %d-byte settings block to edit", name ? name : "codec",
                      size);
        return -1;
    }

    // The dialog may go with its parent while it runs; it is deleted here otherwise.
    QPointer<Dlg> dlg = new Dlg(parent);
    dlg->setSettings(current.asGeneric());
    const int result = dlg->exec();
    if (!dlg)
        return 0;
    if (result == QDialog::Accepted) {
        std::vector<unsigned char> block(size_t(size), 0);
        dlg->getSettings(block.data());
        codec->setParam("settings", Any::block(block.data(), size));
    }
    delete dlg.data();
    return 0;
}

} // namespace kxdolby
