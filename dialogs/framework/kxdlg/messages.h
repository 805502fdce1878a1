#pragma once
// The message channel between a plug-in and a settings check (the encoder library's or
// a built-in one): the check asks a resource callback for named functions once and
// prints every finding through the printf-style function it got.
//
// Names a resource callback answers: "malloc", "free", "err_printf", "prg_printf",
// "wrn_printf", "inf_printf" (compared byte for byte, terminating zero included); any
// other name gives null.

using KxGetRcFn = void* (*)(const char* name);
using KxPrintfFn = void (*)(const char* format, ...);
