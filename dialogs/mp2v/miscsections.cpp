#include "miscsections.h"

#include "mp2vlabels.h"

template <>
const KxPageTable& kxPageTable<Ui::IInputFormatPage>()
{
    static const KxPageTable table("InputFormatPage", {
        {"inverseColorRangeCheck", "Inverse Color Range"},
        {"incomingFieldOrderCheck", "Use Incoming Field Order"},
        {"incomingFieldOrderList", "Incoming Field Order", kxItemList(fieldOrderLabels)},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IStreamStructurePage>()
{
    static const KxPageTable table("StreamStructurePage", {
        {"writeSMPTE328MCheck", "Write SMPTE 328M Timecode"},
        {"writePDECheck", "Write Picture Display Extension"},
        {"writeSDECheck", "Write Sequence Display Extension"},
        {"writeSeqHdrCheck", "Write Sequence Header Every GOP"},
        {"writeSECCheck", "Write Sequence End Code"},
    });
    return table;
}
