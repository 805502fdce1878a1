#pragma once
// Inside the core: how the core's own modules (encode pipe, processing pipes, filters) get
// into its "builtin" plug-in.
//
// A source file of the core that defines a module registers a factory for it:
//
//     static KxModule* makeCropperModule() { return new KxSimpleModule<Cropper>(...); }
//     KX_BUILTIN_MODULE(makeCropperModule);
//
// The factories run when the registry is created (the first kx_registry() call), in the
// order they were registered; a factory registered after that runs at once.

#include "kxplugcore/registry.h"

using KxBuiltinFactory = KxModule* (*)();

// Adds a module to the core's own plug-in (which takes ownership), creating the registry
// when needed.
void kx_register_builtin_module(KxModule* m);
// Registers a factory of a built-in module; always returns true (for static registration).
bool kx_register_builtin_factory(KxBuiltinFactory factory);

#define KX_BUILTIN_MODULE(factory) \
    [[maybe_unused]] static const bool kx_builtin_registered_##factory = \
        kx_register_builtin_factory(&factory)
