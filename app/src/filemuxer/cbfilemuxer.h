#pragma once
// The engine's remux with its two reports turned into the dialog's signals. Both
// callbacks come from the engine's remux thread and do nothing but emit; the dialog
// receives them through queued connections. The object stops its remux (synchronously)
// before it goes, so no report follows its deletion.

#include "kxplugcore/filemux.h"

class FileMuxer;

class CbFileMuxer : public KxFileMux {
public:
    explicit CbFileMuxer(FileMuxer* dialog) : m_dialog(dialog) {}
    ~CbFileMuxer() override;

    int cbMuxProgress(int progress) override;
    int cbMuxDone(int result) override;

private:
    FileMuxer* m_dialog;
};
