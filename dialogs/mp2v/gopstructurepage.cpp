#include "gopstructurepage.h"

#include "mp2vlabels.h"

template <>
const KxPageTable& kxPageTable<Ui::IGOPStructurePage>()
{
    static const KxPageTable table("GOPStructurePage", {
        {"minIDistanceSpin", "Min. I-Frame Distance"},
        {"maxIDistanceSpin", "Max. I-Frame Distance"},
        {"maxPDistanceSpin", "Max. P-Frame Distance"},
        {"closedGOPSpin", "Closed GOP"},
        {"leadingBList", "Leading Bs", kxItemList(leadingBLabels)},
        {"autoGOPList", "Auto GOP Placement", kxItemList(autoGOPLabels)},
    });
    return table;
}
