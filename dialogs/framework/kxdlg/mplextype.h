#pragma once
// Multiplex type codes the multiplexer and audio dialogs meet beyond their own lists:
// preset identifiers (4096 on) and codes without a name of their own.

// The multiplex type a code stands for: preset identifiers map onto their type
// (4096 VideoCD 1, 4097 SuperVCD 3, 4112 DVD 4, ..., 8192 HD DVD 25, 10240 AVCHD 44,
// 12288 Blu-ray 26, 12289 Blu-ray HDMV 27) and 16, 17, 20, 21, 23, 26 onto theirs;
// anything else gives MPEG-2 (2). Never MPEG_NONE (7).
int mplexTypeFromPresetId(int code);
