/*
 * Translates a preset code into a small type number through a fixed switch: some short codes share
 * the result of a long one, so 16 and 4114 both give 14, and a code without a case gives 2.
 */
#include "kxdlg/mplextype.h"

int mplexTypeFromPresetId(int code)
{
    switch (code) {
    case 4096: return 1;
    case 4097: return 3;
    case 4112: return 4;
    case 4113: return 13;
    case 4114:
    case 16: return 14;
    case 4115:
    case 17: return 15;
    case 4116: return 16;
    case 4117: return 17;
    case 4128: return 8;
    case 4129: return 9;
    case 4130: return 10;
    case 4131: return 11;
    case 4132: return 12;
    case 4133: return 24;
    case 4144: return 18;
    case 4145: return 19;
    case 4160: return 20;
    case 4161: return 21;
    case 4162: return 22;
    case 4163:
    case 20:
    case 21:
    case 23: return 23;
    case 8192: return 25;
    case 10240: return 44;
    case 12288: return 26;
    case 12289:
    case 26: return 27;
    default: return 2;
    }
}
